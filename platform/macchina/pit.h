// Channel 2 of the 8253/8254 programmable interval timer, the tone source of the PC speaker, with
// its gate (bit 0 of port 0x61).
//
// Control word (port 0x43), as the speaker uses it:
//   xx------  counter select (10 = channel 2; 11 = read-back, ignored here)
//   --xx----  access: 00 latch, 01 low byte only, 10 high byte only, 11 low then high
//   ----xxx-  mode (3 = square wave)
//   -------x  BCD counting
// The counter (port 0x42) takes the divisor of its input clock, pc::clock_pit_hz; 0 stands for
// 65536.
//
// In mode 3 the output is high for (N + 1) / 2 input cycles and low for N / 2, so an odd count
// is high one cycle longer. A rising gate reloads the count and starts with the output high; with
// the gate low the output is high and stays so. A count written while it runs takes over at the
// end of the half-cycle under way; a control word stops the count, output high, until a whole
// count comes.
//
// A pure model on a clock of its own: every call passes its time, in input cycles since the
// start, never earlier than the one before; the output's transitions are taken in time order with
// prossima(), up to each write's time before that write.
#pragma once

#include <cstdint>

namespace piattaforma {

class Pit {
  public:
    struct Transizione {
        double t;  // in input cycles
        bool alta;  // the output's level from t on
    };

    void scrivi_controllo(uint8_t parola, double t = 0);
    void scrivi_contatore(uint8_t byte, double t = 0);
    void imposta_gate(bool aperto, double t = 0);
    uint8_t leggi_contatore();

    // The output's next transition before fino_a, if there is one: then it has happened.
    bool prossima(double fino_a, Transizione& tr);
    bool uscita_alta() const { return alta_; }

    uint8_t modo() const { return modo_; }
    // The divisor last written whole (1 to 65536); 0 until one has been.
    uint32_t divisore() const { return divisore_; }
    // True while a new count is half written (low byte in, high byte awaited).
    bool in_carica() const { return meta_ != 0; }
    // Counting: mode 3, gate open and a whole count of at least 2.
    bool conta() const { return conta_; }

  private:
    void carica(uint32_t divisore, double t);
    void avvia(double t);
    double mezzo_periodo(bool alta) const;

    uint8_t accesso_ = 3;  // as after a control word for low-then-high access
    uint8_t modo_ = 0;
    uint8_t meta_ = 0;  // 1: the low byte of a two-byte count has been written
    uint8_t basso_ = 0;
    uint32_t divisore_ = 0;  // written
    uint32_t in_corso_ = 0;  // the one the counter counts with
    bool lettura_alta_ = false;
    bool gate_ = false;
    bool conta_ = false;
    bool alta_ = true;
    double prossimo_ = 0;  // the next transition while counting
};

}  // namespace piattaforma
