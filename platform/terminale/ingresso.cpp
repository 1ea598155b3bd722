#include "terminale/ingresso.h"

#include "macchina/processore.h"
#include "terminale/tastiera.h"

#include <chrono>

namespace piattaforma {

namespace {
// The bound of what waits: a learner keys a few edges a second, and nothing is read meanwhile
// only while the program's thread is stopped.
constexpr std::size_t posti = 4096;
// Between groups a contact closed is a key that asks for the next group.
constexpr int tasto_del_prossimo_gruppo = ' ';
}  // namespace

void Ingresso::contatto(invio::Leva leva, bool chiuso) {
    contatto_a({processore().istante_evento(), leva, chiuso});
}

void Ingresso::contatto_a(const invio::Contatto& c) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (aperto_) {
            if (coda_.size() < posti) {
                EventoInvio e;
                e.contatto = c;
                coda_.push_back(e);
            }
            arrivato_.notify_one();
            return;
        }
    }
    if (c.chiuso)
        tastiera_inserisci(tasto_del_prossimo_gruppo);
}

bool Ingresso::tasto(int codice) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!aperto_)
        return false;
    if (coda_.size() < posti) {
        EventoInvio e;
        e.tipo = EventoInvio::Tipo::tasto;
        e.codice = codice;
        coda_.push_back(e);
    }
    arrivato_.notify_one();
    return true;
}

void Ingresso::apri_gruppo() {
    const std::lock_guard<std::mutex> lock(mutex_);
    aperto_ = true;
    coda_.clear();
}

void Ingresso::chiudi_gruppo() {
    const std::lock_guard<std::mutex> lock(mutex_);
    aperto_ = false;
    coda_.clear();
}

bool Ingresso::prossimo(EventoInvio& e, uint64_t scadenza_ns) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (!coda_.empty()) {
            e = coda_.front();
            coda_.pop_front();
            return true;
        }
        if (finito_)
            return false;
        if (scadenza_ns == invio::mai) {
            arrivato_.wait(lock);
            continue;
        }
        // The clock goes at the wall clock's pace: sleep until the deadline should have come,
        // and look again.
        const uint64_t ora = processore().istante_evento();
        if (ora >= scadenza_ns)
            return false;
        arrivato_.wait_for(lock, std::chrono::nanoseconds(scadenza_ns - ora));
    }
}

void Ingresso::termina() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        finito_ = true;
    }
    arrivato_.notify_all();
}

bool Ingresso::finito() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return finito_;
}

Ingresso& ingresso() {
    static Ingresso i;
    return i;
}

}  // namespace piattaforma
