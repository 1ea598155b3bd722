#include "banco.h"
#include "invio/morse.h"
#include "morse_prova.h"
#include "pratica.h"
#include "registro.h"
#include "tabella_estesa.h"
#include "tempo.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <map>
#include <string>

namespace prova {
namespace {

TEST(TabellaMorse, OgniCarattereDaBarraAZ) {
    carica_simboli();
    ASSERT_EQ(morse.size(), static_cast<std::size_t>(n_simboli));
    for (const auto& [c, pattern] : morse) {
        SCOPED_TRACE(std::string("carattere ") + c);
        const char* s = simbolo[c - '/'];
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(std::string(s), pattern);
    }
}

// Sending practice reads back the very patterns the program sends: every character of the table
// but ':', the calibration's single dot, which is E's.
TEST(TabellaMorse, LInvioLeggeIPatternDelProgramma) {
    carica_simboli();
    for (int i = 0; i < n_simboli; ++i) {
        const char c = static_cast<char>(primo_simbolo + i);
        SCOPED_TRACE(std::string("carattere ") + c);
        if (c == ':' || simbolo[i][0] == '\0') {
            EXPECT_EQ(invio::codice_morse(c), c == ':' ? "" : simbolo[i]);
            continue;
        }
        EXPECT_EQ(invio::codice_morse(c), simbolo[i]);
        EXPECT_EQ(invio::codice_morse(static_cast<char>(std::tolower(c))), simbolo[i]);
        EXPECT_EQ(invio::carattere_morse(simbolo[i]), c);
    }
    EXPECT_EQ(invio::carattere_morse("......."), invio::segno_ignoto);
}

constexpr int32_t vel = 1000;
constexpr int32_t vels = 3000;
constexpr int32_t velse = 700;

// The speaker at 800 Hz: divisor 1491 = 0x05D3.
std::vector<Evento> acceso(uint8_t prima = 0x00) {
    return {S(0x43, 0xB6), S(0x42, 0xD3), S(0x42, 0x05), L(0x61, prima), S(0x61, prima | 0x03)};
}
std::vector<Evento> spento(uint8_t prima = 0x03) { return {L(0x61, prima), S(0x61, prima & 0xFC)}; }

// What sending a group must do, built from the independent tables above: the design's, and with
// estesa the extended table's first.
std::vector<Evento> attesi(const std::string& gruppo, bool estesa = false) {
    std::vector<Evento> ev{P(1)};
    auto aggiungi = [&](const std::vector<Evento>& v) { ev.insert(ev.end(), v.begin(), v.end()); };
    for (char c : gruppo) {
        const char maiuscola = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        const auto it = morse.find(maiuscola);
        std::string pattern = it == morse.end() ? "" : it->second;
        if (const auto e = morse_esteso.find(static_cast<unsigned char>(maiuscola));
            estesa && e != morse_esteso.end())
            pattern = e->second;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            aggiungi(acceso());
            const int unita = pattern[i] == '-' ? 3 : 1;
            for (int u = 0; u < unita; ++u)
                ev.push_back(R(vel));
            if (i + 1 != pattern.size()) {
                aggiungi(spento());
                ev.push_back(R(velse));
            }
        }
        // After a character the tone is off whether or not one was on.
        aggiungi(spento(pattern.empty() ? 0x00 : 0x03));
        for (int u = 0; u < 3; ++u)
            ev.push_back(R(vels));
    }
    return ev;
}

using Trasmissione = Banco;

TEST_F(Trasmissione, SequenzaEsattaDiToniEPause) {
    // A: dot, element gap, dash; E: one dot and no element gap; 0: five dashes and four gaps;
    // ':' a single dot; ';' only the character gap; lower case as capitals; '#' has no pattern.
    for (const std::string gruppo : {"A", "E", "T", "0", ":", ";", "", "a", "#", "PARIS", "/9"}) {
        SCOPED_TRACE("gruppo \"" + gruppo + "\"");
        macchina = piattaforma::MacchinaEmulata();
        Registro r;
        trasmetti_gruppo(gruppo.c_str(), 800, vel, vels, velse);
        EXPECT_EQ(descrivi(r.eventi()), descrivi(attesi(gruppo)));
    }
}

// Every byte, with the design's table and then with the extended one beside it: the design's
// sends what it always did until the extended table is filled, and the design's table itself
// never changes.
TEST_F(Trasmissione, LaTabellaEstesaSoloQuandoERiempita) {
    const std::vector<const char*> progetto(simbolo, simbolo + n_simboli);
    const std::vector<const char*> prima(std::begin(simbolo_esteso), std::end(simbolo_esteso));
    for (const bool estesa : {false, true}) {
        if (estesa)
            carica_simboli_estesi();
        for (int b = 1; b < 256; ++b) {
            const std::string gruppo(1, static_cast<char>(b));
            SCOPED_TRACE(testing::Message() << "byte " << b << (estesa ? ", estesa" : ""));
            macchina = piattaforma::MacchinaEmulata();
            SB_on_off = 0;
            Registro r;
            trasmetti_gruppo(gruppo.c_str(), 800, vel, vels, velse);
            EXPECT_EQ(descrivi(r.eventi()), descrivi(attesi(gruppo, estesa)));
        }
        EXPECT_EQ(std::vector<const char*>(simbolo, simbolo + n_simboli), progetto);
    }
    // The screen's form of a group: the prosigns as the learner knows them.
    EXPECT_EQ(come_si_legge("CQ{|}~K"), "CQ<AR><BT><KN><SK>K");
    std::copy(prima.begin(), prima.end(), simbolo_esteso);
}

TEST_F(Trasmissione, GruppoVuotoSoloLaPausa) {
    Registro r;
    trasmetti_gruppo("", 800, vel, vels, velse);
    EXPECT_EQ(r.eventi(), std::vector<Evento>{P(1)});
}

TEST_F(Trasmissione, SulChipFmSoloIlRegistroB0) {
    SB_found = -1;
    SB_on_off = 0x16;  // 800 Hz: block 5, F-number 0x20F
    Registro r;
    trasmetti_gruppo("A", 800, vel, vels, velse);
    const std::vector<Evento> attesi_fm = {
        P(1),   S(0x389, 0x36), R(vel),         S(0x389, 0x16), R(velse), S(0x389, 0x36), R(vel),
        R(vel), R(vel),         S(0x389, 0x16), R(vels),        R(vels),  R(vels),
    };
    EXPECT_EQ(descrivi(r.eventi()), descrivi(attesi_fm));
}

// The tick clock of the calibration, driven by the unit delays: 182 ticks for the whole walk.
int64_t iterazioni = 0;
int64_t iterazioni_per_tick = 1;
int32_t orologio_di_prova() { return static_cast<int32_t>(iterazioni / iterazioni_per_tick); }

using Taratura = Banco;

TEST_F(Taratura, IlTestoSiPercorreInCinquecentoUnitaSenzaSuono) {
    Registro r;
    ritardo_osservato = [](int32_t n) { iterazioni += n; };
    iterazioni = 0;
    iterazioni_per_tick = 500 * 1000 / 182 + 1;
    piattaforma::sostituisci_orologio_tick(orologio_di_prova);
    calcola_velocita(60, 1000);
    piattaforma::sostituisci_orologio_tick(nullptr);
    ritardo_osservato = nullptr;

    EXPECT_EQ(iterazioni, 500 * 1000);
    // One tone-off before every element, gap and character gap: 30 for each "PARIS:".
    int spegnimenti = 0;
    for (const Evento& e : r.scritture()) {
        EXPECT_EQ(e.porta, 0x61);
        EXPECT_EQ(e.valore & 0x03, 0) << "a tone was switched on";
        ++spegnimenti;
    }
    EXPECT_EQ(spegnimenti, 300);
}

TEST_F(Taratura, EsempioDiecimilaCicliIn182Tick) {
    // 1000 counts that take 182 ticks are just under 300 characters a minute: at 60 the unit
    // is just under 5000 counts, so 4999.
    EXPECT_LT(unita_esatta(60, 1000, 182), 5000.0L);
    EXPECT_EQ(tronca_conteggio(unita_esatta(60, 1000, 182)), 4999);

    // The same through the whole calibration, on a tick clock that the delays drive.
    ritardo_osservato = [](int32_t n) { iterazioni += n; };
    iterazioni = 0;
    iterazioni_per_tick = 500 * 1000 / 182;  // 2747: the walk's 500000 counts are 182 ticks
    piattaforma::sostituisci_orologio_tick(orologio_di_prova);
    const int32_t u = calcola_velocita(60, 1000);
    piattaforma::sostituisci_orologio_tick(nullptr);
    ritardo_osservato = nullptr;
    EXPECT_EQ(tick_taratura, 182);
    EXPECT_EQ(u, 4999);
}

TEST_F(Taratura, NessunTickNessunaDivisione) {
    piattaforma::sostituisci_orologio_tick([] { return int32_t{7}; });
    EXPECT_EQ(calcola_velocita(60, 10), 0);
    EXPECT_EQ(tick_taratura, 0);
    piattaforma::sostituisci_orologio_tick(nullptr);
}

TEST(ContiDellePause, NelFormatoEsteso) {
    struct Caso {
        long double s3, s;
        int32_t vel, atteso;
    };
    const Caso casi[] = {
        {5, 7, 21, 14},  // 15 in double precision: 5/7 rounds up there
        {60, 30, 1234, 2468},  // half the speed, twice the gap
        {60, 60, 1234, 1234}, {60.5L, 60.5L, 777, 777}, {20, 5, 100000, 400000},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(testing::Message() << c.s3 << "/" << c.s << " x " << c.vel);
        EXPECT_EQ(tronca_conteggio(gap_esatto(c.s3, c.s, c.vel)), c.atteso);
    }
    // The double-precision product really is different: the test above means something.
    EXPECT_EQ(static_cast<int64_t>((5.0 / 7.0) * 21.0), 15);
}

TEST(ContiDellePause, TroncamentoA32Bit) {
    EXPECT_EQ(tronca_conteggio(4294967301.9L), 5);  // 2^32 + 5
    EXPECT_EQ(tronca_conteggio(2147483648.0L), INT32_MIN);  // 2^31 wraps
    EXPECT_EQ(tronca_conteggio(-3.9L), -3);  // toward zero
    EXPECT_EQ(tronca_conteggio(std::nanl("")), 0);
    EXPECT_EQ(tronca_conteggio(HUGE_VALL), 0);
}

}  // namespace
}  // namespace prova
