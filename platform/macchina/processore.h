// The emulated PC's processor and its clock.
//
// Time inside the emulated machine is the machine's own: it moves on only by what the processor
// executes. Every iteration of the unit delay's loop costs the same, 1 / velocita() of a second,
// and every I/O port access one ISA bus cycle of a microsecond. The tick clock, the pause before
// each group, the FM chip's timers, the port record's time stamps and the place of every write in
// the sound all read this one clock, so a run is the same, to the nanosecond, on any host and
// under any load.
//
// The host holds the machine to a clock a person can notice only where one can: the audio
// device's, while sound is heard, or the wall clock. From the first key read on, the machine may
// run ahead of that clock by a bounded lead, and the program's thread sleeps, on an absolute
// deadline, whenever it is further ahead. Before it (the detection, the voice, the silent
// calibration: nothing to hear, no key read) it runs as fast as the host allows, and so does a
// whole run with nobody to hear or type along. A key read brings the machine back to the clock
// it follows: time spent waiting for the key passes in the machine too. orologio.h maps the
// clocks, the threads and who waits on whom; passo.h holds the figures.
//
// The other processor is the host's own (ospite()): the unit delay then takes what the host's
// busy-wait takes, the time is the host's monotonic clock, and nothing is paced, as the program
// always did on DOS.
#pragma once

#include "macchina/orologio.h"
#include "macchina/passo.h"
#include "macchina/pc.h"

#include <atomic>
#include <cstdint>

namespace piattaforma {

// The usage text's two processors: a count of 4500 on the 386, 150000 on the Pentium II, gives
// the calibration's 500 unit delays 5 seconds.
constexpr uint64_t iterazioni_386 = 450'000;
constexpr uint64_t iterazioni_p2 = 15'000'000;

// When a port access happens: the time stamp it is recorded and heard at, and the time the
// emulated devices see. On the emulated processor they are one; on the host's, the stamp is the
// host's clock and the devices count bus cycles, so that the FM chip's timers still run during
// its detection.
struct IstanteAccesso {
    uint64_t stampa_ns;
    uint64_t dispositivi_ns;
};

// The machine's time as the program's thread last published it for the sound, and whether that
// thread is waiting for a key: only then may the sound move the time on, as the clock the machine
// follows goes on while nobody types. Published by the program's thread; moved on by the render
// thread; read by both. (The two go together in one atomic word: time in its low 63 bits, in
// nanoseconds enough for 292 years, and the wait in the top one.)
class TempoPubblicato {
  public:
    // Every write stamped before this time has been handed to the observers.
    uint64_t ns() const { return v_.load(std::memory_order_acquire) & ~in_attesa_bit; }
    // The program's thread: the machine is at m.
    void pubblica(uint64_t m) { v_.store(m, std::memory_order_release); }
    // The program's thread: at m, a key wait begins.
    void apri_attesa(uint64_t m) { v_.store(m | in_attesa_bit, std::memory_order_release); }
    // The sound, during a wait: the time is at least m from now on. False when no wait is open.
    bool avanza(uint64_t m);
    // A key wait is open.
    bool in_attesa() const { return (v_.load(std::memory_order_acquire) & in_attesa_bit) != 0; }
    // The program's thread: the wait ends; the time it reached, m if nothing moved it.
    uint64_t chiudi_attesa();

  private:
    static constexpr uint64_t in_attesa_bit = uint64_t{1} << 63;
    std::atomic<uint64_t> v_{0};
};

class Processore {
  public:
    static constexpr uint64_t costo_accesso_ns = 1000;

    // Iterations of the unit delay a second; 0 for the host's own processor.
    void imposta_velocita(uint64_t iterazioni_al_secondo);
    uint64_t velocita() const { return velocita_; }
    bool ospite() const { return velocita_ == 0; }

    // Holds the machine to orologio from the first key read on, at most vantaggio_ns ahead;
    // ogni_accesso: every port access waits for its own time too (the real ports). nullptr: no
    // clock to follow, the machine runs free. sentito false: nobody hears that clock as it goes
    // (the recording's rendering, which stays a look-ahead short of the machine), and nothing
    // waits to have been heard on it.
    void segui(Orologio* orologio, uint64_t vantaggio_ns, bool ogni_accesso, bool sentito = true);

    // Machine time since the start (the host's monotonic clock on the host's processor).
    uint64_t adesso_ns() const;
    // When an access made now, out of the program's order (a signal's, in the middle of a
    // delay or of the wait for its moment), happens: on the clock the machine follows, once it
    // follows one. Safe in a signal handler.
    uint64_t adesso_fuori_ordine_ns() const;
    // The PC's tick clock: 18.2 ticks a second.
    int32_t tick() const;

    // The unit delay's loop has run n iterations (n of 0 or less: none).
    void esegui_iterazioni(int32_t n);
    // A pause of whole seconds.
    void pausa_secondi(unsigned secondi);
    // A pause of any length.
    void pausa_ns(uint64_t ns);
    // One bus cycle: when it happens.
    IstanteAccesso accesso();
    // When the last one happened, on the clock adesso_ns reads.
    uint64_t ultimo_accesso_ns() const { return ultimo_accesso_ns_; }

