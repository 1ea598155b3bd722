// The sound of the emulated devices, rendered from scripted port writes on a test clock: where
// every tone starts and stops, its pitch, its cleanliness, and the silence around it.
#include "macchina/decodifica.h"
#include "sinusoide.h"
#include "suono/renderer.h"
#include "voce_fm.h"

#include <cmath>
#include <complex>
#include <fftw3.h>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

using piattaforma::Accesso;
using piattaforma::Renderer;
using prova::Sinusoide;

constexpr double rate = Renderer::rate_hz;
constexpr uint64_t ms = 1'000'000;

struct Copione {
    Renderer r;
    piattaforma::Decodificatore d;  // as the door decodes them
    explicit Copione(bool con_fm = true) : r(con_fm) {}
    void scrivi(uint64_t t_ns, uint16_t porta, uint8_t v) {
        r.accesso(piattaforma::decodificato(d, t_ns, porta, v));
    }
    void reg(uint64_t t_ns, uint8_t indice, uint8_t v) {
        scrivi(t_ns, 0x388, indice);
        scrivi(t_ns, 0x389, v);
    }
    std::vector<double> rendi(double secondi) {
        std::vector<float> x(static_cast<std::size_t>(secondi * rate));
        // In uneven pieces, as an audio device asks: no write may land on a piece boundary.
        std::size_t fatti = 0;
        for (std::size_t pezzo = 1; fatti < x.size(); pezzo = pezzo * 3 % 1999 + 1) {
            const std::size_t n = std::min(pezzo, x.size() - fatti);
            r.genera(x.data() + fatti, n);
            fatti += n;
        }
        return std::vector<double>(x.begin(), x.end());
    }
    double campione(uint64_t t_ns) const { return r.campione_di(t_ns); }
};

void speaker_acceso(Copione& c, uint64_t t, uint16_t divisore) {
    c.scrivi(t, 0x43, 0xB6);
    c.scrivi(t, 0x42, static_cast<uint8_t>(divisore & 0xFF));
    c.scrivi(t, 0x42, static_cast<uint8_t>(divisore >> 8));
    c.scrivi(t, 0x61, 0x03);
}

// The 800 Hz voice of the practice program, as the start-up programs it.
void voce_fm(Copione& c, uint64_t t) {
    c.reg(t, 0x01, 0x20);
    for (auto [r, v] : prova::voce_fm())
        c.reg(t, static_cast<uint8_t>(r), static_cast<uint8_t>(v));
}

// Where x first rises above (or last falls below) soglia in magnitude, between samples.
double primo_sopra(const std::vector<double>& x, double soglia, std::size_t da = 0) {
    for (std::size_t i = std::max<std::size_t>(da, 1); i < x.size(); ++i)
        if (std::fabs(x[i]) > soglia)
            return static_cast<double>(i - 1) +
                   (soglia - std::fabs(x[i - 1])) / (std::fabs(x[i]) - std::fabs(x[i - 1]));
    return -1;
}
double ultimo_sopra(const std::vector<double>& x, double soglia) {
    for (std::size_t i = x.size() - 1; i > 0; --i)
        if (std::fabs(x[i]) > soglia)
            return static_cast<double>(i) +
                   (std::fabs(x[i]) - soglia) / (std::fabs(x[i]) - std::fabs(x[i + 1]));
    return -1;
}

// Nothing audible between two samples: no sample-to-sample change bigger than two of the chip's
// least bits (2.4e-4, where the release ends), which an 800 Hz tone 53 dB below full scale
// would already exceed, and no level beyond a slowly fading offset.
::testing::AssertionResult silenzio(const std::vector<double>& x, std::size_t da, std::size_t a) {
    for (std::size_t i = std::max<std::size_t>(da, 1); i < a && i < x.size(); ++i)
        if (std::fabs(x[i] - x[i - 1]) > 2.4e-4 || std::fabs(x[i]) > 0.01)
            return ::testing::AssertionFailure() << "sound at sample " << i << ": " << x[i];
    return ::testing::AssertionSuccess();
}

