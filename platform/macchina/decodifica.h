// The PC's address decoding, as far as the program's ports go: which device an access reaches,
// and, for the FM chip's data port, the register the last index write selected (the chip's own
// latch, held once, here). The door decodes every access with it, whatever bus answers, so that
// the machine, the sound, the record and the real ports read the same answer and keep no latch of
// their own.
#pragma once

#include "macchina/bus.h"

#include <atomic>
#include <cstdint>

namespace piattaforma {

class Decodificatore {
  public:
    // Fills in a.dispositivo and, for a write to the data port, a.registro.
    void decodifica(Accesso& a);
    // The register the chip would write now. Safe from another thread.
    uint8_t indice_fm() const { return indice_fm_.load(std::memory_order_relaxed); }

  private:
    std::atomic<uint8_t> indice_fm_{0};
};

// An access as the door hands it on: timed, decoded. For the tests and tools that drive a device
// or the sound directly.
Accesso decodificato(Decodificatore& d, uint64_t tempo_ns, uint16_t porta, uint8_t valore,
                     bool scrittura = true);

}  // namespace piattaforma
