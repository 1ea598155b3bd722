// Time as the program sees it: the emulated processor's clock (see processore.h), the PC's tick
// clock of 18.2 ticks a second on top of it, and a pause of whole seconds.
#pragma once

#include "macchina/pc.h"

#include <cstdint>

namespace piattaforma {

// The tick clock's rate (macchina/pc.h), for the program's arithmetic.
using pc::tick_al_secondo;
using pc::tick_ogni_10_s;

// Machine time since the program started.
uint64_t ora_ns();
// Ticks since the program started. Never goes backwards.
int32_t orologio_tick();
void pausa_secondi(unsigned secondi);
// The pause before a group: pausa_secondi(1), or the length imposta_pausa_gruppo set (--pausa).
void pausa_prima_del_gruppo();
void imposta_pausa_gruppo(uint64_t ns);
// The machine time of the last port access: after a group, its last tone-off.
uint64_t ultimo_accesso_ns();
// Returns once what has been keyed so far has been heard (see Processore::attendi_ascolto).
void attendi_ascolto();

// The unit delay's loop has run n iterations: the processor's clock moves on by as much.
void iterazioni_eseguite(int32_t n);
// The emulated processor's speed, in iterations of the unit delay a second; 0 when the program
// runs on the host's own processor, whose speed only a measurement can tell.
uint64_t iterazioni_al_secondo();

// The time of day, in seconds since 1970: the host's, or the emulated PC's as --ora set it at the
// start, running on the machine's clock since.
int64_t ora_del_giorno();
// Sets the emulated PC's time of day at the start of the run.
void imposta_ora_del_giorno(int64_t secondi_dal_1970);
// Reads a time of day as --ora gives it: seconds since 1970, or AAAA-MM-GGTHH:MM:SS in UTC.
bool leggi_ora_del_giorno(const char* testo, int64_t& secondi_dal_1970);

// Stand-ins for the tests, which drive time themselves; nullptr puts the real one back.
void sostituisci_orologio_tick(int32_t (*orologio)());
void sostituisci_pausa(void (*pausa)(unsigned secondi));

}  // namespace piattaforma
