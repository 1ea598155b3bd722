/*
 * Routes each access to the emulated device named in it, and passes the time on to the FM chip
 * alone. The port number is not looked at here, so the access must have been decoded first.
 */
#include "macchina/macchina.h"

namespace piattaforma {

namespace {
constexpr uint8_t bus_vuoto = 0xFF;  // nothing drives the ISA bus's data lines
}

uint8_t MacchinaEmulata::leggi(const Accesso& a, uint64_t ora) {
    switch (a.dispositivo) {
    case Dispositivo::pit_canale_2:
        return pit_.leggi_contatore();
    case Dispositivo::sistema:
        return porta_sistema_.leggi();
    case Dispositivo::fm_indice:
        return con_fm_ ? fm_.leggi_stato(ora) : bus_vuoto;
    // Reads of the timer's control port and of the FM data port end here too.
    default:
        return bus_vuoto;
    }
}

void MacchinaEmulata::scrivi(const Accesso& a, uint64_t ora) {
    switch (a.dispositivo) {
    case Dispositivo::pit_canale_2:
        pit_.scrivi_contatore(a.valore);
        break;
    case Dispositivo::pit_controllo:
        pit_.scrivi_controllo(a.valore);
        break;
    case Dispositivo::sistema:
        porta_sistema_.scrivi(a.valore);
        break;
    case Dispositivo::fm_dati:
        // The decoder gives every data write a registro from 0 to 255; an undecoded -1 would turn
        // into register 0xFF.
        if (con_fm_)
            fm_.scrivi(static_cast<uint8_t>(a.registro), a.valore, ora);
        break;
    default:  // an index write selects a register: the decoder holds that
        break;
    }
}

}  // namespace piattaforma
