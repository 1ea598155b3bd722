/*
 * Checks how a practice command line becomes settings, by feeding whole argument lists to
 * leggi_impostazioni and comparing the fields that come back. Each case starts from one list of
 * eleven valid arguments, con swaps a single one, and leggi turns the result into an argv. The
 * tests then go through the hexadecimal, integer and real-number arguments in turn.
 */
#include "pratica.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Takes the list by value because argv points into its strings: v must not grow or be changed once
// the pointers are gathered. "tasto" fills argv[0], so the arguments start at argv[1], and a null
// pointer ends the array as in main.
Impostazioni leggi(std::vector<std::string> v) {
    v.insert(v.begin(), "tasto");
    std::vector<char*> argv;
    for (std::string& s : v)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    return leggi_impostazioni(argv.data());
}

// A command line with one argument changed.
std::vector<std::string> con(int posizione, const std::string& valore) {
    std::vector<std::string> v = {"rif", "800", "60", "30", "1",     "5",
                                  "3F",  "F0",  "0",  "60", "150000"};
    // Positions count from 1 to match argv: con(7, s) replaces v[6], which leggi passes as
    // argv[7]. The index is unchecked, so posizione must stay within 1 to 11.
    v[static_cast<std::size_t>(posizione - 1)] = valore;
    return v;
}

TEST(Argomenti, LettureEsadecimali) {
    for (const char* s : {"3F", "3f", "0x3F", "0X3f", "  3F", "3Fzz"}) {
        SCOPED_TRACE(s);
        EXPECT_EQ(leggi(con(7, s)).a, 0x3F);
        EXPECT_EQ(leggi(con(8, s)).d, 0x3F);
        EXPECT_EQ(leggi(con(9, s)).b, 0x3F);
    }
    EXPECT_EQ(leggi(con(9, "zz")).b, 0);
    EXPECT_EQ(leggi(con(9, "-1")).b, 0xFFFF);  // low 16 bits of -1
    // 0x1F0 needs nine bits, so a field cut to a byte would give 0xF0 here.
    EXPECT_EQ(leggi(con(8, "1F0")).d, 0x1F0);
}

TEST(Argomenti, LettureDecimaliA16E32Bit) {
    struct Caso {
        int posizione;
        const char* testo;
        long atteso;
    };
    // Positions 2 and 6 wrap as unsigned 16-bit values, position 3 as signed: 65596 - 65536 gives
    // 60, and 32768 becomes -32768.
    const Caso casi[] = {
        {2, "800", 800},
        {2, "800Hz", 800},
        {2, "66336", 800},  // 65536 + 800
        {2, "-1", 65535},
        {2, "abc", 0},
        {2, " +440", 440},
        {5, "65536", 0},
        {5, "2", 2},
        {5, "1", 1},
        {5, "x", 0},
        {6, "12", 12},
        {6, "-1", 65535},
        {3, "60.5", 60},
        {3, "65596", 60},
        {3, "-5", -5},
        {3, "32768", -32768},
        {11, "150000", 150000},
        {11, "4294967296", 0},
        {11, "4294967295", -1},
        {11, "99999999999999999999", -1},  // saturates at LONG_MAX, whose low 32 bits are all set
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(testing::Message() << "argomento " << c.posizione << " \"" << c.testo << "\"");
        const Impostazioni imp = leggi(con(c.posizione, c.testo));
        long letto = 0;
        // A row for a position with no case here would leave letto at 0, so a new position needs
        // its own case.
        switch (c.posizione) {
        case 2:
            letto = imp.freq;
            break;
        case 3:
            letto = imp.ve;
            break;
        case 5:
            letto = imp.forza;
            break;
        case 6:
            letto = imp.n_car;
            break;
        case 11:
            letto = imp.conteggio;
            break;
        }
        EXPECT_EQ(letto, c.atteso);
    }
}

TEST(Argomenti, VelocitaRealiNelFormatoEsteso) {
    const Impostazioni imp = leggi(con(3, "60.5"));
    EXPECT_EQ(imp.ve, 60);
    EXPECT_EQ(imp.s3, 60.5L);
    // 0.1 is read straight into the extended format, not through a double.
    EXPECT_EQ(leggi(con(4, "0.1")).s4, 0.1L);
    // Holds only where long double is wider than double.
    EXPECT_NE(leggi(con(4, "0.1")).s4, static_cast<long double>(0.1));
    EXPECT_EQ(leggi(con(10, "abc")).s10, 0.0L);
    EXPECT_EQ(leggi(con(10, "25xyz")).s10, 25.0L);
    EXPECT_STREQ(leggi(con(1, "un file")).file, "un file");
}

TEST(Argomenti, VelocitaRealiComeAtof) {
    // Decimal floating point and nothing else: what does not fit ends the number, and a text
    // with no number in front reads as 0.
    struct Caso {
        const char* testo;
        long double atteso;
    };
    // Narrower than strtold, which would read "0x1E" as 30 and accept "inf"; here the number ends
    // at the x, leaving 0. An exponent without digits is dropped, so "1e+" is 1.
    const Caso casi[] = {
        {"60.5", 60.5L}, {" \t\n+60.5", 60.5L}, {"-100", -100.0L}, {".5", 0.5L},
        {"5.", 5.0L},    {"-.25", -0.25L},      {"1e2", 100.0L},   {"1E+2", 100.0L},
        {"25e-1", 2.5L}, {"1e", 1.0L},          {"1e+", 1.0L},     {"2.5x", 2.5L},
        {"1,5", 1.0L},   {"1.5.5", 1.5L},       {"0x1E", 0.0L},    {"0X1e", 0.0L},
        {"1p3", 1.0L},   {"inf", 0.0L},         {"-INF", 0.0L},    {"infinity", 0.0L},
        {"nan", 0.0L},   {"NAN(1)", 0.0L},      {"", 0.0L},        {".", 0.0L},
        {"-", 0.0L},     {"+-1", 0.0L},         {"e5", 0.0L},      {"abc", 0.0L},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.testo);
        EXPECT_EQ(leggi(con(3, c.testo)).s3, c.atteso);
        EXPECT_EQ(leggi(con(4, c.testo)).s4, c.atteso);
        EXPECT_EQ(leggi(con(10, c.testo)).s10, c.atteso);
    }
}

}  // namespace
