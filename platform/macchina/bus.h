// The I/O bus's vocabulary: an access as the bus sees it, the device it reaches, the back end that
// answers it and the observers that hear of it. The door (porte.h) times and decodes every access
// and hands it to these; the emulated machine is one back end, the real ports another.
#pragma once

#include "macchina/pc.h"

#include <cstdint>

namespace piattaforma {

// The device an access reaches, as the PC's address decoding gives it.
enum class Dispositivo : uint8_t {
    nessuno,
    pit_canale_2,
    pit_controllo,
    sistema,
    fm_indice,
    fm_dati
};

// One port access as the bus saw it.
struct Accesso {
    uint64_t tempo_ns;  // machine time of the access (macchina/processore.h)
    uint16_t porta;
    uint8_t valore;  // the byte written, or the byte the read gave back
    bool scrittura;
    Dispositivo dispositivo = Dispositivo::nessuno;
    int16_t registro = -1;  // a write to the FM chip's data port: the register it goes to
};

class Osservatore {
  public:
    virtual ~Osservatore() = default;
    // Called on the program's thread for every access: must be quick and must not block.
    virtual void accesso(const Accesso& a) = 0;
};

// The back end that actually answers the accesses, decoded; ora_ns is the time its devices see
// the access at (IstanteAccesso::dispositivi_ns).
class Bus {
  public:
    virtual ~Bus() = default;
    virtual uint8_t leggi(const Accesso& a, uint64_t ora_ns) = 0;
    virtual void scrivi(const Accesso& a, uint64_t ora_ns) = 0;
};

}  // namespace piattaforma
