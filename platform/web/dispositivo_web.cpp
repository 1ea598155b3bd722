// The audio device in a page: the page's AudioWorklet plays the device's ring in place, and a
// thread of the device's own stands in for SDL's, taking the worklet's calls for samples as they
// come, so that ContoDelDispositivo counts them as it counts SDL's natively.
#include "suono/dispositivo_audio.h"

#include "macchina/campioni.h"
#include "terminale/testo.h"
#include "web/ponte.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <emscripten/em_asm.h>
#include <emscripten/threading.h>
#include <new>
#include <thread>
#include <vector>

namespace piattaforma {

namespace {

using passo::capienza_anello;
constexpr uint64_t attesa_chiusura_ns = 1'000'000'000;
// After a key the machine starts again this far ahead of what the worklet has played: the
// sound's look-ahead and 30 ms in the ring. Its calls take 128 frames (2.7 ms), not a native
// buffer of 1024 samples, so the look-ahead, a render period and a call are covered with less
// than the native margin, and the tone follows the key sooner.
constexpr uint64_t margine_pagina_ns = passo::preavviso_ns + 30'000'000;
static_assert(margine_pagina_ns >= passo::preavviso_ns + passo::periodo_macchina_ns +
                                       ns_di_campione(128) + 10'000'000,
              "the margin covers the look-ahead, a render period and a call, with room to spare");
std::atomic<bool> audio_pagina{false};
std::atomic<web::Canale*> canale_aperto{nullptr};
// The device's underruns as its thread last counted them, for the page's figures.
std::atomic<uint64_t> sottoflussi_visti{0};

// Where the worklet finds the fields (ponte.h).
static_assert(offsetof(web::Canale, capienza) == 5 * 4);
static_assert(offsetof(web::Canale, presi) == 8 * 4);
static_assert(sizeof(web::Canale) == 72 * 4, "the ring starts at word 72");

}  // namespace

web::Canale& web::canale() {
    static web::Canale* c = [] {
        const std::size_t byte = sizeof(web::Canale) + sizeof(float) * capienza_anello;
        void* memoria = std::aligned_alloc(alignof(web::Canale), (byte + 63) / 64 * 64);
        auto* nuovo = new (memoria) web::Canale();
        nuovo->capienza = static_cast<uint32_t>(capienza_anello);
        std::fill(nuovo->campioni(), nuovo->campioni() + capienza_anello, 0.0f);
        canale_aperto.store(nuovo, std::memory_order_release);
        return nuovo;
    }();
    return *c;
}

bool web::audio_della_pagina() { return audio_pagina.load(std::memory_order_acquire); }

// The device's side of the channel, and the thread that takes the worklet's calls.
struct DispositivoAudio::Anello {
    web::Canale& c = web::canale();
    std::thread chiamate;
    uint32_t visto = 0;  // the worklet's calls counted so far
    // The call from which the worklet plays silence, after a stop: the ring may be emptied once
    // the worklet has seen it.
    std::atomic<uint32_t> fermato_a{0};
    uint32_t chiamate_al_perso = 0;

