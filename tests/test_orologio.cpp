// The processor held to a clock that the test moves: the lead, the hand-off after a key, the
// first key's anchor, the release, and on the real ports every access at its moment.
#include "macchina/orologio.h"
#include "macchina/passo.h"
#include "macchina/processore.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

using piattaforma::Orologio;
using piattaforma::Processore;
using piattaforma::passo::margine_dopo_un_tasto_ns;
using piattaforma::passo::vantaggio_ns;

constexpr uint64_t ms = 1'000'000;
constexpr uint64_t us = 1'000;
// At the Pentium II's 15 million iterations a second, a millisecond of the unit delay's loop.
constexpr int32_t iterazioni_ms = 15'000;

// A clock that moves only when the test moves it or when the processor sleeps on it: a sleep
// until m takes it there at once, and is noted with the time the processor had published then.
class OrologioFinto : public Orologio {
  public:
    uint64_t adesso_ns() override { return ora_; }
    void ancora(uint64_t m) override {
        ora_ = m;
        ancore.push_back(m);
    }
    void attendi(uint64_t m) override {
        attese.push_back(m);
        if (osservato != nullptr)
            pubblicati.push_back(osservato->pubblicato_ns());
        ora_ = std::max(ora_, m);
    }
    uint64_t margine_ns() const override { return margine_dopo_un_tasto_ns; }
    void passa(uint64_t ns) { ora_ += ns; }

    const Processore* osservato = nullptr;
    std::vector<uint64_t> ancore, attese, pubblicati;

  private:
    uint64_t ora_ = 0;
};

