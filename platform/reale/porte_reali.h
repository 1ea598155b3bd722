// The PC's own I/O ports, for a machine that has the hardware: an OPL2 card at 0x388/0x389, the
// PIT's channel 2 at 0x42/0x43, the speaker gate in port 0x61.
//
// The kernel grants them with ioperm(2) to a process holding CAP_SYS_RAWIO, for the thread that
// asks and no other: every access is made on the program's own thread.
#pragma once

#include "macchina/bus.h"

#include <string>

namespace piattaforma {

// Asks for the five ports. False, with the reason and what to do about it, when refused.
bool porte_reali_apri(std::string& errore);

class BusReale : public Bus {
  public:
    uint8_t leggi(const Accesso& a, uint64_t ora_ns) override;
    void scrivi(const Accesso& a, uint64_t ora_ns) override;
};

// Speaker off and, if the FM chip was keyed, key-on clear on channel 0: the hardware as it was
// found. Only inb, outb and the clock, so a signal handler on the program's thread may call it.
void porte_reali_silenzia();

// Stopped from outside and going on again: the hardware silenced for the stop, and keyed again as
// it was (also from a signal handler on the program's thread, out of any access). After
// porte_reali_sospendi, porte_reali_sospese() is true until porte_reali_riprendi.
void porte_reali_sospendi();
void porte_reali_riprendi();
bool porte_reali_sospese();

// The accesses porte_reali_silenzia made, for the port record (at most 16).
int accessi_di_uscita(Accesso* out, int spazio);

}  // namespace piattaforma
