#include "suono/suono_fm.h"

extern "C" {
#include <adplug/nukedopl.h>
}
#include <algorithm>
#include <cmath>
#include <numeric>
#include <soxr.h>

namespace piattaforma {

namespace {
constexpr std::size_t campioni_blocco = 64;  // chip samples per step of the resampler
constexpr Bit16s attenuazione_piena = 0x1FF;  // an envelope's last step: silence
// The resampler's filter: what it gives for a chip sample reaches, beyond a millionth of a
// millionth, 64 output samples before it and 350 after; it gives an output once it has 330 chip
// samples beyond it. It stops after this many zero chip samples in a row, when everything it
// still owes is zero.
constexpr uint64_t zeri_per_fermarsi = 4096;
// Stopped, it gives its zeros this many chip samples behind the chip, so that the filter's
// reach before the next sound is never among them; and takes up where it stopped after a
// silence of at most a period and this much.
constexpr uint64_t ritardo_da_fermo = 256;
}  // namespace

struct SuonoFm::Nucleo {
    opl3_chip opl{};
    soxr_t soxr = nullptr;
};

SuonoFm::SuonoFm(double rate_hz, float guadagno, bool pronto)
    : rate_hz_(rate_hz), guadagno_(guadagno), core_(std::make_unique<Nucleo>()),
      soglia_silenzio_(static_cast<uint64_t>(rate_chip_hz * 0.04)) {
    OPL3_Reset(&core_->opl, static_cast<Bit32u>(rate_chip_hz));
    soxr_error_t errore = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT32_I);
    // Very high quality, with the pass band ending at 0.8 of the Nyquist frequency (19.2 kHz):
    // the chip's voice has nothing up there, and the shorter filter keeps the look-ahead that
    // the resampler needs down to about 9 ms (20 ms with the default pass band).
    soxr_quality_spec_t qualita = soxr_quality_spec(SOXR_VHQ, 0);
    qualita.passband_end = 0.8;
    // The filter's convolution in blocks of 64 samples rather than 1024: the same filter, so the
    // same sound, with a look-ahead of 3.8 ms in place of 9.
    soxr_runtime_spec_t a_blocchi_corti = soxr_runtime_spec(1);
    a_blocchi_corti.log2_min_dft_size = 6;
    a_blocchi_corti.log2_large_dft_size = 6;
    core_->soxr = soxr_create(rate_chip_hz, rate_hz, 1, &errore, &io, &qualita,
                              pronto ? &a_blocchi_corti : nullptr);
    uscita_.reserve(8192);
    attesa_.reserve(1024);
    // The two rates' common period, in whole samples of each. The sidetone's resampler never
    // rests: stopped, it keeps the chip further ahead of its zeros than the sidetone's writes are
    // ahead of their time.
    const auto chip = static_cast<uint64_t>(rate_chip_hz);
    const auto uscita = static_cast<uint64_t>(rate_hz);
    if (!pronto && static_cast<double>(uscita) == rate_hz && uscita > 0) {
        const uint64_t g = std::gcd(chip, uscita);
        periodo_chip_ = chip / g;
        periodo_uscita_ = uscita / g;
    }
}

SuonoFm::~SuonoFm() {
    if (core_->soxr != nullptr)
        soxr_delete(core_->soxr);
}

void SuonoFm::registro(uint8_t r, uint8_t v) {
    // The YM3812's own rules (its waveform registers act only while register 1 enables them;
    // the OPL3 in its OPL2 mode has no such switch): the chip's model says what each write does,
    // and the core gets the registers as they take effect.
    const bool prima = chip_.forme_abilitate();
    chip_.scrivi(r, v, 0);
    if (chip_.forme_abilitate() != prima) {
        OPL3_WriteReg(&core_->opl, r, v);
        for (int w = Ym3812::prima_forma; w <= Ym3812::ultima_forma; ++w)
            OPL3_WriteReg(&core_->opl, static_cast<Bit16u>(w),
                          chip_.forma_d_onda(static_cast<uint8_t>(w)));
        return;
    }
    if (r >= Ym3812::prima_forma && r <= Ym3812::ultima_forma)
        v = chip_.forma_d_onda(r);
    OPL3_WriteReg(&core_->opl, r, v);
}

void SuonoFm::scrivi(uint8_t r, uint8_t v, double t) {
    // The core's first sample after a write is already one step on (a note keyed on at sample k
    // shows the phase of k + 1): the write goes in one chip sample late, and the note's zero
    // phase falls on the write's own time.
    const double c = t / rate_hz_ * rate_chip_hz;
    uint64_t campione = c <= 0 ? 1 : static_cast<uint64_t>(std::llround(c)) + 1;
    if (campione < campione_chip_) {
        campione = campione_chip_;
        ++in_ritardo_;
    }
    attesa_.push_back({campione, r, v});
}

bool SuonoFm::fermo() const {
    // No note keyed and every operator's envelope at its full attenuation, where a release ends:
    // until the next write the chip gives nothing but the leak of its last bit, which goes out
    // as silence.
    if (chip_.nota_accesa())
        return false;
    for (const opl3_slot& s : core_->opl.slot)
        if (s.key != 0 || s.eg_rout != attenuazione_piena)
            return false;
    return true;
}

