#include "sessione/sessione.h"

#include "macchina/decodifica.h"
#include "macchina/macchina.h"
#include "macchina/passo.h"
#include "macchina/processore.h"
#include "porte.h"
#include "reale/porte_reali.h"
#include "reale/privilegi.h"
#include "registri/registrazione.h"
#include "registri/traccia.h"
#include "suono/suono.h"
#include "tempo.h"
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
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace piattaforma {

namespace {

// What the program last left on the ports that sound, and when it last touched a port: at the
// end of the run on the emulated machine the exit switches off what is left on, as the program's
// own tone-off does, and the record and the sound both have those accesses. Written on the
// program's thread, read once its observers are closed.
class StatoDelTono : public Osservatore {
  public:
    void accesso(const Accesso& a) override {
        ultimo_ns_ = a.tempo_ns;
        if (!a.scrittura)
            return;
        if (a.dispositivo == Dispositivo::sistema)
            sistema_ = a.valore;
        else if (a.dispositivo == Dispositivo::fm_dati && a.registro == pc::fm_registro_tono)
            b0_ = a.valore;
    }

    // The accesses of the tone-off, from dopo_ns on (and after the last access): at most four.
    int uscita(Accesso* out, uint64_t dopo_ns) const {
        uint64_t t = std::max(dopo_ns, ultimo_ns_ + Processore::costo_accesso_ns);
        Decodificatore decodifica;  // the exit's accesses, decoded as the door would
        int n = 0;
        auto metti = [&](uint16_t porta, uint8_t valore, bool scrittura) {
            out[n++] = decodificato(decodifica, t, porta, valore, scrittura);
            t += Processore::costo_accesso_ns;
        };
        if ((sistema_ & bit_speaker) != 0) {
            metti(pc::sistema, sistema_, false);
            metti(pc::sistema, static_cast<uint8_t>(sistema_ & ~bit_speaker), true);
        }
        if ((b0_ & pc::fm_key_on) != 0) {
            // Register 0xB0 is selected again only if the program left another one selected.
            const Accesso seleziona =
                decodificato(decodifica, t, pc::fm_indice, pc::fm_registro_tono);
            if (indice_fm_selezionato() != pc::fm_registro_tono) {
                out[n++] = seleziona;
                t += Processore::costo_accesso_ns;
            }
            metti(pc::fm_dati, static_cast<uint8_t>(b0_ & ~pc::fm_key_on), true);
        }
        return n;
    }

  private:
    static constexpr uint8_t bit_speaker = pc::gate_timer_2 | pc::dati_speaker;

    uint64_t ultimo_ns_ = 0;
    uint8_t sistema_ = 0;
    uint8_t b0_ = 0;
};

std::unique_ptr<MacchinaEmulata> macchina;
StatoDelTono stato_del_tono;
OrologioMuro muro;
BusReale bus_reale;
bool con_porte_reali = false;
pthread_t thread_programma;
int tubo_segnali[2] = {-1, -1};
std::unique_ptr<Traccia> traccia;
std::mutex mutex_chiusura;
bool chiusa = false;
bool esito_chiusura = true;

// How long the close waits, from its start, for the record's writer. The recording's gets as
// long, after the sound's last half second: whatever the writers do, the program is gone in
// under two seconds.
constexpr auto attesa_chiusura = std::chrono::seconds(1);

// The signals taken: every one whose default would end the process, bar those that report a
// fault of the program itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP), and the
// two of job control. They all come from outside; SIGPIPE and SIGXFSZ are ignored instead.
sigset_t segnali_presi() {
    sigset_t s;
    sigemptyset(&s);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                    SIGIO, SIGPWR, SIGXCPU, SIGTSTP, SIGCONT})
        sigaddset(&s, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        sigaddset(&s, sig);
    return s;
}

bool di_controllo(int sig) { return sig == SIGTSTP || sig == SIGCONT; }

// With the real ports the hardware can only be reached from the program's own thread, so there
// the signals are taken by a handler: it stops the ports and switches the sound off (or has the
// access under way do it as it ends), then hands the rest of the close to the thread below.
void su_segnale(int sig) {
    const int e = errno;
    // Only the program's thread may touch the ports: a thread started later with the signals
    // open passes them on.
    if (!pthread_equal(pthread_self(), thread_programma)) {
        pthread_kill(thread_programma, sig);
        errno = e;
        return;
    }
    if (!di_controllo(sig))
        ferma_porte();
    const auto b = static_cast<unsigned char>(sig);
    if (write(tubo_segnali[1], &b, 1) < 0) {
        // nothing better to do in a handler
    }
    errno = e;
}

int prossimo_segnale() {
    if (con_porte_reali) {
        unsigned char b = 0;
        ssize_t n = 0;
        while ((n = read(tubo_segnali[0], &b, 1)) < 0 && errno == EINTR) {
        }
        return n == 1 ? b : 0;
    }
    const sigset_t s = segnali_presi();
    int sig = 0;
    return sigwait(&s, &sig) == 0 ? sig : 0;
}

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
    kill(getpid(), SIGSTOP);
}

