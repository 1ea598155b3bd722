#include "suono/suono.h"

#include "macchina/campioni.h"
#include "macchina/passo.h"
#include "macchina/processore.h"
#include "porte.h"
#include "registri/registrazione.h"
#include "registri/uscita.h"
#include "suono/dispositivo_audio.h"
#include "suono/renderer.h"
#include "terminale/testo.h"

#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace piattaforma {

namespace {

// After the last write: enough for the FM release and the steps of the speaker to die away, and
// a little silence to close the recording, as decoders expect after a last character.
constexpr uint64_t coda_finale_ns = 300'000'000;
// How long the end of the run waits for a sink that takes no more samples (the rendering itself is
// not limited: what nobody heard in real time is all rendered into the recording).
constexpr uint64_t attesa_finale_ns = 500'000'000;

// Where the render thread sleeps between its rounds, until a deadline or until it is woken: by a
// key (the machine goes on, and the device may have to wake from its rest) or by the end of the
// run. Of static lifetime: the program's thread may wake it while the sound closes.
class Sveglia {
  public:
    void attendi_fino_a(uint64_t t) {
        std::unique_lock<std::mutex> lock(m_);
        const auto limite = std::chrono::steady_clock::now() +
                            std::chrono::nanoseconds(t > monotono_ns() ? t - monotono_ns() : 0);
        cv_.wait_until(lock, limite, [this] { return suonata_; });
        suonata_ = false;
    }
    void suona() {
        {
            const std::lock_guard<std::mutex> lock(m_);
            suonata_ = true;
        }
        cv_.notify_one();
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool suonata_ = false;
};
Sveglia sveglia;

void sveglia_dopo_il_tasto() { sveglia.suona(); }

// The render engine: the renderer, the sinks it feeds, the thread that drives it. The thread is
// joined on every way out (suono_chiudi, or the destructor).
struct Stato {
    std::unique_ptr<Renderer> renderer;
    std::vector<std::unique_ptr<Uscita>> uscite;
    DispositivoAudio* dispositivo = nullptr;  // among the sinks, if one is open: its clock
    bool macchina = true;
    uint64_t preavviso_ns = passo::preavviso_ns;
    uint64_t periodo_ns = passo::periodo_macchina_ns;
    // The device may rest in a silent key wait; not in sending practice, whose sidetone must
    // follow a contact at once.
    bool riposo = true;
    std::thread thread;
    std::atomic<bool> fine{false};

    ~Stato() {
        fine.store(true, std::memory_order_release);
        sveglia.suona();
        if (thread.joinable())
            thread.join();
    }
};
std::unique_ptr<Stato> stato;

// What has been rendered, as a clock on the machine's time line. Of static lifetime, not the
// sound's: the program's thread may be waiting on it while the sound closes.
class OrologioDelRendering : public Orologio {
  public:
    uint64_t adesso_ns() override { return fatto_ns_.load(std::memory_order_acquire); }
    void ancora(uint64_t) override {}
    void attendi(uint64_t m) override {
        while (adesso_ns() < m && !chiuso_.load(std::memory_order_acquire))
            dormi_fino_a(monotono_ns() + 1'000'000);
    }
    uint64_t margine_ns() const override { return 0; }

    void reso_fino_a(uint64_t campione) {
        fatto_ns_.store(ns_di_campione(campione), std::memory_order_release);
    }
    void apri() {
        fatto_ns_.store(0, std::memory_order_release);
        chiuso_.store(false, std::memory_order_release);
    }
    void chiudi() { chiuso_.store(true, std::memory_order_release); }