void SuonoFm::ricampiona(const int16_t* x, std::size_t n) {
    static const int16_t zeri[campioni_blocco] = {};
    float out[campioni_blocco * 2];
    while (n > 0) {
        const std::size_t m = std::min(n, campioni_blocco);
        std::size_t usati = 0, prodotti = 0;
        soxr_process(core_->soxr, x != nullptr ? x : zeri, m, &usati, out, std::size(out),
                     &prodotti);
        if (letti_ > 4096) {
            uscita_.erase(uscita_.begin(), uscita_.begin() + static_cast<std::ptrdiff_t>(letti_));
            letti_ = 0;
        }
        // What was already given as zeros while it was stopped is not given twice.
        const std::size_t doppi =
            date_ > prodotte_
                ? static_cast<std::size_t>(std::min<uint64_t>(date_ - prodotte_, prodotti))
                : 0;
        uscita_.insert(uscita_.end(), out + doppi, out + prodotti);
        prodotte_ += prodotti;
        date_ = std::max(date_, prodotte_);
        if (x != nullptr)
            x += m;
        n -= m;
    }
}

void SuonoFm::zeri_fino_a(uint64_t o) {
    if (o <= date_)
        return;
    if (letti_ > 4096) {
        uscita_.erase(uscita_.begin(), uscita_.begin() + static_cast<std::ptrdiff_t>(letti_));
        letti_ = 0;
    }
    uscita_.insert(uscita_.end(), static_cast<std::size_t>(o - date_), 0.0f);
    date_ = o;
}

void SuonoFm::riprendi_il_ricampionatore() {
    const uint64_t c = campione_chip_;
    ricampionatore_fermo_ = false;
    // The zeros it missed, all but whole common periods of the two rates: those it is taken past
    // untouched, as their outputs (zeros, given already) are whole too, and its filter, having
    // seen nothing but zeros, is where it would be, up to the rounding of its phase.
    const uint64_t periodi = c - fermo_da_ > periodo_chip_ + ritardo_da_fermo
                                 ? (c - fermo_da_ - ritardo_da_fermo) / periodo_chip_
                                 : 0;
    prodotte_ += periodi * periodo_uscita_;
    ricampiona(nullptr, static_cast<std::size_t>(c - fermo_da_ - periodi * periodo_chip_));
}

void SuonoFm::blocco_chip() {
    int16_t blocco[campioni_blocco];
    // A silent chip with no note keyed sounds nothing until it is written to: its core, the
    // dearest part of the sound, rests meanwhile. Its envelope clock then takes up where it
    // stopped, which moves only the phase of the slow envelope steps, never a key-on or off.
    const bool riposo =
        fermo() && (primo_in_attesa_ == attesa_.size() ||
                    attesa_[primo_in_attesa_].campione_chip >= campione_chip_ + campioni_blocco);
    if (ricampionatore_fermo_ && !riposo)
        riprendi_il_ricampionatore();
    for (std::size_t i = 0; i < campioni_blocco; ++i) {
        if (riposo) {
            blocco[i] = 0;
            ++silenzio_chip_;
            ++campione_chip_;
            continue;
        }
        while (primo_in_attesa_ < attesa_.size() &&
               attesa_[primo_in_attesa_].campione_chip <= campione_chip_) {
            const Scrittura& s = attesa_[primo_in_attesa_++];
            registro(s.registro, s.valore);
        }
        if (primo_in_attesa_ == attesa_.size()) {
            attesa_.clear();
            primo_in_attesa_ = 0;
        }
        Bit16s lr[2];
        OPL3_Generate(&core_->opl, lr);
        // A fully attenuated operator still leaks a step of the output's last bit (90 dB down):
        // with no note keyed that is silence, and goes out as such.
        const bool residuo = lr[0] >= -1 && lr[0] <= 1;
        blocco[i] = residuo && !chip_.nota_accesa() ? 0 : lr[0];
        silenzio_chip_ = residuo ? silenzio_chip_ + 1 : 0;
        ++campione_chip_;
    }
    if (ricampionatore_fermo_) {
        if (campione_chip_ > ritardo_da_fermo)
            zeri_fino_a((campione_chip_ - ritardo_da_fermo) * periodo_uscita_ / periodo_chip_);
        return;
    }
    ricampiona(blocco, campioni_blocco);
    for (const int16_t x : blocco)
        zeri_in_fila_ = x == 0 ? zeri_in_fila_ + 1 : 0;
    if (riposo && zeri_in_fila_ >= zeri_per_fermarsi && periodo_chip_ > 0) {
        ricampionatore_fermo_ = true;
        fermo_da_ = campione_chip_;
    }
}

void SuonoFm::genera(float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        while (letti_ == uscita_.size())
            blocco_chip();
        out[i] = uscita_[letti_++] * guadagno_;
        ++pos_;
    }
    if (letti_ == uscita_.size()) {
        uscita_.clear();
        letti_ = 0;
    }
}

}  // namespace piattaforma