// Going again, after that stop or one that could not be seen (SIGSTOP): raw mode once more.
void riprendi() {
    const std::lock_guard<std::mutex> lock(mutex_chiusura);
    if (!chiusa)
        tastiera_prepara();
}

// The signals are blocked in every other thread and taken here, by an ordinary thread that can
// do the whole orderly close (files, threads, terminal) that a handler could not.
void attendi_segnali() {
    int sig = 0;
    for (;;) {
        sig = prossimo_segnale();
        if (sig == 0)
            return;
        if (sig == SIGTSTP)
            sospendi();
        else if (sig == SIGCONT)
            riprendi();
        else
            break;
    }
    sessione_chiudi();
    // End the way the signal would have ended us, so that the parent sees it.
    std::signal(sig, SIG_DFL);
    sigset_t solo;
    sigemptyset(&solo);
    sigaddset(&solo, sig);
    pthread_sigmask(SIG_UNBLOCK, &solo, nullptr);
    raise(sig);
    _exit(128 + sig);
}

// Two names for one file: the same inode, or, for files not there yet, the same name in the
// same folder.
bool stesso_file(const char* a, const char* b) {
    struct stat sa {};
    struct stat sb {};
    const bool ca = stat(a, &sa) == 0;
    const bool cb = stat(b, &sb) == 0;
    if (ca || cb)
        return ca && cb && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    const auto cartella = [](const std::string& p) {
        const auto k = p.rfind('/');
        return k == std::string::npos ? std::string(".") : k == 0 ? "/" : p.substr(0, k);
    };
    const auto nome = [](const std::string& p) { return p.substr(p.rfind('/') + 1); };
    return nome(a) == nome(b) && stat(cartella(a).c_str(), &sa) == 0 &&
           stat(cartella(b).c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// What can be judged of the files to write before any of them is created or emptied.
bool uscite_accettabili(const Opzioni& o) {
    if (o.registra != nullptr && Registrazione::formato_di(o.registra) == 0) {
        avvisa_impossibile("creare la registrazione", o.registra,
                           Registrazione::formato_sconosciuto());
        return false;
    }
    if (o.registra != nullptr && o.traccia != nullptr && stesso_file(o.registra, o.traccia)) {
        avvisa("--registra e --traccia nominano lo stesso file: %s\n", esterno(o.traccia).c_str());
        return false;
    }
    return true;
}

// The real ports, first of all: granted, then every privilege that granted them given up, before
// any file is created or any key read.
bool apri_porte_reali(const Opzioni& o) {
    if (o.registra != nullptr || o.dispositivo != nullptr || o.senza_fm) {
        avvisa("Con --porte-reali suona l'hardware vero: --registra, --dispositivo e --senza-fm "
               "non si possono usare.\n");
        return false;
    }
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

// The processor the options ask for: emulated, at the Pentium II's speed unless told another,
// or the host's own.
bool scegli_processore(const Opzioni& o) {
    uint64_t velocita = iterazioni_p2;
    if (o.processore != nullptr && o.processore_ospite) {
        avvisa("--processore e --processore-reale non vanno insieme.\n");
        return false;
    }
    if (o.processore != nullptr && !leggi_velocita(o.processore, velocita)) {
        avvisa("Velocit\x85 del processore non valida: %s (386, p2 o le iterazioni al secondo, "
               "da %llu a %llu)\n",
               o.processore, static_cast<unsigned long long>(velocita_minima),
               static_cast<unsigned long long>(velocita_massima));
        return false;
    }
    processore().imposta_velocita(o.processore_ospite ? 0 : velocita);
    if (o.ora != nullptr) {
        int64_t secondi = 0;
        if (!leggi_ora_del_giorno(o.ora, secondi)) {
            avvisa("Ora non valida: %s (secondi dal 1970 o AAAA-MM-GGTHH:MM:SS)\n", o.ora);
            return false;
        }
        imposta_ora_del_giorno(secondi);
    }
    return true;
}

// The clock the machine keeps to, from the first key on: the real ports' every access on the
// wall clock; the audio device; the wall clock when a person types along; none when nobody hears
// or types, and the run goes as fast as the host allows.
void scegli_il_passo() {
    Processore& p = processore();
    if (p.ospite())
        return;
    if (con_porte_reali)
        p.segui(&muro, 0, true);
    else if (Orologio* dispositivo = suono_orologio())
        p.segui(dispositivo, passo::vantaggio_ns, false);
    else if (isatty(STDIN_FILENO))
        p.segui(&muro, passo::vantaggio_ns, false);
    else
        p.segui(nullptr, 0, false);
}

}  // namespace

bool sessione_apri(const Opzioni& o, bool esercizio) {
    thread_programma = pthread_self();
    // Only the usage text: no file is touched.
    if (!esercizio)
        return true;
    if (!scegli_processore(o))
        return false;
    if (o.porte_reali && !apri_porte_reali(o))
        return false;
    if (!uscite_accettabili(o))
        return false;

    // Before any thread starts, so that they all inherit the mask.
    const sigset_t s = segnali_presi();
    pthread_sigmask(SIG_BLOCK, &s, nullptr);
    // A reader that goes away, or a limit on the size of a file, shows up as a write error,
    // reported at the end, not as a kill that would leave the terminal in raw mode.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    if (!con_porte_reali) {
        macchina = std::make_unique<MacchinaEmulata>(!o.senza_fm);
        usa_bus(macchina.get());
        aggiungi_osservatore(&stato_del_tono);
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

    if (con_porte_reali && pipe(tubo_segnali) != 0) {
        avvisa("Impossibile preparare i segnali: %s\n", std::strerror(errno));
        return false;
    }
    std::thread(attendi_segnali).detach();
    if (con_porte_reali) {
        // Every thread there is has the signals blocked: from here on they come to this one.
        struct sigaction sa {};
        sa.sa_handler = su_segnale;
        sigfillset(&sa.sa_mask);
        for (int sig = 1; sig < NSIG; ++sig)
            if (sigismember(&s, sig) == 1)
                sigaction(sig, &sa, nullptr);
        pthread_sigmask(SIG_UNBLOCK, &s, nullptr);
    }
    OpzioniSuono suono;
    suono.muto = o.muto || con_porte_reali;  // real hardware sounds by itself
    suono.dispositivo = o.dispositivo;
    suono.registra = o.registra;
    suono.con_fm = !o.senza_fm;
    suono.macchina = !processore().ospite();
    if (!suono_apri(suono)) {
        sessione_chiudi();
        return false;
    }
    scegli_il_passo();
    if (!tastiera_prepara()) {
        avvisa("Impossibile preparare il terminale: %s\n", std::strerror(errno));
        sessione_chiudi();
        return false;
    }
    return true;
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
    // The exit's own accesses: those the real ports' switch-off made, or those that switch the
    // emulated machine's tone off, from its last published time on.
    Accesso uscita[16];
    const Processore& p = processore();
    const int n = con_porte_reali ? accessi_di_uscita(uscita, 16)
                                  : stato_del_tono.uscita(uscita, p.ospite() ? monotono_ns()
                                                                             : p.pubblicato_ns());
    if (traccia != nullptr)
        for (int i = 0; i < n; ++i)
            traccia->accesso(uscita[i]);
    tastiera_ripristina();
    bool ok = con_porte_reali ? suono_chiudi() : suono_chiudi(uscita, n);
    ok = testo_chiudi() && ok;
    // The record stays an observer: the program's thread may still be running, and a closed
    // record ignores what comes.
    if (traccia != nullptr)
        ok = traccia->chiudi(limite) && ok;
    esito_chiusura = ok;
    return ok;
}

}  // namespace piattaforma
