// Registers and ports written here:
//
// PIT control word 0xB6 (port 0x43):
//   10------  channel 2
//   --11----  low byte, then high byte
//   ----011-  mode 3, square wave
//   -------0  binary counting
//
// Port 0x61, system control port B:
//   -------x  gate of timer channel 2
//   ------x-  speaker data (the timer's output to the speaker)
//
// FM chip, channel 0 (operator 1 the modulator, operator 2 the carrier):
//   0x01        --x-----  waveform select enable
//   0x02, 0x04  timer 1 start value; timer control (x------- reset flags, -xx----- masks,
//               ------xx start)
//   0x20, 0x23  x------- tremolo  -x------ vibrato  --x----- sustaining envelope
//               ---x---- key-scale rate  ----xxxx frequency multiple
//   0x40, 0x43  xx------ key-scale level  --xxxxxx attenuation (0.75 dB steps)
//   0x60, 0x63  xxxx---- attack rate  ----xxxx decay rate
//   0x80, 0x83  xxxx---- sustain level  ----xxxx release rate
//   0xA0        F-number bits 0-7
//   0xB0        --x----- key on  ---xxx-- block  ------xx F-number bits 8-9
//   0xE0, 0xE3  ------xx waveform
#include "SB_LIB.h"

#include "porte.h"

#include <cmath>

int16_t SB_found = 0;
uint16_t SB_on_off = 0;

namespace {

using piattaforma::porta_leggi;
using piattaforma::porta_scrivi;

// The PC's ports, by the door's names.
namespace pc = piattaforma::pc;
constexpr uint16_t porta_fm_indice = pc::fm_indice;  // write: register index; read: status
constexpr uint16_t porta_fm_dati = pc::fm_dati;
constexpr uint16_t porta_pit_canale_2 = pc::pit_canale_2;
constexpr uint16_t porta_pit_controllo = pc::pit_controllo;
constexpr uint16_t porta_sistema = pc::sistema;

constexpr uint8_t pit_canale_2_modo_3 = 0xB6;
// The PIT's input clock, 14.31818 MHz / 12, as the PC's timer code has always rounded it.
constexpr uint32_t pit_clock_hz = pc::clock_pit_hz_intero;
constexpr uint8_t speaker_acceso = pc::bit_speaker;
constexpr uint8_t speaker_spento = static_cast<uint8_t>(~speaker_acceso);

constexpr uint16_t key_on = pc::fm_key_on;
constexpr uint16_t mantieni_alti = 0xE0;  // key-on and the unused bits above the block

// The chip needs 3.3 us after an index write and 23 us after a value write before it takes the
// next access; reads of the status port, under a microsecond each on the ISA bus, spend them.
constexpr int letture_dopo_indice = pc::fm_letture_dopo_indice;
constexpr int letture_dopo_valore = pc::fm_letture_dopo_dati;

constexpr uint16_t reg_test = 0x01;
constexpr uint16_t reg_timer_1 = 0x02;
constexpr uint16_t reg_controllo_timer = 0x04;
constexpr uint16_t timer_mascherati = 0x60;
constexpr uint16_t azzera_irq = 0x80;
constexpr uint16_t avvia_timer_1 = 0x21;  // timer 1 started, timer 2 masked
constexpr uint16_t stato_flag = 0xE0;
constexpr uint16_t stato_timer_1_scaduto = 0xC0;  // IRQ and timer 1, not timer 2
constexpr int letture_attesa_timer = 100;  // timer 1 overflows after 80 us
constexpr uint16_t ultimo_registro = 0xF5;
constexpr uint16_t abilita_forme_d_onda = 0x20;

// F-number per Hz in block 0: 2^20 / 49716 Hz, the chip's sample rate (3.579545 MHz / 72).
// The single-precision value is part of the arithmetic: it decides where F-numbers truncate.
constexpr float k_freq = 21.115828f;
constexpr int16_t max_freq_fm = 4186;
constexpr int16_t limite_blocco_7 = 2217;

uint8_t basso(uint16_t v) { return static_cast<uint8_t>(v & 0xFF); }

void scrivi_dati_fm(uint16_t v) { porta_scrivi(porta_fm_dati, basso(v)); }

void accendi_speaker(uint16_t freq) {
    // The divisor first: nothing reaches a port before it is known.
    const uint16_t divisore = SB_divisore(freq);
    porta_scrivi(porta_pit_controllo, pit_canale_2_modo_3);
    porta_scrivi(porta_pit_canale_2, basso(divisore));
    porta_scrivi(porta_pit_canale_2, static_cast<uint8_t>(divisore >> 8));
    porta_scrivi(porta_sistema, static_cast<uint8_t>(porta_leggi(porta_sistema) | speaker_acceso));
}

}  // namespace

uint16_t SB_divisore(uint16_t freq) {
    if (freq == 0)
        return 0;
    const uint32_t d = pit_clock_hz / freq;
    return d > 0xFFFF ? 0 : static_cast<uint16_t>(d);
}

