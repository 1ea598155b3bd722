#include "suono/dispositivo_audio.h"

#include "macchina/campioni.h"
#include "terminale/testo.h"

#include <SDL.h>
#include <algorithm>
#include <alsa/asoundlib.h>
#include <boost/lockfree/spsc_queue.hpp>
#include <cmath>
#include <vector>

namespace piattaforma {

namespace {

using passo::capienza_anello;
// The longest the end of the run waits for the device to play what it was given.
constexpr uint64_t attesa_chiusura_ns = 1'000'000'000;

// ALSA reports every card it looks for and does not find on standard error, a dozen lines on a
// machine without sound; the one warning that matters is ours.
void alsa_zitto(const char*, int, const char*, int, const char*, ...) {}

// The queue kept on the host's clock, in samples.
double coda_ospite_campioni(int rate_hz) {
    return static_cast<double>(rate_hz) * static_cast<double>(passo::coda_ospite_ns) / 1e9;
}

// 80 dB down: a sample more or less of it is inaudible.
bool tutto_silenzio(const float* x, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (std::fabs(x[i]) > 1e-4f)
            return false;
    return true;
}

}  // namespace

struct DispositivoAudio::Anello {
    boost::lockfree::spsc_queue<float> campioni{capienza_anello};
};

bool sdl_audio_pronto(std::string& errore) {
    static bool pronto = false;
    if (pronto)
        return true;
    snd_lib_error_set_handler(alsa_zitto);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        errore = SDL_GetError();
        return false;
    }
    pronto = true;
    return true;
}

