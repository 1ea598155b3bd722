// Channel 2 of the 8253/8254 programmable interval timer, the tone source of the PC speaker.
//
// Control word (port 0x43), as the speaker uses it:
//   xx------  counter select (10 = channel 2; 11 = read-back, ignored here)
//   --xx----  access: 00 latch, 01 low byte only, 10 high byte only, 11 low then high
//   ----xxx-  mode (3 = square wave)
//   -------x  BCD counting
// The counter (port 0x42) takes the divisor of its input clock, 1193181 Hz; 0 stands for 65536.
#pragma once

#include <cstdint>

namespace piattaforma {

class Pit {
  public:
    static constexpr uint16_t porta_contatore = 0x42;
    static constexpr uint16_t porta_controllo = 0x43;
    static constexpr uint32_t clock_hz = 1193181;

    void scrivi_controllo(uint8_t parola);
    void scrivi_contatore(uint8_t byte);
    uint8_t leggi_contatore();

    uint8_t modo() const { return modo_; }
    // The divisor in force (1 to 65536); 0 until a whole count has been written.
    uint32_t divisore() const { return divisore_; }
    // True while a new count is half written (low byte in, high byte awaited).
    bool in_carica() const { return meta_ != 0; }

  private:
    uint8_t accesso_ = 3;  // as after a control word for low-then-high access
    uint8_t modo_ = 0;
    uint8_t meta_ = 0;  // 1: the low byte of a two-byte count has been written
    uint8_t basso_ = 0;
    uint32_t divisore_ = 0;
    bool lettura_alta_ = false;
};

}  // namespace piattaforma
