#include "opzioni.h"
#include "tempo.h"
#include "terminale/tastiera.h"

#include <clocale>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

TEST(SequenzeDiTasti, ComeCodiciDiScansione) {
    struct Caso {
        const char* seq;
        int scan;
    };
    const Caso casi[] = {
        {"[A", 0x48},
        {"[B", 0x50},
        {"[C", 0x4D},
        {"[D", 0x4B},
        {"OA", 0x48},
        {"[H", 0x47},
        {"[1~", 0x47},
        {"[F", 0x4F},
        {"[4~", 0x4F},
        {"[2~", 0x52},
        {"[3~", 0x53},
        {"[5~", 0x49},
        {"[6~", 0x51},
        {"OP", 0x3B},
        {"OS", 0x3E},
        {"[11~", 0x3B},
        {"[15~", 0x3F},
        {"[21~", 0x44},
        {"[23~", 0x85},
        {"[24~", 0x86},
        {"[[A", 0x3B},
        {"[[E", 0x3F},
        {"[Z", 0x0F},
        {"[G", 0x4C},
        // Ctrl: the BIOS's own codes for the cursor keys and the function keys.
        {"[1;5A", 0x8D},
        {"[1;5B", 0x91},
        {"[1;5D", 0x73},
        {"[1;5C", 0x74},
        {"[1;5H", 0x77},
        {"[1;5F", 0x75},
        {"[5;5~", 0x84},
        {"[6;5~", 0x76},
        {"[2;5~", 0x92},
        {"[3;5~", 0x93},
        {"[1;5E", 0x8F},
        {"[1;5P", 0x5E},
        {"[21;5~", 0x67},
        {"[24;5~", 0x8A},
        // Alt, and Alt before Ctrl before Shift when more are held; Meta is Alt.
        {"[1;3A", 0x98},
        {"[1;3H", 0x97},
        {"[6;3~", 0xA1},
        {"[3;3~", 0xA3},
        {"[1;3P", 0x68},
        {"[21;3~", 0x71},
        {"[24;3~", 0x8C},
        {"[1;7A", 0x98},
        {"[1;8P", 0x68},
        {"[1;6D", 0x73},
        {"[1;9A", 0x98},
        // Shift: the function keys have codes of their own, the cursor keys do not.
        {"[1;2P", 0x54},
        {"[15;2~", 0x58},
        {"[23;2~", 0x87},
        {"[1;2A", 0x48},
        {"[5;2~", 0x49},
        {"[1;3E", 0x4C},  // no code for Alt with the keypad's 5: the key's own
        // rxvt's: Ctrl+arrows in SS3 lower case, Shift+arrows in CSI lower case, ^ $ @ endings.
        {"Oa", 0x8D},
        {"Od", 0x73},
        {"[b", 0x50},
        {"[5^", 0x84},
        {"[3$", 0x53},
        {"[2@", 0x92},
        // Not keys of the table.
        {"[99~", 0},
        {"", 0},
        {"[", 0},
        {"[1;5", 0},
        {"[1;5X", 0},
        {"Ox", 0},
        {"[;5A", 0},
        // A modifier no keyboard has, up to one that overflows any integer.
        {"[1;17A", 0},
        {"[1;99999999999A", 0},
        {"[15;99999999999999999999~", 0},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.seq);
        EXPECT_EQ(piattaforma::codice_di_sequenza(c.seq), c.scan);
    }
}

// LC_CTYPE for one test, as the program sets it from the environment.
class Localita {
  public:
    explicit Localita(const char* nome) : prima_(std::setlocale(LC_CTYPE, nullptr)) {
        EXPECT_NE(std::setlocale(LC_CTYPE, nome), nullptr) << nome;
    }
    ~Localita() { std::setlocale(LC_CTYPE, prima_.c_str()); }
    Localita(const Localita&) = delete;
    Localita& operator=(const Localita&) = delete;

  private:
    std::string prima_;
};

// The keystrokes that the decoder makes of the terminal's bytes. Between two pieces the terminal
// is silent for longer than a sequence takes: what the decoder waits for there does not come in
// time.
std::vector<std::vector<int>> battute(const std::vector<std::string>& pezzi) {
    std::size_t p = 0;
    std::size_t i = 0;
    piattaforma::DecodificaTasti d([&](int attesa_ms) {
        while (p < pezzi.size() && i == pezzi[p].size()) {
            ++p;
            i = 0;
            if (attesa_ms >= 0 && p < pezzi.size())
                return piattaforma::scaduto;
        }
        if (p == pezzi.size())
            return piattaforma::fine_byte;
        return static_cast<int>(static_cast<unsigned char>(pezzi[p][i++]));
    });
    std::vector<std::vector<int>> out;
    for (int k = 0; k < 100; ++k) {
        const piattaforma::Battuta b = d.prossima();
        if (b.n == 0)
            break;
        out.emplace_back(b.codici, b.codici + b.n);
    }
    return out;
}

