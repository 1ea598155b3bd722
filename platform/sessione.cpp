#include "sessione.h"

#include "macchina.h"
#include "porte.h"
#include "suono.h"
#include "tastiera.h"
#include "testo.h"
#include "traccia.h"

#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace piattaforma {

namespace {

std::unique_ptr<MacchinaEmulata> macchina;
std::unique_ptr<Traccia> traccia;
std::mutex mutex_chiusura;
bool chiusa = false;
bool esito_chiusura = true;

sigset_t segnali_di_fine() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGTERM);
    sigaddset(&s, SIGHUP);
    sigaddset(&s, SIGINT);
    return s;
}

// The signals that end the run are blocked in every thread and taken here, by an ordinary thread
// that can do the whole orderly close (files, threads, terminal) that a handler could not.
void attendi_segnali() {
    const sigset_t s = segnali_di_fine();
    int sig = 0;
    if (sigwait(&s, &sig) != 0)
        return;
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

} // namespace

bool sessione_apri(const Opzioni& o, bool esercizio) {
    // Before any thread starts, so that they all inherit the mask.
    const sigset_t s = segnali_di_fine();
    pthread_sigmask(SIG_BLOCK, &s, nullptr);
    // A reader that goes away shows up as a write error, reported at the end, not as a kill that
    // would leave the terminal in raw mode.
    std::signal(SIGPIPE, SIG_IGN);

    macchina = std::make_unique<MacchinaEmulata>(!o.senza_fm);
    usa_bus(macchina.get());

    if (o.traccia != nullptr) {
        traccia = std::make_unique<Traccia>(o.traccia);
        if (!traccia->aperta()) {
            avvisa("Impossibile creare il file della traccia %s: %s\n", o.traccia,
                   std::strerror(errno));
            traccia.reset();
            return false;
        }
        aggiungi_osservatore(traccia.get());
    }

    std::thread(attendi_segnali).detach();
    if (!esercizio)
        return true;

    OpzioniSuono suono;
    suono.muto = o.muto;
    suono.dispositivo = o.dispositivo;
    suono.registra = o.registra;
    suono.con_fm = !o.senza_fm;
    if (!suono_apri(suono)) {
        sessione_chiudi();
        return false;
    }
    if (!tastiera_prepara()) {
        avvisa("Impossibile preparare il terminale: %s\n", std::strerror(errno));
        sessione_chiudi();
        return false;
    }
    return true;
}

bool sessione_chiudi() {
    const std::lock_guard<std::mutex> lock(mutex_chiusura);
    if (chiusa)
        return esito_chiusura;
    chiusa = true;
    // The record and the sound end on the same access, whatever the program's thread does next.
    chiudi_osservazione();
    tastiera_ripristina();
    bool ok = suono_chiudi();
    ok = testo_chiudi() && ok;
    // The record stays an observer: the program's thread may still be running, and a closed
    // record ignores what comes.
    if (traccia != nullptr)
        ok = traccia->chiudi() && ok;
    esito_chiusura = ok;
    return ok;
}

} // namespace piattaforma