    // Around a key read, which may block: meanwhile the machine's time may pass as the clock it
    // follows does; after it the machine is back on that clock.
    void prima_del_tasto();
    void dopo_il_tasto();
    // Sending practice: a contact of the learner's key is seen on a thread of its own, and the
    // machine time it belongs to is what the clock the machine follows shows at that moment, plus
    // the clock's margin (the sidetone's delay: passo::margine_invio_ns on the device, none on the
    // wall clock); 0 until the machine follows a clock (the first key); on the host's processor
    // the host's clock. Safe from any thread.
    uint64_t istante_evento() const;
    // After a wait opened by prima_del_tasto: the machine goes on at m, an event's istante (or
    // where it is, if that is later), whatever the sound moved the time on to meanwhile, so that
    // the sidetone's port writes fall on the event's own moment.
    void dopo_l_evento(uint64_t m);
    // Returns once the clock the machine follows has reached the machine's last port access:
    // what the program has keyed so far has been heard, and after a tone-off the tone has ended
    // for the listener too (the silence the machine has counted since is not waited for). At
    // once where no clock holds the machine, or none that is heard: nobody hears, or the host's
    // own processor keys the ports as it goes.
    void attendi_ascolto();
    // For what the program shows, a device of the machine like the speaker: returns once the clock
    // the machine follows has come within the clock's margin of the machine's time now (where a
    // key leaves it: the sound needs that much rendered ahead), so that a line printed after a
    // group appears after that group has been heard. At once where no clock that is heard holds
    // it.
    void attendi_il_presente();

    // For the sound, on another thread: every write stamped before this time has been handed
    // to the observers. It moves on during a key wait too, see avanza_in_attesa.
    uint64_t pubblicato_ns() const { return pubblicato_.ns(); }
    // During a key wait the sound may move the machine's time on to m, so that what is heard
    // does not run dry; after the key the machine starts from there. False when not waiting.
    bool avanza_in_attesa(uint64_t m) { return pubblicato_.avanza(m); }
    // Whether the machine follows a clock yet (the first key has been read).
    bool ancorato() const { return ancorato_.load(std::memory_order_acquire); }
    // Whether the program's thread is waiting for a key now, the machine held to its clock.
    bool in_attesa_di_un_tasto() const { return pubblicato_.in_attesa(); }
    // Called on the program's thread after every key read, once the machine's time is published:
    // whoever sleeps until the machine goes on after a key (the sound, to open its device again
    // for what comes next) is woken. nullptr: nobody.
    void dopo_ogni_tasto(void (*avviso)()) { avviso_.store(avviso, std::memory_order_release); }
    // Pacing and waiting stop for good: the end of the run, from any thread.
    void libera() { libero_.store(true, std::memory_order_relaxed); }

    // Counts kept for the benchmark: how long the program's thread slept to stay on the clock.
    uint64_t attesa_totale_ns() const { return attesa_totale_ns_.load(std::memory_order_relaxed); }

  private:
    // The machine is held to its clock now: the emulated processor, a clock to follow, the first
    // key read, not released.
    bool tenuto() const;
    bool udito() const { return sentito_ && tenuto(); }
    void pubblica() { pubblicato_.pubblica(ns_); }
    void tieni_il_passo(uint64_t vantaggio_ns);
    void avvisa_dopo_il_tasto() const;

    uint64_t velocita_ = iterazioni_p2;
    uint64_t ns_ = 0;
    uint64_t resto_ = 0;  // of the last iterations, in units of 1 / velocita_ of a nanosecond
    uint64_t cicli_bus_ = 0;
    uint64_t ultimo_accesso_ns_ = 0;
    Orologio* orologio_ = nullptr;
    uint64_t vantaggio_ns_ = 0;
    bool ogni_accesso_ = false;
    bool sentito_ = true;
    std::atomic<bool> ancorato_{false};
    std::atomic<bool> libero_{false};
    TempoPubblicato pubblicato_;
    std::atomic<void (*)()> avviso_{nullptr};
    std::atomic<uint64_t> attesa_totale_ns_{0};
};

// On the real ports an FM write and its settling reads go on without a sleep between them.
static_assert(passo::tolleranza_accesso_ns >=
              (2 + pc::fm_letture_dopo_indice + pc::fm_letture_dopo_dati) *
                  Processore::costo_accesso_ns);

// The processor of this run.
Processore& processore();

// Reads a speed as --processore gives it: "386", "p2" or a number of iterations a second. False
// for anything else, or a number out of range.
bool leggi_velocita(const char* testo, uint64_t& iterazioni_al_secondo);
constexpr uint64_t velocita_minima = 1'000;
constexpr uint64_t velocita_massima = 10'000'000'000;

}  // namespace piattaforma
