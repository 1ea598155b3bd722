// The screen in step with the sound: a line printed after a group reaches the terminal once that
// group has been heard, also when the keys were typed ahead, as on the PC, where the next key was
// read only when the sending had ended.
#include "corsa.h"
#include "file_riferimento.h"

#include <chrono>
#include <gtest/gtest.h>

namespace prova {
namespace {

const std::string programma = TASTO_BIN;

TEST(Schermo, UnaRigaNonAppariePrimaCheIlGruppoPrimaSiaSentito) {
    const std::string rif = file_temporaneo("rif.txt");
    const std::string parigi = record_di_voci({"PARIS", "PARIS", "PARIS", "PARIS"});
    scrivi_file(rif, dati_riferimento("", {parigi, parigi}));
    const TracciaPorte traccia;
    // 20 words a minute on the speaker, nobody to hear but the person at the terminal: the
    // machine keeps to the wall clock, up to its lead ahead of it.
    Terminale t({programma, "--muto", traccia.opzione(), rif, "800", "100", "100", "1", "5", "3F",
                 "F0", "0", "100", "150000"});
    ASSERT_TRUE(t.attendi("n  per terminare.\r\n")) << t.uscita();
    t.scrivi("aaa");
    using Orologio = std::chrono::steady_clock;
    std::vector<Orologio::time_point> apparse;
    for (const char* riga : {"001 ", "002 ", "003 "}) {
        ASSERT_TRUE(t.attendi(riga)) << t.uscita();
        apparse.push_back(Orologio::now());
    }
    t.scrivi("n");
    ASSERT_TRUE(t.attendi_fine().finito);

    std::vector<Riga> righe;
    ASSERT_TRUE(traccia.leggi(righe));
    // The groups' tones, a group a run of them with the second's pause before the next.
    std::vector<std::vector<Tono>> gruppi;
    for (const Tono& tono : toni_speaker(righe)) {
        if (gruppi.empty() || tono.inizio_us - gruppi.back().back().fine_us > 900'000)
            gruppi.emplace_back();
        gruppi.back().push_back(tono);
    }
    ASSERT_EQ(gruppi.size(), 3u);
    // The first line went out as its key was read, the second's pause before the first tone.
    const double prima_riga_us = gruppi[0].front().inizio_us - 1e6;
    for (std::size_t k = 1; k < 3; ++k) {
        SCOPED_TRACE(k + 1);
        const double dopo_la_prima_ms =
            std::chrono::duration<double, std::milli>(apparse[k] - apparse[0]).count();
        const double silenzio_ms = (gruppi[k - 1].back().fine_us - prima_riga_us) / 1000;
        // A little room for the test's own reading of the screen.
        EXPECT_GE(dopo_la_prima_ms, silenzio_ms - 20)
            << "the line came before the last tone of the group before it had ended";
    }
}

}  // namespace
}  // namespace prova