void SB_emette_nota(uint16_t freq) {
    if (SB_found == 0) {
        accendi_speaker(freq);
    } else {
        // No index write: the last register selected is 0xB0, since voice programming ends
        // there and nothing selects another one afterwards.
        SB_on_off = static_cast<uint16_t>(SB_on_off | key_on);
        scrivi_dati_fm(SB_on_off);
    }
}

void SB_nosound() {
    if (SB_found == 0) {
        porta_scrivi(porta_sistema,
                     static_cast<uint8_t>(porta_leggi(porta_sistema) & speaker_spento));
    } else {
        SB_on_off = static_cast<uint16_t>(SB_on_off & ~key_on);
        scrivi_dati_fm(SB_on_off);
    }
}

uint16_t SB_read_status() { return porta_leggi(porta_fm_indice); }

void SB_reg_select(uint16_t reg) {
    porta_scrivi(porta_fm_indice, basso(reg));
    for (int i = 0; i < letture_dopo_indice; ++i)
        SB_read_status();
}

void SB_reg_set(uint16_t reg, uint16_t data) {
    SB_reg_select(reg);
    scrivi_dati_fm(data);
    for (int i = 0; i < letture_dopo_valore; ++i)
        SB_read_status();
}

void SB_detect() {
    SB_reg_set(reg_controllo_timer, timer_mascherati);
    SB_reg_set(reg_controllo_timer, azzera_irq);
    const uint16_t a = SB_read_status() & stato_flag;
    SB_reg_set(reg_timer_1, 0xFF);
    SB_reg_set(reg_controllo_timer, avvia_timer_1);
    for (int i = 0; i < letture_attesa_timer; ++i)
        SB_read_status();
    const uint16_t b = SB_read_status() & stato_flag;
    SB_reg_set(reg_controllo_timer, timer_mascherati);
    SB_reg_set(reg_controllo_timer, azzera_irq);
    SB_found = 0;
    if (a == 0 && b == stato_timer_1_scaduto) {
        SB_found = -1;
        for (uint16_t r = reg_test; r <= ultimo_registro; ++r)
            SB_reg_set(r, 0);
        SB_reg_set(reg_test, abilita_forme_d_onda);
    }
}

int16_t SB_f_to_reg(int16_t freq, uint16_t& highbyte, uint16_t& lowbyte) {
    if (freq > max_freq_fm)
        return -1;
    // Each block is an octave: the lowest pitch of block x - 1 is 2217 >> (8 - x).
    int16_t x = 8;
    int16_t lo_limit = limite_blocco_7;
    while (x > 0) {
        if (freq >= lo_limit)
            break;
        lo_limit = static_cast<int16_t>(lo_limit >> 1);
        --x;
    }
    const auto block = static_cast<int16_t>(x - 1);
    if (block < 0)
        return -1;  // below 17 Hz: no block, and 1 << block would make the division by zero
    highbyte = static_cast<uint16_t>((highbyte & mantieni_alti) | (block << 2));
    const double f = static_cast<double>(k_freq) / static_cast<double>(1 << block) * freq;
    const auto fnum = static_cast<int16_t>(static_cast<int32_t>(std::trunc(f)));
    highbyte = static_cast<uint16_t>(highbyte | (fnum >> 8));
    lowbyte = static_cast<uint16_t>(fnum & 0xFF);
    return 0;
}

void SB_tone_set(uint16_t freq, uint16_t a, uint16_t d, uint16_t b) {
    // A pitch that has no block leaves SB_on_off as it was and 0xA0 at 0: a defined value where
    // the original left whatever the stack held.
    uint16_t low_byte = 0;
    SB_f_to_reg(static_cast<int16_t>(freq), SB_on_off, low_byte);
    SB_reg_set(0xE0, 0x00);
    SB_reg_set(0xE3, 0x00);
    SB_reg_set(0x20, 0x01);
    SB_reg_set(0x40, a);
    SB_reg_set(0x60, d);
    SB_reg_set(0x80, 0xFF);
    SB_reg_set(0xA0, low_byte);
    SB_reg_set(0x23, 0x01);
    SB_reg_set(0x43, b);
    SB_reg_set(0x63, 0xF0);
    SB_reg_set(0x83, 0xFF);
    SB_reg_set(0xB0, SB_on_off);
}

void SB_sound(uint16_t freq) {
    if (SB_found == 0) {
        accendi_speaker(freq);
        return;
    }
    uint16_t low_byte = 0;
    SB_f_to_reg(static_cast<int16_t>(freq), SB_on_off, low_byte);
    SB_reg_set(0xE0, 0x01);
    SB_reg_set(0xE3, 0x03);
    SB_reg_set(0x20, 0x01);
    SB_reg_set(0x40, 0x30);
    SB_reg_set(0x60, 0x80);
    SB_reg_set(0x80, 0xFF);
    SB_reg_set(0xA0, low_byte);
    SB_reg_set(0x23, 0x01);
    SB_reg_set(0x43, 0x00);
    SB_reg_set(0x63, 0xF0);
    SB_reg_set(0x83, 0xFF);
    SB_reg_set(0xB0, SB_on_off);
    SB_on_off = static_cast<uint16_t>(SB_on_off | key_on);
    scrivi_dati_fm(SB_on_off);
}
