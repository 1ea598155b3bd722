// The PC speaker as sound: channel 2 of the PIT in mode 3 and the two bits of port 0x61, turned
// into band-limited samples.
//
// The speaker cone follows the timer's output while both bits of port 0x61 are set; otherwise it
// rests at the centre. Every change of level is placed at its exact time, between samples, as a
// band-limited step (a windowed-sinc impulse, integrated), so the square wave's harmonics above
// the Nyquist frequency do not fold back as aliases. A DC blocker follows.
//
// Time is in output samples since the start, as a real number. The model knows nothing of clocks:
// whoever drives it hands it every port write with its time, in time order, before asking for
// the samples that write affects.
#pragma once

#include "macchina/bus.h"
#include "macchina/pit.h"
#include "macchina/porta_sistema.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace piattaforma {

class SuonoSpeaker {
  public:
    // Half the length of a step, in samples: an edge at time t shapes the samples from t - 32
    // to t + 32, so a write must be handed in at least this long before its time is output.
    static constexpr int mezzo_gradino = 32;

    SuonoSpeaker(double rate_hz, float ampiezza);

    // A write to the timer's channel 2 or control word, or to port 0x61, at time t. A time
    // already past (t < prossimo() + mezzo_gradino) is taken as the earliest one still possible.
    void scrivi(Dispositivo dispositivo, uint8_t valore, double t);
    // The next n samples. Writes up to prossimo() + n + mezzo_gradino must have been handed in.
    void genera(float* out, std::size_t n);

    uint64_t prossimo() const { return pos_; }
    // Nothing sounds now, nothing is left to come out of a step, and what the DC blocker still
    // lets out is 80 dB down.
    bool silenzioso() const;
    // Writes that came in too late for their time.
    uint64_t in_ritardo() const { return in_ritardo_; }

  private:
    void fronti_fino_a(double t);
    void aggiungi_gradino(double t, double delta);
    double livello() const;
    double cicli(double campione) const { return campione / rate_hz_ * pc::clock_pit_hz; }

    double rate_hz_;
    double ampiezza_;
    Pit pit_;  // what the timer's output does; here only its transitions become sound
    PortaSistema porta_;
    double livello_ = 0;  // the level the steps placed so far lead to

    // Increments of the output, sample by sample, still to be summed.
    static constexpr std::size_t anello = 8192;
    std::array<double, anello> incrementi_{};
    uint64_t pos_ = 0;
    double somma_ = 0;
    double ultimo_gradino_ = -1e300;
    // The steps placed, in time order, until the last sample they shape is out: where they start
    // and end shaping the output, and the level they lead to. Whether the output can fall to
    // exact zero at a sample depends on these and on the samples before it only, never on how
    // far ahead the steps have been placed, so the same writes give the same samples whatever
    // the pieces they are asked for in.
    struct Gradino {
        int64_t primo, fine;  // the first sample it shapes, and the one after the last
        double livello;
    };
    std::deque<Gradino> gradini_;
    double livello_uscito_ = 0;  // the level of the steps that are out
    double dc_x_ = 0;
    double dc_y_ = 0;
    double dc_r_;
    uint64_t in_ritardo_ = 0;
};

}  // namespace piattaforma
