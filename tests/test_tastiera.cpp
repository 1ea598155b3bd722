#include "opzioni.h"
#include "tastiera.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(SequenzeDiTasti, ComeCodiciDiScansione) {
    struct Caso {
        const char* seq;
        int scan;
    };
    const Caso casi[] = {
        {"[A", 0x48},     {"[B", 0x50},   {"[C", 0x4D},    {"[D", 0x4B},    {"OA", 0x48},
        {"[H", 0x47},     {"[1~", 0x47},  {"[F", 0x4F},    {"[4~", 0x4F},   {"[2~", 0x52},
        {"[3~", 0x53},    {"[5~", 0x49},  {"[6~", 0x51},   {"OP", 0x3B},    {"OS", 0x3E},
        {"[11~", 0x3B},   {"[15~", 0x3F}, {"[21~", 0x44},  {"[23~", 0x85},  {"[24~", 0x86},
        {"[[A", 0x3B},    {"[[E", 0x3F},  {"[1;5A", 0x48}, {"[1;2P", 0x3B}, {"[3;5~", 0x53},
        {"[15;2~", 0x3F},  // modifiers dropped
        {"[Z", 0},        {"[99~", 0},    {"", 0},         {"[", 0},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.seq);
        EXPECT_EQ(piattaforma::codice_di_sequenza(c.seq), c.scan);
    }
}

struct Letto {
    int prese;
    piattaforma::Opzioni o;  // points into argomenti
    std::shared_ptr<std::vector<std::string>> argomenti;
};

Letto separa(std::vector<std::string> v) {
    Letto l{};
    l.argomenti = std::make_shared<std::vector<std::string>>(std::move(v));
    l.argomenti->insert(l.argomenti->begin(), "tasto");
    std::vector<char*> argv;
    for (std::string& s : *l.argomenti)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    l.prese = piattaforma::separa_opzioni(static_cast<int>(l.argomenti->size()), argv.data(), l.o);
    return l;
}

TEST(OpzioniDellaPiattaforma, SoloQuelleInTesta) {
    auto l = separa({"--traccia=t.txt", "--senza-fm", "rif", "800"});
    EXPECT_EQ(l.prese, 2);
    EXPECT_STREQ(l.o.traccia, "t.txt");
    EXPECT_TRUE(l.o.senza_fm);

    l = separa({"rif", "--senza-fm"});  // after the first argument nothing is an option
    EXPECT_EQ(l.prese, 0);
    EXPECT_FALSE(l.o.senza_fm);

    l = separa({"--", "--senza-fm", "800"});  // "--" ends them: a file may start with "--"
    EXPECT_EQ(l.prese, 1);
    EXPECT_FALSE(l.o.senza_fm);

    l = separa({"-5", "x"});
    EXPECT_EQ(l.prese, 0);
    l = separa({});
    EXPECT_EQ(l.prese, 0);
}

TEST(OpzioniDellaPiattaforma, Errori) {
    for (const std::vector<std::string>& v : std::vector<std::vector<std::string>>{
             {"--sconosciuta"},
             {"--traccia"},
             {"--traccia="},
             {"--senza-fm=1"},
             {"--trac=x"},
             {"--traccia", "t.txt", "rif"}}) {  // the value only joined with '='
        SCOPED_TRACE(v[0]);
        EXPECT_EQ(separa(v).prese, -1);
    }
}

}  // namespace
