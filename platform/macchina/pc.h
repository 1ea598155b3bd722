// The PC's ports that the program reaches, and the facts about the machine that more than one
// part of the platform (and the program) needs: everything says them by these names.
#pragma once

#include <cstdint>

namespace piattaforma::pc {

// Channel 2 of the 8253/8254 programmable interval timer, the speaker's tone.
constexpr uint16_t pit_canale_2 = 0x42;  // its counter: the divisor, low byte then high
constexpr uint16_t pit_controllo = 0x43;  // the timer's control word
// System control port B: the speaker's two bits.
constexpr uint16_t sistema = 0x61;
constexpr uint8_t gate_timer_2 = 0x01;  // -------x gates channel 2
constexpr uint8_t dati_speaker = 0x02;  // ------x- connects its output to the speaker
// The speaker sounds the timer's square wave while both are set.
constexpr uint8_t bit_speaker = gate_timer_2 | dati_speaker;
// The YM3812 (OPL2) of AdLib and Sound Blaster cards.
constexpr uint16_t fm_indice = 0x388;  // write: a register's index; read: the status byte
constexpr uint16_t fm_dati = 0x389;  // write: the value of the register selected last
constexpr uint8_t fm_registro_tono = 0xB0;  // channel 0: F-number's high bits, block, key-on
constexpr uint8_t fm_key_on = 0x20;  // --x----- in registers 0xB0 to 0xB8
// The chip's settling time after an index write and after a data write, as status reads.
constexpr int fm_letture_dopo_indice = 6;
constexpr int fm_letture_dopo_dati = 35;
// The timer's input clock: the PC's 14.31818 MHz crystal divided by 12, and the whole number of
// hertz that the BIOS and the program divide it as (0x1234DD).
constexpr double clock_pit_hz = 14318180.0 / 12;
constexpr uint32_t clock_pit_hz_intero = 1193181;
static_assert(clock_pit_hz_intero == static_cast<uint32_t>(clock_pit_hz));
// The BIOS tick clock: 18.2 ticks a second, counted exactly as 182 ticks every 10 seconds.
constexpr uint64_t tick_ogni_10_s = 182;
constexpr double tick_al_secondo = static_cast<double>(tick_ogni_10_s) / 10;

}  // namespace piattaforma::pc
