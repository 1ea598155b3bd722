// The audio device's count, played call by call on a host clock that the test moves: a device
// that plays steadily, one that stops calling for longer than the stall threshold and comes
// back, and one that the sound closes for a rest and opens again. The machine follows its clock
// throughout: never backwards, never a big jump forwards, and the device's queue never grows past
// the machine's lead.
#include "macchina/campioni.h"
#include "macchina/passo.h"
#include "suono/conto_dispositivo.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

using piattaforma::campione_dopo;
using piattaforma::campione_entro;
using piattaforma::ContoDelDispositivo;
using piattaforma::ns_di_campione;
using piattaforma::rate_uscita_hz;
namespace passo = piattaforma::passo;

constexpr uint64_t ms = 1'000'000;
constexpr uint64_t us = 1'000;
constexpr std::size_t buffer = passo::campioni_buffer_chiesti;
constexpr uint64_t buffer_ns = ns_di_campione(buffer);
constexpr int64_t silenzio = -1;

// The device, the render thread that feeds it and the machine held to its clock, as
// DispositivoAudio, suono.cpp and Processore use the count. The ring holds each sample's place
// on the time line, so that what the device plays is checked sample by sample.
class Banco {
  public:
    // The device opened at 0; the first key at ora_tasto, the machine then at m0 (the silent
    // start-up ran faster than real time).
    Banco(uint64_t ora_tasto, uint64_t m0) : m0_(m0), tasto_(ora_tasto) { conto_.aperto(0); }

    // Runs until fino_a, the device calling every buffer except from fermo_da for fermo_ns; with
    // riposo, the sound closes it then and opens it again at the end (the next call comes a
    // little later, as a new stream's does).
    void corri(uint64_t fino_a, uint64_t fermo_da = 0, uint64_t fermo_ns = 0, bool riposo = false) {
        while (errore_.empty()) {
            const uint64_t t = std::min({prossima_chiamata_, prossima_resa_, tasto_});
            if (t > fino_a)
                return;
            ora_ = t;
            if (t == tasto_) {
                // The first key: the machine anchors the device's clock.
                conto_.ancora(m0_, ora_);
                ancorato(m0_);
                tasto_ = UINT64_MAX;
            } else if (t == prossima_resa_) {
                if (riposo && fermo_ns > 0 && !conto_.riposa() && t >= fermo_da &&
                    t < fermo_da + fermo_ns) {
                    anello_.clear();
                    conto_.a_riposo(ora_);
                } else if (conto_.riposa() && t >= fermo_da + fermo_ns) {
                    conto_.risvegliato(ora_);
                    // A new stream: its calls on a grid of their own, the first a little later.
                    inizio_chiamate_ = t + 7 * ms + 3 * us;
                    chiamate_ = 0;
                    prossima_chiamata_ = inizio_chiamate_;
                }
                rendi();
                prossima_resa_ += passo::periodo_macchina_ns;
            } else {
                if (fermo_ns == 0 || t < fermo_da || t >= fermo_da + fermo_ns) {
                    chiama();
                    ultima_chiamata_ = t;
                }
                ++chiamate_;
                prossima_chiamata_ = inizio_chiamate_ + ns_di_campione(chiamate_ * buffer);
            }
            controlla();
        }
    }

    const std::string& errore() const { return errore_; }
    uint64_t sottoflussi() const { return conto_.sottoflussi(); }
    uint64_t suonati_dal_ring() const { return dal_ring_; }
    bool sparito() const { return visto_sparito_; }

  private:
    // What the machine has published: before the first key the start-up's end; then the machine
    // sends and is held to the device's clock, the lead ahead of it.
    uint64_t pubblicato() const {
        return tasto_ != UINT64_MAX ? m0_ : conto_.adesso_ns(ora_) + passo::vantaggio_ns;
    }

    // The device's time line starts at the first sample at or after m, now.
    void ancorato(uint64_t m) {
        inizio_ = campione_dopo(m);
        suonati_ = 0;
        linea_m_ = m;
        linea_ora_ = ora_;
    }

