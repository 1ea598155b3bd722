#include "macchina/decodifica.h"
#include "macchina/macchina.h"
#include "macchina/pit.h"
#include "macchina/processore.h"
#include "macchina/ym3812.h"
#include "porte.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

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

// The output's transitions up to fino_a, each its time in input cycles and the level it goes to.
std::vector<std::pair<double, bool>> transizioni(Pit& p, double fino_a) {
    std::vector<std::pair<double, bool>> v;
    Pit::Transizione t{};
    while (p.prossima(fino_a, t))
        v.emplace_back(t.t, t.alta);
    return v;
}

// Channel 2 in mode 3 with count n, at time t, then the gate opened: as the speaker's tone-on.
void avvia(Pit& p, uint16_t n, double t) {
    p.scrivi_controllo(0xB6, t);
    p.scrivi_contatore(static_cast<uint8_t>(n & 0xFF), t);
    p.scrivi_contatore(static_cast<uint8_t>(n >> 8), t);
    p.imposta_gate(true, t);
}

using Fronti = std::vector<std::pair<double, bool>>;
constexpr bool L = false, H = true;

TEST(Pit, OndaQuadraConteggiPariEDispari) {
    // High for (N + 1) / 2 cycles, low for N / 2: an odd count is high one cycle longer.
    const std::pair<uint16_t, Fronti> casi[] = {
        {4, {{2, L}, {4, H}, {6, L}, {8, H}}},
        {5, {{3, L}, {5, H}, {8, L}, {10, H}}},
        {2, {{1, L}, {2, H}, {3, L}, {4, H}}},
    };
    for (const auto& [n, attese] : casi) {
        SCOPED_TRACE(n);
        Pit p;
        avvia(p, n, 0);
        EXPECT_TRUE(p.conta());
        EXPECT_TRUE(p.uscita_alta());
        EXPECT_EQ(transizioni(p, attese.back().first + 0.5), attese);
    }
    Pit uno;  // a count of 1 makes no square wave
    avvia(uno, 1, 0);
    EXPECT_FALSE(uno.conta());
    EXPECT_TRUE(transizioni(uno, 100).empty());
}

TEST(Pit, IlGate) {
    Pit p;
    p.scrivi_controllo(0xB6, 0);
    p.scrivi_contatore(6, 0);
    p.scrivi_contatore(0, 0);
    EXPECT_TRUE(transizioni(p, 20).empty()) << "no counting with the gate closed";
    p.imposta_gate(true, 20);
    EXPECT_EQ(transizioni(p, 24), (Fronti{{23, L}}));
    // Closed in the low half: the output goes high at once and stays there.
    p.imposta_gate(false, 24);
    EXPECT_TRUE(p.uscita_alta());
    EXPECT_TRUE(transizioni(p, 40).empty());
    // Opened again: the count starts over, output high.
    p.imposta_gate(true, 40);
    EXPECT_EQ(transizioni(p, 47), (Fronti{{43, L}, {46, H}}));
    // A gate that stays open restarts nothing.
    p.imposta_gate(true, 47);
    EXPECT_EQ(transizioni(p, 50), (Fronti{{49, L}}));
}

TEST(Pit, UnConteggioNuovoPrendeIlPostoAFineMezzoCiclo) {
    Pit p;
    avvia(p, 4, 0);
    EXPECT_EQ(transizioni(p, 5), (Fronti{{2, L}, {4, H}}));
    p.scrivi_contatore(10, 5);  // in the high half that ends at 6
    p.scrivi_contatore(0, 5);
    EXPECT_EQ(p.divisore(), 10u);
    EXPECT_EQ(transizioni(p, 17), (Fronti{{6, L}, {11, H}, {16, L}}));
}

