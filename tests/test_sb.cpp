/*
 * Checks the SB_ sound routines by recording their port traffic and comparing it with expected
 * events, either on an emulated machine or against a scripted bus. The pitch arithmetic is tested
 * separately as plain calls that need no fixture. SB_found selects between PC speaker and FM chip,
 * and SB_on_off holds the register 0xB0 byte that keying reuses, so tests of keying set these
 * globals or let SB_detect and SB_tone_set fill them first. A Registro is created just before the
 * calls under test, which keeps earlier setup writes out of its events. The aliases of Banco give
 * one fixture several suite names.
 */
#include "banco.h"
#include "registro.h"
#include "voce_fm.h"

#include <cmath>
#include <utility>

namespace prova {
namespace {

using Speaker = Banco;

// The divisor is 1193181 / 800 = 1491 = 0x05D3, sent to port 0x42 low byte first after the control
// byte 0xB6. Port 0x61 is read before each write because only its two low bits may change.
TEST_F(Speaker, NotaA800HzENessunSuono) {
    Registro r;
    SB_emette_nota(800);
    SB_nosound();
    const std::vector<Evento> attesi = {S(0x43, 0xB6), S(0x42, 0xD3), S(0x42, 0x05), L(0x61, 0x00),
                                        S(0x61, 0x03), L(0x61, 0x03), S(0x61, 0x00)};
    EXPECT_EQ(descrivi(r.eventi()), descrivi(attesi));
    EXPECT_EQ(macchina.pit().divisore(), 1491u);
    EXPECT_EQ(macchina.pit().modo(), 3);
}

// Starting from 0xF0, a note sets bits 0 and 1 (0xF3) and silence clears them again; the upper
// bits belong to other hardware functions.
TEST_F(Speaker, GliAltriBitDellaPorta61RestanoComeErano) {
    piattaforma::porta_scrivi(0x61, 0xF0);
    SB_nosound();
    EXPECT_EQ(macchina.porta_sistema().leggi(), 0xF0);
    SB_emette_nota(440);
    EXPECT_EQ(macchina.porta_sistema().leggi(), 0xF3);
    EXPECT_TRUE(macchina.porta_sistema().speaker_acceso());
    SB_nosound();
    EXPECT_EQ(macchina.porta_sistema().leggi(), 0xF0);
}

TEST(DivisoreDelloSpeaker, AiLimitiDei16Bit) {
    // Division truncates: 1193181 / 19 = 62799 still fits in 16 bits, while 1193181 / 18 = 66287
    // does not and becomes 0.
    const std::pair<uint16_t, uint16_t> casi[] = {
        {800, 1491}, {19, 62799}, {32767, 36}, {65535, 18},
        {18, 0},     {17, 0},     {0, 0},  // no 16-bit divisor: 0, the timer's 65536
    };
    for (auto [freq, divisore] : casi) {
        SCOPED_TRACE(freq);
        EXPECT_EQ(SB_divisore(freq), divisore);
    }
}

using ChipFm = Banco;

TEST_F(ChipFm, TonoSoloSulRegistroDati) {
    // A nonzero SB_found takes the FM path, where the requested 800 is ignored: the pitch comes
    // from SB_on_off. Key-on is bit 0x20, so 0x1D becomes 0x3D and then returns to 0x1D. No index
    // is written, so register 0xB0 must already be selected.
    SB_found = -1;
    SB_on_off = 0x1D;
    Registro r;
    SB_emette_nota(800);
    SB_nosound();
    EXPECT_EQ(descrivi(r.eventi()), descrivi({S(0x389, 0x3D), S(0x389, 0x1D)}));
}

// The block table, and F-number = trunc(k / 2^block * freq) with k the single-precision 21.115828.
TEST(Frequenze, OgniFrequenzaDa17A4186) {
    constexpr double k = 21.115827560424805;
    struct Blocco {
        int da, a, fmin, fmax;
    };
    // Rows are indexed by block and their ranges join without gaps, so a shifted boundary shows up
    // as a wrong F-number or block.
    const Blocco tabella[] = {
        {17, 33, 358, 696},   {34, 68, 358, 717},    {69, 137, 364, 723},    {138, 276, 364, 728},
        {277, 553, 365, 729}, {554, 1107, 365, 730}, {1108, 2216, 365, 731}, {2217, 4186, 365, 690},
    };
    for (int blocco = 0; blocco < 8; ++blocco) {
        const Blocco& b = tabella[blocco];
        int fmin = 1 << 20, fmax = 0;
        for (int f = b.da; f <= b.a; ++f) {
            SCOPED_TRACE(f);
            // The outputs start with different contents: alto has the key-on bit clear, and basso
            // has all 16 bits set to prove that its high byte gets cleared.
            uint16_t alto = 0, basso = 0xFFFF;
            ASSERT_EQ(SB_f_to_reg(static_cast<int16_t>(f), alto, basso), 0);
            const int fnum = static_cast<int>(std::trunc(k / (1 << blocco) * f));
            // The F-number stays below 1024, so its top two bits fit under the block. For 800 in
            // block 5, trunc(21.1158 / 32 * 800) = 527 = 0x20F, giving alto 0x16 and basso 0x0F.
            EXPECT_EQ(alto, (blocco << 2) | (fnum >> 8));
            EXPECT_EQ(basso, fnum & 0xFF);
            fmin = std::min(fmin, fnum);
            fmax = std::max(fmax, fnum);
        }
        EXPECT_EQ(fmin, b.fmin) << "blocco " << blocco;
        EXPECT_EQ(fmax, b.fmax) << "blocco " << blocco;
    }
}

TEST(Frequenze, EsempiNoti) {
    struct Caso {
        int16_t f;
        uint16_t alto, basso;
    };
    const Caso casi[] = {
        {800, 0x16, 0x0F}, {440, 0x12, 0x44}, {4186, 0x1E, 0xB2}, {17, 0x01, 0x66}};
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.f);
        uint16_t alto = 0, basso = 0;
        EXPECT_EQ(SB_f_to_reg(c.f, alto, basso), 0);
        EXPECT_EQ(alto, c.alto);
        EXPECT_EQ(basso, c.basso);
    }
}