// Pitch from the rising zero crossings between two samples.
double frequenza(const std::vector<double>& x, std::size_t da, std::size_t a) {
    double primo = -1, ultimo = 0;
    int n = 0;
    for (std::size_t i = da + 1; i < a; ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double z = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (primo < 0)
                primo = z;
            ultimo = z;
            ++n;
        }
    }
    return (n - 1) / ((ultimo - primo) / rate);
}

// The level, in dB below the strongest component, of the strongest one that is not a harmonic
// of f0: aliases, and anything else that does not belong.
double peggior_spurio_db(const std::vector<double>& x, std::size_t da, double f0) {
    const std::size_t n = 32768;
    std::vector<double> in(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double a = 2 * M_PI * static_cast<double>(i) / (n - 1);
        const double w =
            0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a);
        in[i] = x[da + i] * w;
    }
    std::vector<std::complex<double>> out(n / 2 + 1);
    fftw_plan p = fftw_plan_dft_r2c_1d(static_cast<int>(n), in.data(),
                                       reinterpret_cast<fftw_complex*>(out.data()), FFTW_ESTIMATE);
    fftw_execute(p);
    fftw_destroy_plan(p);
    const double bin_hz = rate / n;
    double picco = 0, spurio = 0;
    for (std::size_t k = 0; k < out.size(); ++k) {
        const double f = static_cast<double>(k) * bin_hz;
        const double m = std::abs(out[k]);
        picco = std::max(picco, m);
        const double h = f / f0;
        const bool armonica = std::fabs(h - std::round(h)) * f0 < 6 * bin_hz && std::round(h) >= 1;
        if (!armonica && f > 30)
            spurio = std::max(spurio, m);
    }
    return 20 * std::log10(spurio / picco);
}

TEST(SuonoSpeaker, TonoA800HzAlSuoPosto) {
    Copione c;
    const uint64_t t1 = 100 * ms, t2 = 1100 * ms;
    speaker_acceso(c, t1, 1491);
    c.scrivi(t2, 0x61, 0x00);
    const std::vector<double> x = c.rendi(1.3);
    const double a = Renderer::ampiezza_speaker;

    // The first step (0 to +a) and the last (to 0) cross a/2 at the writes' own samples.
    EXPECT_NEAR(primo_sopra(x, a / 2), c.campione(t1), 1.0);
    EXPECT_NEAR(ultimo_sopra(x, a / 2), c.campione(t2), 1.0);
    // 1193181.8 Hz / 1491
    const double f = frequenza(x, static_cast<std::size_t>(c.campione(t1)) + 4800,
                               static_cast<std::size_t>(c.campione(t2)) - 4800);
    EXPECT_NEAR(f, 800.256, 800.256 * 0.0005);
    EXPECT_NEAR(f, 800.256, 0.01);

    for (std::size_t i = 0; i < static_cast<std::size_t>(c.campione(t1)) - 40; ++i)
        ASSERT_EQ(x[i], 0.0) << i;
    EXPECT_TRUE(silenzio(x, static_cast<std::size_t>(c.campione(t2)) + 40, x.size()));
    EXPECT_TRUE(c.r.silenzioso());
    EXPECT_EQ(c.r.in_ritardo(), 0u);
}

TEST(SuonoSpeaker, AliasSessantaDecibelSotto) {
    struct Caso {
        uint16_t divisore;
    };
    for (uint16_t divisore : {uint16_t{1491}, uint16_t{1193}, uint16_t{597}, uint16_t{2711}}) {
        SCOPED_TRACE(divisore);
        Copione c;
        speaker_acceso(c, 10 * ms, divisore);
        const std::vector<double> x = c.rendi(1.0);
        const double f0 = piattaforma::pc::clock_pit_hz / divisore;
        EXPECT_LT(peggior_spurio_db(x, 4800, f0), -60.0);
    }
}