    std::size_t metti(const float* x, std::size_t n) {
        const uint32_t w = c.scritti.load(std::memory_order_relaxed);
        const uint32_t r = c.letti.load(std::memory_order_acquire);
        const std::size_t libero = c.capienza - (w - r);
        n = std::min(n, libero);
        float* anello = c.campioni();
        for (std::size_t i = 0; i < n; ++i)
            anello[(w + i) & (c.capienza - 1)] = x[i];
        c.scritti.store(w + static_cast<uint32_t>(n), std::memory_order_release);
        return n;
    }
    // The worklet plays silence and has seen it: nobody else touches the ring.
    bool in_silenzio() const {
        return c.suona.load(std::memory_order_acquire) == 0 &&
               c.fermo_visto.load(std::memory_order_acquire) > fermato_a.load();
    }
    void svuota() { c.letti.store(c.scritti.load(std::memory_order_acquire)); }
};

bool sdl_audio_pronto(std::string& errore) {
    if (web::audio_della_pagina())
        return true;
    errore = "la pagina non ha un AudioWorklet a 48 kHz";
    return false;
}

void sdl_audio_chiudi() {}

// The worklet's calls are of 128 samples: no more than sending practice's small buffer.
DispositivoAudio::DispositivoAudio(const char* nome, int rate_hz, bool segue_la_macchina,
                                   bool pronto)
    : rate_hz_(rate_hz), segue_la_macchina_(segue_la_macchina), pronto_(pronto),
      conto_(rate_hz, segue_la_macchina), nome_(nome != nullptr ? nome : ""),
      con_nome_(nome != nullptr) {
    if (!sdl_audio_pronto(errore_))
        return;
    if (con_nome_ || rate_hz_ != rate_uscita_hz) {
        errore_ = "la pagina ha un dispositivo solo, quello del browser";
        return;
    }
    anello_ = std::make_unique<Anello>();
    buffer_ottenuto_ = static_cast<int>(web::campioni_chiamata);
    Anello& a = *anello_;
    a.visto = a.c.chiamate.load(std::memory_order_acquire);
    a.svuota();
    a.c.suona.store(1, std::memory_order_release);
    if (!segue_la_macchina_) {
        livello_medio_ =
            static_cast<double>(rate_hz_) * static_cast<double>(passo::coda_ospite_ns) / 1e9;
        const std::vector<float> zeri(static_cast<std::size_t>(livello_medio_), 0.0f);
        conto_.alimentato_da_subito(a.metti(zeri.data(), zeri.size()));
    }
    id_ = 1;
    conto_.aperto(monotono_ns());

    // The page joins its worklet to the channel now.
    MAIN_THREAD_ASYNC_EM_ASM({ Module["canaleAperto"]($0); }, &a.c);
    a.chiamate = std::thread([this] {
        Anello& an = *anello_;
        while (!finito_.load(std::memory_order_acquire)) {
            const uint32_t ora_chiamate = an.c.chiamate.load(std::memory_order_acquire);
            if (ora_chiamate == an.visto) {
                emscripten_futex_wait(&an.c.chiamate, ora_chiamate, 100);
                continue;
            }
            // Calls the thread was late for are counted as they are found: what they took is
            // in the channel's notes, as long as the thread is less than 64 calls behind.
            for (; an.visto != ora_chiamate; ++an.visto) {
                const uint64_t ora = monotono_ns();
                const uint32_t presi =
                    an.c.presi[an.visto % web::chiamate_annotate].load(std::memory_order_acquire);
                if (conto_.chiamata(ora))
                    conto_.suonati(web::campioni_chiamata, presi, ora);
                else if (conto_.alimentato())
                    an.c.rifiutate.fetch_add(1, std::memory_order_relaxed);
                if (conto_.da_riprendere() && an.c.suona.load() != 0) {
                    an.fermato_a.store(an.visto + 1);
                    an.c.suona.store(0, std::memory_order_release);
                }
            }
            sottoflussi_visti.store(conto_.sottoflussi(), std::memory_order_relaxed);
        }
    });
}

uint32_t DispositivoAudio::apri_sdl(int& campioni_buffer) {
    campioni_buffer = buffer_ottenuto_;
    return 1;
}

DispositivoAudio::~DispositivoAudio() {
    finito_.store(true, std::memory_order_release);
    if (anello_ != nullptr && anello_->chiamate.joinable())
        anello_->chiamate.join();
}

std::size_t DispositivoAudio::quanti(uint64_t pos, std::size_t n) {
    if (id_ == 0 || perso_.load(std::memory_order_relaxed))
        return n;
    return conto_.posto(pos, n, monotono_ns());
}

void DispositivoAudio::scrivi(uint64_t pos, const float* x, std::size_t n) {
    if (id_ == 0 || perso_.load(std::memory_order_relaxed) || !conto_.alimentato())
        return;
    if (segue_la_macchina_) {
        const ContoDelDispositivo::Allineamento a = conto_.allinea(pos, n);
        if (a.salta == n)
            return;
        x += a.salta;
        n -= a.salta;
        if (a.silenzio > 0) {
            const std::vector<float> zeri(a.silenzio, 0.0f);
            conto_.dati(anello_->metti(zeri.data(), zeri.size()));
        }
    }
    conto_.dati(anello_->metti(x, n));
}

uint64_t DispositivoAudio::adesso_ns() { return conto_.adesso_ns(monotono_ns()); }

void DispositivoAudio::ancora(uint64_t m) { conto_.ancora(m, monotono_ns()); }

uint64_t DispositivoAudio::margine_ns() const {
    return pronto_ ? passo::margine_invio_ns : margine_pagina_ns;
}

void DispositivoAudio::attendi(uint64_t m) {
    for (;;) {
        const uint64_t r = adesso_ns();
        if (r >= m || finito_.load(std::memory_order_acquire))
            return;
        dormi_fino_a(monotono_ns() + std::min<uint64_t>(m - r, 100'000'000));
    }
}

void DispositivoAudio::controlla() {
    if (id_ == 0)
        return;
    Anello& a = *anello_;
    const uint64_t ora = monotono_ns();
    if (!perso_.load(std::memory_order_relaxed)) {
        if (conto_.da_riprendere()) {
            // Back on the time line with an empty ring, once the worklet has let it be.
            if (!a.in_silenzio())
                return;
            a.svuota();
            conto_.riprendi(monotono_ns());
            a.c.suona.store(1, std::memory_order_release);
            return;
        }
        // The page's audio stopped calling (a suspended context, a tab put to sleep).
        if (!conto_.sparito(ora))
            return;
        perso_.store(true, std::memory_order_release);
        a.chiamate_al_perso = a.c.chiamate.load();
        a.fermato_a.store(a.chiamate_al_perso);
        a.c.suona.store(0, std::memory_order_release);
        ultimo_tentativo_ns_ = ora;
        if (!detto_perso_) {
            detto_perso_ = true;
            avvisa("Il dispositivo audio non suona pi\x97: la sessione continua, e la "
                   "registrazione; lo cerco di nuovo ogni due secondi.\n");
        }
        return;
    }
    if (ora < ultimo_tentativo_ns_ + 2'000'000'000)
        return;
    ultimo_tentativo_ns_ = ora;
    if (a.c.chiamate.load() == a.chiamate_al_perso || !a.in_silenzio())
        return;
    a.svuota();
    conto_.riaperto(monotono_ns());
    perso_.store(false, std::memory_order_release);
    a.c.suona.store(1, std::memory_order_release);
    if (!detto_tornato_) {
        detto_tornato_ = true;
        avvisa("Il dispositivo audio \x8A tornato: riprendo a suonare.\n");
    }
}

// The worklet plays on whether or not the page has anything to say: no sound server spends
// anything on its stream, so it never rests.
void DispositivoAudio::riposa() {}
void DispositivoAudio::risveglia() {}

bool DispositivoAudio::chiudi() {
    if (id_ == 0 || finito_.load())
        return true;
    const uint64_t limite = monotono_ns() + attesa_chiusura_ns;
    while (in_coda() > 0 && monotono_ns() < limite && !conto_.fermo(monotono_ns()))
        dormi_fino_a(monotono_ns() + 4'000'000);
    dormi_fino_a(monotono_ns() + ns_di_campione(static_cast<uint64_t>(buffer_ottenuto_), rate_hz_) +
                 5'000'000);
    finito_.store(true, std::memory_order_release);
    if (anello_->chiamate.joinable())
        anello_->chiamate.join();
    return true;
}

}  // namespace piattaforma

// The page's one device, for --elenca-dispositivi.
extern "C" int SDL_GetNumAudioDevices(int) { return 1; }
extern "C" const char* SDL_GetAudioDeviceName(int, int) { return "AudioWorklet della pagina"; }

extern "C" void tasto_web_audio(int disponibile) {
    piattaforma::audio_pagina.store(disponibile != 0, std::memory_order_release);
}

extern "C" double tasto_web_sottoflussi() {
    return static_cast<double>(piattaforma::sottoflussi_visti.load(std::memory_order_relaxed));
}

extern "C" uintptr_t tasto_web_canale() {
    return reinterpret_cast<uintptr_t>(piattaforma::canale_aperto.load(std::memory_order_acquire));
}