TEST(Pit, LaParolaDiControlloFermaIlConteggio) {
    Pit p;
    avvia(p, 4, 0);
    EXPECT_EQ(transizioni(p, 3), (Fronti{{2, L}}));
    p.scrivi_controllo(0xB6, 3);  // in the low half: high, and no counting until a count
    EXPECT_TRUE(p.uscita_alta());
    EXPECT_FALSE(p.conta());
    EXPECT_TRUE(transizioni(p, 7).empty());
    p.scrivi_contatore(4, 7);
    EXPECT_TRUE(p.in_carica());
    p.scrivi_contatore(0, 7);
    EXPECT_EQ(transizioni(p, 12), (Fronti{{9, L}, {11, H}}));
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
    chip.scrivi(c.registro_inizio, c.inizio, t0);
    chip.scrivi(0x04, c.controllo, t0);
    const uint64_t limite = c.scadenza_ns ? c.scadenza_ns : 256u * 320'000u * 2;
    EXPECT_EQ(chip.leggi_stato(t0 + limite - 1) & 0xE0, 0) << "scaduto troppo presto";
    if (c.scadenza_ns) {
        EXPECT_EQ(chip.leggi_stato(t0 + limite), 0x80 | c.flag | 0x06);
        // Register 4 = 0x80 clears the flags; the timer reloads and expires again one period on.
        chip.scrivi(0x04, 0x80, t0 + limite);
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
    chip.scrivi(0x02, 0xFF, 0);
    chip.scrivi(0x04, 0x01, 0);
    EXPECT_EQ(chip.leggi_stato(80'000), 0xC6);
    chip.scrivi(0x04, 0x41, 80'000);  // masking timer 1 takes its flag away
    EXPECT_EQ(chip.leggi_stato(80'001), 0x06);
    EXPECT_EQ(chip.leggi_stato(10'000'000), 0x06);
    EXPECT_EQ(chip.registro(0x02), 0xFF);
    EXPECT_EQ(chip.registro(0x04), 0x41);
}

TEST(Ym3812, FormeDOndaSoloConLAbilitazione) {
    Ym3812 chip;
    chip.scrivi(0xE0, 0x03, 0);
    EXPECT_EQ(chip.registro(0xE0), 0x03);  // kept in the register file
    EXPECT_EQ(chip.forma_d_onda(0xE0), 0);  // but the operator stays a sine
    chip.scrivi(0x01, 0x20, 0);
    EXPECT_EQ(chip.forma_d_onda(0xE0), 3);
    chip.scrivi(0x01, 0x00, 0);
    EXPECT_EQ(chip.forma_d_onda(0xE0), 0);
}

// The machine's accesses as the door makes them: decoded first.
class Bus : public ::testing::Test {
  protected:
    uint8_t leggi(MacchinaEmulata& m, uint16_t porta) {
        return m.leggi(piattaforma::decodificato(d, 0, porta, 0, false), 0);
    }
    void scrivi(MacchinaEmulata& m, uint16_t porta, uint8_t v) {
        m.scrivi(piattaforma::decodificato(d, 0, porta, v), 0);
    }
    piattaforma::Decodificatore d;
};

TEST_F(Bus, VuotoDoveNonCENulla) {
    MacchinaEmulata m;
    EXPECT_EQ(leggi(m, 0x300), 0xFF);  // nothing there
    EXPECT_EQ(leggi(m, 0x388), 0x06);  // the chip, flags clear
    scrivi(m, 0x61, 0x5C);
    EXPECT_EQ(leggi(m, 0x61), 0x5C);
    MacchinaEmulata senza(false);
    EXPECT_EQ(leggi(senza, 0x388), 0xFF);
    scrivi(senza, 0x388, 0x04);
    scrivi(senza, 0x389, 0x21);
    EXPECT_EQ(leggi(senza, 0x388), 0xFF);
}

TEST(Decodifica, OgniPortaIlSuoDispositivoEIlRegistroDelLatch) {
    using piattaforma::Dispositivo;
    piattaforma::Decodificatore d;
    const auto a = [&](uint16_t porta, uint8_t v, bool scrittura = true) {
        return piattaforma::decodificato(d, 0, porta, v, scrittura);
    };
    EXPECT_EQ(a(0x42, 0xD3).dispositivo, Dispositivo::pit_canale_2);
    EXPECT_EQ(a(0x43, 0xB6).dispositivo, Dispositivo::pit_controllo);
    EXPECT_EQ(a(0x61, 0x03).dispositivo, Dispositivo::sistema);
    EXPECT_EQ(a(0x201, 0x00).dispositivo, Dispositivo::nessuno);
    EXPECT_EQ(a(0x389, 0x16).registro, 0);  // nothing selected yet: register 0
    EXPECT_EQ(a(0x388, 0xB0).dispositivo, Dispositivo::fm_indice);
    EXPECT_EQ(a(0x388, 0x06, false).registro, -1);  // a status read selects nothing
    const piattaforma::Accesso dato = a(0x389, 0x36);
    EXPECT_EQ(dato.dispositivo, Dispositivo::fm_dati);
    EXPECT_EQ(dato.registro, 0xB0);
    EXPECT_EQ(a(0x389, 0x16).registro, 0xB0) << "the latch holds until the next index write";
    EXPECT_EQ(d.indice_fm(), 0xB0);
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