TEST(Frequenze, RifiutateSenzaToccareIRegistri) {
    // 4187 and 16 lie just outside the accepted range of 17 to 4186.
    for (int16_t f : {int16_t{4187}, int16_t{16}, int16_t{0}, int16_t{-1}, int16_t{-32768}}) {
        SCOPED_TRACE(f);
        uint16_t alto = 0x3D, basso = 0x77;
        EXPECT_EQ(SB_f_to_reg(f, alto, basso), -1);
        EXPECT_EQ(alto, 0x3D);
        EXPECT_EQ(basso, 0x77);
    }
}

TEST(Frequenze, IlKeyOnSopravvive) {
    // Bit 0x20 must survive while the five bits below it are replaced: 0x3F becomes 0x20 | 0x16 =
    // 0x36.
    uint16_t alto = 0x20 | 0x1F, basso = 0;
    ASSERT_EQ(SB_f_to_reg(800, alto, basso), 0);
    EXPECT_EQ(alto, 0x36);
}

// A chip that answers a scripted status: one value until timer 1 has been started, another after.
class ChipScriptato : public piattaforma::Bus {
  public:
    ChipScriptato(uint8_t prima, uint8_t dopo) : prima_(prima), dopo_(dopo) {}
    uint8_t leggi(const piattaforma::Accesso& a, uint64_t) override {
        if (a.porta != 0x388)
            return 0xFF;
        // Counts status port reads alone, which lets the test derive the total from the number of
        // writes.
        ++letture;
        return avviato_ ? dopo_ : prima_;
    }
    void scrivi(const piattaforma::Accesso& a, uint64_t) override {
        if (a.porta == 0x389) {
            ++scritture;
            // Writing 0x21 to register 4 starts timer 1; from then on the second scripted status
            // is returned for the life of the object.
            if (a.registro == 0x04 && a.valore == 0x21)
                avviato_ = true;
        }
    }
    int letture = 0;
    int scritture = 0;

  private:
    uint8_t prima_, dopo_;
    bool avviato_ = false;
};