struct CasoBattute {
    std::vector<std::string> pezzi;
    std::vector<std::vector<int>> attese;
};

void verifica(const std::vector<CasoBattute>& casi) {
    for (const CasoBattute& c : casi) {
        std::string nome;
        for (const std::string& pezzo : c.pezzi) {
            for (unsigned char ch : pezzo) {
                char esadecimale[8];
                std::snprintf(esadecimale, sizeof esadecimale, "%02X ", ch);
                nome += esadecimale;
            }
            nome += "| ";
        }
        SCOPED_TRACE(nome);
        EXPECT_EQ(battute(c.pezzi), c.attese);
    }
}

constexpr int esc = 0x1B;

TEST(DecodificaDeiTasti, InUtf8UnCodiceDellaCodePage437PerCarattere) {
    const Localita l("C.UTF-8");
    verifica({
        {{"a"}, {{'a'}}},
        {{"\xC3\xA0"}, {{0x85}}},  // à
        {{"\xC3\xA8\xC3\xB9"}, {{0x8A}, {0x97}}},  // è ù
        {{"\xC2\xA2"}, {{0x9B}}},  // ¢: a letter there, whatever the C1 controls are
        {{"\xCE\xB1"}, {{0xE0}}},  // α
        {{"\x7F"}, {{0x7F}}},
        // Not in code page 437: one key, neither n nor r.
        {{"\xE2\x82\xAC"}, {{'?'}}},  // €
        {{"\xF0\x9F\x98\x80"}, {{'?'}}},
        {{"\xC2\x9B"}, {{'?'}}},  // a C1 control typed as a character
        // Broken characters: one key for what there is, and what follows is judged afresh.
        {{"\xFF"}, {{'?'}}},
        {{"\xC3", "n"}, {{'?'}, {'n'}}},
        {{"\xC3n"}, {{'?'}, {'n'}}},
        {{"\xE2\x82\x1B[A"}, {{'?'}, {0, 0x48}}},
        {{"\xC3"}, {{'?'}}},
        // Ctrl+2 (Ctrl+@): the terminal sends NUL, the BIOS 0 and 3.
        {{std::string(1, '\0')}, {{0, 3}}},
    });
}

TEST(DecodificaDeiTasti, NellaLocalitaCIByteComeVengono) {
    const Localita l("C");
    verifica({
        {{"\x85"}, {{0x85}}},
        {{"\xC3\xA0"}, {{0xC3}, {0xA0}}},
        {{"\x1bn"}, {{0, 0x31}}},
    });
}

TEST(DecodificaDeiTasti, EscAltESequenze) {
    const Localita l("C.UTF-8");
    verifica({
        // A lone Esc is one key: nothing follows in time, or nothing at all.
        {{"\x1b"}, {{esc}}},
        {{"\x1b", "n"}, {{esc}, {'n'}}},
        {{"\x1b", "\x1b[A"}, {{esc}, {0, 0x48}}},
        {{"\x1b\x1b", "n"}, {{esc}, {esc}, {'n'}}},
        // Alt with a letter or a digit: 0, then the key's scan code, in either case.
        {{"\x1bn"}, {{0, 0x31}}},
        {{"\x1bN"}, {{0, 0x31}}},
        {{"\x1br"}, {{0, 0x13}}},
        {{"\x1b"
          "a"},
         {{0, 0x1E}}},
        {{"\x1bz"}, {{0, 0x2C}}},
        {{"\x1bq"}, {{0, 0x10}}},
        {{"\x1bm"}, {{0, 0x32}}},
        {{"\x1b"
          "1"},
         {{0, 0x78}}},
        {{"\x1b"
          "9"},
         {{0, 0x80}}},
        {{"\x1b"
          "0"},
         {{0, 0x81}}},
        {{"\x1b-"}, {{0, 0x82}}},
        {{"\x1b="}, {{0, 0x83}}},
        {{"\x1bO", "n"}, {{0, 0x18}, {'n'}}},  // Alt+O: not the start of an SS3 sequence
        {{"\x1b\x1bn"}, {{esc}, {0, 0x31}}},
        // Alt with a key the BIOS gives nothing for: Esc, then the key.
        {{"\x1b\xC3\xA0"}, {{esc}, {0x85}}},
        {{"\x1b", "[", "n"}, {{esc}, {'['}, {'n'}}},
        {{"\x1b,"}, {{esc}, {','}}},
        // Sequences, one after another, and Alt as ESC before a sequence.
        {{"\x1b[Aa\x1b[1;5Dn"}, {{0, 0x48}, {'a'}, {0, 0x73}, {'n'}}},
        {{"\x1b\x1b[A"}, {{0, 0x98}}},
        {{"\x1b\x1bOP"}, {{0, 0x68}}},
        {{"\x1b[99~n"}, {{esc}, {'n'}}},  // a key the table does not know: still one key
        {{"\x1b[1;5", "n"}, {{esc}, {'n'}}},
    });
}