void sdl_audio_chiudi() {
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

DispositivoAudio::DispositivoAudio(const char* nome, int rate_hz, bool segue_la_macchina,
                                   bool pronto)
    : rate_hz_(rate_hz), segue_la_macchina_(segue_la_macchina), pronto_(pronto),
      anello_(std::make_unique<Anello>()), conto_(rate_hz, segue_la_macchina),
      nome_(nome != nullptr ? nome : ""), con_nome_(nome != nullptr) {
    if (!sdl_audio_pronto(errore_))
        return;
    id_ = apri_sdl(buffer_ottenuto_);
    if (id_ == 0) {
        errore_ = SDL_GetError();
        return;
    }
    if (!segue_la_macchina_) {
        // The host's clock: fed from the start, with a little queue against late wake-ups.
        livello_medio_ = coda_ospite_campioni(rate_hz_);
        const std::vector<float> zeri(static_cast<std::size_t>(livello_medio_), 0.0f);
        anello_->campioni.push(zeri.data(), zeri.size());
        conto_.alimentato_da_subito(zeri.size());
    }
    conto_.aperto(monotono_ns());
    SDL_PauseAudioDevice(id_, 0);
}

uint32_t DispositivoAudio::apri_sdl(int& campioni_buffer) {
    SDL_AudioSpec voluto{};
    voluto.freq = rate_hz_;
    voluto.format = AUDIO_F32SYS;
    voluto.channels = 1;
    voluto.samples = pronto_ ? passo::campioni_buffer_invio : passo::campioni_buffer_chiesti;
    voluto.callback = richiamo;
    voluto.userdata = this;
    SDL_AudioSpec ottenuto{};
    const SDL_AudioDeviceID id =
        SDL_OpenAudioDevice(con_nome_ ? nome_.c_str() : nullptr, 0, &voluto, &ottenuto, 0);
    if (id != 0)
        campioni_buffer = ottenuto.samples;
    return id;
}

DispositivoAudio::~DispositivoAudio() {
    if (id_ != 0 && !finito_.exchange(true))
        SDL_CloseAudioDevice(id_);
}

void DispositivoAudio::richiamo(void* io, uint8_t* flusso, int byte) {
    static_cast<DispositivoAudio*>(io)->riempi(reinterpret_cast<float*>(flusso),
                                               static_cast<std::size_t>(byte) / sizeof(float));
}

void DispositivoAudio::riempi(float* out, std::size_t n) {
    const uint64_t ora = monotono_ns();
    // Silence, until the render thread has put the device on the machine's time line.
    if (!conto_.chiamata(ora)) {
        std::fill(out, out + n, 0.0f);
        return;
    }
    const std::size_t presi = anello_->campioni.pop(out, n);
    std::fill(out + presi, out + n, 0.0f);
    conto_.suonati(n, presi, ora);
}

std::size_t DispositivoAudio::quanti(uint64_t pos, std::size_t n) {
    if (id_ == 0 || perso_.load(std::memory_order_relaxed))
        return n;
    return conto_.posto(pos, n, monotono_ns());
}

void DispositivoAudio::segui_l_orologio(const float*& x, std::size_t& n) {
    // Only in a silence of 0.9 s or more (in practice the pause between groups), on the queue's
    // level smoothed over about a second, so the gaps inside a group keep their length to the
    // sample on the device too. Only a queue about to run dry is topped up in any silence.
    const double obiettivo = coda_ospite_campioni(rate_hz_);
    const double tolleranza = static_cast<double>(rate_hz_) * 2 / 1000;
    const auto silenzio_lungo = static_cast<uint64_t>(rate_hz_) * 9 / 10;
    const bool silenzio = tutto_silenzio(x, n);
    silenzio_consecutivo_ = silenzio ? silenzio_consecutivo_ + n : 0;
    const auto livello = static_cast<double>(in_coda());
    livello_medio_ += 0.004 * (livello - livello_medio_);
    long correzione = 0;
    if (silenzio && livello < buffer_ottenuto_ / 4.0)
        correzione = std::lround(obiettivo - livello);
    else if (silenzio_consecutivo_ >= silenzio_lungo &&
             std::fabs(livello_medio_ - obiettivo) > tolleranza)
        correzione = std::lround(obiettivo - livello_medio_);
    correzione = std::clamp(correzione, -static_cast<long>(n), static_cast<long>(obiettivo));
    if (correzione > 0) {
        const std::vector<float> zeri(static_cast<std::size_t>(correzione), 0.0f);
        const std::size_t messi = anello_->campioni.push(zeri.data(), zeri.size());
        conto_.dati(messi);
        inseriti_ += messi;
        livello_medio_ += static_cast<double>(messi);
    } else if (correzione < 0) {
        const auto via = static_cast<std::size_t>(-correzione);
        tolti_ += via;
        livello_medio_ -= static_cast<double>(via);
        x += via;
        n -= via;
    }
}

void DispositivoAudio::scrivi(uint64_t pos, const float* x, std::size_t n) {
    if (id_ == 0 || perso_.load(std::memory_order_relaxed) || !conto_.alimentato() ||
        conto_.riposa())
        return;
    if (segue_la_macchina_) {
        const ContoDelDispositivo::Allineamento a = conto_.allinea(pos, n);
        if (a.salta == n)
            return;
        x += a.salta;
        n -= a.salta;
        if (a.silenzio > 0) {
            // Only right after the first key: the device is ahead of the first samples.
            const std::vector<float> zeri(a.silenzio, 0.0f);
            conto_.dati(anello_->campioni.push(zeri.data(), zeri.size()));
        }
    } else {
        segui_l_orologio(x, n);
    }
    // A stopped device takes what fits; the rest of its stream is lost, never the recording.
    conto_.dati(anello_->campioni.push(x, n));
}

uint64_t DispositivoAudio::adesso_ns() { return conto_.adesso_ns(monotono_ns()); }

void DispositivoAudio::ancora(uint64_t m) { conto_.ancora(m, monotono_ns()); }

uint64_t DispositivoAudio::margine_ns() const {
    if (pronto_)
        return passo::margine_invio_ns;
    return a_riposo() ? passo::margine_dal_riposo_ns : passo::margine_dopo_un_tasto_ns;
}

void DispositivoAudio::attendi(uint64_t m) {
    for (;;) {
        const uint64_t r = adesso_ns();
        if (r >= m || finito_.load(std::memory_order_acquire))
            return;
        // The device takes its samples a buffer at a time: wake when the time should have come,
        // and look again.
        dormi_fino_a(monotono_ns() + std::min<uint64_t>(m - r, 100'000'000));
    }
}

void DispositivoAudio::perduto(uint64_t ora) {
    perso_.store(true, std::memory_order_release);
    ultimo_tentativo_ns_ = ora;
    // Said once a run: a device that comes and goes is not a message every two seconds.
    if (!detto_perso_) {
        detto_perso_ = true;
        avvisa("Il dispositivo audio non suona pi\x97: la sessione continua, e la "
               "registrazione; lo cerco di nuovo ogni due secondi.\n");
    }
}

void DispositivoAudio::controlla() {
    // Closed: never opened, or at rest; a stream that did not open again is looked for below.
    if (id_ == 0 && !perso_.load(std::memory_order_relaxed))
        return;
    const uint64_t ora = monotono_ns();
    if (conto_.da_riprendere() && !perso_.load(std::memory_order_relaxed)) {
        // Back on the time line, with an empty ring; the callback waits while it is set up.
        SDL_LockAudioDevice(id_);
        svuota_anello();
        conto_.riprendi(monotono_ns());
        SDL_UnlockAudioDevice(id_);
        return;
    }
    if (!perso_.load(std::memory_order_relaxed)) {
        // Gone: SDL says so, or a device that had been playing has not called for a second.
        const bool via = SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED || conto_.sparito(ora);
        if (!via)
            return;
        perduto(ora);
        return;
    }
    if (ora < ultimo_tentativo_ns_ + 2'000'000'000)
        return;
    ultimo_tentativo_ns_ = ora;
    if (riapri() && !detto_tornato_) {
        detto_tornato_ = true;
        avvisa("Il dispositivo audio \x8A tornato: riprendo a suonare.\n");
    }
}

void DispositivoAudio::svuota_anello() {
    float scarto[1024];
    while (anello_->campioni.pop(scarto, 1024) > 0) {
    }
}

bool DispositivoAudio::riapri() {
    int campioni = 0;
    const uint32_t nuovo = apri_sdl(campioni);
    if (nuovo == 0)
        return false;
    // The old device's thread is gone once it is closed, and the new one's has not started: the
    // ring has no reader, and what it held is stale.
    SDL_CloseAudioDevice(id_);
    svuota_anello();
    id_ = nuovo;
    buffer_ottenuto_ = campioni;
    // From where the machine is now; its first call for samples puts it back on the time line.
    conto_.riaperto(monotono_ns());
    perso_.store(false, std::memory_order_release);
    SDL_PauseAudioDevice(id_, 0);
    return true;
}

void DispositivoAudio::riposa() {
    if (id_ == 0 || perso_.load(std::memory_order_relaxed) || a_riposo())
        return;
    // Once SDL's thread is gone the ring has no reader.
    SDL_CloseAudioDevice(id_);
    id_ = 0;
    svuota_anello();
    conto_.a_riposo(monotono_ns());
}

void DispositivoAudio::risveglia() {
    if (id_ != 0 || !a_riposo())
        return;
    int campioni = 0;
    const uint32_t nuovo = apri_sdl(campioni);
    conto_.risvegliato(monotono_ns());
    if (nuovo == 0) {
        // The server has gone meanwhile: as for a device lost while playing.
        perduto(monotono_ns());
        return;
    }
    id_ = nuovo;
    buffer_ottenuto_ = campioni;
    SDL_PauseAudioDevice(id_, 0);
}

bool DispositivoAudio::chiudi() {
    if (conto_.sottoflussi() > 0 && !detti_sottoflussi_) {
        detti_sottoflussi_ = true;
        avvisa("Il dispositivo audio ha trovato vuoto il suo anello %llu volte: in quei punti il "
               "suono si \x8A interrotto (la registrazione \x8A intera).\n",
               static_cast<unsigned long long>(conto_.sottoflussi()));
    }
    if (id_ == 0 || finito_.load())
        return true;
    const uint64_t limite = monotono_ns() + attesa_chiusura_ns;
    // A ring left stale (the device opened again with the sound already closed, nobody to put it
    // back on the time line) is never played: nothing to wait for.
    while (in_coda() > 0 && !conto_.da_riprendere() && monotono_ns() < limite &&
           !conto_.fermo(monotono_ns()))
        dormi_fino_a(monotono_ns() + 4'000'000);
    // The device's own buffer, still playing.
    dormi_fino_a(monotono_ns() + ns_di_campione(static_cast<uint64_t>(buffer_ottenuto_), rate_hz_) +
                 5'000'000);
    if (!finito_.exchange(true))
        SDL_CloseAudioDevice(id_);
    return true;
}

}  // namespace piattaforma
