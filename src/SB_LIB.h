// The tone library: the Morse tone on the FM chip (a YM3812 at 0x388/0x389) or on the PC speaker
// (timer channel 2 and port 0x61), register access to the FM chip, its detection, and the
// programming of its voice and pitch.
#pragma once

#include <cstdint>

// 0: the tone goes to the PC speaker; non-zero (-1 after detection): to the FM chip.
extern int16_t SB_found;
// The program's copy of FM register 0xB0 (channel 0); only its low byte reaches the chip.
extern uint16_t SB_on_off;

// Tone on and off, on whichever output SB_found chose.
void SB_emette_nota(uint16_t freq);
void SB_nosound();

// FM chip register access, with the settling reads the chip needs after each write.
uint16_t SB_read_status();
void SB_reg_select(uint16_t reg);
void SB_reg_set(uint16_t reg, uint16_t data);

// Looks for the FM chip; when found sets SB_found to -1 and clears its registers.
void SB_detect();

// Pitch in Hz to block and F-number: 0 with both outputs set, -1 when the pitch has no block
// (above 4186 Hz, below 17 Hz or negative); the outputs are then left alone.
int16_t SB_f_to_reg(int16_t freq, uint16_t& highbyte, uint16_t& lowbyte);

// The voice of channel 0 from the pitch and the three voice bytes; does not key the note on.
void SB_tone_set(uint16_t freq, uint16_t a, uint16_t d, uint16_t b);
// A fixed voice at freq, keyed on at once (or the speaker at freq).
void SB_sound(uint16_t freq);

// The speaker's timer divisor for freq, as SB_emette_nota writes it. 1193181 / freq when that
// fits in 16 bits; otherwise 0, which the timer counts as 65536, its lowest tone.
uint16_t SB_divisore(uint16_t freq);
