// Time as the program sees it: a monotonic clock counted from the program's start, the PC's
// tick clock of 18.2 ticks a second on top of it, and a pause of whole seconds.
#pragma once

#include <cstdint>

namespace piattaforma {

constexpr uint32_t tick_ogni_10_s = 182;  // the PC system timer's 18.2 ticks a second

uint64_t ora_ns();
// Ticks since the program started. Never goes backwards.
int32_t orologio_tick();
void pausa_secondi(unsigned secondi);

// Stand-ins for the tests, which drive time themselves; nullptr puts the real one back.
void sostituisci_orologio_tick(int32_t (*orologio)());
void sostituisci_pausa(void (*pausa)(unsigned secondi));

}  // namespace piattaforma
