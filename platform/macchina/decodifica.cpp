/*
 * Turns a port number into the device it reaches and carries the FM index from one call to the
 * next: a write to the index port stores it, a later write to the data port picks it up. Accesses
 * must therefore be decoded in bus order.
 */
#include "macchina/decodifica.h"

namespace piattaforma {

void Decodificatore::decodifica(Accesso& a) {
    // Clears what a reused record may hold; reads and other ports keep -1.
    a.registro = -1;
    switch (a.porta) {
    case pc::pit_canale_2:
        a.dispositivo = Dispositivo::pit_canale_2;
        break;
    case pc::pit_controllo:
        a.dispositivo = Dispositivo::pit_controllo;
        break;
    case pc::sistema:
        a.dispositivo = Dispositivo::sistema;
        break;
    case pc::fm_indice:
        a.dispositivo = Dispositivo::fm_indice;
        if (a.scrittura)
            indice_fm_.store(a.valore, std::memory_order_relaxed);
        break;
    case pc::fm_dati:
        a.dispositivo = Dispositivo::fm_dati;
        // After 0xB0 is written to port 0x388, a write to 0x389 gets registro 0xB0.
        if (a.scrittura)
            a.registro = indice_fm_.load(std::memory_order_relaxed);
        break;
    default:
        a.dispositivo = Dispositivo::nessuno;
        break;
    }
}

Accesso decodificato(Decodificatore& d, uint64_t tempo_ns, uint16_t porta, uint8_t valore,
                     bool scrittura) {
    Accesso a{tempo_ns, porta, valore, scrittura};
    d.decodifica(a);
    return a;
}

}  // namespace piattaforma
