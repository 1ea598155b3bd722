#include "sessione/sessione.h"

#include "macchina/decodifica.h"
#include "macchina/macchina.h"
#include "macchina/passo.h"
#include "macchina/processore.h"
#include "macchina/stato_del_tono.h"
#include "porte.h"
#include "reale/porte_reali.h"
#include "reale/privilegi.h"
#include "registri/file_in_uscita.h"
#include "registri/traccia.h"
#include "sessione/segnali.h"
#include "suono/suono.h"
#include "tempo.h"
#include "terminale/linee_modem.h"
#include "terminale/tastiera.h"
#include "terminale/testo.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace piattaforma {

namespace {

// What the program leaves on, for the end of the run on the emulated machine: the exit switches
// it off as the program's own tone-off does, and the record and the sound both have those
// accesses. Written on the program's thread, read once its observers are closed.
class TonoLasciato : public Osservatore {
  public:
    void accesso(const Accesso& a) override { stato_.annota(a); }

    // The accesses of the switch-off, from dopo_ns on (and after the last access), as the door
    // would have timed and decoded them.
    int uscita(Accesso* out, int spazio, uint64_t dopo_ns) const {
        Uscita u(out, spazio, std::max(dopo_ns, stato_.ultimo_ns() + Processore::costo_accesso_ns),
                 stato_);
        spegni_il_tono(stato_, u);
        return u.quanti();
    }

  private:
    class Uscita : public PorteDiUscita {
      public:
        Uscita(Accesso* out, int spazio, uint64_t t, const StatoDelTono& s)
            : out_(out), spazio_(spazio), t_(t), s_(s) {
            // Decoded from the register the chip has selected.
            decodificato(decodifica_, 0, pc::fm_indice, s.indice_fm());
        }
        uint8_t leggi(uint16_t porta) override {
            // The emulated ports give back what was written (port B) and what the status last
            // gave (the FM chip, with no timer started since).
            const uint8_t v = porta == pc::sistema ? s_.sistema() : s_.stato_fm();
            metti(porta, v, false);
            return v;
        }
        void scrivi(uint16_t porta, uint8_t valore) override { metti(porta, valore, true); }
        bool porta_b_del_programma() const override { return true; }
        int quanti() const { return n_; }

      private:
        void metti(uint16_t porta, uint8_t valore, bool scrittura) {
            if (n_ < spazio_)
                out_[n_++] = decodificato(decodifica_, t_, porta, valore, scrittura);
            t_ += Processore::costo_accesso_ns;
        }
        Accesso* out_;
        int spazio_;
        int n_ = 0;
        uint64_t t_;
        const StatoDelTono& s_;
        Decodificatore decodifica_;
    };