TEST(BufferDeiTasti, QuindiciBattuteIlRestoPerso) {
    piattaforma::BufferTasti b;
    const piattaforma::Battuta su{2, {0, 0x48}};
    int messe = 0;
    for (int i = 0; i < 20; ++i)
        messe += b.metti(su);
    // An extended key takes one place, as in the BIOS's buffer, not one for each of its codes.
    EXPECT_EQ(messe, 15);
    EXPECT_FALSE(b.metti({1, {'x', 0}}));
    // Its place is free once the 0 is taken; the scan code still comes next.
    EXPECT_EQ(b.prendi(), 0);
    EXPECT_TRUE(b.metti({1, {'y', 0}}));
    EXPECT_FALSE(b.metti({1, {'z', 0}}));
    EXPECT_EQ(b.prendi(), 0x48);
    b.chiudi();
    std::vector<int> resto;
    for (int c = b.prendi(); c >= 0; c = b.prendi())
        resto.push_back(c);
    std::vector<int> attesi;
    for (int i = 0; i < 14; ++i)
        attesi.insert(attesi.end(), {0, 0x48});
    attesi.push_back('y');
    EXPECT_EQ(resto, attesi);
    EXPECT_EQ(b.prendi(), -1);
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

TEST(BufferDeiTasti, UnaRigaIncollataArrivaTutta) {
    // Forty characters and Enter pasted at once, while the copy line is open: the reader waits
    // for room, and every key arrives, in order.
    piattaforma::BufferTasti b;
    b.attendi_posto(true);
    std::string incollato(40, 'k');
    incollato += '\r';
    std::thread lettore([&] {
        for (char c : incollato)
            b.metti({1, {static_cast<uint8_t>(c), 0}});
    });
    std::string arrivati;
    while (arrivati.size() < incollato.size())
        arrivati.push_back(static_cast<char>(b.prendi()));
    lettore.join();
    EXPECT_EQ(arrivati, incollato);
    // The line closed, a key that finds the buffer full is lost again, and one waiting is let go.
    for (int i = 0; i < 15; ++i)
        b.metti({1, {'a', 0}});
    std::thread in_attesa([&] { EXPECT_FALSE(b.metti({1, {'b', 0}})); });
    usleep(20'000);
    b.attendi_posto(false);
    in_attesa.join();
    EXPECT_FALSE(b.metti({1, {'c', 0}}));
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

namespace {

TEST(OraDelGiorno, SoloDateCheEsistonoEAnniDiQuattroCifre) {
    struct Caso {
        const char* testo;
        bool valida;
        int64_t secondi;
    };
    const Caso casi[] = {
        {"0", true, 0},
        {"1767603600", true, 1767603600},
        {"2026-01-05T09:00:00", true, 1767603600},
        {"2024-02-29T00:00:00", true, 1709164800},
        {"0001-01-01T00:00:00", true, -62135596800},
        {"9999-12-31T23:59:59", true, 253402300799},
        {"253402300799", true, 253402300799},
        {"2026-02-30T08:00:00", false, 0},
        {"2025-02-29T08:00:00", false, 0},
        {"2026-04-31T08:00:00", false, 0},
        {"2026-01-05T24:00:00", false, 0},
        {"0000-06-01T00:00:00", false, 0},
        {"10000-01-01T00:00:00", false, 0},
        {"253402300800", false, 0},
        {"9223372036854775807", false, 0},
        {"99999999999999999999", false, 0},
        {"-1", false, 0},
        {"ieri", false, 0},
    };
    for (const Caso& c : casi) {
        int64_t s = 0;
        EXPECT_EQ(piattaforma::leggi_ora_del_giorno(c.testo, s), c.valida) << c.testo;
        if (c.valida) {
            EXPECT_EQ(s, c.secondi) << c.testo;
        }
    }
}

}  // namespace