    void rendi() {
        if (conto_.da_riprendere()) {
            // Back after a stop: the stale ring emptied, the device on the time line again from
            // where its clock has got.
            anello_.clear();
            ancorato(conto_.adesso_ns(ora_));
            conto_.riprendi(ora_);
        }
        const uint64_t noto = pubblicato();
        const uint64_t fino = campione_entro(noto - passo::preavviso_ns);
        while (resi_ < fino) {
            std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(fino - resi_, 1024));
            n = conto_.posto(resi_, n, ora_);
            if (n == 0)
                break;
            if (conto_.alimentato() && !conto_.riposa()) {
                const ContoDelDispositivo::Allineamento a = conto_.allinea(resi_, n);
                if (a.salta < n) {
                    metti(silenzio, a.silenzio, false);
                    metti(static_cast<int64_t>(resi_ + a.salta), n - a.salta, true);
                }
            }
            resi_ += n;
        }
        // The recording takes every sample: a device that has stopped never holds the sound up.
        if (resi_ < fino)
            sbaglia("the sound held up at sample " + std::to_string(resi_) + " of " +
                    std::to_string(fino));
    }

    // n samples into the ring as far as it has room, consecutive ones from v on.
    void metti(int64_t v, std::size_t n, bool consecutivi) {
        std::size_t messi = 0;
        for (; messi < n && anello_.size() < passo::capienza_anello; ++messi)
            anello_.push_back(consecutivi ? v + static_cast<int64_t>(messi) : v);
        conto_.dati(messi);
    }

    void chiama() {
        if (!conto_.chiamata(ora_))
            return;  // silence of its own
        const std::size_t presi = std::min(buffer, anello_.size());
        for (std::size_t i = 0; i < presi; ++i) {
            const int64_t v = anello_.front();
            anello_.pop_front();
            const auto atteso = static_cast<int64_t>(inizio_ + suonati_ + i);
            if (v != silenzio && v != atteso)
                sbaglia("played sample " + std::to_string(v) + " at the time line's " +
                        std::to_string(atteso));
            dal_ring_ += v != silenzio;
        }
        conto_.suonati(buffer, presi, ora_);
        suonati_ += buffer;
        // The clock is where the device has got on the time line, silence included.
        if (conto_.adesso_ns(ora_) != ns_di_campione(inizio_ + suonati_))
            sbaglia("the clock at " + std::to_string(conto_.adesso_ns(ora_)) +
                    " ns, the device at " + std::to_string(ns_di_campione(inizio_ + suonati_)));
    }

    // After every event: the count agrees with the ring, the device's clock goes on with the
    // wall clock, and the queue stays within the lead once the device plays.
    void controlla() {
        visto_sparito_ = visto_sparito_ || conto_.sparito(ora_);
        if (conto_.in_coda() != anello_.size())
            sbaglia("counted " + std::to_string(conto_.in_coda()) + " in the ring, which holds " +
                    std::to_string(anello_.size()));
        if (tasto_ != UINT64_MAX)
            return;
        const uint64_t orologio = conto_.adesso_ns(ora_);
        // Between the device's samples and the host's nanoseconds a call may come a nanosecond
        // early: a microsecond back is rounding, not a jump.
        if (orologio + us < orologio_prima_)
            sbaglia("the clock went back by " + std::to_string(orologio_prima_ - orologio) + " ns");
        if (orologio > orologio_prima_ + (ora_ - ora_prima_) + buffer_ns + us && ora_prima_ > 0)
            sbaglia("the clock jumped forwards by " +
                    std::to_string(orologio - orologio_prima_ - (ora_ - ora_prima_)) + " ns");
        // From the time line's start on the device, the clock goes on with the wall clock, up to
        // a buffer ahead of it between the device's calls.
        const uint64_t muro = linea_m_ + (ora_ - linea_ora_);
        if (orologio + us < muro || orologio > muro + buffer_ns + us)
            sbaglia("the clock is " + std::to_string(static_cast<int64_t>(orologio - muro)) +
                    " ns off the wall clock");
        // The ring holds the lead ahead of the clock less the look-ahead, and the clock runs up to
        // a buffer ahead of what the device has taken. While the device is silent the ring also
        // holds what it has not taken.
        const bool suona = ora_ <= ultima_chiamata_ + buffer_ns && !conto_.da_riprendere();
        if (suona &&
            anello_.size() > campione_dopo(passo::vantaggio_ns - passo::preavviso_ns) + buffer)
            sbaglia("a queue of " + std::to_string(anello_.size()) + " samples");
        orologio_prima_ = orologio;
        ora_prima_ = ora_;
    }

    void sbaglia(const std::string& cosa) {
        if (!errore_.empty())
            return;
        std::ostringstream s;
        s << "at " << ora_ / us << " us: " << cosa;
        errore_ = s.str();
    }

    const uint64_t m0_;
    uint64_t tasto_;  // when the first key comes; UINT64_MAX once it has
    ContoDelDispositivo conto_{rate_uscita_hz, true};
    std::deque<int64_t> anello_;
    uint64_t ora_ = 0;
    uint64_t ultima_chiamata_ = 0;
    uint64_t chiamate_ = 0;
    uint64_t inizio_chiamate_ = 0, prossima_chiamata_ = 0;
    uint64_t prossima_resa_ = 0;
    uint64_t resi_ = 0;  // the renderer's next sample
    uint64_t inizio_ = 0, suonati_ = 0;  // where the device's time line starts, and its samples
    uint64_t linea_m_ = 0, linea_ora_ = 0;  // the machine time it starts at, and when
    uint64_t dal_ring_ = 0;
    uint64_t orologio_prima_ = 0, ora_prima_ = 0;
    bool visto_sparito_ = false;
    std::string errore_;
};

