// Byte access to the PC's I/O ports: the one door through which the program reaches the hardware.
//
// Every access is timed on the processor's clock, decoded (which device it reaches, and for the
// FM chip's data port which register), answered by the bus in use (the emulated machine, or the
// real ports) and then handed, with its time stamp, to every observer: the port record, the sound.
//
// Two ways of ending meet here, each on a thread of its own: ferma_porte, on the program's own
// thread (the real ports' signal handler runs there), stops the hardware being touched at all;
// chiudi_osservazione, from whatever thread closes the run, stops the observers hearing more.
#pragma once

#include "macchina/bus.h"

#include <cstdint>

namespace piattaforma {

uint8_t porta_leggi(uint16_t porta);
void porta_scrivi(uint16_t porta, uint8_t valore);

// Installs the bus that answers from now on; nullptr: none, an empty ISA bus (reads give 0xFF).
void usa_bus(Bus* bus);

// The FM register the last index write selected, for the end of the run.
uint8_t indice_fm_selezionato();

// The end of the hardware's use, from the program's own thread or from a signal handler on it:
// no port is touched any more, then the silenziatore set below runs once, on that thread, as
// soon as no access is half done (at once, or when the one under way is over).
void ferma_porte();
void imposta_silenziatore(void (*silenziatore)());

// From a signal handler on the program's own thread: f runs on that thread as soon as no access
// is half done, like the silenziatore, unless the ports have been stopped. One at a time: another
// before the first has run takes its place.
void fuori_da_un_accesso(void (*f)());

// From now on no observer hears of any access; returns once the one under way, if any, has
// reached them all. So every observer ends with the same accesses, for the end of the run.
void chiudi_osservazione();

// At most a handful of observers at once: false when there is no room left. Adding one twice or
// removing an absent one is harmless.
bool aggiungi_osservatore(Osservatore* o);
void rimuovi_osservatore(Osservatore* o);

}  // namespace piattaforma
