// What the program has left on the ports that sound, followed access by access, and the one way
// the run switches it off at its end: on the emulated machine, on the real ports (from a signal
// handler on the program's thread too) and in the sound, the same state and the same steps.
#pragma once

#include "macchina/bus.h"

#include <atomic>
#include <cstdint>

namespace piattaforma {

// Written by one thread, the one that makes (or hears) the accesses; read by it, by a signal
// handler on it, or by another thread once the accesses have stopped: lock-free atomics.
class StatoDelTono {
  public:
    // Every access, in order, decoded.
    void annota(const Accesso& a);

    bool speaker_acceso() const { return (sistema() & pc::bit_speaker) != 0; }
    bool fm_acceso() const { return (tono_fm() & pc::fm_key_on) != 0; }
    // The byte last written to port B, and to the FM chip's register 0xB0.
    uint8_t sistema() const { return sistema_.load(std::memory_order_relaxed); }
    uint8_t tono_fm() const { return tono_fm_.load(std::memory_order_relaxed); }
    // The FM register the last index write selected.
    uint8_t indice_fm() const { return indice_fm_.load(std::memory_order_relaxed); }
    // What the FM chip's status port gave at its last read.
    uint8_t stato_fm() const { return stato_fm_.load(std::memory_order_relaxed); }
    // The time of the last access.
    uint64_t ultimo_ns() const { return ultimo_ns_.load(std::memory_order_relaxed); }

  private:
    std::atomic<uint64_t> ultimo_ns_{0};
    std::atomic<uint8_t> sistema_{0};
    std::atomic<uint8_t> tono_fm_{0};
    std::atomic<uint8_t> indice_fm_{0};
    std::atomic<uint8_t> stato_fm_{0};
};

// The ports as the switch-off reaches them.
class PorteDiUscita {
  public:
    virtual ~PorteDiUscita() = default;
    virtual uint8_t leggi(uint16_t porta) = 0;
    virtual void scrivi(uint16_t porta, uint8_t valore) = 0;
    // Whether port B holds only what the program wrote there: so on the emulated machine; on a
    // real PC the BIOS may have left the timer's gate open, and only reading the port tells.
    virtual bool porta_b_del_programma() const = 0;
};

// Switches off what is left on: port B, if the program left a speaker bit on (or, where it is
// not the program's alone, always), read and written back without the speaker's two bits if one
// is set; if the program left the FM chip keyed, register 0xB0 selected, unless it is the one
// selected already, with the chip's settling reads, and written back without key-on. Only the
// calls on porte: safe in a signal handler if they are.
void spegni_il_tono(const StatoDelTono& s, PorteDiUscita& porte);

// What a stop from outside switched off, to key it again when the run goes on.
struct TonoSospeso {
    uint8_t speaker = 0;  // the speaker's bits that were on
    bool fm = false;  // the FM chip was keyed
    uint8_t tono_fm = 0;  // register 0xB0 as the program left it
    uint8_t indice_fm = 0;  // the register the program had selected
};
// spegni_il_tono, for a stop: what it switches off is given back.
TonoSospeso sospendi_il_tono(const StatoDelTono& s, PorteDiUscita& porte);
// Keys again what sospendi_il_tono switched off (the speaker's bits, register 0xB0), and leaves
// the chip with the register the program had selected, so that a register write it was in the
// middle of goes where it meant.
void riprendi_il_tono(const TonoSospeso& t, PorteDiUscita& porte);

}  // namespace piattaforma