TEST(SuonoSpeaker, UnGruppoDiElementi) {
    // Dot, gap, dash at 10 ms units, as the keying does it: every element placed to the sample.
    Copione c;
    const uint64_t inizio[] = {50 * ms, 70 * ms, 120 * ms};
    const uint64_t fine[] = {60 * ms, 100 * ms, 130 * ms};
    for (int i = 0; i < 3; ++i) {
        speaker_acceso(c, inizio[i], 1491);
        c.scrivi(fine[i], 0x61, 0x00);
    }
    const std::vector<double> x = c.rendi(0.2);
    const double a = Renderer::ampiezza_speaker;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const double on =
            primo_sopra(x, a / 2, static_cast<std::size_t>(c.campione(inizio[i])) - 10);
        EXPECT_NEAR(on, c.campione(inizio[i]), 1.0);
        // Between the elements: silence.
        if (i < 2) {
            EXPECT_TRUE(silenzio(x, static_cast<std::size_t>(c.campione(fine[i])) + 40,
                                 static_cast<std::size_t>(c.campione(inizio[i + 1])) - 40));
        }
    }
}

Sinusoide adatta(const std::vector<double>& x, std::size_t da, std::size_t a, double f) {
    return prova::adatta(x, da, a, f, rate);
}

TEST(SuonoFm, VoceA800HzAlSuoPosto) {
    Copione c;
    voce_fm(c, 1 * ms);
    const uint64_t t1 = 100 * ms, t2 = 600 * ms;
    c.scrivi(t1, 0x389, 0x36);  // key-on: the keying writes only the data port
    c.scrivi(t2, 0x389, 0x16);
    const std::vector<double> x = c.rendi(0.8);
    const double f = 49716.0 * 527 / (1 << 15);  // F-number 527, block 5: 799.57 Hz
    const auto on = static_cast<std::size_t>(c.campione(t1));
    const auto off = static_cast<std::size_t>(c.campione(t2));

    EXPECT_NEAR(frequenza(x, on + 2400, off - 2400), f, f * 0.0005);
    EXPECT_NEAR(frequenza(x, on + 2400, off - 2400), 799.57, 0.01);

    // The chip restarts its phase at key-on: the fitted sine's zero phase is the key-on sample.
    const Sinusoide s = adatta(x, on + 2400, off - 2400, f);
    EXPECT_NEAR(s.ampiezza, 0.5, 0.02);
    const double periodo = rate / f;
    const double inizio =
        s.fase_zero + std::round((static_cast<double>(on) - s.fase_zero) / periodo) * periodo;
    EXPECT_NEAR(inizio, c.campione(t1), 1.0);

    // Full strength from the first millisecond up to key-off (the voice's harmonics aside, the
    // fundamental holds its level period by period); silence within 10 ms of it (release rate 15).
    for (std::size_t i = on + 48; i + 600 < off; i += 600) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(adatta(x, i, i + 600, f).ampiezza, s.ampiezza, 0.01);
    }
    EXPECT_GT(adatta(x, off - 600, off, f).ampiezza, s.ampiezza - 0.01);
    EXPECT_TRUE(silenzio(x, off + 10 * 48, x.size()));
    for (std::size_t i = 0; i + 48 < on; ++i)
        ASSERT_LT(std::fabs(x[i]), 1e-3) << i;
}

TEST(SuonoFm, IlTonoAlSuoPostoDopoOgniSilenzio) {
    // The resampler stops in a silence and takes up again at the next tone: after a silence it
    // does not stop in, one it takes up from where it stopped, and one after which it starts
    // afresh. The tone starts on its sample and at its strength every time, and the first of two
    // tones keeps its place whatever silence follows.
    const double f = 49716.0 * 527 / (1 << 15);
    const double periodo = rate / f;
    for (const uint64_t silenzio_ns : {30 * ms, 150 * ms, 2'000 * ms + 333'333}) {
        SCOPED_TRACE(testing::Message() << silenzio_ns / ms << " ms di silenzio");
        Copione c;
        voce_fm(c, 1 * ms);
        const uint64_t t1 = 100 * ms, t2 = t1 + 200 * ms + silenzio_ns;
        for (const uint64_t t : {t1, t2}) {
            c.scrivi(t, 0x389, 0x36);
            c.scrivi(t + 200 * ms, 0x389, 0x16);
        }
        const std::vector<double> x = c.rendi(static_cast<double>(t2) / 1e9 + 0.4);
        for (const uint64_t t : {t1, t2}) {
            const auto on = static_cast<std::size_t>(c.campione(t));
            const Sinusoide s = adatta(x, on + 480, on + 8000, f);
            EXPECT_NEAR(s.ampiezza, 0.5, 0.02);
            const double inizio =
                s.fase_zero +
                std::round((static_cast<double>(on) - s.fase_zero) / periodo) * periodo;
            EXPECT_NEAR(inizio, c.campione(t), 1.0);
            EXPECT_TRUE(
                silenzio(x, static_cast<std::size_t>(c.campione(t + 200 * ms)) + 480,
                         t == t1 ? static_cast<std::size_t>(c.campione(t2)) - 64 : x.size()));
        }
    }
}

