// The switch-off at the end of a run: what the program left on, and the accesses that switch it
// off, the same on the emulated machine, the real ports and the sound.
#include "macchina/decodifica.h"
#include "macchina/stato_del_tono.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using piattaforma::Accesso;
using piattaforma::decodificato;
using piattaforma::Decodificatore;
using piattaforma::StatoDelTono;

// Ports that answer as a PC would and write down every access, as "L 0x61=0x23" or "S 0x389=0x12".
class PorteScritte : public piattaforma::PorteDiUscita {
  public:
    PorteScritte(bool del_programma, uint8_t porta_b)
        : del_programma_(del_programma), b_(porta_b) {}
    uint8_t leggi(uint16_t porta) override {
        const uint8_t v = porta == 0x61 ? b_ : 0x00;
        nota('L', porta, v);
        return v;
    }
    void scrivi(uint16_t porta, uint8_t valore) override {
        if (porta == 0x61)
            b_ = valore;
        nota('S', porta, valore);
    }
    bool porta_b_del_programma() const override { return del_programma_; }
    std::vector<std::string> accessi;

  private:
    void nota(char tipo, uint16_t porta, uint8_t v) {
        char riga[32];
        std::snprintf(riga, sizeof riga, "%c 0x%X=0x%02X", tipo, porta, v);
        accessi.emplace_back(riga);
    }
    bool del_programma_;
    uint8_t b_;
};

struct Caso {
    const char* nome;
    std::vector<std::pair<uint16_t, uint8_t>> scritture;  // what the program wrote, in order
    bool porta_b_del_programma;
    uint8_t porta_b;  // what port B holds at the end
    std::vector<std::string> attesi;
};

TEST(Spegnimento, SpegneSoloCioCheEAcceso) {
    const std::vector<std::string> sei_letture(6, "L 0x388=0x00");
    auto con_letture = [&](std::vector<std::string> prima, const std::string& dopo) {
        prima.insert(prima.end(), sei_letture.begin(), sei_letture.end());
        prima.push_back(dopo);
        return prima;
    };
    const Caso casi[] = {
        {"niente acceso", {{0x61, 0x20}, {0x388, 0xB0}, {0x389, 0x12}}, true, 0x20, {}},
        {"speaker acceso", {{0x61, 0x23}}, true, 0x23, {"L 0x61=0x23", "S 0x61=0x20"}},
        {"solo il gate", {{0x61, 0x21}}, true, 0x21, {"L 0x61=0x21", "S 0x61=0x20"}},
        {"FM con 0xB0 selezionato", {{0x388, 0xB0}, {0x389, 0x32}}, true, 0x00, {"S 0x389=0x12"}},
        {"FM con un altro registro selezionato",
         {{0x388, 0xB0}, {0x389, 0x32}, {0x388, 0xA0}},
         true,
         0x00,
         con_letture({"S 0x388=0xB0"}, "S 0x389=0x12")},
        {"entrambi",
         {{0x61, 0x03}, {0x388, 0xB0}, {0x389, 0x21}},
         true,
         0x03,
         {"L 0x61=0x03", "S 0x61=0x00", "S 0x389=0x01"}},
        // A real PC: the BIOS left the gate open, the program never touched port B.
        {"porta B del BIOS", {}, false, 0x21, {"L 0x61=0x21", "S 0x61=0x20"}},
        {"porta B del BIOS, chiusa", {}, false, 0x20, {"L 0x61=0x20"}},
    };
    for (const Caso& c : casi) {
        StatoDelTono s;
        Decodificatore d;
        uint64_t t = 0;
        for (const auto& [porta, valore] : c.scritture)
            s.annota(decodificato(d, t += 1000, porta, valore));
        PorteScritte porte(c.porta_b_del_programma, c.porta_b);
        piattaforma::spegni_il_tono(s, porte);
        EXPECT_EQ(porte.accessi, c.attesi) << c.nome;
    }
}

// A stop from outside, then the way back: what was on is on again, and the chip has the register
// the program had selected (it may have been between the index and the data of a write).
TEST(Spegnimento, DopoLaSostaTornaComEra) {
    StatoDelTono s;
    Decodificatore d;
    uint64_t t = 0;
    for (auto [porta, valore] :
         {std::pair<uint16_t, uint8_t>{0x61, 0x23}, {0x388, 0xB0}, {0x389, 0x31}, {0x388, 0x40}})
        s.annota(decodificato(d, t += 1000, porta, valore));
    PorteScritte sosta(true, 0x23);
    const piattaforma::TonoSospeso ts = piattaforma::sospendi_il_tono(s, sosta);
    const std::vector<std::string> sei(6, "L 0x388=0x00");
    std::vector<std::string> attesi = {"L 0x61=0x23", "S 0x61=0x20", "S 0x388=0xB0"};
    attesi.insert(attesi.end(), sei.begin(), sei.end());
    attesi.push_back("S 0x389=0x11");
    EXPECT_EQ(sosta.accessi, attesi);

    PorteScritte ripresa(true, 0x20);
    piattaforma::riprendi_il_tono(ts, ripresa);
    attesi = {"L 0x61=0x20", "S 0x61=0x23", "S 0x389=0x31", "S 0x388=0x40"};
    attesi.insert(attesi.end(), sei.begin(), sei.end());
    EXPECT_EQ(ripresa.accessi, attesi);

    // Nothing on: nothing to switch off, nothing to key again.
    StatoDelTono spento;
    PorteScritte nulla(true, 0x00);
    piattaforma::riprendi_il_tono(piattaforma::sospendi_il_tono(spento, nulla), nulla);
    EXPECT_TRUE(nulla.accessi.empty());
}

TEST(Spegnimento, UnaLetturaNonCambiaCioCheSuona) {
    StatoDelTono s;
    Decodificatore d;
    s.annota(decodificato(d, 1000, 0x61, 0x03));
    s.annota(decodificato(d, 2000, 0x61, 0x00, false));  // a read giving 0 is not a write
    EXPECT_TRUE(s.speaker_acceso());
    s.annota(decodificato(d, 3000, 0x388, 0xC0, false));
    EXPECT_EQ(s.stato_fm(), 0xC0);
    EXPECT_EQ(s.ultimo_ns(), 3000u);
}

}  // namespace
