#include "suono/renderer.h"

#include <boost/lockfree/spsc_queue.hpp>
#include <thread>

namespace piattaforma {

namespace {
constexpr std::size_t capienza = 1u << 16;
constexpr std::size_t pezzo = 1024;
constexpr uint8_t speaker_spento = 0x00;
}  // namespace

struct Renderer::Coda {
    boost::lockfree::spsc_queue<Accesso, boost::lockfree::capacity<capienza>> scritture;
};

Renderer::Renderer(bool con_fm, uint64_t latenza_ns)
    : con_fm_(con_fm), latenza_ns_(latenza_ns), coda_(std::make_unique<Coda>()),
      speaker_(rate_hz, ampiezza_speaker), fm_(rate_hz, guadagno_fm) {}

Renderer::~Renderer() = default;

void Renderer::accesso(const Accesso& a) {
    if (!a.scrittura)
        return;  // reads change nothing that sounds
    // Losing a write could leave a tone on for ever: if the audio side is that far behind, wait.
    while (!coda_->scritture.push(a)) {
        if (spento_.load(std::memory_order_relaxed))
            return;
        std::this_thread::yield();
    }
}

double Renderer::campione_di(uint64_t tempo_ns) const {
    return posizione_di(tempo_ns + latenza_ns_);
}

void Renderer::raccogli() {
    Accesso a{};
    while (coda_->scritture.pop(a)) {
        ultima_ns_ = a.tempo_ns > ultima_ns_ ? a.tempo_ns : ultima_ns_;
        switch (a.dispositivo) {
        case Dispositivo::pit_canale_2:
        case Dispositivo::pit_controllo:
        case Dispositivo::sistema:
            attesa_.push_back(a);
            break;
        case Dispositivo::fm_dati:
            if (con_fm_) {
                const auto registro = static_cast<uint8_t>(a.registro);
                fm_.scrivi(registro, a.valore, campione_di(a.tempo_ns));
                if (registro == pc::fm_registro_tono)
                    ultimo_b0_ = a.valore;
            }
            break;
        default:  // reads and index writes sound nothing
            break;
        }
    }
}

uint64_t Renderer::spegni(uint64_t tempo_ns) {
    raccogli();
    spento_.store(true, std::memory_order_relaxed);
    if (tempo_ns <= ultima_ns_)
        tempo_ns = ultima_ns_ + 1;
    attesa_.push_back(
        Accesso{tempo_ns, pc::sistema, speaker_spento, true, Dispositivo::sistema, -1});
    if (con_fm_ && (ultimo_b0_ & pc::fm_key_on))
        fm_.scrivi(pc::fm_registro_tono, static_cast<uint8_t>(ultimo_b0_ & ~pc::fm_key_on),
                   campione_di(tempo_ns));
    return tempo_ns;
}

void Renderer::genera(float* out, std::size_t n) {
    float fm[pezzo];
    while (n > 0) {
        const std::size_t m = n < pezzo ? n : pezzo;
        if (!spento_.load(std::memory_order_relaxed))
            raccogli();
        // The speaker takes a write only shortly before its time: its steps live in a short ring.
        const double orizzonte = static_cast<double>(pos_ + m) + SuonoSpeaker::mezzo_gradino;
        while (!attesa_.empty() && campione_di(attesa_.front().tempo_ns) < orizzonte) {
            const Accesso& a = attesa_.front();
            speaker_.scrivi(a.dispositivo, a.valore, campione_di(a.tempo_ns));
            attesa_.pop_front();
        }
        speaker_.genera(out, m);
        fm_.genera(fm, m);
        for (std::size_t i = 0; i < m; ++i) {
            const float x = out[i] + fm[i];
            out[i] = x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : x);
        }
        pos_ += m;
        out += m;
        n -= m;
    }
}

}  // namespace piattaforma
