// The emulated PC: the devices that answer on the I/O bus when the program runs without real
// hardware. A port with no device reads 0xFF and ignores writes, as an empty ISA bus does.
//
// The devices run on the machine's clock, not on wall time: every access costs one ISA bus cycle
// of about a microsecond, as on the machines the program was written for (processore.h). An
// emulated access takes nanoseconds, so on wall time the FM chip's timers would never expire
// within the program's waits; on the machine's clock they do, and the same sequence of accesses
// always gives the same answers.
#pragma once

#include "macchina/bus.h"
#include "macchina/pit.h"
#include "macchina/porta_sistema.h"
#include "macchina/ym3812.h"

#include <cstdint>

namespace piattaforma {

class MacchinaEmulata : public Bus {
  public:
    explicit MacchinaEmulata(bool con_fm = true) : con_fm_(con_fm) {}

    uint8_t leggi(const Accesso& a, uint64_t ora_ns) override;
    void scrivi(const Accesso& a, uint64_t ora_ns) override;

    bool con_fm() const { return con_fm_; }
    Pit& pit() { return pit_; }
    PortaSistema& porta_sistema() { return porta_sistema_; }
    Ym3812& fm() { return fm_; }

  private:
    bool con_fm_;
    Pit pit_;
    PortaSistema porta_sistema_;
    Ym3812 fm_;
};

}  // namespace piattaforma