  private:
    std::atomic<uint64_t> fatto_ns_{0};
    std::atomic<bool> chiuso_{true};
};
OrologioDelRendering orologio_del_rendering;

// The sample the sound may go up to now.
uint64_t orizzonte(Stato& s) {
    if (!s.macchina)  // the host's clock: writes are stamped as they happen, with the latency
        return campione_entro(monotono_ns());
    Processore& p = processore();
    // Waiting for a key, the machine's time goes on as the device plays, a margin ahead of it.
    if (s.dispositivo != nullptr && p.ancorato())
        p.avanza_in_attesa(s.dispositivo->adesso_ns() + s.dispositivo->margine_ns());
    const uint64_t noto = p.pubblicato_ns();
    return noto > s.preavviso_ns ? campione_entro(noto - s.preavviso_ns) : 0;
}

// Renders towards campione as far as every sink takes the samples; the number rendered.
std::size_t rendi_verso(Stato& s, uint64_t campione) {
    float buf[1024];
    std::size_t fatti = 0;
    while (s.renderer->prossimo() < campione) {
        const uint64_t pos = s.renderer->prossimo();
        std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(campione - pos, 1024));
        for (const auto& u : s.uscite)
            n = std::min(n, u->quanti(pos, n));
        if (n == 0)
            break;
        s.renderer->genera(buf, n);
        for (const auto& u : s.uscite)
            u->scrivi(pos, buf, n);
        fatti += n;
    }
    return fatti;
}

// The device's rest: closed once the sound has been silent for a while of a key wait; opened again
// as soon as the machine goes on after the key towards something to play. How long the thread may
// sleep now.
uint64_t riposo_del_dispositivo(Stato& s, uint64_t& quieto_da) {
    DispositivoAudio& d = *s.dispositivo;
    const Processore& p = processore();
    if (d.a_riposo()) {
        // Something to play ahead: the second's pause after a key puts the machine well past the
        // clock (a key that only ends the run, or a key of the copy line, does not); and anything
        // that sounds.
        const bool avanti = p.ancorato() && !p.in_attesa_di_un_tasto() &&
                            p.pubblicato_ns() > d.adesso_ns() + passo::margine_dopo_un_tasto_ns;
        if (avanti || !s.renderer->silenzioso()) {
            d.risveglia();
            quieto_da = 0;
            return passo::periodo_macchina_ns;
        }
        // After a key, until the machine has gone on (or waits again): soon.
        return p.in_attesa_di_un_tasto() ? passo::periodo_a_riposo_ns : passo::periodo_macchina_ns;
    }
    // Silent since quieto_da: what the ring holds then is silence too (the margin it is filled to
    // is shorter than the quiet), and the last sound has been played out of the device's buffers.
    const bool quieto = p.in_attesa_di_un_tasto() && s.renderer->silenzioso();
    const uint64_t ora = monotono_ns();
    if (!quieto) {
        quieto_da = 0;
        // The machine sends, the ring full of its lead: no hurry.
        if (ns_di_campione(d.in_coda()) >= passo::coda_piena_ns)
            return passo::periodo_coda_piena_ns;
    } else if (quieto_da == 0) {
        quieto_da = ora;
    } else if (ora - quieto_da >= passo::quiete_prima_del_riposo_ns) {
        d.riposa();
        quieto_da = 0;
        // A device that does not rest (a page's) is fed as before.
        return d.a_riposo() ? passo::periodo_a_riposo_ns : passo::periodo_macchina_ns;
    }
    return passo::periodo_macchina_ns;
}

void rendi(Stato& s) {
    const uint64_t periodo = s.macchina ? s.periodo_ns : passo::periodo_ospite_ns;
    // With no device the machine waits for the rendering: while there is more, no pause.
    const bool senza_dispositivo = s.macchina && s.dispositivo == nullptr;
    uint64_t quieto_da = 0;
    while (!s.fine.load(std::memory_order_acquire)) {
        for (const auto& u : s.uscite)
            u->controlla();
        const std::size_t fatti = rendi_verso(s, orizzonte(s));
        orologio_del_rendering.reso_fino_a(s.renderer->prossimo());
        if (senza_dispositivo && fatti > 0)
            continue;
        const uint64_t pausa = s.macchina && s.dispositivo != nullptr && s.riposo
                                   ? riposo_del_dispositivo(s, quieto_da)
                                   : periodo;
        sveglia.attendi_fino_a(monotono_ns() + pausa);
    }
}

}  // namespace

