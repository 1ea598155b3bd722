// The signals that come from outside during a run: what each does, and on which thread.
//
// They are blocked in every thread and taken by one of their own, an ordinary thread that can do
// the whole orderly close (files, threads, terminal) that a handler could not. With the real ports
// a handler on the program's thread comes first, because only that thread may touch the ports:
// it stops them and switches the sound off, then hands the rest to that thread.
#pragma once

namespace piattaforma {

// What the run does on a signal.
struct AzioniSegnali {
    void (*sospendi)();  // SIGTSTP: give the terminal back, then stop the process
    void (*riprendi)();  // SIGCONT: raw mode again
    void (*chiudi)();  // any other: the orderly close, after which the process ends as the
                       // signal would have ended it
    // With the real ports, in the handler on the program's thread, out of any access: the
    // hardware silenced for a stop (SIGTSTP), keyed again (SIGCONT).
    void (*silenzia_per_la_sosta)() = nullptr;
    void (*riaccendi_dopo_la_sosta)() = nullptr;
};

// On the program's own thread, before any other thread starts, so that they all inherit the mask:
// the signals taken are blocked, SIGPIPE and SIGXFSZ ignored (a reader that goes away, or a limit
// on a file's size, shows up as a write error reported at the end, not as a kill that would leave
// the terminal in raw mode).
void segnali_blocca();

// From now on the signals are taken, with the real ports through a handler on the program's
// thread that stops the ports first. False, after a message, if that cannot be set up.
bool segnali_avvia(const AzioniSegnali& azioni, bool con_porte_reali);

}  // namespace piattaforma
