// Byte access to the PC's I/O ports: the one door through which the program reaches the hardware.
//
// Every access goes to the bus in use (the emulated machine unless another one is installed) and
// is then handed, with its time stamp, to every observer: the port record, the sound renderer.
#pragma once

#include <cstdint>

namespace piattaforma {

uint8_t porta_leggi(uint16_t porta);
void porta_scrivi(uint16_t porta, uint8_t valore);

// One port access as the bus saw it.
struct Accesso {
    uint64_t tempo_ns;  // machine time of the access (processore.h)
    uint16_t porta;
    uint8_t valore;  // the byte written, or the byte the read gave back
    bool scrittura;
};

class Osservatore {
  public:
    virtual ~Osservatore() = default;
    // Called on the program's thread for every access: must be quick and must not block.
    virtual void accesso(const Accesso& a) = 0;
};

// The back end that actually answers the accesses; ora_ns is the time its devices see the access
// at (IstanteAccesso::dispositivi_ns).
class Bus {
  public:
    virtual ~Bus() = default;
    virtual uint8_t leggi(uint16_t porta, uint64_t ora_ns) = 0;
    virtual void scrivi(uint16_t porta, uint8_t valore, uint64_t ora_ns) = 0;
};

// Installs the bus that answers from now on; nullptr goes back to the default emulated machine.
void usa_bus(Bus* bus);
Bus& bus_attuale();

// The end of the hardware's use, from the program's own thread or from a signal handler on it:
// no port is touched any more, then the silenziatore set below runs once, on that thread, as
// soon as no access is half done (at once, or when the one under way is over).
void ferma_porte();
void imposta_silenziatore(void (*silenziatore)());

// From now on no observer hears of any access; returns once the one under way, if any, has
// reached them all. So every observer ends with the same accesses, for the end of the run.
void chiudi_osservazione();

// At most a handful of observers at once: false when there is no room left. Adding one twice or
// removing an absent one is harmless.
bool aggiungi_osservatore(Osservatore* o);
void rimuovi_osservatore(Osservatore* o);

}  // namespace piattaforma