bool suono_apri(const OpzioniSuono& o) {
    auto s = std::make_unique<Stato>();
    s->macchina = o.macchina;
    if (o.pronto) {
        s->preavviso_ns = passo::preavviso_invio_ns;
        s->periodo_ns = passo::periodo_invio_ns;
        s->riposo = false;
    }
    // The sinks. The device first: one the user named that does not open ends the run before
    // any file is created. With no device at all the null sink stands in.
    if (!o.muto) {
        auto d =
            std::make_unique<DispositivoAudio>(o.dispositivo, rate_uscita_hz, o.macchina, o.pronto);
        if (d->aperto()) {
            s->dispositivo = d.get();
            s->uscite.push_back(std::move(d));
        } else if (o.dispositivo != nullptr) {
            std::string nome = "\"";
            nome += o.dispositivo;
            nome += '"';
            avvisa_impossibile("aprire il dispositivo audio", nome.c_str(), d->errore());
            return false;
        } else {
            avvisa("Nessun dispositivo audio (%s): continuo senza suono.\n",
                   esterno(d->errore().c_str()).c_str());
            s->uscite.push_back(std::make_unique<UscitaNulla>());
        }
    }
    if (o.registra != nullptr) {
        // With no device nobody needs the samples in real time: the recording may wait for the
        // disk.
        auto r = std::make_unique<Registrazione>(o.registra, rate_uscita_hz,
                                                 o.macchina && s->dispositivo == nullptr);
        if (!r->aperta()) {
            avvisa_impossibile("creare la registrazione", o.registra, r->errore());
            return false;
        }
        s->uscite.push_back(std::move(r));
    }
    // Nothing to hear and nothing to record: no need to render at all.
    if (s->dispositivo == nullptr && o.registra == nullptr)
        return true;
    s->renderer =
        std::make_unique<Renderer>(o.con_fm, o.macchina ? 0 : passo::latenza_ospite_ns, o.pronto);
    aggiungi_osservatore(s->renderer.get());
    // Until the first key nothing sounds: the device rests from the start, opened only to know
    // that it opens.
    if (o.macchina && s->dispositivo != nullptr && s->riposo) {
        s->dispositivo->riposa();
        processore().dopo_ogni_tasto(sveglia_dopo_il_tasto);
    }
    stato = std::move(s);
    orologio_del_rendering.apri();
    stato->thread = std::thread([] { rendi(*stato); });
    return true;
}

Orologio* suono_orologio() {
    if (stato == nullptr || !stato->macchina)
        return nullptr;
    return stato->dispositivo;
}

Orologio* suono_orologio_del_rendering() {
    if (stato == nullptr || !stato->macchina || stato->dispositivo != nullptr)
        return nullptr;
    return &orologio_del_rendering;
}

bool suono_chiudi(const Accesso* uscita, int n_uscita) {
    if (stato == nullptr) {
        sdl_audio_chiudi();
        return true;
    }
    Stato& s = *stato;
    // The program's thread hands nothing more to the renderer (its observers are closed), and
    // the sound ends at the time the machine has reached now: once the rendering's clock lets it
    // go, the program's thread may still run on (after a signal), as fast as the host allows,
    // and what it reaches then is nothing to render.
    uint64_t adesso = s.macchina ? processore().pubblicato_ns() : monotono_ns();
    orologio_del_rendering.chiudi();
    processore().dopo_ogni_tasto(nullptr);
    s.fine.store(true, std::memory_order_release);
    sveglia.suona();
    if (s.thread.joinable())
        s.thread.join();
    // The exit's accesses go where the program's own went. Then whatever was left sounding is
    // switched off after them, and the render goes on long enough for the release to be heard
    // and recorded.
    for (int i = 0; i < n_uscita; ++i) {
        s.renderer->accesso(uscita[i]);
        adesso = std::max(adesso, uscita[i].tempo_ns + Processore::costo_accesso_ns);
    }
    const uint64_t spento = s.renderer->spegni(adesso);
    const uint64_t ultimo =
        s.macchina ? campione_entro(spento + coda_finale_ns)
                   : static_cast<uint64_t>(s.renderer->campione_di(spento + coda_finale_ns));
    uint64_t fermo_ns = 0;
    while (s.renderer->prossimo() < ultimo && fermo_ns < attesa_finale_ns) {
        if (rendi_verso(s, ultimo) > 0) {
            fermo_ns = 0;
        } else {
            dormi_fino_a(monotono_ns() + 2'000'000);
            fermo_ns += 2'000'000;
        }
    }
    bool ok = true;
    for (const auto& u : s.uscite)
        ok = u->chiudi() && ok;
    rimuovi_osservatore(s.renderer.get());
    stato.reset();
    sdl_audio_chiudi();
    return ok;
}

