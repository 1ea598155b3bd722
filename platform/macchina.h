// The emulated PC: the devices that answer on the I/O bus when the program runs without real
// hardware. A port with no device reads 0xFF and ignores writes, as an empty ISA bus does.
//
// The devices run on a clock of their own, not on wall time: every access costs one ISA bus
// cycle of about a microsecond, as on the machines the program was written for. An emulated
// access takes nanoseconds, so on wall time the FM chip's timers would never expire within the
// program's waits; on the bus clock they do, and the same sequence of accesses always gives the
// same answers.
#pragma once

#include "pit.h"
#include "porta_sistema.h"
#include "porte.h"
#include "ym3812.h"

#include <cstdint>

namespace piattaforma {

class MacchinaEmulata : public Bus {
  public:
    static constexpr uint64_t costo_accesso_ns = 1000;

    explicit MacchinaEmulata(bool con_fm = true) : con_fm_(con_fm) {}

    uint8_t leggi(uint16_t porta) override;
    void scrivi(uint16_t porta, uint8_t valore) override;

    uint64_t orologio_ns() const { return orologio_ns_; }
    bool con_fm() const { return con_fm_; }
    Pit& pit() { return pit_; }
    PortaSistema& porta_sistema() { return porta_sistema_; }
    Ym3812& fm() { return fm_; }

  private:
    bool con_fm_;
    uint64_t orologio_ns_ = 0;
    Pit pit_;
    PortaSistema porta_sistema_;
    Ym3812 fm_;
};

// The machine the ports reach when no other bus has been installed: with an FM card.
MacchinaEmulata& macchina_predefinita();

}  // namespace piattaforma
