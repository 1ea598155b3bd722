#include "suono/renderer.h"

#include <boost/lockfree/spsc_queue.hpp>
#include <thread>

namespace piattaforma {

namespace {
constexpr std::size_t capienza = 1u << 16;
constexpr std::size_t pezzo = 1024;
}  // namespace

struct Renderer::Coda {
    boost::lockfree::spsc_queue<Accesso, boost::lockfree::capacity<capienza>> scritture;
};

Renderer::Renderer(bool con_fm, uint64_t latenza_ns, bool pronto)
    : con_fm_(con_fm), latenza_ns_(latenza_ns), coda_(std::make_unique<Coda>()),
      speaker_(rate_hz, ampiezza_speaker), fm_(rate_hz, guadagno_fm, pronto) {}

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
        tono_.annota(a);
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
            }
            break;
        default:  // reads and index writes sound nothing
            break;
        }
    }
}

// The switch-off as the sound hears it, all at one moment: the speaker's writes join those not yet
// due, the FM chip's go to it at once.
class Renderer::Spegnimento : public PorteDiUscita {
  public:
    Spegnimento(Renderer& r, uint64_t tempo_ns) : r_(r), tempo_ns_(tempo_ns) {}
    uint8_t leggi(uint16_t porta) override {
        return porta == pc::sistema ? r_.tono_.sistema() : r_.tono_.stato_fm();
    }
    void scrivi(uint16_t porta, uint8_t valore) override {
        if (porta == pc::sistema)
            r_.attesa_.push_back(
                Accesso{tempo_ns_, pc::sistema, valore, true, Dispositivo::sistema, -1});
        else if (porta == pc::fm_dati && r_.con_fm_)
            r_.fm_.scrivi(pc::fm_registro_tono, valore, r_.campione_di(tempo_ns_));
    }
    bool porta_b_del_programma() const override { return true; }

  private:
    Renderer& r_;
    uint64_t tempo_ns_;
};

uint64_t Renderer::spegni(uint64_t tempo_ns) {
    raccogli();
    spento_.store(true, std::memory_order_relaxed);
    if (tempo_ns <= ultima_ns_)
        tempo_ns = ultima_ns_ + 1;
    Spegnimento s(*this, tempo_ns);
    spegni_il_tono(tono_, s);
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
