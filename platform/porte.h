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

#include <cstdint>

namespace piattaforma {

// The PC's ports that the program reaches, and the facts about them that more than one part of the
// platform (and the program) needs: everything says them by these names.
namespace pc {
// Channel 2 of the 8253/8254 programmable interval timer, the speaker's tone.
constexpr uint16_t pit_canale_2 = 0x42;  // its counter: the divisor, low byte then high
constexpr uint16_t pit_controllo = 0x43;  // the timer's control word
// System control port B: the speaker's two bits.
constexpr uint16_t sistema = 0x61;
constexpr uint8_t gate_timer_2 = 0x01;  // -------x gates channel 2
constexpr uint8_t dati_speaker = 0x02;  // ------x- connects its output to the speaker
// The YM3812 (OPL2) of AdLib and Sound Blaster cards.
constexpr uint16_t fm_indice = 0x388;  // write: a register's index; read: the status byte
constexpr uint16_t fm_dati = 0x389;  // write: the value of the register selected last
constexpr uint8_t fm_registro_tono = 0xB0;  // channel 0: F-number's high bits, block, key-on
constexpr uint8_t fm_key_on = 0x20;  // --x----- in registers 0xB0 to 0xB8
// The timer's input clock: the PC's 14.31818 MHz crystal divided by 12, and the whole number of
// hertz that the BIOS and the program divide it as (0x1234DD).
constexpr double clock_pit_hz = 14318180.0 / 12;
constexpr uint32_t clock_pit_hz_intero = 1193181;
static_assert(clock_pit_hz_intero == static_cast<uint32_t>(clock_pit_hz));
}  // namespace pc

uint8_t porta_leggi(uint16_t porta);
void porta_scrivi(uint16_t porta, uint8_t valore);

// The device an access reaches, as the PC's address decoding gives it.
enum class Dispositivo : uint8_t {
    nessuno,
    pit_canale_2,
    pit_controllo,
    sistema,
    fm_indice,
    fm_dati
};

// One port access as the bus saw it.
struct Accesso {
    uint64_t tempo_ns;  // machine time of the access (macchina/processore.h)
    uint16_t porta;
    uint8_t valore;  // the byte written, or the byte the read gave back
    bool scrittura;
    Dispositivo dispositivo = Dispositivo::nessuno;
    int16_t registro = -1;  // a write to the FM chip's data port: the register it goes to
};

class Osservatore {
  public:
    virtual ~Osservatore() = default;
    // Called on the program's thread for every access: must be quick and must not block.
    virtual void accesso(const Accesso& a) = 0;
};

// The back end that actually answers the accesses, decoded; ora_ns is the time its devices see
// the access at (IstanteAccesso::dispositivi_ns).
class Bus {
  public:
    virtual ~Bus() = default;
    virtual uint8_t leggi(const Accesso& a, uint64_t ora_ns) = 0;
    virtual void scrivi(const Accesso& a, uint64_t ora_ns) = 0;
};

// Installs the bus that answers from now on; nullptr: none, an empty ISA bus (reads give 0xFF).
void usa_bus(Bus* bus);

// The FM register the last index write selected, for the end of the run.
uint8_t indice_fm_selezionato();

// The end of the hardware's use, from the program's own thread or from a signal handler on it:
// no port is touched any more, then the silenziatore set below runs once, on that thread, as
// soon as no access is half done (at once, or when the one under way is over).
void ferma_porte();
void imposta_silenziatore(void (*silenziatore)());

// From now on no observer hears of any access; returns once the one under way, if any, has
// reached them all. So every observer ends with the same accesses, for the end of the run.
void chiudi_osservazione();

// At most a handful of observers at once: false when there is no room left. Adding one twice or
// removing an absent one is harmless.
bool aggiungi_osservatore(Osservatore* o);
void rimuovi_osservatore(Osservatore* o);

}  // namespace piattaforma