    StatoDelTono stato_;
};

std::unique_ptr<MacchinaEmulata> macchina;
TonoLasciato tono_lasciato;
OrologioMuro muro;
BusReale bus_reale;
bool con_porte_reali = false;
pthread_t thread_programma;
std::unique_ptr<Traccia> traccia;
std::mutex mutex_chiusura;
bool chiusa = false;
bool esito_chiusura = true;

// How long the close waits, from its start, for the record's writer. The recording's gets as
// long, after the sound's last half second: whatever the writers do, the program is gone in
// under two seconds.
constexpr auto attesa_chiusura = std::chrono::seconds(1);

// Stopped from outside (Ctrl+Z itself is a key): the terminal goes back to the shell as it was,
// then the whole process stops. With SIGSTOP, because the kernel throws a SIGTSTP away in a
// process group that no shell looks after (a program started in a session of its own).
void sospendi() {
    {
        const std::lock_guard<std::mutex> lock(mutex_chiusura);
        if (chiusa)
            return;
        tastiera_ripristina();
    }
    // The real hardware falls silent first: the handler on the program's thread has done it, or
    // the access under way does it as it ends, a moment from now.
    for (int i = 0; con_porte_reali && !porte_reali_sospese() && i < 100; ++i)
        usleep(1000);
    kill(getpid(), SIGSTOP);
}

// Going again, after that stop or one that could not be seen (SIGSTOP): raw mode once more.
void riprendi() {
    const std::lock_guard<std::mutex> lock(mutex_chiusura);
    if (!chiusa)
        tastiera_prepara();
}

void chiudi() { sessione_chiudi(); }

// The real ports, first of all: granted, then every privilege that granted them given up, before
// any file is created or any key read.
bool apri_porte_reali() {
    std::string errore, avviso;
    if (!porte_reali_apri(errore)) {
        avvisa("Porte reali non disponibili: %s\n", errore.c_str());
        return false;
    }
    if (!lascia_privilegi(errore, avviso)) {
        avvisa("Impossibile lasciare i privilegi dopo aver avuto le porte: %s\n", errore.c_str());
        return false;
    }
    if (!avviso.empty())
        avvisa("%s\n", avviso.c_str());
    usa_bus(&bus_reale);
    imposta_silenziatore(porte_reali_silenzia);
    con_porte_reali = true;
    return true;
}

// The clock the machine keeps to, from the first key on: the real ports' every access on the
// wall clock; the audio device; the wall clock when a person types along, or keys (sending
// practice); when nobody hears or types, the rendering of the recording, a bounded stretch ahead
// of it, and nothing at all with nothing to render: the run goes as fast as the host allows.
void scegli_il_passo(bool invio) {
    Processore& p = processore();
    if (p.ospite())
        return;
    if (con_porte_reali)
        p.segui(&muro, 0, true);
    else if (Orologio* dispositivo = suono_orologio())
        p.segui(dispositivo, passo::vantaggio_ns, false);
    else if (isatty(STDIN_FILENO) || invio)
        p.segui(&muro, passo::vantaggio_ns, false);
    else if (Orologio* rendering = suono_orologio_del_rendering())
        p.segui(rendering, passo::vantaggio_sul_rendering_ns, false);
    else
        p.segui(nullptr, 0, false);
}

// The set-up after the options have been judged and the real ports had: every step that fails
// says why, and the caller undoes all that was done (sessione_chiudi undoes any part of it).
bool prepara(const Opzioni& o) {
    segnali_blocca();
    if (!con_porte_reali) {
        macchina = std::make_unique<MacchinaEmulata>(!o.senza_fm);
        usa_bus(macchina.get());
        aggiungi_osservatore(&tono_lasciato);
    }
    if (o.traccia != nullptr) {
        traccia = std::make_unique<Traccia>(o.traccia);
        if (!traccia->aperta()) {
            avvisa_impossibile("creare il file della traccia", o.traccia, traccia->errore());
            traccia.reset();
            return false;
        }
        aggiungi_osservatore(traccia.get());
    }
    AzioniSegnali azioni{sospendi, riprendi, chiudi};
    if (con_porte_reali) {
        azioni.silenzia_per_la_sosta = porte_reali_sospendi;
        azioni.riaccendi_dopo_la_sosta = porte_reali_riprendi;
    }
    if (!segnali_avvia(azioni, con_porte_reali))
        return false;
    OpzioniSuono suono;
    suono.muto = o.muto || con_porte_reali;  // real hardware sounds by itself
    suono.dispositivo = o.dispositivo;
    suono.registra = o.registra;
    suono.con_fm = !o.senza_fm;
    suono.macchina = !processore().ospite();
    suono.pronto = o.invio;
    if (!suono_apri(suono))
        return false;
    scegli_il_passo(o.invio);
    if (o.seriale != nullptr && !seriale_apri(o.seriale))
        return false;
    if (!tastiera_prepara()) {
        avvisa("Impossibile preparare il terminale: %s\n", std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

bool sessione_privilegi(const Opzioni& o, bool esercizio) {
    if (esercizio && o.porte_reali)
        return true;
    std::string errore;
    if (lascia_privilegi_subito(errore))
        return true;
    avvisa("Impossibile lasciare i privilegi: %s\n", errore.c_str());
    return false;
}

bool sessione_apri(const Opzioni& o, bool esercizio, const char* riferimento) {
    thread_programma = pthread_self();
    // Only the usage text: no file is touched.
    if (!esercizio)
        return true;
    Scelte scelte;
    if (!giudica_opzioni(o, riferimento, scelte))
        return false;
    processore().imposta_velocita(scelte.velocita);
    if (scelte.con_ora)
        imposta_ora_del_giorno(scelte.ora);
    if (scelte.con_pausa)
        imposta_pausa_gruppo(scelte.pausa_ns);
    if (scelte.durata_ns > 0)
        tastiera_durata(scelte.durata_ns);
    if (o.porte_reali && !apri_porte_reali())
        return false;
    if (prepara(o))
        return true;
    sessione_chiudi();
    return false;
}

bool sessione_elenca_dispositivi() { return elenca_dispositivi(); }

bool sessione_chiudi() {
    const std::lock_guard<std::mutex> lock(mutex_chiusura);
    if (chiusa)
        return esito_chiusura;
    chiusa = true;
    const auto limite = std::chrono::steady_clock::now() + attesa_chiusura;
    // Leaving on the program's own thread: the hardware is switched off here and now (after a
    // signal its handler has done it already).
    if (con_porte_reali && pthread_equal(pthread_self(), thread_programma))
        ferma_porte();
    // The record and the sound end on the same access, whatever the program's thread does next.
    chiudi_osservazione();
    // A serial port's lines as they were, and no more watching.
    seriale_chiudi();
    // A run that got as far as the practice replaces the files it was told to write; one refused
    // or stopped before it leaves them as they were.
    if (tasto_chiesto())
        conferma_i_file();
    // The exit's own accesses: those the real ports' switch-off made, or those that switch the
    // emulated machine's tone off, from its last published time on.
    Accesso uscita[16];
    const Processore& p = processore();
    const int n =
        con_porte_reali
            ? accessi_di_uscita(uscita, 16)
            : tono_lasciato.uscita(uscita, 16, p.ospite() ? monotono_ns() : p.pubblicato_ns());
    if (traccia != nullptr)
        for (int i = 0; i < n; ++i)
            traccia->accesso(uscita[i]);
    tastiera_ripristina();
    bool ok = con_porte_reali ? suono_chiudi() : suono_chiudi(uscita, n);
    // The record stays an observer: the program's thread may still be running, and a closed
    // record ignores what comes.
    if (traccia != nullptr)
        ok = traccia->chiudi(limite) && ok;
    // Last, the one that may block for good (a standard output that nobody reads): the files
    // are complete and in place by then.
    ok = testo_chiudi() && ok;
    esito_chiusura = ok;
    return ok;
}

}  // namespace piattaforma