TEST(SuonoFm, UnaCodaLentaSiSpegneDaSola) {
    // A low note on the half sine, which is silent for half of every period, released slowly:
    // the chip rests only once its envelope has run out, never in a silent half-period while
    // the release still sounds.
    Copione c;
    voce_fm(c, 1 * ms);
    c.reg(2 * ms, 0xE3, 0x01);  // the carrier's half sine
    c.reg(2 * ms, 0x83, 0xF3);  // release 3: seconds
    c.reg(2 * ms, 0xA0, 0x08);  // F-number 264, block 1: 25 Hz
    c.reg(2 * ms, 0xB0, 0x05);
    c.scrivi(10 * ms, 0x389, 0x25);  // key-on
    const uint64_t via = 400 * ms;
    c.scrivi(via, 0x389, 0x05);
    const std::vector<double> x = c.rendi(6.0);
    std::size_t ultimo = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > 1e-4)
            ultimo = i;
    const auto spento = static_cast<std::size_t>(c.campione(via));
    ASSERT_GT(ultimo, spento + static_cast<std::size_t>(rate / 2)) << "the release lasts";
    double prima = 0;
    for (std::size_t i = ultimo - static_cast<std::size_t>(rate / 10); i < ultimo; ++i)
        prima = std::max(prima, std::fabs(x[i]));
    EXPECT_LT(prima, 0.003) << "faded out, not cut, at sample " << ultimo;
    EXPECT_TRUE(silenzio(x, ultimo + 1, x.size()));
}

TEST(SuonoFm, SenzaSchedaNulla) {
    Copione c(false);
    voce_fm(c, 1 * ms);
    c.scrivi(10 * ms, 0x389, 0x36);
    const std::vector<double> x = c.rendi(0.2);
    for (double v : x)
        ASSERT_EQ(v, 0.0);
}

TEST(SuonoFm, FormeDOndaSoloConLAbilitazione) {
    // Waveform 1 (half sine) written without the enable bit must still sound as a sine.
    auto picco_negativo = [](bool abilita) {
        Copione c;
        voce_fm(c, 1 * ms);
        c.reg(2 * ms, 0x01, abilita ? 0x20 : 0x00);
        c.reg(2 * ms, 0xE3, 0x01);
        c.scrivi(2 * ms, 0x388, 0xB0);
        c.scrivi(10 * ms, 0x389, 0x36);
        const std::vector<double> x = c.rendi(0.2);
        double minimo = 0;
        for (std::size_t i = 4800; i < x.size(); ++i)
            minimo = std::min(minimo, x[i]);
        return minimo;
    };
    EXPECT_LT(picco_negativo(false), -0.4);
    EXPECT_GT(picco_negativo(true), -0.05);  // the half sine has no negative half
}

}  // namespace

