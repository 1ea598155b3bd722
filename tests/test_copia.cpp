// Copy practice: a copy judged against its group, and the session log read back.
#include "confronto.h"
#include "diario.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace prova {
namespace {

TEST(Confronto, GliErroriDoveUnoLiVedrebbe) {
    struct Caso {
        const char* gruppo;
        const char* copia;
        std::size_t giusti, errori;
        const char* segni_gruppo;
        const char* segni_copia;
    };
    const Caso casi[] = {
        {"KMRS", "KMRS", 4, 0, "    ", "    "},
        {"KMRS", "kmrs", 4, 0, "    ", "    "},  // Morse has no case
        {"KMRS", "KMRT", 3, 1, "   ^", "   ^"},
        // One left out, or one extra, is one error: the characters after it are still right.
        {"KMRS", "KMS", 3, 1, "  ^ ", "   "},
        {"KMRS", "KMXRS", 4, 1, "    ", "  ^  "},
        {"PARIS", "PRAIS", 3, 2, " ^^  ", " ^^  "},
        {"KMRS", "", 0, 4, "^^^^", ""},
        {"", "AB", 0, 2, "", "^^"},
        {"5/0?", "5/0?", 4, 0, "    ", "    "},
        // Every letter typed finds the four, but the extra ones count against the score.
        {"KMRS", "ABCDEFGHIJKLMNOPQRS", 4, 15, "    ", "^^^^^^^^^^ ^ ^^^^  "},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(testing::Message() << c.gruppo << " / " << c.copia);
        const diario::Confronto r = diario::confronta(c.gruppo, c.copia);
        EXPECT_EQ(r.giusti, c.giusti);
        EXPECT_EQ(r.errori, c.errori);
        EXPECT_EQ(r.segni_gruppo, c.segni_gruppo);
        EXPECT_EQ(r.segni_copia, c.segni_copia);
    }
}

TEST(Diario, LeSessioniSiRileggonoAncheMescolateEInterrotte) {
    // Two sessions written at once, the second cut short; a line of a later version and one of
    // a session never begun are skipped. A tab typed into a copy cannot split its line.
    diario::Inizio a{
        "100-1", "2026-01-05T09:00:00+0100", "/lezioni/koch01.txt", 800, 100, 27.5362, 100, 5};
    diario::Inizio b{"100-2", "2026-01-05T09:00:01+0100", "lettere5.txt", 700, 60, 60, 60, 12};
    diario::Gruppo g1{1, "KMKMM", "KMKM", 1, 2.5};
    diario::Gruppo g2{2, "MMKKM", "MM\tKM", 3, 7.25};
    diario::Gruppo h1{1, "QRZ", "QRZ", 1, 1.5};
    const std::string testo = diario::riga_inizio(a) + diario::riga_inizio(b) +
                              diario::riga_gruppo("100-1", g1) + diario::riga_gruppo("100-2", h1) +
                              "voto\t100-1\t10\n" + diario::riga_gruppo("999-9", g1) +
                              diario::riga_gruppo("100-1", g2) + diario::riga_fine("100-1", 9.5);
    EXPECT_EQ(std::count(testo.begin(), testo.end(), '\n'), 8);

    const std::vector<diario::Sessione> s = diario::leggi(testo);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].inizio.id, "100-1");
    EXPECT_EQ(s[0].inizio.data, a.data);
    EXPECT_EQ(s[0].inizio.file, a.file);
    EXPECT_EQ(s[0].inizio.spaziatura, 27.5362);
    EXPECT_EQ(s[0].inizio.caratteri, 5);
    ASSERT_EQ(s[0].gruppi.size(), 2u);
    EXPECT_EQ(s[0].gruppi[1].trasmesso, "MMKKM");
    EXPECT_EQ(s[0].gruppi[1].copia, "MM?KM");
    EXPECT_EQ(s[0].gruppi[1].volte, 3);
    EXPECT_EQ(s[0].gruppi[1].secondi, 7.25);
    EXPECT_TRUE(s[0].finita);
    EXPECT_EQ(s[0].secondi, 9.5);
    EXPECT_EQ(s[1].inizio.cpm, 60);
    ASSERT_EQ(s[1].gruppi.size(), 1u);
    EXPECT_FALSE(s[1].finita);
    EXPECT_EQ(s[1].secondi, 1.5) << "a session cut short lasts to its last group";
}

}  // namespace
}  // namespace prova
