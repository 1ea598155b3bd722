// What the audio device has taken, counted: its clock on the machine's time line, where that
// time line starts on it, the ring's level and what the ring may take, a stop and the return from
// it. DispositivoAudio keeps the ring and SDL; this keeps the count, and is handed the host's time
// at every call instead of reading it, so that a test can play a device call by call.
//
// Three threads use it: SDL's audio thread at every call for samples (chiamata, suonati), the
// render thread as it feeds the ring (posto, allinea, dati, riprendi) and puts the device to rest
// and back (a_riposo, risvegliato), the program's thread through the device's clock (adesso_ns,
// ancora).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace piattaforma {

class ContoDelDispositivo {
  public:
    // segue_la_macchina: the device plays the machine's time line (the emulated processor);
    // otherwise a stream that follows the host's clock.
    ContoDelDispositivo(int rate_hz, bool segue_la_macchina);

    // The device opened at ora.
    void aperto(uint64_t ora);
    // A new device in place of one that went away, opened at ora: fed, it plays the time line
    // again from where the clock has got.
    void riaperto(uint64_t ora);
    // The host's clock: fed from the start, n silent samples in the ring.
    void alimentato_da_subito(std::size_t n);
    // Closed on purpose at ora, while nothing sounds (its ring emptied by the caller): the clock
    // goes on on the wall clock, nothing is fed, nothing counts as a stop or as gone.
    void a_riposo(uint64_t ora);
    // Opened again at ora after a rest: its first call for samples puts it back on the time line
    // from where the clock has got, as after a stop.
    void risvegliato(uint64_t ora);
    bool riposa() const { return riposo_.load(std::memory_order_acquire); }

    // SDL's thread, a call for samples at ora: whether it plays the ring (false: silence, before
    // the first key, or back after a stop until the render thread has put it on the time line).
    bool chiamata(uint64_t ora);
    // Of the n samples of that call, presi came from the ring; the rest was silence.
    void suonati(std::size_t n, std::size_t presi, uint64_t ora);

    // The render thread feeds the ring.
    bool alimentato() const { return alimentato_.load(std::memory_order_acquire); }
    // No call for passo::soglia_fermo_ns: the device has stopped, and the sound does not wait
    // for it.
    bool fermo(uint64_t ora) const;
    // It had been playing and has not called for five times that: gone.
    bool sparito(uint64_t ora) const;
    // Back after a stop: the ring is stale. The caller empties it, then riprendi.
    bool da_riprendere() const { return riprendi_.load(std::memory_order_acquire); }
    void riprendi(uint64_t ora);
    // Samples given to the ring and not yet played.
    std::size_t in_coda() const;
    // Of the n samples from pos on, what the device can take now: those it is past count as
    // taken, the rest as far as the ring has room; all of them when it is not fed, stopped or
    // at rest.
    std::size_t posto(uint64_t pos, std::size_t n, uint64_t ora) const;
    // On the time line, of the n samples from pos on: the first salta the device is past, and
    // the silent samples to put in the ring before them when it is ahead of them (right after
    // the first key).
    struct Allineamento {
        std::size_t salta;
        std::size_t silenzio;
    };
    Allineamento allinea(uint64_t pos, std::size_t n) const;
    // n samples put in the ring.
    void dati(std::size_t n);

    // The device's clock, on the machine's time line: where it was at its last call, and the
    // wall clock's time since, so that between calls it goes on smoothly, and a device that has
    // stopped calling has it go on on the wall clock.
    uint64_t adesso_ns(uint64_t ora) const;
    // From ora on, the device plays the time line from the machine time m (the first sample at
    // or after it).
    void ancora(uint64_t m, uint64_t ora);

    // Calls that found the ring short while it was being fed.
    uint64_t sottoflussi() const { return sottoflussi_.load(std::memory_order_relaxed); }

  private:
    // Where the next sample given to the ring will be played, on the time line.
    uint64_t testa() const;

    int rate_hz_;
    bool segue_la_macchina_;
    std::atomic<bool> alimentato_{false};  // the render thread feeds it
    std::atomic<uint64_t> inizio_{0};  // the time line's sample the device played first
    std::atomic<uint64_t> richiesti_{0};  // samples the device has played since, silence included
    std::atomic<uint64_t> presi_{0};  // of those, the ones taken from the ring
    std::atomic<uint64_t> dati_{0};  // samples given to the ring since the feeding began
    std::atomic<uint64_t> quando_ns_{0};  // when the device last called for samples
    // Where the device's clock was at its last call for samples, and when that was.
    std::atomic<uint64_t> base_macchina_ns_{0};
    std::atomic<uint64_t> base_muro_ns_{0};
    std::atomic<uint64_t> chiamate_{0};  // calls for samples since it was opened
    std::atomic<bool> partito_{false};  // it has been calling for samples steadily
    std::atomic<bool> riprendi_{false};  // back after a stop: to put on the time line again
    std::atomic<bool> riposo_{false};  // closed on purpose
    std::atomic<bool> dal_riposo_{false};  // opened again, not called yet
    std::atomic<uint64_t> sottoflussi_{0};
};

}  // namespace piattaforma
