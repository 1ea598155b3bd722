#include "macchina/macchina.h"
#include "macchina/pit.h"
#include "porte.h"
#include "macchina/processore.h"
#include "macchina/ym3812.h"

#include <gtest/gtest.h>

namespace {

using piattaforma::MacchinaEmulata;
using piattaforma::Pit;
using piattaforma::Ym3812;

TEST(Pit, Canale2BassoPoiAlto) {
    Pit p;
    p.scrivi_controllo(0xB6);
    EXPECT_EQ(p.modo(), 3);
    p.scrivi_contatore(0xD3);
    EXPECT_TRUE(p.in_carica());
    EXPECT_EQ(p.divisore(), 0u);  // nothing in force until the high byte is in
    p.scrivi_contatore(0x05);
    EXPECT_EQ(p.divisore(), 1491u);
    p.scrivi_contatore(0x00);
    p.scrivi_contatore(0x00);
    EXPECT_EQ(p.divisore(), 65536u);  // 0 counts as 65536
    // A control word for channel 0 or 1, or a read-back, leaves channel 2 alone.
    for (uint8_t parola : {uint8_t{0x36}, uint8_t{0x76}, uint8_t{0xFE}, uint8_t{0x80}}) {
        p.scrivi_controllo(parola);
        EXPECT_EQ(p.modo(), 3) << int(parola);
        EXPECT_EQ(p.divisore(), 65536u);
    }
    // A new control word starts a new count: the low byte comes first again.
    p.scrivi_contatore(0x12);
    p.scrivi_controllo(0xB6);
    p.scrivi_contatore(0x34);
    p.scrivi_contatore(0x12);
    EXPECT_EQ(p.divisore(), 0x1234u);
}

struct CasoTimer {
    const char* nome;
    uint8_t registro_inizio;  // 2 or 3
    uint8_t inizio;
    uint8_t controllo;  // the value written to register 4
    uint8_t flag;  // the status bit expected
    uint64_t scadenza_ns;  // 0: it must never expire
};

void PrintTo(const CasoTimer& c, std::ostream* os) { *os << c.nome; }

class Timer : public ::testing::TestWithParam<CasoTimer> {};

TEST_P(Timer, ScadenzaSulTempoDelDispositivo) {
    const CasoTimer& c = GetParam();
    Ym3812 chip;
    const uint64_t t0 = 1'000'000;
    chip.scrivi_indice(c.registro_inizio);
    chip.scrivi_dato(c.inizio, t0);
    chip.scrivi_indice(0x04);
    chip.scrivi_dato(c.controllo, t0);
    const uint64_t limite = c.scadenza_ns ? c.scadenza_ns : 256u * 320'000u * 2;
    EXPECT_EQ(chip.leggi_stato(t0 + limite - 1) & 0xE0, 0) << "scaduto troppo presto";
    if (c.scadenza_ns) {
        EXPECT_EQ(chip.leggi_stato(t0 + limite), 0x80 | c.flag | 0x06);
        // Register 4 = 0x80 clears the flags; the timer reloads and expires again one period on.
        chip.scrivi_dato(0x80, t0 + limite);
        EXPECT_EQ(chip.leggi_stato(t0 + 2 * limite - 1), 0x06);
        EXPECT_EQ(chip.leggi_stato(t0 + 2 * limite), 0x80 | c.flag | 0x06);
    } else {
        EXPECT_EQ(chip.leggi_stato(t0 + limite * 4), 0x06);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tabella, Timer,
    ::testing::Values(CasoTimer{"t1_ff", 0x02, 0xFF, 0x21, 0x40, 80'000},  // one step of 80 us
                      CasoTimer{"t1_00", 0x02, 0x00, 0x01, 0x40, 256u * 80'000},
                      CasoTimer{"t1_f0", 0x02, 0xF0, 0x21, 0x40, 16u * 80'000},
                      CasoTimer{"t2_ff", 0x03, 0xFF, 0x42, 0x20, 320'000},  // steps of 320 us
                      CasoTimer{"t2_80", 0x03, 0x80, 0x02, 0x20, 128u * 320'000},
                      CasoTimer{"t1_mascherato", 0x02, 0xFF, 0x41, 0x40, 0},
                      CasoTimer{"t2_mascherato", 0x03, 0xFF, 0x22, 0x20, 0},
                      CasoTimer{"fermo", 0x02, 0xFF, 0x00, 0x40, 0},
                      CasoTimer{"solo_reset", 0x02, 0xFF, 0x81, 0x40,
                                0}),  // 0x80 ignores the start bit
    [](const auto& caso) { return std::string(caso.param.nome); });

TEST(Ym3812, MascheraCancellaIlFlagERegistriConservati) {
    Ym3812 chip;
    chip.scrivi_indice(0x02);
    chip.scrivi_dato(0xFF, 0);
    chip.scrivi_indice(0x04);
    chip.scrivi_dato(0x01, 0);
    EXPECT_EQ(chip.leggi_stato(80'000), 0xC6);
    chip.scrivi_dato(0x41, 80'000);  // masking timer 1 takes its flag away
    EXPECT_EQ(chip.leggi_stato(80'001), 0x06);
    EXPECT_EQ(chip.leggi_stato(10'000'000), 0x06);
    EXPECT_EQ(chip.registro(0x02), 0xFF);
    EXPECT_EQ(chip.registro(0x04), 0x41);
}

TEST(Ym3812, FormeDOndaSoloConLAbilitazione) {
    Ym3812 chip;
    chip.scrivi_indice(0xE0);
    chip.scrivi_dato(0x03, 0);
    EXPECT_EQ(chip.registro(0xE0), 0x03);  // kept in the register file
    EXPECT_EQ(chip.forma_d_onda(0xE0), 0);  // but the operator stays a sine
    chip.scrivi_indice(0x01);
    chip.scrivi_dato(0x20, 0);
    EXPECT_EQ(chip.forma_d_onda(0xE0), 3);
    chip.scrivi_dato(0x00, 0);
    EXPECT_EQ(chip.forma_d_onda(0xE0), 0);
}

TEST(Macchina, BusVuoto) {
    MacchinaEmulata m;
    EXPECT_EQ(m.leggi(0x300, 0), 0xFF);  // nothing there
    EXPECT_EQ(m.leggi(0x388, 0), 0x06);  // the chip, flags clear
    m.scrivi(0x61, 0x5C, 0);
    EXPECT_EQ(m.leggi(0x61, 0), 0x5C);
    MacchinaEmulata senza(false);
    EXPECT_EQ(senza.leggi(0x388, 0), 0xFF);
    senza.scrivi(0x388, 0x04, 0);
    senza.scrivi(0x389, 0x21, 0);
    EXPECT_EQ(senza.leggi(0x388, 0), 0xFF);
}

TEST(Macchina, IlTimerScadeDuranteCentoLetture) {
    // The detection's wait, through the door: on the machine's clock every access is a
    // microsecond, so 100 reads are 100 us, more than timer 1's 80 us.
    MacchinaEmulata m;
    piattaforma::usa_bus(&m);
    const uint64_t inizio = piattaforma::processore().adesso_ns();
    piattaforma::porta_scrivi(0x388, 0x02);
    piattaforma::porta_scrivi(0x389, 0xFF);
    piattaforma::porta_scrivi(0x388, 0x04);
    piattaforma::porta_scrivi(0x389, 0x21);
    for (int i = 0; i < 79; ++i)
        EXPECT_EQ(piattaforma::porta_leggi(0x388) & 0xE0, 0) << i;
    for (int i = 0; i < 21; ++i)
        piattaforma::porta_leggi(0x388);
    EXPECT_EQ(piattaforma::porta_leggi(0x388) & 0xE0, 0xC0);
    EXPECT_EQ(piattaforma::processore().adesso_ns() - inizio,
              105 * piattaforma::Processore::costo_accesso_ns);
    piattaforma::usa_bus(nullptr);
}

}  // namespace