bool elenca_dispositivi() {
    std::string errore;
    if (!sdl_audio_pronto(errore)) {
        avvisa("Nessun dispositivo audio: %s\n", esterno(errore.c_str()).c_str());
        return false;
    }
    stampa("Driver audio: %s\n", esterno(SDL_GetCurrentAudioDriver()).c_str());
    const int n = SDL_GetNumAudioDevices(0);
    bool ok = true;
    for (int i = 0; i < n; ++i)
        stampa("%s\n", esterno(SDL_GetAudioDeviceName(i, 0)).c_str());
    // What a key at the prompt costs, on the default device: the second's pause, then the margin
    // the machine takes after a rest and the device's buffer.
    {
        const DispositivoAudio d(nullptr, rate_uscita_hz, true);
        if (d.aperto()) {
            const double buffer_ms = ms_di_campioni(d.campioni_buffer());
            const double margine_ms = static_cast<double>(passo::margine_dal_riposo_ns) / 1e6;
            stampa("Dal tasto al suono: la pausa di 1 s e %.1f ms (%.0f ms di margine e un buffer "
                   "di %d campioni a %d Hz), oltre alla latenza del server audio.\n",
                   margine_ms + buffer_ms, margine_ms, d.campioni_buffer(), rate_uscita_hz);
        }
        // A run without --dispositivo takes the default device, or goes silent when it does not
        // open: the list says which, as the run will.
        if (d.aperto() && n <= 0)
            stampa("(nessun dispositivo elencato: si usa quello predefinito)\n");
        if (!d.aperto()) {
            avvisa("Nessun dispositivo audio (%s): senza --dispositivo il programma va senza "
                   "suono.\n",
                   esterno(d.errore().c_str()).c_str());
            ok = n > 0;
        }
    }
    sdl_audio_chiudi();
    return ok;
}

StatoSuono stato_suono() {
    StatoSuono r{};
    r.rate_hz = rate_uscita_hz;
    if (stato == nullptr)
        return r;
    const DispositivoAudio* d = stato->dispositivo;
    r.dispositivo = d != nullptr;
    r.campioni_buffer = d != nullptr ? d->campioni_buffer() : 0;
    if (d != nullptr) {
        // From a write to the device's output: on the machine's time line the margin the machine
        // keeps ahead of the device after a key; on the host's clock the renderer's latency and
        // the device's queue. Then the device's own buffer.
        const double davanti = stato->macchina
                                   ? static_cast<double>(d->margine_ns()) / 1e6
                                   : static_cast<double>(stato->renderer->latenza_ns()) / 1e6 +
                                         static_cast<double>(passo::coda_ospite_ns) / 1e6;
        r.latenza_ms = davanti + ms_di_campioni(d->campioni_buffer());
        r.sottoflussi = d->sottoflussi();
        r.inseriti = d->inseriti();
        r.tolti = d->tolti();
    }
    r.in_ritardo = stato->renderer->in_ritardo();
    return r;
}

}  // namespace piattaforma