// A processor of its own, the emulated Pentium II, held to the fake clock from the first key on
// with the run's lead; the silent start-up (5 s of calibration) behind it.
class Tenuto : public ::testing::Test {
  protected:
    void SetUp() override {
        o.osservato = &p;
        p.segui(&o, vantaggio_ns, false);
        p.esegui_iterazioni(5'000 * iterazioni_ms);
    }
    void tasto() {
        p.prima_del_tasto();
        p.dopo_il_tasto();
    }

    Processore p;
    OrologioFinto o;
};

TEST_F(Tenuto, IlPrimoTastoAncoraLOrologio) {
    p.pausa_secondi(10);
    EXPECT_TRUE(o.attese.empty()) << "before the first key nothing is waited for";
    EXPECT_FALSE(p.ancorato());
    const uint64_t m = p.adesso_ns();
    EXPECT_EQ(p.adesso_fuori_ordine_ns(), m);
    p.prima_del_tasto();
    EXPECT_FALSE(p.avanza_in_attesa(m + 1000 * ms)) << "the sound moves nothing before it";
    p.dopo_il_tasto();
    EXPECT_EQ(o.ancore, std::vector<uint64_t>{m});
    EXPECT_TRUE(p.ancorato());
    EXPECT_EQ(p.adesso_ns(), m) << "the first key costs the machine nothing";
    EXPECT_EQ(p.pubblicato_ns(), m);
    // Out of the program's order, an access happens on the clock from now on.
    o.passa(5 * ms);
    EXPECT_EQ(p.adesso_fuori_ordine_ns(), m + 5 * ms);
    tasto();
    EXPECT_EQ(o.ancore.size(), 1u) << "only the first key anchors";
}

TEST_F(Tenuto, IlVantaggioETenuto) {
    tasto();
    const uint64_t m = p.adesso_ns();
    // Each step of the program, and the clock it then sleeps until (0: it does not sleep). After a
    // delay or a pause it sleeps exactly until the machine is no more than the lead ahead, never
    // further; an access costs too little to sleep for, and the next delay takes it into account.
    struct Caso {
        const char* nome;
        std::function<void(Processore&)> passo;
        uint64_t attende_fino_a;
    };
    const auto iterazioni = [](int32_t n) {
        return [n](Processore& q) { q.esegui_iterazioni(n); };
    };
    const Caso casi[] = {
        {"un accesso", [](Processore& q) { q.accesso(); }, 0},
        {"un punto, dentro il vantaggio", iterazioni(60 * iterazioni_ms), 0},
        {"la pausa di un secondo", [](Processore& q) { q.pausa_secondi(1); },
         m + 1060 * ms + us - vantaggio_ns},
        {"una linea", iterazioni(180 * iterazioni_ms), m + 1240 * ms + us - vantaggio_ns},
        {"un punto: di nuovo al vantaggio esatto", iterazioni(60 * iterazioni_ms),
         m + 1300 * ms + us - vantaggio_ns},
        {"un millisecondo oltre", iterazioni(iterazioni_ms), m + 1301 * ms + us - vantaggio_ns},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        const std::size_t prima = o.attese.size();
        c.passo(p);
        EXPECT_LE(p.adesso_ns(), o.adesso_ns() + vantaggio_ns);
        if (c.attende_fino_a == 0) {
            EXPECT_EQ(o.attese.size(), prima);
            continue;
        }
        ASSERT_EQ(o.attese.size(), prima + 1);
        EXPECT_EQ(o.attese.back(), c.attende_fino_a);
        EXPECT_EQ(o.pubblicati.back(), p.adesso_ns())
            << "all of it published before the sleep, so that the sound has it meanwhile";
    }
}

TEST_F(Tenuto, DopoIlTastoLaMacchinaRiprendeDaDoveLaPortaIlSuono) {
    // Before the key the machine is a second ahead of what is heard, after the pause before a
    // group. During the wait the clock goes on and the sound may move the machine on; after it,
    // the machine starts from max(what is heard + the margin, where the sound moved it), and
    // never goes back.
    struct Caso {
        const char* nome;
        uint64_t attesa_ns;
        std::vector<uint64_t> suono;  // where the sound moves it, after what is heard
        uint64_t dopo;  // after what is heard at the key
    };
    const Caso casi[] = {
        {"un'attesa lunga, senza suono", 10'000 * ms, {}, margine_dopo_un_tasto_ns},
        {"il suono la porta oltre il margine", 10'000 * ms, {100 * ms, 50 * ms}, 100 * ms},
        {"il suono la porta meno del margine", 10'000 * ms, {10 * ms}, margine_dopo_un_tasto_ns},
        {"un tasto subito: la macchina era avanti", 0, {}, vantaggio_ns},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        Processore q;
        OrologioFinto r;
        q.segui(&r, vantaggio_ns, false);
        q.prima_del_tasto();
        q.dopo_il_tasto();
        q.pausa_secondi(1);
        ASSERT_EQ(q.adesso_ns(), r.adesso_ns() + vantaggio_ns);
        q.prima_del_tasto();
        r.passa(c.attesa_ns);
        const uint64_t sentito = r.adesso_ns();
        uint64_t piu_avanti = q.pubblicato_ns();
        for (uint64_t s : c.suono) {
            EXPECT_TRUE(q.avanza_in_attesa(sentito + s));
            piu_avanti = std::max(piu_avanti, sentito + s);
            EXPECT_EQ(q.pubblicato_ns(), piu_avanti) << "the sound never moves it back";
        }
        q.dopo_il_tasto();
        EXPECT_EQ(q.adesso_ns(), sentito + c.dopo);
        EXPECT_EQ(q.pubblicato_ns(), q.adesso_ns());
        EXPECT_FALSE(q.avanza_in_attesa(q.adesso_ns() + 1000 * ms)) << "the wait is closed";
        EXPECT_EQ(q.pubblicato_ns(), q.adesso_ns());
        EXPECT_EQ(r.attese.size(), 1u) << "only the pause slept";
    }
}

TEST_F(Tenuto, LAscoltoAttendeLUltimoAccesso) {
    tasto();
    p.esegui_iterazioni(100 * iterazioni_ms);
    const uint64_t ultimo = p.accesso().stampa_ns;
    p.esegui_iterazioni(200 * iterazioni_ms);
    const std::size_t prima = o.attese.size();
    p.attendi_ascolto();
    ASSERT_EQ(o.attese.size(), prima + 1);
    EXPECT_EQ(o.attese.back(), ultimo) << "the tone-off heard, not the silence counted after it";
}

// After every key read, the first included, whoever asked is told once the machine's time is
// published and the wait closed (the sound opens its device again from there); nobody in the
// middle of a wait, or after asking no more.
struct VistoDopoIlTasto {
    bool in_attesa;
    uint64_t pubblicato;
};
const Processore* osservato_dal_suono = nullptr;
std::vector<VistoDopoIlTasto> visti_dopo_il_tasto;
void annota_dopo_il_tasto() {
    visti_dopo_il_tasto.push_back(
        {osservato_dal_suono->in_attesa_di_un_tasto(), osservato_dal_suono->pubblicato_ns()});
}

TEST_F(Tenuto, DopoOgniTastoChiLoChiedeLoSa) {
    osservato_dal_suono = &p;
    visti_dopo_il_tasto.clear();
    p.dopo_ogni_tasto(annota_dopo_il_tasto);
    const uint64_t m = p.adesso_ns();
    tasto();  // the first
    ASSERT_EQ(visti_dopo_il_tasto.size(), 1u);
    EXPECT_FALSE(visti_dopo_il_tasto[0].in_attesa);
    EXPECT_EQ(visti_dopo_il_tasto[0].pubblicato, m);
    p.pausa_secondi(1);
    p.prima_del_tasto();
    EXPECT_TRUE(p.in_attesa_di_un_tasto());
    o.passa(5'000 * ms);
    EXPECT_EQ(visti_dopo_il_tasto.size(), 1u) << "nothing in the middle of the wait";
    p.dopo_il_tasto();
    ASSERT_EQ(visti_dopo_il_tasto.size(), 2u);
    EXPECT_FALSE(visti_dopo_il_tasto[1].in_attesa);
    EXPECT_EQ(visti_dopo_il_tasto[1].pubblicato, o.adesso_ns() + margine_dopo_un_tasto_ns);
    EXPECT_EQ(visti_dopo_il_tasto[1].pubblicato, p.adesso_ns());
    p.dopo_ogni_tasto(nullptr);
    tasto();
    EXPECT_EQ(visti_dopo_il_tasto.size(), 2u);
}

TEST_F(Tenuto, UnaRigaAppareQuandoSiSenteCioCheLaPrecede) {
    tasto();
    // Right after a key the machine is only the margin ahead: the line goes out at once.
    std::size_t prima = o.attese.size();
    p.attendi_il_presente();
    EXPECT_EQ(o.attese.size(), prima) << "an answer to a key is not held back";
    // A key typed ahead: read as soon as the group has been keyed, up to the lead ahead of what
    // is heard. The next line waits for the machine's time to be heard, but for the margin a key
    // leaves: the sound has only rendered that far, and must not run dry meanwhile.
    p.esegui_iterazioni(250 * iterazioni_ms);
    tasto();
    const uint64_t adesso = p.adesso_ns();
    ASSERT_GT(adesso, o.adesso_ns() + margine_dopo_un_tasto_ns);
    prima = o.attese.size();
    p.attendi_il_presente();
    ASSERT_EQ(o.attese.size(), prima + 1);
    EXPECT_EQ(o.attese.back(), adesso - margine_dopo_un_tasto_ns);
}

TEST(Processore, UnOrologioCheNessunoSenteNonFaAttendereLoSchermo) {
    // The recording's rendering, with keys from a pipe: the machine keeps its lead over it, but
    // the clock stays a look-ahead short of the machine's time, so neither a line nor the
    // listening waits for it (the wait would never end).
    Processore p;
    OrologioFinto o;
    p.segui(&o, vantaggio_ns, false, false);
    p.prima_del_tasto();
    p.dopo_il_tasto();
    p.esegui_iterazioni(250 * iterazioni_ms);
    p.accesso();
    p.esegui_iterazioni(250 * iterazioni_ms);
    p.prima_del_tasto();
    p.dopo_il_tasto();
    ASSERT_GT(p.adesso_ns(), o.adesso_ns() + margine_dopo_un_tasto_ns);
    const std::size_t prima = o.attese.size();
    p.attendi_il_presente();
    p.attendi_ascolto();
    EXPECT_EQ(o.attese.size(), prima);
    // The lead is kept all the same.
    p.pausa_secondi(10);
    ASSERT_EQ(o.attese.size(), prima + 1);
    EXPECT_EQ(o.attese.back(), p.adesso_ns() - vantaggio_ns);
}

TEST(Processore, LiberatoOSenzaOrologioNienteAttende) {
    // Released at the end of the run, or with nobody to hear or type along: whatever the machine
    // does, the program's thread never sleeps, and a key moves the machine nowhere.
    for (bool liberato : {true, false}) {
        SCOPED_TRACE(liberato ? "liberato" : "senza orologio");
        Processore p;
        OrologioFinto o;
        p.segui(liberato ? &o : nullptr, vantaggio_ns, false);
        p.prima_del_tasto();
        p.dopo_il_tasto();
        if (liberato)
            p.libera();
        p.pausa_secondi(100);
        p.esegui_iterazioni(1'000 * iterazioni_ms);
        p.accesso();
        p.attendi_ascolto();
        const uint64_t m = p.adesso_ns();
        p.prima_del_tasto();
        EXPECT_FALSE(p.avanza_in_attesa(m + 1000 * ms)) << "no wait for the sound to move";
        o.passa(1'000'000 * ms);
        p.dopo_il_tasto();
        EXPECT_EQ(p.adesso_ns(), m);
        EXPECT_EQ(p.pubblicato_ns(), m);
        EXPECT_EQ(p.adesso_fuori_ordine_ns(), m);
        EXPECT_TRUE(o.attese.empty());
        EXPECT_EQ(o.ancore.size(), liberato ? 1u : 0u);
    }
}

TEST(Processore, SullePorteRealiOgniAccessoAlSuoMomento) {
    // No lead: the clock catches the machine up after every delay; an access goes at once while it
    // is at most the tolerance ahead of the clock, and one further ahead waits for its moment.
    Processore p;
    OrologioFinto o;
    p.segui(&o, 0, true);
    p.prima_del_tasto();
    p.dopo_il_tasto();
    p.esegui_iterazioni(5 * iterazioni_ms);
    ASSERT_EQ(o.adesso_ns(), p.adesso_ns());
    o.attese.clear();
    const uint64_t inizio = p.adesso_ns();
    const uint64_t accessi_senza_attesa =
        piattaforma::passo::tolleranza_accesso_ns / Processore::costo_accesso_ns + 1;
    for (uint64_t i = 0; i < accessi_senza_attesa; ++i)
        p.accesso();
    EXPECT_TRUE(o.attese.empty());
    const uint64_t quando = p.accesso().stampa_ns;
    EXPECT_EQ(quando, inizio + accessi_senza_attesa * Processore::costo_accesso_ns);
    EXPECT_EQ(o.attese, std::vector<uint64_t>{quando});
}

}  // namespace