TEST(RilevamentoScriptato, ConStatiScriptati) {
    struct Caso {
        uint8_t prima, dopo;
        bool trovato;
    };
    const Caso casi[] = {
        {0xFF, 0xFF, false},  // nothing on the bus
        {0x00, 0xE0, false},  // timer 2 flag set too
        {0x00, 0xC0, true},  {0x06, 0xC6, true},  // the YM3812's low bits do not matter
        {0x80, 0xC0, false},  // a flag already set before the timer ran
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.prima) << " " << int(c.dopo));
        ChipScriptato chip(c.prima, c.dopo);
        // The bus is given the address of a local, so it is replaced before chip is destroyed at
        // the end of the iteration.
        piattaforma::usa_bus(&chip);
        // Cleared so that a row cannot pass on the result of the previous one.
        SB_found = 0;
        SB_detect();
        piattaforma::usa_bus(nullptr);
        EXPECT_EQ(SB_found != 0, c.trovato);
        EXPECT_EQ(chip.scritture, static_cast<int>(rilevamento_fm(c.trovato).size()));
        // 41 settling reads a write, the two status readings and the 100 of the timer wait.
        EXPECT_EQ(chip.letture, chip.scritture * 41 + 102);
    }
}

// The register writes (index, value) of the record, in order.
std::vector<std::pair<int, int>> scritture_registri(const std::vector<Evento>& ev) {
    std::vector<std::pair<int, int>> out;
    // Stays -1 until an index is written, so a data write with no index before it appears as
    // register -1.
    int indice = -1;
    for (const Evento& e : ev) {
        if (e.tipo != Evento::scrittura)
            continue;
        // The index persists across data writes, as on the chip, so a second value sent without a
        // new index is credited to the same register.
        if (e.porta == 0x388)
            indice = static_cast<int>(e.valore);
        if (e.porta == 0x389)
            out.emplace_back(indice, static_cast<int>(e.valore));
    }
    return out;
}

using Rilevamento = Banco;

TEST_F(Rilevamento, SulChipEmulato) {
    for (int r = 0; r < 256; ++r) {
        piattaforma::porta_scrivi(0x388, static_cast<uint8_t>(r));
        piattaforma::porta_scrivi(0x389, 0x5A);  // something for the reset to clear
    }
    Registro reg;
    SB_detect();
    ASSERT_EQ(SB_found, -1);

    EXPECT_EQ(scritture_registri(reg.eventi()), rilevamento_fm(true));

    // The two status readings that decide: 0x00 and 0xC0 once ANDed with 0xE0.
    std::vector<int> stati;
    for (const Evento& e : reg.eventi())
        if (e.tipo == Evento::lettura)
            stati.push_back(static_cast<int>(e.valore & 0xE0));
    EXPECT_EQ(stati[82], 0x00);  // after the two writes of register 4
    // Skips the first two writes' 82 reads, the first status reading, another 82 reads for two
    // more writes, and the 100 of the wait.
    EXPECT_EQ(stati[82 + 82 + 100 + 1], 0xC0);

    for (int r = 1; r <= 0xF5; ++r)
        EXPECT_EQ(macchina.fm().registro(static_cast<uint8_t>(r)), r == 1 ? 0x20 : 0) << r;
    EXPECT_EQ(macchina.fm().registro(0xF6), 0x5A);  // beyond the reset
}

TEST_F(Rilevamento, SenzaSchedaFm) {
    macchina = piattaforma::MacchinaEmulata(false);
    Registro reg;
    SB_detect();
    EXPECT_EQ(SB_found, 0);
    EXPECT_EQ(scritture_registri(reg.eventi()), rilevamento_fm(false));
    for (const Evento& e : reg.eventi()) {
        if (e.tipo == Evento::lettura) {
            // Masked with 0xE0, 0xFF gives 0xE0, which matches neither the 0x00 nor the 0xC0 that
            // detection requires.
            ASSERT_EQ(e.valore, 0xFF);
        }
    }
}

using Voce = Banco;

