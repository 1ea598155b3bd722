#include "pratica.h"

#include <cstring>
#include <gtest/gtest.h>
#include <initializer_list>
#include <set>
#include <string>

namespace {

TEST(Caso, ValoriCalcolatiAMano) {
    // s <- s * 22695477 + 1 (mod 2^32), value (s >> 16) & 0x7FFF: from 1, s = 22695478 and
    // 22695478 >> 16 = 346.
    struct Caso {
        uint16_t inizio;
        std::vector<int16_t> valori;
    };
    const Caso casi[] = {
        {1, {346, 130, 10982, 1090, 11656}},
        {12345, {15301, 24996, 10921, 23577}},
        {0, {0, 346, 130}},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.inizio);
        inizia_caso(c.inizio);
        for (int16_t v : c.valori)
            EXPECT_EQ(numero_casuale(), v);
    }
}

TEST(SceltaDelRecord, DaiValoriDelGeneratore) {
    struct Caso {
        int32_t max_settori;
        int32_t atteso;  // after inizia_caso(12345): first value 15301, second 24996
    };
    const Caso casi[] = {
        {9, 5},  // 15301 * 9 / 32768 = 4, record 5
        {1, 1},  // a 160-byte file: always record 1
        {0, 1},  // shorter files: record 1 as well
        {-1, 1},         {32767, 15301},  // 15301 * 32767 / 32768 = 15300
        {100000, 46698},  // two draws: (15301 << 15 | 24996) * 100000 >> 30 = 46697
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.max_settori);
        inizia_caso(12345);
        EXPECT_EQ(scegli_settore(c.max_settori), c.atteso);
    }
}

TEST(SceltaDelRecord, MaiIlRecordZeroESempreEntroIlMassimo) {
    for (int32_t max : {9, 32767, 32768, 2621440}) {
        SCOPED_TRACE(max);
        inizia_caso(777);
        std::set<int32_t> visti;
        int32_t massimo = 0;
        for (int i = 0; i < 200000; ++i) {
            const int32_t s = scegli_settore(max);
            ASSERT_GE(s, 1);
            ASSERT_LE(s, max);
            massimo = std::max(massimo, s);
            if (max < 100)
                visti.insert(s);
        }
        if (max < 100) {
            EXPECT_EQ(visti.size(), static_cast<std::size_t>(max));
        }
        // Every record can come up: the top of a large file is reached too.
        EXPECT_GE(massimo, max - max / 50);
    }
}

TEST(SceltaDelRecord, DimensioneDelFile) {
    EXPECT_EQ(settori_da_dimensione(160), 1);
    EXPECT_EQ(settori_da_dimensione(800), 9);
    EXPECT_EQ(settori_da_dimensione(879), 9);  // a trailing piece is never chosen
    EXPECT_EQ(settori_da_dimensione(79), -1);
    EXPECT_EQ(settori_da_dimensione(0), -1);
    EXPECT_EQ(settori_da_dimensione(2621520), 32768);
    EXPECT_EQ(settori_da_dimensione(uint64_t{1} << 40), INT32_MAX);
}

TEST(SceltaDellInizio, QuattroPosizioni) {
    inizia_caso(12345);
    numero_casuale();
    EXPECT_EQ(scegli_posizione(), 48);  // 24996 * 4 / 32768 = 3
    std::set<int> viste;
    for (int i = 0; i < 1000; ++i)
        viste.insert(scegli_posizione());
    EXPECT_EQ(viste, (std::set<int>{0, 16, 32, 48}));
}

TEST(TaglioDelGruppo, Tabella) {
    const std::string r = std::string("CIAO            ") + "ABCDEFGHIJKLMNOP" +
                          "Q               " + "0123456789ABCDEFGHIJKLMNOPQRSTUV";
    ASSERT_EQ(r.size(), 80u);
    struct Caso {
        int inizio;
        uint16_t n;
        const char* atteso;
    };
    const Caso casi[] = {
        {0, 12, "CIAO"},  // up to the space
        {16, 12, "ABCDEFGHIJKL"},  // up to n
        {16, 0, ""},  // n = 0: always empty
        {16, 17, "ABCDEFGHIJKLMNOPQ"},  // the field's end is no limit
        {4, 12, ""},  // a space at the start
        {32, 12, "Q"},
        {48, 79, "0123456789ABCDEFGHIJKLMNOPQRSTUV"},  // never past the record
        {48, 99, "0123456789ABCDEFGHIJKLMNOPQRSTUV"},
        {0, 1, "C"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(testing::Message() << "inizio " << c.inizio << " n " << c.n);
        char nom[81];
        std::memset(nom, 'x', sizeof nom);
        ritaglia_gruppo(r.data(), c.inizio, c.n, nom);
        EXPECT_STREQ(nom, c.atteso);
    }
}

TEST(TaglioDelGruppo, UnRecordSenzaSpaziTuttoIntero) {
    // With N of 80 or more a group from byte 0 of a record with no space is the whole record:
    // 80 characters and the NUL.
    std::string r;
    for (int i = 0; i < 80; ++i)
        r += static_cast<char>('A' + i % 26);
    for (uint16_t n : std::initializer_list<uint16_t>{80, 99, 65535}) {
        SCOPED_TRACE(n);
        char nom[81];
        std::memset(nom, 'x', sizeof nom);
        ritaglia_gruppo(r.data(), 0, n, nom);
        EXPECT_EQ(std::string(nom), r);
    }
    // The end compared in 16 bits: from byte 48, N = 65535 ends at 47, before it starts.
    char nom[81];
    ritaglia_gruppo(r.data(), 48, 65535, nom);
    EXPECT_STREQ(nom, "");
}

}  // namespace
