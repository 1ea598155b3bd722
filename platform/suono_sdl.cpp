#include "suono.h"

#include "porte.h"
#include "registrazione.h"
#include "renderer.h"
#include "tempo.h"
#include "testo.h"

#include <SDL.h>
#include <alsa/asoundlib.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace piattaforma {

namespace {

constexpr int rate = static_cast<int>(Renderer::rate_hz);
constexpr int campioni_buffer = 256;  // 5.3 ms at 48 kHz
constexpr auto periodo = std::chrono::milliseconds(4);
// What the device queue should hold: a few render periods, so that a late wake-up of the render
// thread does not starve the device.
constexpr int coda_obiettivo = rate * 8 / 1000;
// After the last write: enough for the FM release and the steps of the speaker to die away, and
// a little silence to close the recording, as decoders expect after a last character.
constexpr uint64_t coda_finale_ns = 300'000'000;

struct Stato {
    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<Registrazione> registrazione;
    SDL_AudioDeviceID dispositivo = 0;
    bool sdl = false;
    std::thread thread;
    std::atomic<bool> fine{false};
    std::atomic<uint64_t> inseriti{0}, tolti{0};
    int buffer_ottenuto = 0;
    uint64_t silenzio_consecutivo = 0;
    double livello_medio = coda_obiettivo;
};
Stato* stato = nullptr;

// ALSA reports every card it looks for and does not find on standard error, a dozen lines on a
// machine without sound; the one warning that matters is ours.
void alsa_zitto(const char*, int, const char*, int, const char*, ...) {}

void prepara_sdl() {
    snd_lib_error_set_handler(alsa_zitto);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

// 80 dB down: a sample more or less of it is inaudible.
bool tutto_silenzio(const float* x, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (std::fabs(x[i]) > 1e-4f)
            return false;
    return true;
}

// One block to the device. It plays on its own crystal, which runs a little off the monotonic
// clock that the render follows, and it takes its samples in bursts: the queue's level, smoothed
// over about a second, tells the drift from the jitter. Silent samples are added or dropped only
// in a silence of 0.9 s or more, so the gaps inside a group keep their length to the sample: in
// practice the pause between groups. Only a queue about to run dry is topped up in any silence.
void al_dispositivo(Stato& s, const float* x, std::size_t n) {
    static const std::vector<float> zeri(static_cast<std::size_t>(coda_obiettivo), 0.0f);
    constexpr uint64_t silenzio_lungo = rate * 9 / 10;
    constexpr double tolleranza = rate * 2 / 1000;  // 2 ms
    const bool silenzio = s.renderer->silenzioso() && tutto_silenzio(x, n);
    s.silenzio_consecutivo = silenzio ? s.silenzio_consecutivo + n : 0;
    const auto in_coda = static_cast<int>(SDL_GetQueuedAudioSize(s.dispositivo) / sizeof(float));
    s.livello_medio += 0.004 * (in_coda - s.livello_medio);

    int aggiunti = 0;
    if (silenzio && in_coda < campioni_buffer / 4)
        aggiunti = coda_obiettivo - in_coda;
    else if (s.silenzio_consecutivo >= silenzio_lungo &&
             std::fabs(s.livello_medio - coda_obiettivo) > tolleranza)
        aggiunti = static_cast<int>(std::lround(coda_obiettivo - s.livello_medio));
    if (aggiunti > 0) {
        aggiunti = std::min(aggiunti, coda_obiettivo);
        SDL_QueueAudio(s.dispositivo, zeri.data(), static_cast<Uint32>(aggiunti * sizeof(float)));
        if (s.registrazione)
            s.registrazione->scrivi(zeri.data(), static_cast<std::size_t>(aggiunti));
        s.inseriti += static_cast<uint64_t>(aggiunti);
        s.livello_medio += aggiunti;
    } else if (aggiunti < 0) {
        const std::size_t via = std::min(n, static_cast<std::size_t>(-aggiunti));
        s.tolti += via;
        s.livello_medio -= static_cast<double>(via);
        x += via;
        n -= via;
    }
    SDL_QueueAudio(s.dispositivo, x, static_cast<Uint32>(n * sizeof(float)));
    if (s.registrazione)
        s.registrazione->scrivi(x, n);
}

void rendi_fino_a(Stato& s, uint64_t campione) {
    float buf[1024];
    while (s.renderer->prossimo() < campione) {
        const auto n =
            static_cast<std::size_t>(std::min<uint64_t>(campione - s.renderer->prossimo(), 1024));
        s.renderer->genera(buf, n);
        if (s.dispositivo != 0)
            al_dispositivo(s, buf, n);
        else if (s.registrazione)
            s.registrazione->scrivi(buf, n);
    }
}

// The output sample that shows the writes of now minus the renderer's latency.
uint64_t campione_di_adesso() {
    return static_cast<uint64_t>(static_cast<double>(ora_ns()) * 1e-9 * Renderer::rate_hz);
}

void rendi(Stato& s) {
    while (!s.fine.load(std::memory_order_acquire)) {
        rendi_fino_a(s, campione_di_adesso());
        std::this_thread::sleep_for(periodo);
    }
}

// No device: an error if the user named one, one warning and a silent run otherwise.
bool senza_dispositivo(const OpzioniSuono& o) {
    if (o.dispositivo != nullptr) {
        avvisa("Impossibile aprire il dispositivo audio \"%s\": %s\n", o.dispositivo,
               SDL_GetError());
        return false;
    }
    avvisa("Nessun dispositivo audio (%s): continuo senza suono.\n", SDL_GetError());
    return true;
}

bool apri_dispositivo(Stato& s, const OpzioniSuono& o) {
    prepara_sdl();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return senza_dispositivo(o);
    s.sdl = true;
    SDL_AudioSpec voluto{};
    voluto.freq = rate;
    voluto.format = AUDIO_F32SYS;
    voluto.channels = 1;
    voluto.samples = campioni_buffer;
    SDL_AudioSpec ottenuto{};
    s.dispositivo = SDL_OpenAudioDevice(o.dispositivo, 0, &voluto, &ottenuto, 0);
    if (s.dispositivo == 0)
        return senza_dispositivo(o);
    s.buffer_ottenuto = ottenuto.samples;
    const std::vector<float> zeri(static_cast<std::size_t>(coda_obiettivo), 0.0f);
    SDL_QueueAudio(s.dispositivo, zeri.data(), static_cast<Uint32>(zeri.size() * sizeof(float)));
    SDL_PauseAudioDevice(s.dispositivo, 0);
    return true;
}

}  // namespace

bool suono_apri(const OpzioniSuono& o) {
    auto s = std::make_unique<Stato>();
    if (o.registra != nullptr) {
        s->registrazione = std::make_unique<Registrazione>(o.registra, rate);
        if (!s->registrazione->aperta()) {
            avvisa("Impossibile creare la registrazione %s: %s\n", o.registra,
                   s->registrazione->errore().c_str());
            return false;
        }
    }
    if (!o.muto && !apri_dispositivo(*s, o)) {
        if (s->sdl)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // Nothing to hear and nothing to record: no need to render at all.
    if (s->dispositivo == 0 && !s->registrazione) {
        if (s->sdl)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return true;
    }
    s->renderer = std::make_unique<Renderer>(o.con_fm);
    aggiungi_osservatore(s->renderer.get());
    stato = s.release();
    stato->thread = std::thread([] { rendi(*stato); });
    return true;
}

bool suono_chiudi() {
    if (stato == nullptr)
        return true;
    Stato& s = *stato;
    s.fine.store(true, std::memory_order_release);
    if (s.thread.joinable())
        s.thread.join();
    // Whatever the program left sounding is switched off now, and the render goes on long
    // enough for the release to be heard and recorded.
    const uint64_t adesso = ora_ns();
    s.renderer->spegni(adesso);
    rendi_fino_a(s, static_cast<uint64_t>(s.renderer->campione_di(adesso + coda_finale_ns)));
    if (s.dispositivo != 0) {
        const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (SDL_GetQueuedAudioSize(s.dispositivo) > 0 &&
               std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(periodo);
        // The device's own buffer, still playing.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 * s.buffer_ottenuto / rate + 5));
        SDL_CloseAudioDevice(s.dispositivo);
    }
    if (s.sdl)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return !s.registrazione || s.registrazione->chiudi();
}

bool elenca_dispositivi() {
    prepara_sdl();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        avvisa("Nessun dispositivo audio: %s\n", SDL_GetError());
        return false;
    }
    stampa("Driver audio: %s\n", SDL_GetCurrentAudioDriver());
    const int n = SDL_GetNumAudioDevices(0);
    if (n <= 0)
        stampa("(nessun dispositivo elencato: si usa quello predefinito)\n");
    for (int i = 0; i < n; ++i)
        stampa("%s\n", SDL_GetAudioDeviceName(i, 0));
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return true;
}

StatoSuono stato_suono() {
    StatoSuono r{};
    r.rate_hz = rate;
    if (stato == nullptr)
        return r;
    r.dispositivo = stato->dispositivo != 0;
    r.campioni_buffer = stato->buffer_ottenuto;
    r.latenza_ms = static_cast<double>(stato->renderer->latenza_ns()) / 1e6 +
                   (r.dispositivo ? 1000.0 * (coda_obiettivo + stato->buffer_ottenuto) / rate : 0);
    r.in_ritardo = stato->renderer->in_ritardo();
    r.inseriti = stato->inseriti;
    r.tolti = stato->tolti;
    return r;
}

}  // namespace piattaforma
