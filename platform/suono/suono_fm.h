// The FM chip as sound: every register write goes to the Nuked OPL3 core, a model of the
// YMF262's die that plays the YM3812's register set in its OPL2 mode, run at the chip's own rate
// of 49716 Hz (3.579545 MHz / 72) and resampled to the output rate by libsoxr.
//
// Time is in output samples since the start, as for the speaker. A write takes effect at the
// chip sample of its time; the resampler keeps the chip's timing (its linear-phase filter is
// delay-compensated) but must see up to 9.1 ms of chip samples beyond an output sample before it
// gives that sample out (10.4 ms once it has taken up after a rest, below), so writes are needed
// that long before their time comes out.
//
// Silence is not resampled: once the chip has given nothing but zeros for a while, the resampler
// stops and its outputs, zeros, are written as such; at the chip's next sound it takes up again,
// fed the zeros it missed but for whole common periods of the two rates (12429 chip samples,
// 12000 output samples), which it is taken past. What it gives depends only on the chip's
// samples, never on how they are asked for.
#pragma once

#include "macchina/ym3812.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace piattaforma {

class SuonoFm {
  public:
    static constexpr double rate_chip_hz = 49716.0;

    // pronto: the resampler's same filter worked in short blocks, for a look-ahead under 4 ms
    // (passo::preavviso_invio_ns) at the cost of more work a sample, and never at rest.
    SuonoFm(double rate_hz, float guadagno, bool pronto = false);
    ~SuonoFm();
    SuonoFm(const SuonoFm&) = delete;
    SuonoFm& operator=(const SuonoFm&) = delete;

    // A register write at time t (output samples). A time already past is taken as the earliest
    // still possible.
    void scrivi(uint8_t registro, uint8_t valore, double t);
    // The next n output samples. The chip runs up to 10.4 ms ahead of them: writes must have
    // been handed in that long before their time.
    void genera(float* out, std::size_t n);

    uint64_t prossimo() const { return pos_; }
    uint64_t chip_generati() const { return campione_chip_; }
    // The chip has given nothing but silence (its last bit at most) for longer than the
    // resampler looks back.
    bool silenzioso() const { return silenzio_chip_ >= soglia_silenzio_; }
    uint64_t in_ritardo() const { return in_ritardo_; }

  private:
    struct Nucleo;  // the OPL3 core and the resampler
    struct Scrittura {
        uint64_t campione_chip;
        uint8_t registro, valore;
    };
    void registro(uint8_t r, uint8_t v);
    void blocco_chip();
    bool fermo() const;
    // The chip's samples x[0..n) into the resampler, its outputs into uscita_ (those already
    // given as zeros dropped); n zeros when x is nullptr.
    void ricampiona(const int16_t* x, std::size_t n);
    // While the resampler is stopped: zeros up to the output sample o.
    void zeri_fino_a(uint64_t o);
    void riprendi_il_ricampionatore();

    double rate_hz_;
    float guadagno_;
    std::unique_ptr<Nucleo> core_;
    Ym3812 chip_;  // the YM3812's registers and rules, as the writes reach it

    std::vector<Scrittura> attesa_;  // time order
    std::size_t primo_in_attesa_ = 0;
    uint64_t campione_chip_ = 0;  // chip samples generated
    std::vector<float> uscita_;  // resampled, not yet given out
    std::size_t letti_ = 0;
    uint64_t pos_ = 0;
    uint64_t silenzio_chip_ = 0;  // chip samples of silence in a row
    uint64_t soglia_silenzio_;
    uint64_t in_ritardo_ = 0;

    // The resampler's rest.
    uint64_t periodo_chip_ = 0, periodo_uscita_ = 0;  // 12429 and 12000; 0: it never rests
    bool ricampionatore_fermo_ = false;
    uint64_t fermo_da_ = 0;  // the chip sample it stopped at
    uint64_t zeri_in_fila_ = 0;  // zero chip samples it has been fed in a row
    uint64_t date_ = 0;  // output samples put in uscita_ since the start
    uint64_t prodotte_ = 0;  // the index of the resampler's next output
};

}  // namespace piattaforma