TEST(ContoDelDispositivo, CostanteOFermoETornato) {
    struct Caso {
        const char* nome;
        uint64_t fermo_ns;  // from 3 s of the wall clock on, no call for this long
        bool riposo;  // closed on purpose meanwhile
    };
    const Caso casi[] = {
        {"costante", 0, false},
        {"fermo poco oltre la soglia", passo::soglia_fermo_ns + 50 * ms, false},
        {"fermo oltre quanto l'anello contiene", 900 * ms, false},
        {"a riposo per poco", 30 * ms, true},
        {"a riposo e risvegliato", 900 * ms, true},
        {"a riposo a lungo", 2'500 * ms, true},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        Banco b(100 * ms + 3 * us, 5'000 * ms + 7);
        b.corri(6'000 * ms, 3'000 * ms, c.fermo_ns, c.riposo);
        EXPECT_EQ(b.errore(), "");
        EXPECT_EQ(b.sottoflussi(), 0u);
        EXPECT_FALSE(b.sparito()) << "a rest is not a device gone";
        // From the first key on every call played the ring's samples, bar the calls right after
        // the key and after the return, the stop, and after it at most the lead: what had been
        // rendered ahead of the device when it stopped.
        const uint64_t perso_ns = c.fermo_ns > 0 ? c.fermo_ns + passo::vantaggio_ns : 0;
        const uint64_t suonabili = campione_entro(5'900 * ms - perso_ns) - 4 * buffer;
        EXPECT_GE(b.suonati_dal_ring(), suonabili);
    }
}

TEST(ContoDelDispositivo, QuelloCheLAnelloPuoPrendere) {
    ContoDelDispositivo c(rate_uscita_hz, true);
    c.aperto(0);
    EXPECT_EQ(c.posto(0, 1000, 0), 1000u) << "before the first key nothing waits for the device";
    // The time line starts on the device at sample 10000.
    c.ancora(ns_di_campione(10'000) - 7, 0);
    const ContoDelDispositivo::Allineamento passati = c.allinea(9'000, 1'000);
    EXPECT_EQ(passati.salta, 1'000u) << "samples the device is past are taken, not played";
    EXPECT_EQ(c.posto(9'000, 1'000, 0), 1'000u);
    const ContoDelDispositivo::Allineamento a_cavallo = c.allinea(9'500, 1'000);
    EXPECT_EQ(a_cavallo.salta, 500u);
    EXPECT_EQ(a_cavallo.silenzio, 0u);
    const ContoDelDispositivo::Allineamento avanti = c.allinea(10'200, 100);
    EXPECT_EQ(avanti.salta, 0u);
    EXPECT_EQ(avanti.silenzio, 200u) << "the device ahead of them: silence before";
    // A ring 100 samples short of full takes 100 more, besides those the device is past.
    c.dati(passo::capienza_anello - 100);
    const uint64_t testa = 10'000 + passo::capienza_anello - 100;
    EXPECT_EQ(c.in_coda(), passo::capienza_anello - 100);
    EXPECT_EQ(c.posto(testa, 1'000, 0), 100u);
    EXPECT_EQ(c.posto(testa - 50, 1'000, 0), 150u);
    // The device takes a buffer: room for it.
    ASSERT_TRUE(c.chiamata(5 * ms));
    c.suonati(buffer, buffer, 5 * ms);
    EXPECT_EQ(c.posto(testa, 10'000, 5 * ms), 100u + buffer);
    // Stopped, it holds nothing up.
    EXPECT_EQ(c.posto(testa, 10'000, 5 * ms + passo::soglia_fermo_ns), 100u + buffer);
    EXPECT_EQ(c.posto(testa, 10'000, 5 * ms + passo::soglia_fermo_ns + 1), 10'000u);
    // At rest it holds nothing up either.
    c.a_riposo(10 * ms);
    EXPECT_EQ(c.posto(testa, 10'000, 10 * ms), 10'000u);
    EXPECT_EQ(c.in_coda(), 0u) << "the ring's samples went with the stream";
}

}  // namespace