namespace {

// One stream of accesses rendered as the sound's thread may meet it: in pieces of any size, with
// the writes handed in only as far ahead as the renderer needs them, or further.
std::vector<float> rendi_a_pezzi(const std::vector<Accesso>& accessi, double secondi,
                                 std::size_t pezzo, uint64_t in_anticipo_ns, bool pronto = false,
                                 uint64_t preavviso = piattaforma::passo::preavviso_ns,
                                 uint64_t* in_ritardo = nullptr) {
    Renderer r(true, 0, pronto);
    std::vector<float> x(static_cast<std::size_t>(secondi * rate));
    std::size_t fatti = 0, dati = 0;
    for (std::size_t k = 0; fatti < x.size(); ++k) {
        // Pieces of one size, or of sizes that change from piece to piece.
        const std::size_t n = std::min(pezzo > 0 ? pezzo : 1 + (k * 7919) % 2000, x.size() - fatti);
        const auto fine_ns = static_cast<uint64_t>(static_cast<double>(fatti + n) / rate * 1e9);
        while (dati < accessi.size() &&
               accessi[dati].tempo_ns < fine_ns + preavviso + in_anticipo_ns)
            r.accesso(accessi[dati++]);
        r.genera(x.data() + fatti, n);
        fatti += n;
    }
    if (in_ritardo != nullptr)
        *in_ritardo = r.in_ritardo();
    return x;
}

// Groups of tones on the speaker and on the FM chip, each group followed by silence long enough
// for the sound to settle to exact zero, as between two groups; their length in seconds, with a
// tail of silence.
double gruppi_di_toni(std::vector<Accesso>& accessi) {
    piattaforma::Decodificatore dec;
    auto metti = [&](uint64_t tn, uint16_t porta, uint8_t v) {
        accessi.push_back(piattaforma::decodificato(dec, tn, porta, v));
    };
    auto reg = [&](uint64_t tn, uint8_t i, uint8_t v) {
        metti(tn, 0x388, i);
        metti(tn, 0x389, v);
    };
    reg(0, 0x01, 0x20);
    for (auto [rr, v] : prova::voce_fm())
        reg(0, static_cast<uint8_t>(rr), static_cast<uint8_t>(v));
    uint64_t t = 20 * ms;
    for (int gruppo = 0; gruppo < 2; ++gruppo) {
        for (int elemento = 0; elemento < 4; ++elemento) {
            const uint64_t durata = (elemento % 2 ? 180 : 60) * ms;
            metti(t, 0x43, 0xB6);
            metti(t, 0x42, 1491 & 0xFF);
            metti(t, 0x42, 1491 >> 8);
            metti(t, 0x61, 0x03);
            metti(t + durata, 0x61, 0x00);
            reg(t + 400 * ms, 0xB0, 0x36);
            reg(t + 400 * ms + durata, 0xB0, 0x16);
            // One gap long enough for the FM resampler to stop in and take up from where it
            // stopped; the second between the groups it starts afresh after.
            t += durata + (elemento == 1 ? 250 : 60) * ms;
        }
        t += 1000 * ms;
    }
    // In time order, as the door hands them on.
    std::stable_sort(accessi.begin(), accessi.end(),
                     [](const Accesso& a, const Accesso& b) { return a.tempo_ns < b.tempo_ns; });
    return static_cast<double>(t) / 1e9 + 0.5;
}

TEST(Rendering, GliStessiAccessiDannoGliStessiCampioniComunqueVenganoChiesti) {
    std::vector<Accesso> accessi;
    const double secondi = gruppi_di_toni(accessi);
    const std::vector<float> riferimento = rendi_a_pezzi(accessi, secondi, 4096, 0);
    // The sound does fall to exact zero between the groups, where the pieces fall differently.
    const auto zeri = std::count(riferimento.begin(), riferimento.end(), 0.0f);
    EXPECT_GT(zeri, static_cast<long>(rate));
    struct Modo {
        std::size_t pezzo;
        uint64_t in_anticipo_ns;
    };
    for (const Modo& m : {Modo{1, 0}, Modo{7, 0}, Modo{480, 0}, Modo{512, 300 * ms}, Modo{0, 0},
                          Modo{0, 5 * ms}, Modo{1024, 60'000 * ms}}) {
        SCOPED_TRACE(testing::Message() << "pezzi di " << m.pezzo << ", scritture in anticipo di "
                                        << m.in_anticipo_ns / ms << " ms");
        const std::vector<float> x = rendi_a_pezzi(accessi, secondi, m.pezzo, m.in_anticipo_ns);
        ASSERT_EQ(x.size(), riferimento.size());
        std::size_t diversi = 0, primo = x.size();
        for (std::size_t i = 0; i < x.size(); ++i)
            if (x[i] != riferimento[i] && diversi++ == 0)
                primo = i;
        EXPECT_EQ(diversi, 0u) << "the first at sample " << primo;
    }
}

// A long lesson's FM tones at times of no pattern, at several speeds, with gaps of every length
// (short ones the chip rests in, long ones the resampler is taken past whole periods of), the
// sound rendered as the render thread does while the machine keeps only just ahead: up to each
// write's time less the look-ahead, the machine's time published at its delay right before it.
// None comes too late. (A take-up of the resampler may leave it a block of the chip's further
// behind for good, which a look-ahead of 10 ms did not cover.)
TEST(Rendering, NessunaScritturaInRitardoDopoIRiposi) {
    Renderer r(true, 0);  // the machine's time line: no latency of the host's
    piattaforma::Decodificatore d;
    auto reg = [&](uint64_t tn, uint8_t i, uint8_t v) {
        r.accesso(piattaforma::decodificato(d, tn, 0x388, i));
        r.accesso(piattaforma::decodificato(d, tn, 0x389, v));
    };
    reg(0, 0x01, 0x20);
    for (auto [rr, v] : prova::voce_fm())
        reg(0, static_cast<uint8_t>(rr), static_cast<uint8_t>(v));
    std::mt19937 caso(2026);
    using piattaforma::passo::preavviso_ns;
    std::vector<float> x(1 << 16);
    uint64_t t = 30 * ms;
    auto fino_a = [&](uint64_t tempo_ns) {
        const auto campione = piattaforma::campione_entro(tempo_ns - preavviso_ns);
        while (r.prossimo() < campione) {
            const auto n = std::min<uint64_t>(campione - r.prossimo(), x.size());
            r.genera(x.data(), static_cast<std::size_t>(n));
        }
    };
    for (int k = 0; k < 400; ++k) {
        const uint64_t unita = (30 + k / 100 * 15) * ms;  // 40 to 16 words a minute
        const uint64_t durata = (caso() % 2 != 0 ? 3 : 1) * unita;
        fino_a(t);
        reg(t, 0xB0, 0x36);
        fino_a(t + durata);
        reg(t + durata, 0xB0, 0x16);
        const auto p = caso() % 10;
        const uint64_t pausa = p < 5 ? unita : p < 8 ? 3 * unita : p < 9 ? 7 * unita : 1000 * ms;
        t += durata + pausa + caso() % 1'000'000;
    }
    EXPECT_EQ(r.in_ritardo(), 0u);
}

// Sending practice's sound: the writes handed in only its short look-ahead before their time, the
// sound asked for a millisecond at a time, as its render thread does. None is late, and the
// samples are those of the ordinary sound but for the resampler's rounding.
TEST(Rendering, IlSuonoDelTastoComeQuelloDiSempre) {
    std::vector<Accesso> accessi;
    const double secondi = gruppi_di_toni(accessi);
    const std::vector<float> sempre = rendi_a_pezzi(accessi, secondi, 4096, 0);
    using piattaforma::passo::preavviso_invio_ns;
    uint64_t in_ritardo = 1;
    const std::vector<float> pronto =
        rendi_a_pezzi(accessi, secondi, 48, 0, true, preavviso_invio_ns, &in_ritardo);
    EXPECT_EQ(in_ritardo, 0u);
    ASSERT_EQ(pronto.size(), sempre.size());
    float scarto = 0;
    for (std::size_t i = 0; i < pronto.size(); ++i)
        scarto = std::max(scarto, std::fabs(pronto[i] - sempre[i]));
    EXPECT_LT(scarto, 1e-5f);
    // Not so with the ordinary sound's resampler: it needs its writes further ahead.
    rendi_a_pezzi(accessi, secondi, 48, 0, false, preavviso_invio_ns, &in_ritardo);
    EXPECT_GT(in_ritardo, 0u);
}

}  // namespace
