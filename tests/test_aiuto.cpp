// What the program says of itself: --aiuto and --versione, and the names in English that every
// Linux user tries first.
#include "processo.h"

#include <gtest/gtest.h>
#include <sstream>

namespace prova {
namespace {

const std::string programma = TASTO_BIN;

TEST(Aiuto, GliUndiciArgomentiPoiLeOpzioni) {
    const Uscite u = esegui({programma, "--aiuto"});
    EXPECT_EQ(u.esito.stato, 0);
    EXPECT_EQ(u.err, "");
    // Each setting on a line of its own, numbered, by the manual page's names, in order.
    const char* nomi[] = {"FILE", "FREQUENZA", "VELOCITA", "SPAZIATURA", "SPEAKER",  "CARATTERI",
                          "A",    "D",         "B",        "ELEMENTI",   "CONTEGGIO"};
    std::size_t dopo = 0;
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(nomi[i]);
        char inizio[32];
        std::snprintf(inizio, sizeof inizio, "\n  %2d %s ", i + 1, nomi[i]);
        const auto p = u.out.find(inizio);
        ASSERT_NE(p, std::string::npos) << u.out;
        EXPECT_GT(p, dopo);
        dopo = p;
    }
    // The options after them, each with its English name where it has one.
    const auto opzioni = u.out.find("Opzioni (prima degli 11 argomenti");
    ASSERT_NE(opzioni, std::string::npos) << u.out;
    EXPECT_GT(opzioni, dopo);
    for (const char* o : {"\n  --copia ", "\n  --aiuto, --help ", "\n  --versione, --version ",
                          "\n  --traccia=FILE "})
        EXPECT_NE(u.out.find(o, opzioni), std::string::npos) << o;

    // --help is the same, and so is a command line that goes on after it.
    EXPECT_EQ(esegui({programma, "--help"}).out, u.out);
    EXPECT_EQ(esegui({programma, "--aiuto", "rif.txt", "800"}).out, u.out);
}

TEST(Aiuto, LaVersioneDelProgetto) {
    for (const char* opzione : {"--versione", "--version"}) {
        SCOPED_TRACE(opzione);
        const Uscite u = esegui({programma, opzione});
        EXPECT_EQ(u.esito.stato, 0);
        EXPECT_EQ(u.out, std::string("tasto ") + VERSIONE_PROGETTO + "\n");
        EXPECT_EQ(u.err, "");
    }
    // Like every option without a value, they take none.
    const Uscite u = esegui({programma, "--version=1"});
    EXPECT_EQ(u.esito.stato, 1);
    EXPECT_EQ(u.out, "");
    EXPECT_NE(u.err.find("--versione non vuole un valore"), std::string::npos) << u.err;
}

}  // namespace
}  // namespace prova
