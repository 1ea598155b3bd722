// The register interface of a Yamaha YM3812 (OPL2) as an AdLib-compatible card presents it.
//
//   port 0x388  write: register index        read: status byte
//   port 0x389  write: value for the register last selected
//
// Status byte:
//   x-------  IRQ: an unmasked timer has expired
//   -x------  timer 1 expired
//   --x-----  timer 2 expired
//   -----xx-  always 1 on a YM3812 (they tell it from the YMF262)
//
// Registers with side effects here:
//   0x01  --x-----  waveform select enable: 0xE0-0xF5 take effect only while it is set
//   0x02  timer 1 start value (steps of 80 us)     0x03  timer 2 start value (steps of 320 us)
//   0x04  x-------  reset the flags (the other bits of that write are ignored)
//         -x------  mask timer 1       --x-----  mask timer 2
//         ------x-  start timer 2      -------x  start timer 1
//
// The chip keeps no clock of its own: the caller passes the device time of every access. Which
// register a write goes to is the decoder's to say (macchina/decodifica.h): the chip's index
// latch is kept there, once.
#pragma once

#include <array>
#include <cstdint>

namespace piattaforma {

class Ym3812 {
  public:
    static constexpr uint8_t prima_forma = 0xE0;  // the waveform select registers
    static constexpr uint8_t ultima_forma = 0xF5;

    void scrivi(uint8_t registro, uint8_t valore, uint64_t ora_ns);
    uint8_t leggi_stato(uint64_t ora_ns);

    uint8_t registro(uint8_t r) const { return registri_[r]; }
    // Register 1 lets the waveform registers act.
    bool forme_abilitate() const;
    // The waveform an operator register 0xE0-0xF5 actually selects: 0 (sine) unless enabled.
    uint8_t forma_d_onda(uint8_t r) const;
    // A note keyed on, on any channel or in the rhythm section.
    bool nota_accesa() const;

  private:
    struct Timer {
        uint64_t passo_ns;
        uint8_t registro_inizio;
        bool avviato = false;
        bool mascherato = false;
        bool scaduto = false;
        uint64_t prossimo_ns = 0;
    };

    void avanza(uint64_t ora_ns);
    void scrivi_controllo_timer(uint8_t v, uint64_t ora_ns);
    uint64_t durata(const Timer& t) const {
        return (256u - registri_[t.registro_inizio]) * t.passo_ns;
    }

    std::array<uint8_t, 256> registri_{};
    std::array<Timer, 2> timer_{Timer{80'000, 0x02}, Timer{320'000, 0x03}};
};

}  // namespace piattaforma