TEST_F(Voce, DodiciScrittureInOrdine) {
    Registro reg;
    SB_tone_set(800, 0x3F, 0xF0, 0x00);
    EXPECT_EQ(scritture_registri(reg.eventi()), voce_fm());
    // The block byte for 800 is kept without key-on, ready for SB_emette_nota to add 0x20.
    EXPECT_EQ(SB_on_off, 0x16);

    // Each write: the index, 6 settling reads, the value, 35 settling reads.
    const auto& ev = reg.eventi();
    // 1 + 6 + 1 + 35 = 43 events for each of the 12 writes.
    ASSERT_EQ(ev.size(), 12u * 43u);
    for (std::size_t w = 0; w < 12; ++w) {
        SCOPED_TRACE(w);
        const std::size_t base = w * 43;
        EXPECT_EQ(ev[base].porta, 0x388);
        EXPECT_EQ(ev[base].tipo, Evento::scrittura);
        for (std::size_t i = 1; i <= 6; ++i)
            EXPECT_EQ(ev[base + i], L(0x388, ev[base + i].valore));
        EXPECT_EQ(ev[base + 7].porta, 0x389);
        EXPECT_EQ(ev[base + 7].tipo, Evento::scrittura);
        for (std::size_t i = 8; i < 43; ++i)
            EXPECT_EQ(ev[base + i], L(0x388, ev[base + i].valore));
    }
    // Keying relies on it: the last index written is 0xB0.
    EXPECT_EQ(piattaforma::indice_fm_selezionato(), 0xB0);
}

TEST_F(Voce, UnaFrequenzaSenzaBloccoNonDivideEScriveValoriDefiniti) {
    // 0 and 16 are too low and 4187 too high; 40000 also exceeds the int16_t range. The voice is
    // still written in full, with both frequency registers at zero.
    for (uint16_t f : {uint16_t{0}, uint16_t{16}, uint16_t{4187}, uint16_t{40000}}) {
        SCOPED_TRACE(f);
        SB_on_off = 0;
        Registro reg;
        SB_tone_set(f, 0x3F, 0xF0, 0);
        const auto w = scritture_registri(reg.eventi());
        ASSERT_EQ(w.size(), 12u);
        EXPECT_EQ(w[6], std::make_pair(0xA0, 0x00));
        EXPECT_EQ(w[11], std::make_pair(0xB0, 0x00));
    }
}

TEST_F(Voce, SuonoFissoSulChip) {
    SB_found = -1;
    Registro reg;
    SB_sound(440);
    const auto w = scritture_registri(reg.eventi());
    // The 12 voice writes plus one for key-on, which sends 0x12 | 0x20 = 0x32.
    ASSERT_EQ(w.size(), 13u);
    EXPECT_EQ(w[0], std::make_pair(0xE0, 0x01));
    EXPECT_EQ(w[1], std::make_pair(0xE3, 0x03));
    EXPECT_EQ(w[6], std::make_pair(0xA0, 0x44));
    EXPECT_EQ(w[11], std::make_pair(0xB0, 0x12));
    EXPECT_EQ(w[12], std::make_pair(0xB0, 0x32));  // keyed on straight through the data port
}

}  // namespace
}  // namespace prova

namespace prova {
namespace {

TEST(Frequenze, NessunValoreA16BitRompeQualcosa) {
    // Run under the sanitizers this is the check that no pitch divides by zero or overflows.
    for (uint32_t f = 0; f <= 0xFFFF; ++f) {
        uint16_t alto = 0, basso = 0;
        // From 32768 upwards the cast yields negative values, which are refused like other pitches
        // below 17.
        const auto esito = SB_f_to_reg(static_cast<int16_t>(f), alto, basso);
        const bool convertibile = f >= 17 && f <= 4186;
        ASSERT_EQ(esito, convertibile ? 0 : -1) << f;
        if (convertibile) {
            ASSERT_LT(basso, 256u) << f;
            // Below 0x20 means that conversion never sets key-on by itself; the largest possible
            // byte is block 7 with two F-number bits, 0x1F.
            ASSERT_LT(alto, 0x20u) << f;
        }
        const uint16_t d = SB_divisore(static_cast<uint16_t>(f));
        if (f >= 19) {
            ASSERT_EQ(d, 1193181u / f) << f;
        } else {
            ASSERT_EQ(d, 0u) << f;
        }
    }
}

}  // namespace
}  // namespace prova
