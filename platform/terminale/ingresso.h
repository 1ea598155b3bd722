// What reaches sending practice from the learner, from the threads that watch the keys: every
// contact of the key or paddle (on the keyboard, on a serial port's modem lines), stamped with
// the machine time it belongs to the moment it is seen, and, while a group is being sent, the
// other keys of the keyboard.
//
// The stamp: a contact seen by the host at its moment h is placed at the machine time that the
// clock the machine follows shows at h (the audio device's count of the samples it has taken, and
// the wall clock since its last call; or the wall clock itself), plus that clock's margin, the
// sidetone's delay from key to tone (Processore::istante_evento). The stamp is taken on the
// watching thread the moment its read or its wait for the lines returns, so that the lengths of
// the elements are the host's own, to the microsecond, whatever the program's thread is doing.
//
// Between groups a contact closed asks for the next group, as a key of the keyboard does.
#pragma once

#include "invio/manipolatore.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace piattaforma {

struct EventoInvio {
    enum class Tipo : uint8_t { contatto, tasto };
    Tipo tipo = Tipo::contatto;
    invio::Contatto contatto{0, invio::Leva::tasto, false};  // a contact, at its machine time
    int codice = 0;  // a key, as leggi_tasto gives it
};

class Ingresso {
  public:
    // From a watching thread: a contact closed or opened now.
    void contatto(invio::Leva leva, bool chiuso);
    // The same, at a machine time already known: for the tests.
    void contatto_a(const invio::Contatto& c);
    // From the keyboard's reader: a key. True if sending practice took it (a group is being
    // sent); false leaves it to the keyboard's buffer.
    bool tasto(int codice);

    // The program's thread: a group is being sent from now on, until chiudi_gruppo.
    void apri_gruppo();
    void chiudi_gruppo();
    // The next event, waiting for it until the machine time scadenza_ns (on the clock the
    // contacts are stamped by; invio::mai: for ever). False at the deadline, or after termina.
    bool prossimo(EventoInvio& e, uint64_t scadenza_ns);
    // Whatever waits returns, now and from now on: the input has ended.
    void termina();
    bool finito();

  private:
    std::mutex mutex_;
    std::condition_variable arrivato_;
    std::deque<EventoInvio> coda_;
    bool aperto_ = false;
    bool finito_ = false;
};

// The run's.
Ingresso& ingresso();

}  // namespace piattaforma
