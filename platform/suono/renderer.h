// Turns the port writes of the emulated machine into sound.
//
// The program's thread only publishes each write, with its time stamp, into a bounded lock-free
// queue (no lock, no allocation on the keying path). The audio side takes them from there and
// renders: a write at time t takes effect at output sample (t + latenza) x rate, never at a
// buffer boundary, on whichever device it addresses (the speaker's timer and gate, the FM chip).
// On the emulated processor the time line of the sound is the machine's own (latenza 0), and the
// audio side renders only as far as the machine has published its writes (passo::preavviso_ns
// short of it); on the host's, writes are stamped by the host's clock and latenza leaves them
// time to arrive.
#pragma once

#include "macchina/bus.h"
#include "macchina/campioni.h"
#include "macchina/passo.h"
#include "macchina/stato_del_tono.h"
#include "suono/suono_fm.h"
#include "suono/suono_speaker.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

namespace piattaforma {

class Renderer : public Osservatore {
  public:
    static constexpr double rate_hz = rate_uscita_hz;
    // Full scale is 1.0: the FM voice at full volume (b = 0) peaks at 0.5, and the speaker's
    // square wave has the same RMS level.
    static constexpr float guadagno_fm = 4.0f;
    static constexpr float ampiezza_speaker = 0.3526f;

    // pronto: sending practice's short look-ahead (passo::preavviso_invio_ns) for the FM chip.
    explicit Renderer(bool con_fm, uint64_t latenza_ns = passo::latenza_ospite_ns,
                      bool pronto = false);
    ~Renderer() override;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Program thread.
    void accesso(const Accesso& a) override;

    // Audio side: the next n samples, for writes published up to now.
    void genera(float* out, std::size_t n);
    uint64_t prossimo() const { return pos_; }
    // The output sample at which a write at tempo_ns takes effect.
    double campione_di(uint64_t tempo_ns) const;
    // At time tempo_ns, or right after the last write if that came later, the speaker's gate
    // closes and the FM note is released, whatever the program left on; writes published
    // afterwards are ignored. For the end of the run. Returns the time it took.
    uint64_t spegni(uint64_t tempo_ns);
    bool silenzioso() const { return speaker_.silenzioso() && fm_.silenzioso() && attesa_.empty(); }
    uint64_t in_ritardo() const { return speaker_.in_ritardo() + fm_.in_ritardo(); }
    uint64_t latenza_ns() const { return latenza_ns_; }

  private:
    struct Coda;
    class Spegnimento;
    void raccogli();

    bool con_fm_;
    uint64_t latenza_ns_;
    std::unique_ptr<Coda> coda_;
    std::deque<Accesso> attesa_;  // speaker writes not yet due
    SuonoSpeaker speaker_;
    SuonoFm fm_;
    StatoDelTono tono_;  // what the writes heard so far leave on
    uint64_t ultima_ns_ = 0;  // the latest write's time
    uint64_t pos_ = 0;
    std::atomic<bool> spento_{false};
};

}  // namespace piattaforma
