// The reference file maker, judged by what the practice program gets out of its files: every
// record from 1 up and every start 0, 16, 32, 48, cut by the program's own ritaglia_gruppo.

#include "contenuti.h"
#include "pratica.h"
#include "riferimento.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using riferimento::lun_campo;
using riferimento::lun_record;

namespace {

// Every start the program picks: the first byte of each field.
constexpr auto inizi = [] {
    // With 16-byte fields the loop yields 0, 16, 32 and 48. The size comes from campi_per_record,
    // so a change of the layout constants carries through to every helper that walks the fields.
    std::array<int, riferimento::campi_per_record> a{};
    for (std::size_t k = 0; k < a.size(); ++k)
        a[k] = static_cast<int>(k * lun_campo);
    return a;
}();
// 15 takes the longest item exactly, 16 reaches the space after it, 79 is the most the program
// allows and stops at that space only.
constexpr uint16_t lunghezze_lettura[] = {riferimento::max_voce, lun_campo, lun_record - 1};

// Every group the program can pick, record by record and field by field.
std::vector<std::string> leggi_come_il_programma(const std::string& file, uint16_t n) {
    // Groups are stored record by record, so element k of the result is field k % 4 of record 1 +
    // k / 4. attese() builds its list in the same order, and the two are compared directly.
    std::vector<std::string> gruppi;
    // The count is used as the number of the last record that can be read, and the loop starts at
    // 1 because record 0 is the header. A file of 160 bytes, header and one record, gives four
    // groups.
    const int32_t max = settori_da_dimensione(file.size());
    for (int32_t s = 1; s <= max; ++s) {
        for (const int inizio : inizi) {
            // A read takes at most lun_record - 1 characters, so a buffer of one whole record
            // leaves room for the terminating zero. The emplace_back below takes the buffer as a C
            // string and depends on that zero.
            char gruppo[lun_record];
            ritaglia_gruppo(file.data() + static_cast<std::size_t>(s) * lun_record, inizio, n,
                            gruppo);
            gruppi.emplace_back(gruppo);
        }
    }
    return gruppi;
}

// The layout that the program relies on, byte by byte.
void verifica_struttura(const std::string& file) {
    // A failed ASSERT leaves this helper alone, not the test that called it, so callers go on to
    // their own checks. ASSERT also needs a function that returns void, which is why the helpers
    // that use it return nothing.
    ASSERT_EQ(file.size() % lun_record, 0u);
    ASSERT_GE(file.size(), 2 * lun_record) << "a header and one record at least";
    for (std::size_t r = 0; r < file.size() / lun_record; ++r) {
        SCOPED_TRACE("record " + std::to_string(r));
        const std::string rec = file.substr(r * lun_record, lun_record);
        // The newline is the last byte of the header too, so this check comes before the two kinds
        // of record part ways.
        EXPECT_EQ(rec[lun_record - 1], '\n');
        if (r == 0) {
            // The header must be printable ASCII from 0x20 to 0x7E, without its newline, which the
            // bound i + 1 leaves out. A byte of 0x80 or more fails whether char is signed (it is
            // negative) or unsigned (it is above 0x7F).
            for (std::size_t i = 0; i + 1 < lun_record; ++i)
                EXPECT_TRUE(rec[i] >= 0x20 && rec[i] < 0x7F) << "byte " << i;
            continue;
        }
        // Four fields of 16 bytes end at byte 64. That leaves 80 - 1 - 64 = 15 bytes before the
        // newline, and they must all be spaces, so a read that starts in the last field finds
        // nothing beyond it.
        const std::size_t dopo_i_campi = riferimento::campi_per_record * lun_campo;
        const std::size_t spazi = lun_record - 1 - dopo_i_campi;
        EXPECT_EQ(rec.substr(dopo_i_campi, spazi), std::string(spazi, ' '));
        for (const int inizio : inizi) {
            const std::string campo = rec.substr(static_cast<std::size_t>(inizio), lun_campo);
            // The first space ends the item. An item of 15 characters leaves exactly one space;
            // one of 16 would leave none, find would return npos, and the ASSERT stops before npos
            // is used as a length below.
            const std::size_t fine = campo.find(' ');
            ASSERT_NE(fine, std::string::npos) << "field " << inizio << " runs into the next";
            EXPECT_TRUE(riferimento::voce_valida(campo.substr(0, fine))) << "[" << campo << "]";
            // From the first space on, the field may hold nothing but spaces. A second word in the
            // same field would never be read, since a group ends at the first space, so it has to
            // be caught here.
            EXPECT_EQ(campo.find_first_not_of(' ', fine), std::string::npos) << "[" << campo << "]";
        }
    }
}

// What a list of items must read back as: the items, then the first ones again up to the end of
// the last record.
std::vector<std::string> attese(const std::vector<std::string>& voci) {
    std::vector<std::string> v;
    // Rounds up to whole records of four fields: 5 items give (5 + 3) / 4 * 4 = 8. The loop then
    // takes indices 5, 6 and 7 modulo 5, that is items 0, 1 and 2 again. An empty list gives 0
    // fields, so the modulo by zero is never reached.
    const std::size_t campi = (voci.size() + 3) / 4 * 4;
    for (std::size_t k = 0; k < campi; ++k)
        v.push_back(voci[k % voci.size()]);
    return v;
}

// The full check of a file against the items it was made from: first the bytes, then the number of
// records, then what comes out of it. voci must be the items in file order, without the repeats
// that fill the last record.
void verifica_rilettura(const std::string& file, const std::vector<std::string>& voci) {
    verifica_struttura(file);
    // Ten items need (10 + 3) / 4 = 3 records. A surplus record would hold well-formed repeats and
    // pass the layout check, so the count is compared on its own.
    EXPECT_EQ(static_cast<std::size_t>(settori_da_dimensione(file.size())), (voci.size() + 3) / 4);
    // The three lengths must give the same list. At 15 the read stops by count, at 16 and 79 it
    // stops at the space, so an item that ran on into its neighbour would show up as a difference
    // between them.
    for (const uint16_t n : lunghezze_lettura) {
        SCOPED_TRACE("n = " + std::to_string(n));
        EXPECT_EQ(leggi_come_il_programma(file, n), attese(voci));
    }
}

// The items of a file as the program reads them, without the repeats that fill the last record.
std::vector<std::string> voci_del_file(const std::string& file, std::size_t quante) {
    // A file made of 501 items has 126 records and reads back as 504 groups; cutting to 501 drops
    // the three repeats. A file with fewer groups comes back short rather than padded, so callers
    // that depend on the number check the size themselves.
    std::vector<std::string> v = leggi_come_il_programma(file, 79);
    if (v.size() > quante)
        v.resize(quante);
    return v;
}

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string,
// so a missing output shows up in the comparison that follows and not here.
std::string leggi_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Replaces what the file held. The stream is closed on return, so the bytes are in place before a
// child process is started to read them.
void scrivi_file(const fs::path& p, const std::string& dati) {
    std::ofstream f(p, std::ios::binary);
    f << dati;
}

// ---------------------------------------------------------------------------------------------
// The library

TEST(Composizione, OgniCampoRestituisceLaSuaVoceConOgniNumeroDiVoci) {
    // 15 characters at each of the four starts somewhere, and items of one character.
    const std::vector<std::string> tutte = {
        "ABCDEFGHIJKLMNO", "K", "QWERTYUIOPASDFG", "E/O",   "1030",
        "123456789012345", "Q", "ZZZZZZZZZZZZZZZ", "PARIS", "/"};
    // Going from 1 to 10 items covers the four ways a last record can end: n = 1 repeats its item
    // three times, n = 2 and n = 3 repeat two and one, n = 4 fills the record exactly, and from 5
    // on a further record begins.
    for (std::size_t n = 1; n <= tutte.size(); ++n) {
        SCOPED_TRACE(std::to_string(n) + " items");
        const std::vector<std::string> voci(tutte.begin(), tutte.begin() + static_cast<long>(n));
        const auto file = riferimento::componi_riferimento("prova", voci);
        ASSERT_TRUE(file.has_value());
        verifica_rilettura(*file, voci);
    }
}

TEST(Composizione, IntestazioneLungaOSporcaNonSpostaIRecord) {
    // The title is longer than a record and holds a newline, a tab, control bytes and a two-byte
    // UTF-8 letter. If it were copied unchanged, the extra length would shift the records and the
    // newline would break the header.
    const std::string sporca = "riga\none\ttab\x01\x7F\xC3\xA0" + std::string(200, 'x');
    const std::vector<std::string> voci = {"UNO", "DUE", "TRE", "QUATTRO", "CINQUE"};
    const auto file = riferimento::componi_riferimento(sporca, voci);
    ASSERT_TRUE(file.has_value());
    verifica_rilettura(*file, voci);
    // The newline after "riga" has become a space: a replaced byte keeps its place.
    EXPECT_EQ(file->substr(0, 5), "riga ");
}

TEST(Composizione, RifiutaQuelloCheIlProgrammaLeggerebbeMale) {
    const std::vector<std::vector<std::string>> casi = {
        {},          {"ABCDEFGHIJKLMNOP"},  // 16: no space left before the next field
        {"UNO", ""}, {"DUE PAROLE"},       {"minuscole"}, {"PUNTO;VIRGOLA"}, {"DOMANDA?"}, {"A\nB"},
    };
    for (const auto& voci : casi) {
        // In each case the offending item stands last, so back() names it in the trace. The empty
        // list is tested first because back() on an empty vector is undefined.
        SCOPED_TRACE(voci.empty() ? "(none)" : voci.back());
        EXPECT_FALSE(riferimento::componi_riferimento("x", voci).has_value());
    }
}

// Restores the global locale that a test changes.
class LocaleGlobale {
  public:
    // With a null second argument setlocale changes nothing and returns the current name. The name
    // is copied into a string because a later setlocale call may overwrite the buffer it points
    // to.
    LocaleGlobale() : salvato_(std::setlocale(LC_ALL, nullptr)) {}
    ~LocaleGlobale() { std::setlocale(LC_ALL, salvato_.c_str()); }
    // A copy would restore the locale a second time, at the end of its own life, possibly while
    // another object still relies on a different one.
    LocaleGlobale(const LocaleGlobale&) = delete;
    LocaleGlobale& operator=(const LocaleGlobale&) = delete;

  private:
    std::string salvato_;
};

TEST(Traslitterazione, LettereAccentateDiventanoLaBaseInOgniLocale) {
    struct Caso {
        const char* utf8;
        const char* ascii;
        // Counts bytes, not characters. Each invalid byte leaves a space in the text, so "citt\xE0
        // ok" becomes "citt  ok" with two spaces and a count of 1, and the word still ends where
        // the bad byte was.
        std::size_t non_validi;
    };
    const Caso casi[] = {
        {"città perché", "citta perche", 0},
        {"\xC3\x80\xC3\x88\xC3\x8C\xC3\x92\xC3\x99", "AEIOU", 0},  // ÀÈÌÒÙ
        {"\xC3\xA7\xC3\xB1\xC3\xBC", "cnu", 0},  // çñü
        {"perche\xCC\x81", "perche", 0},  // the accent as a combining character
        {"l’acqua", "l'acqua", 0},
        {"citt\xE0 ok", "citt  ok", 1},  // Latin-1, not UTF-8
        {"fine\xC3", "fine ", 1},  // cut in the middle of a character
        {"", "", 0},
    };
    // Declared before the loop so that its destructor puts the locale back even when an ASSERT
    // below returns early. Otherwise the tests that follow in this process would run under
    // whatever locale was set last.
    const LocaleGlobale ripristino;
    for (const char* locale : {"C", "C.UTF-8", "POSIX"}) {
        // A null result means the system does not have the locale, and the strings would then be
        // tried under the previous one. The ASSERT keeps that from passing as a result for this
        // locale.
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale;
        for (const Caso& c : casi) {
            SCOPED_TRACE(std::string(locale) + ": " + c.utf8);
            const auto t = riferimento::traslittera(c.utf8);
            ASSERT_TRUE(t.has_value());
            EXPECT_EQ(t->testo, c.ascii);
            EXPECT_EQ(t->non_validi, c.non_validi);
        }
    }
}

TEST(Parole, SiSeparanoSuQuelloCheIlProgrammaNonTrasmette) {
    using namespace std::string_literals;
    // testo is a std::string and not a char pointer because one case contains a zero byte. With
    // the s suffix on the literal, "QUATTRO" after the zero is still part of the text; a plain
    // pointer would end at "tre".
    struct Caso {
        std::string testo;
        std::vector<std::string> parole;
    };
    const Caso casi[] = {
        {"Citta, perche!", {"CITTA", "PERCHE"}},
        {"l'acqua dell'Italia", {"L", "ACQUA", "DELL", "ITALIA"}},
        // ':' is a single dot in the program's table, the calibration's mark: it parts words.
        {"ore 10:30, esempio: e/o /x/ :: //", {"ORE", "10", "30", "ESEMPIO", "E/O", "X"}},
        {"a;b<c=d>e?f@g", {"A", "B", "C", "D", "E", "F", "G"}},  // empty patterns in the table
        {"abcdefghijklmnop abcdefghijklmno", {"ABCDEFGHIJKLMNO"}},  // 16 is left out, not cut
        {"uno\r\ndue\ttre\0quattro"s, {"UNO", "DUE", "TRE", "QUATTRO"}},
        {"?! -- ...", {}},
    };
    for (const Caso& c : casi) {
        // PrintToString escapes the carriage return, the tab and the zero byte, so the trace of a
        // failing case stays readable.
        SCOPED_TRACE(testing::PrintToString(c.testo));
        // The rule is left at its defaults, which these cases show to let words of 1 and of 15
        // letters through.
        EXPECT_EQ(riferimento::estrai_parole(c.testo, {}), c.parole);
    }
}

TEST(Parole, LimitiEDoppioni) {
    // The lone A is upper case and its first occurrence lower case, so the rule without repeats
    // has to compare words after they are put in capitals: the eight words come down to five, in
    // order of first appearance.
    const std::string testo = "a bb ccc dddd bb A eeeee ccc";
    struct Caso {
        riferimento::RegolaParole regola;
        std::vector<std::string> parole;
    };
    // Both bounds are inclusive: 2 to 3 keeps BB and CCC, 4 to 4 keeps DDDD alone. A range that no
    // word meets, 6 to 15, gives an empty list and not an error.
    const Caso casi[] = {
        {{1, 15, false}, {"A", "BB", "CCC", "DDDD", "EEEEE"}},
        {{1, 15, true}, {"A", "BB", "CCC", "DDDD", "BB", "A", "EEEEE", "CCC"}},
        {{2, 3, false}, {"BB", "CCC"}},
        {{4, 4, true}, {"DDDD"}},
        {{6, 15, false}, {}},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(std::to_string(c.regola.min) + "-" + std::to_string(c.regola.max) +
                     (c.regola.doppioni ? " doppioni" : ""));
        EXPECT_EQ(riferimento::estrai_parole(testo, c.regola), c.parole);
    }
}

// With the extended table a text keeps what it sends: the accented letters as the bytes of code
// page 437 the program reads, the punctuation in its words, a prosign written <SK> as its byte;
// what the table lacks goes as before, and a byte that stands for a prosign, written as itself,
// is no prosign. Without the table the same text as always.
TEST(Parole, ConLaTabellaEstesa) {
    // Each piece tests one rule. With the table, "Perché?" stays one word with its question mark,
    // and "<sk>" becomes the single byte '~'. The braces around x only part words, and the ì of
    // "Così", which has no byte of its own, falls back to I.
    const std::string testo = "Perché? È ora. <sk> città {x} Così (sì) 3+4=7 \"ok\"";
    struct Caso {
        bool estesa;
        std::vector<std::string> parole;
    };
    const Caso casi[] = {
        {true,
         {"PERCH\x90?", "\x8A", "ORA.", "~", "CITT\x85", "X", "COSI", "(SI)", "3+4=7", "\"OK\""}},
        {false, {"PERCHE", "E", "ORA", "SK", "CITTA", "X", "COSI", "SI", "3", "4", "7", "OK"}},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.estesa ? "estesa" : "del progetto");
        // The transliteration and the extraction rule must be chosen together. Both functions
        // return the same kind of result, so nothing but r.estesa tells estrai_parole how to read
        // the bytes of the text.
        const auto t =
            c.estesa ? riferimento::traslittera_estesa(testo) : riferimento::traslittera(testo);
        ASSERT_TRUE(t.has_value());
        riferimento::RegolaParole r;
        r.estesa = c.estesa;
        EXPECT_EQ(riferimento::estrai_parole(t->testo, r), c.parole);
        for (const std::string& p : c.parole)
            EXPECT_TRUE(riferimento::voce_valida(p, c.estesa)) << p;
    }
    // The item accepted above with the table is refused without it, so the flag must go along with
    // an item wherever it is checked.
    EXPECT_FALSE(riferimento::voce_valida("PERCH\x90?"));
    // A set typed with the table: its punctuation, letters and prosigns, one character each.
    const riferimento::Insieme ins = riferimento::filtra_insieme_utf8("km.?<AR>è€é", true);
    // "<AR>" gives the single byte '{', and è and é give 0x8A and 0x90, in the order typed. The
    // euro sign has no byte in the table and comes back in ignorati as it was typed, in UTF-8.
    EXPECT_EQ(ins.caratteri, "KM.?{\x8A\x90");
    EXPECT_EQ(ins.ignorati, "€");
}

// The Koch orders by name: each the same characters, in its own order from lesson 2 on, the
// punctuation in its lessons only with the extended table.
TEST(Koch, GliOrdiniConLaLoroPunteggiatura) {
    const riferimento::OrdineKoch* g4fon = riferimento::ordine_koch_di("g4fon");
    const riferimento::OrdineKoch* lcwo = riferimento::ordine_koch_di("lcwo");
    ASSERT_NE(g4fon, nullptr);
    ASSERT_NE(lcwo, nullptr);
    EXPECT_EQ(riferimento::ordine_koch_di("koch"), nullptr);
    // Compares addresses, not contents: the lookup returns a pointer into the table itself, and
    // the first entry has to be g4fon.
    EXPECT_EQ(&riferimento::ordini_koch[0], g4fon) << "the usual one first";
    EXPECT_EQ(lcwo->caratteri, "KMURESNAPTLWI.JZ=FOY,VG5/Q92H38B?47C1D60X");
    EXPECT_EQ(riferimento::sequenza_koch(*g4fon, false), riferimento::ordine_koch);
    struct Caso {
        const riferimento::OrdineKoch* ordine;
        // Lesson 1 teaches two characters and each later one adds one, so the last lesson is the
        // number of characters minus 1. The 37 plain characters give 36; with 3 punctuation marks
        // g4fon reaches 39, and with 4 lcwo reaches 40.
        int ultima, ultima_estesa;
        std::string punteggiatura;
    };
    const Caso casi[] = {{g4fon, 36, 39, ".,?"}, {lcwo, 36, 40, ".=,?"}};
    const std::string tutti = "/0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (const Caso& c : casi) {
        SCOPED_TRACE(std::string(c.ordine->nome));
        EXPECT_EQ(riferimento::ultima_lezione(*c.ordine, false), c.ultima);
        EXPECT_EQ(riferimento::ultima_lezione(*c.ordine, true), c.ultima_estesa);
        const std::string semplice = riferimento::sequenza_koch(*c.ordine, false);
        // Sets leave the order out of the comparison: both sequences must cover the same 37
        // characters, while their order is checked by the lessons further down.
        EXPECT_EQ(std::set<char>(semplice.begin(), semplice.end()),
                  std::set<char>(tutti.begin(), tutti.end()));
        // Collects the marks in the order they turn up in the sequence, so the expected string
        // also fixes which of them is taught first: '.' before '=' for lcwo, for example.
        std::string segni;
        for (const char x : riferimento::sequenza_koch(*c.ordine, true))
            if (tutti.find(x) == std::string::npos)
                segni.push_back(x);
        EXPECT_EQ(segni, c.punteggiatura);
        EXPECT_EQ(riferimento::caratteri_koch(*c.ordine, 1, true), "KM");
        // One lesson past the last gives an empty string rather than the whole sequence, so a
        // caller can tell a number out of range from a valid lesson.
        EXPECT_TRUE(riferimento::caratteri_koch(*c.ordine, c.ultima_estesa + 1, true).empty());
        EXPECT_EQ(riferimento::caratteri_koch(*c.ordine, c.ultima, false), semplice);
    }
    EXPECT_EQ(riferimento::caratteri_koch(*g4fon, 2, false), "KMR");
    EXPECT_EQ(riferimento::caratteri_koch(*lcwo, 2, false), "KMU");
    // Lesson 12 holds 13 characters. With the table the thirteenth is the full stop; without it
    // that mark is skipped and N moves up into its place, so the same lesson number teaches
    // different characters in the two modes.
    EXPECT_EQ(riferimento::caratteri_koch(*g4fon, 12, true), "KMRSUAPTLOWI.");
    EXPECT_EQ(riferimento::caratteri_koch(*g4fon, 12, false), "KMRSUAPTLOWIN");
    // The largest last lesson over both orders, reached by lcwo with the table. A number within
    // this limit can still be too high for the order chosen: g4fon ends at 39.
    EXPECT_EQ(riferimento::lezione_koch_massima, 40);
}

TEST(Insiemi, UnaLezioneTieneSoloICaratteriTrasmissibili) {
    struct Caso {
        const char* testo;
        const char* caratteri;
        const char* ignorati;
    };
    // Letters are put in capitals and a repeated one is kept once, at its first place: "KKMKm"
    // gives "KM". Spaces are dropped without being listed as ignored, so a set can be typed with
    // gaps.
    const Caso casi[] = {
        {"kmr", "KMR", ""}, {"K M R", "KMR", ""}, {"KKMKm", "KM", ""}, {"km?=;,k", "KM", "?=;,"},
        {"/:9", "/9", ":"}, {"?@", "", "?@"},     {"", "", ""},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.testo);
        const riferimento::Insieme ins = riferimento::filtra_insieme(c.testo);
        EXPECT_EQ(ins.caratteri, c.caratteri);
        EXPECT_EQ(ins.ignorati, c.ignorati);
    }
    // Typed in UTF-8, a character at a time: an accent goes, a character whose ASCII form is a
    // word (€ is EUR, ß is ss) is ignored as it was typed, not taken for the word's letters.
    const Caso utf8[] = {
        {"kmr", "KMR", ""},   {"àÈç", "AEC", ""},       {"KM€", "KM", "€"},
        {"€ß€?", "", "€ß?"},  {"k\xffm", "KM", "\xff"},  // not UTF-8
        {"\xc3", "", "\xc3"},  // cut short
    };
    // Ignored characters are listed once as well: "€ß€?" gives "€ß?". A byte that is not UTF-8, or
    // a sequence cut short, is ignored by itself and does not take the letters around it along.
    for (const Caso& c : utf8) {
        SCOPED_TRACE(c.testo);
        const riferimento::Insieme ins = riferimento::filtra_insieme_utf8(c.testo);
        EXPECT_EQ(ins.caratteri, c.caratteri);
        EXPECT_EQ(ins.ignorati, c.ignorati);
    }
    // The names in any case, for "LETTERE" read as the four letters L, E, T, R would be a trap.
    EXPECT_EQ(riferimento::insieme_predefinito("LETTERE"),
              riferimento::insieme_predefinito("lettere"));
    EXPECT_EQ(riferimento::insieme_predefinito("Cifre"), riferimento::insieme_predefinito("cifre"));
    // Text that is not one of the names gives no value, which is how a caller can tell a name from
    // characters typed one by one.
    EXPECT_FALSE(riferimento::insieme_predefinito("kmr").has_value());
    EXPECT_FALSE(riferimento::insieme_predefinito("").has_value());
}

std::set<char> caratteri_di(const std::vector<std::string>& gruppi) {
    std::set<char> s;
    for (const auto& g : gruppi)
        s.insert(g.begin(), g.end());
    return s;
}

TEST(Gruppi, UsanoTuttiESoloICaratteriDellInsieme) {
    struct Caso {
        const char* nome;
        std::string attesi;
    };
    const Caso casi[] = {
        {"lettere", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {"cifre", "0123456789"},
        {"misto", "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        const auto insieme = riferimento::insieme_predefinito(c.nome);
        ASSERT_TRUE(insieme.has_value());
        // Length 1 is the hardest for coverage: 2000 groups are then only 2000 draws over at most
        // 36 characters, about 55 for each. Length 15 is the longest item a field can hold.
        for (const std::size_t lun : {std::size_t{1}, std::size_t{5}, riferimento::max_voce}) {
            // A new generator for each length, so that the groups of one length do not depend on
            // how many draws the earlier ones used up.
            std::mt19937 gen(7);
            const auto gruppi = riferimento::genera_gruppi(*insieme, lun, 2000, gen);
            ASSERT_EQ(gruppi.size(), 2000u);
            for (const auto& g : gruppi)
                ASSERT_EQ(g.size(), lun) << g;
            // Equality of sets tests both halves of the name: a character outside the set and one
            // that never came up would each break it.
            EXPECT_EQ(caratteri_di(gruppi), std::set<char>(c.attesi.begin(), c.attesi.end()));
        }
    }
}

TEST(Gruppi, LoStessoValoreInizialeDaGliStessiGruppi) {
    // Drawing groups advances the generator, so the comparison needs two generators started alike.
    // Calling twice with the same one would give different groups.
    std::mt19937 a(42);
    std::mt19937 b(42);
    std::mt19937 c(43);
    const auto ga = riferimento::genera_gruppi("KMR", 5, 100, a);
    EXPECT_EQ(ga, riferimento::genera_gruppi("KMR", 5, 100, b));
    EXPECT_NE(ga, riferimento::genera_gruppi("KMR", 5, 100, c));
}

TEST(Gruppi, DiLunghezzaCasualeTraIDueLimiti) {
    std::mt19937 gen(5);
    const auto gruppi = riferimento::genera_gruppi("KMR", 3, 7, 2000, gen);
    ASSERT_EQ(gruppi.size(), 2000u);
    std::map<std::size_t, int> lunghezze;
    for (const auto& g : gruppi)
        ++lunghezze[g.size()];
    EXPECT_EQ(lunghezze.size(), 5u);
    EXPECT_EQ(lunghezze.begin()->first, 3u);
    EXPECT_EQ(lunghezze.rbegin()->first, 7u);
    // Five lengths over 2000 groups make 400 of each on average. The standard deviation is about
    // 18, so a margin of 80 allows for chance but not for a length that is favoured or left out.
    for (const auto& [l, n] : lunghezze)
        EXPECT_NEAR(n, 400, 80) << l;
    EXPECT_EQ(caratteri_di(gruppi), (std::set<char>{'K', 'M', 'R'}));
    // One length draws no length: the groups of a fixed length, and the files made with them,
    // stay what they were.
    std::mt19937 a(9), b(9);
    EXPECT_EQ(riferimento::genera_gruppi("KMR", 5, 5, 50, a),
              riferimento::genera_gruppi("KMR", 5, 50, b));
}

TEST(Gruppi, PesatiComeIPesi) {
    std::mt19937 gen(3);
    // The weights add up to 7, so of 20000 characters about 2857 are A, 5714 are B and 11429 are
    // C. The checks compare ratios, which do not depend on the number of groups.
    const auto gruppi = riferimento::genera_gruppi_pesati("ABCD", {1, 2, 4, 0}, 5, 4000, gen);
    ASSERT_EQ(gruppi.size(), 4000u);
    std::map<char, double> quante;
    for (const auto& g : gruppi) {
        ASSERT_EQ(g.size(), 5u);
        for (const char c : g)
            ++quante[c];
    }
    // count looks without inserting, unlike the square brackets, which would create an entry for a
    // character that was never drawn.
    EXPECT_EQ(quante.count('D'), 0u) << "a weight of nothing, never";
    EXPECT_NEAR(quante['B'] / quante['A'], 2, 0.15);
    EXPECT_NEAR(quante['C'] / quante['A'], 4, 0.3);
}

// Callsigns as they are heard: a prefix of its country, the region's digit, a suffix of one to
// three letters, now and then /P or /M; two in three Italian. Within a set of characters, only
// those; with no digit or no letter, none.
TEST(Nominativi, ComeSiSentonoInAria) {
    std::mt19937 gen(11);
    const auto v = contenuti::nominativi("/0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ", 3000, gen);
    ASSERT_EQ(v.size(), 3000u);
    // regex_match has to cover the whole string, so trailing characters are refused. The second
    // letter in the first form excludes N, S and T; IN, IS and IT appear only with their one digit
    // and three letters.
    const std::regex italiano(
        "(I[KZWU]?[0-9][A-Z]{2,3}|IN3[A-Z]{3}|IS0[A-Z]{3}|IT9[A-Z]{3})(/[PM])?");
    const std::regex qualsiasi("([A-Z]{1,2}|[0-9][A-Z]|[A-Z][0-9])[0-9][A-Z]{1,3}(/[PM])?");
    std::size_t italiani = 0;
    int portatili = 0, mobili = 0;
    std::set<std::string> isole;
    for (const std::string& n : v) {
        ASSERT_TRUE(std::regex_match(n, qualsiasi)) << n;
        ASSERT_LE(n.size(), riferimento::max_voce);
        if (std::regex_match(n, italiano)) {
            ++italiani;
            // rfind with position 0 can match only at the start, so this is a test for a prefix.
            // The set below must then contain all three of them.
            if (n.rfind("IN3", 0) == 0 || n.rfind("IS0", 0) == 0 || n.rfind("IT9", 0) == 0)
                isole.insert(n.substr(0, 3));
        }
        portatili += n.find("/P") != std::string::npos;
        mobili += n.find("/M") != std::string::npos;
    }
    // Over 3000 callsigns the share has a standard deviation of about 0.009, so 0.05 is a wide
    // margin. The counts further down correspond to one in ten with /P and one in twenty with /M.
    EXPECT_NEAR(static_cast<double>(italiani) / 3000, 2.0 / 3, 0.05);
    EXPECT_EQ(isole, (std::set<std::string>{"IN3", "IS0", "IT9"}));
    EXPECT_NEAR(portatili, 300, 75);
    EXPECT_NEAR(mobili, 150, 50);
    for (const std::string& n : v) {
        // HB and 2E are prefixes that go with one digit only, 9 and 0. The general expression
        // above would accept them with any digit, so they are checked apart.
        if (n.rfind("HB", 0) == 0 || n.rfind("2E", 0) == 0) {
            EXPECT_TRUE(n.rfind("HB9", 0) == 0 || n.rfind("2E0", 0) == 0) << n;
        }
    }

    // Koch lesson 16 of the usual order, its one digit 0.
    const std::string lezione = "KMRSUAPTLOWINJEF0";
    // The set has no slash, so no /P or /M may appear either. All 500 are still required:
    // callsigns that do not fit the set must not shorten the list.
    const auto limitati = contenuti::nominativi(lezione, 500, gen);
    ASSERT_EQ(limitati.size(), 500u);
    for (const std::string& n : limitati)
        EXPECT_EQ(n.find_first_not_of(lezione), std::string::npos) << n;
    // Eleven letters and no digit: no callsign can be formed, and the result is an empty list. The
    // next line is the opposite case, digits without letters.
    EXPECT_TRUE(contenuti::nominativi("KMRSUAPTLOW", 10, gen).empty());
    EXPECT_TRUE(contenuti::nominativi("/0123456789", 10, gen).empty());
}

// The words of a QSO, in either form, within a lesson's characters; the prosigns and the
// punctuation only with the extended table.
TEST(Qso, LeParoleDiUnaLezione) {
    for (const auto lingua : {contenuti::Lingua::italiano, contenuti::Lingua::internazionale}) {
        SCOPED_TRACE(lingua == contenuti::Lingua::italiano ? "italiano" : "internazionale");
        std::mt19937 gen(2);
        const std::string testo = contenuti::testo_qso(lingua, 3, false, gen);
        // In the plain form neither the angle brackets of a prosign nor punctuation may be left in
        // the text. They would otherwise part words, and "<SK>" would be sent as the two letters
        // SK.
        EXPECT_EQ(testo.find_first_of("<>.,?"), std::string::npos) << testo;
        EXPECT_NE(testo.find(" DE "), std::string::npos);
        EXPECT_NE(testo.find("QSL"), std::string::npos);
        const std::string esteso = contenuti::testo_qso(lingua, 3, true, gen);
        // In the text the prosigns are still written out in brackets; they become single bytes
        // when the words are extracted.
        for (const char* segno : {"<AR>", "<KN>", "<SK>", "<BT>", "?", "."})
            EXPECT_NE(esteso.find(segno), std::string::npos) << segno;
        const std::string lezione = "KMRSUAPTLOW";
        const auto parole = contenuti::parole_qso(lingua, 300, lezione, false, gen);
        ASSERT_FALSE(parole.empty());
        for (const std::string& p : parole)
            EXPECT_EQ(p.find_first_not_of(lezione), std::string::npos) << p;
        // A filter that let through nothing but scraps of one or two letters would satisfy the
        // check above, so at least one longer word is required.
        EXPECT_TRUE(std::any_of(parole.begin(), parole.end(),
                                [](const std::string& p) { return p.size() > 2; }));
        const auto tutte = contenuti::parole_qso(lingua, 1000, "", true, gen);
        ASSERT_EQ(tutte.size(), 1000u);
        for (const std::string& p : tutte)
            EXPECT_TRUE(riferimento::voce_valida(p, true)) << p;
    }
    EXPECT_EQ(contenuti::lingua_di("italiano"), contenuti::Lingua::italiano);
    EXPECT_FALSE(contenuti::lingua_di("inglese").has_value());
}

TEST(Estrazione, NonFavorisceINumeriBassi) {
    // With n = 3 * 2^30 a plain x % n gives the numbers below 2^30 twice the chance: half the
    // draws instead of a third.
    std::mt19937 gen(1);
    constexpr uint32_t n = 3u << 30;
    constexpr int prove = 30000;
    int bassi = 0;
    for (int i = 0; i < prove; ++i) {
        const uint32_t x = riferimento::estrai_numero(gen, n);
        ASSERT_LT(x, n);
        // x % n would map the 2^30 values from n up to 2^32 - 1 back onto the numbers below 2^30.
        // These would then come up about 15000 times out of 30000 instead of 10000, far outside
        // the margin of 0.02.
        bassi += x < (1u << 30) ? 1 : 0;
    }
    EXPECT_NEAR(static_cast<double>(bassi) / prove, 1.0 / 3, 0.02);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(riferimento::estrai_numero(gen, 1), 0u);
}

TEST(Mescola, DaUnaPermutazioneRiproducibile) {
    std::vector<std::string> voci;
    for (int i = 0; i < 50; ++i)
        voci.push_back(std::to_string(i));
    // The shuffle works in place, so each generator gets its own copy and voci keeps the original
    // order for the comparisons.
    auto prima = voci;
    auto seconda = voci;
    auto altra = voci;
    std::mt19937 a(5);
    std::mt19937 b(5);
    std::mt19937 c(6);
    riferimento::mescola_voci(prima, a);
    riferimento::mescola_voci(seconda, b);
    riferimento::mescola_voci(altra, c);
    EXPECT_EQ(prima, seconda);
    EXPECT_NE(prima, voci);
    EXPECT_NE(prima, altra);
    // Sorting both sides shows that nothing was lost or doubled. voci has to be sorted too, since
    // its numbers are compared as text, where "10" comes before "2".
    std::sort(prima.begin(), prima.end());
    std::sort(voci.begin(), voci.end());
    EXPECT_EQ(prima, voci);
}

// ---------------------------------------------------------------------------------------------
// The binary

struct Esito {
    // Stays -1 when the process could not be started or was ended by a signal. No test expects -1,
    // so a crash cannot be taken for the tool's own error status, which is 1.
    int stato = -1;
    std::string uscita;
    std::string errori;
};

// Gives each test a new temporary directory with two folders. The tool runs in lavoro_, while its
// input and captured output are kept in appoggio_, so a snapshot of lavoro_ shows what the test
// and the tool put there and nothing of the harness.
class Strumento : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X's in this same string, so it has to be a
        // modifiable copy, and base_ is set only after the call.
        std::string modello = (fs::temp_directory_path() / "test_riferimento.XXXXXX").string();
        ASSERT_NE(::mkdtemp(modello.data()), nullptr);
        base_ = modello;
        lavoro_ = base_ / "lavoro";
        appoggio_ = base_ / "appoggio";
        fs::create_directory(lavoro_);
        fs::create_directory(appoggio_);
    }
    void TearDown() override { fs::remove_all(base_); }

    // Runs the tool in the working directory with ingresso on standard input; stdout_su, when
    // given, is a file that takes standard output instead of the capture.
    Esito esegui(const std::vector<std::string>& argomenti, const std::string& ingresso = "",
                 const std::string& locale = "C.UTF-8", const std::string& stdout_su = "") {
        // Written on each call even when empty, so the tool reads an end of file at once and never
        // waits on the terminal of whoever runs the tests.
        scrivi_file(appoggio_ / "ingresso", ingresso);
        const std::string out = stdout_su.empty() ? (appoggio_ / "uscita").string() : stdout_su;
        const std::string err = (appoggio_ / "errori").string();
        const std::string in = (appoggio_ / "ingresso").string();
        const std::string cartella = lavoro_.string();
        // The program's path is also argv[0], and execve is called after the change of directory,
        // so the path has to be absolute to be found from there.
        std::vector<std::string> parti = {CREA_RIFERIMENTO_BIN};
        parti.insert(parti.end(), argomenti.begin(), argomenti.end());
        // The pointers refer to the strings in parti, which must not change or be destroyed before
        // the execve. The list has to end with a null pointer.
        std::vector<char*> argv;
        for (auto& p : parti)
            argv.push_back(p.data());
        argv.push_back(nullptr);
        // LC_ALL is the whole environment of the child. Nothing set by the user reaches the tool,
        // and the locale is the one the test asked for.
        std::string ambiente_locale = "LC_ALL=" + locale;
        char* ambiente[] = {ambiente_locale.data(), nullptr};

        // Arguments, paths and environment are prepared before the fork, so the child has only
        // system calls left to make before the new program takes over.
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fi = ::open(in.c_str(), O_RDONLY);
            const int fo = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int fe = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // A failure of the setup, or of the execve further down, ends the child with 127,
            // which is neither of the statuses the tests expect. The umask of 022 set afterwards
            // makes the permissions of a new file predictable, whatever the user's own mask is.
            if (fi < 0 || fo < 0 || fe < 0 || ::dup2(fi, 0) < 0 || ::dup2(fo, 1) < 0 ||
                ::dup2(fe, 2) < 0 || ::chdir(cartella.c_str()) != 0)
                ::_exit(127);
            ::umask(022);
            ::execve(argv[0], argv.data(), ambiente);
            ::_exit(127);
        }
        Esito esito;
        int stato = 0;
        // The status is taken only when the child ended by itself; after a signal WEXITSTATUS
        // would have no meaning. The output is read after this wait, so it is complete.
        if (pid > 0 && ::waitpid(pid, &stato, 0) == pid && WIFEXITED(stato))
            esito.stato = WEXITSTATUS(stato);
        // With a target of the caller's own, uscita stays empty and the caller reads the target.
        // Reading it here would not end for /dev/full, which supplies zero bytes without limit.
        if (stdout_su.empty())
            esito.uscita = leggi_file(out);
        esito.errori = leggi_file(err);
        return esito;
    }

    // Every file and directory under the working directory, with its content.
    std::map<std::string, std::string> istantanea() const {
        // The map is sorted by relative name, so two snapshots compare equal whatever order the
        // directory is walked in. A file that was added, removed or changed makes them differ;
        // directories carry a fixed marker instead of content.
        std::map<std::string, std::string> m;
        for (const auto& voce : fs::recursive_directory_iterator(lavoro_)) {
            const std::string nome = fs::relative(voce.path(), lavoro_).string();
            m[nome] = voce.is_directory() ? "<cartella>" : leggi_file(voce.path());
        }
        return m;
    }

    fs::path lavoro_;
    fs::path appoggio_;

  private:
    fs::path base_;
};

// The items that went in must be the items that come out, whatever the locale of the user.
TEST_F(Strumento, ParoleDiUnTestoInOgniLocale) {
    const std::string testo = "Città, perché l’acqua è buona!\nOre 10:30: e/o; città "
                              "precipitevolissimevolmente ÀNCORA";
    // The second "città" is dropped as a repeat, and the word of 26 letters is left out because it
    // exceeds 15. The remaining 11 words take three records, whose last field repeats CITTA.
    const std::vector<std::string> attese_parole = {
        "CITTA", "PERCHE", "L", "ACQUA", "E", "BUONA", "ORE", "10", "30", "E/O", "ANCORA"};
    scrivi_file(lavoro_ / "testo.txt", testo);
    // The file made under the first locale is the reference for the other two, which must match it
    // byte for byte, header included.
    std::string primo;
    for (const char* locale : {"C.UTF-8", "C", "POSIX"}) {
        SCOPED_TRACE(locale);
        const Esito e = esegui({"--parole", "testo.txt", "-o", "rif.txt"}, "", locale);
        ASSERT_EQ(e.stato, 0) << e.errori;
        EXPECT_EQ(e.errori, "");
        const std::string file = leggi_file(lavoro_ / "rif.txt");
        verifica_rilettura(file, attese_parole);
        // The 11 in the header is the number of words kept, without the repeat that fills the last
        // record.
        const std::string testa = "crea_riferimento: 11 parole di 1-15 caratteri, da testo.txt ";
        EXPECT_EQ(file.substr(0, testa.size()), testa);
        if (primo.empty())
            primo = file;
        EXPECT_EQ(file, primo);
    }
}

TEST_F(Strumento, StandardInputEStandardOutputDannoLoStessoFile) {
    const std::string testo = "uno due tre quattro cinque sei";
    scrivi_file(lavoro_ / "testo.txt", testo);
    const Esito da_file = esegui({"--parole", "testo.txt", "-o", "-"});
    const Esito da_stdin = esegui({"--parole", "-", "-o", "-"}, testo);
    ASSERT_EQ(da_file.stato, 0) << da_file.errori;
    ASSERT_EQ(da_stdin.stato, 0) << da_stdin.errori;
    // Six words take two records, with UNO and DUE repeated at the end.
    verifica_rilettura(da_file.uscita, {"UNO", "DUE", "TRE", "QUATTRO", "CINQUE", "SEI"});
    // Only the name of the source in record 0 differs.
    EXPECT_EQ(da_file.uscita.substr(lun_record), da_stdin.uscita.substr(lun_record));
    EXPECT_NE(da_stdin.uscita.substr(0, lun_record).find("da standard input"), std::string::npos);
    EXPECT_EQ(esegui({"--parole", "testo.txt", "-o", "rif.txt"}).stato, 0);
    EXPECT_EQ(leggi_file(lavoro_ / "rif.txt"), da_file.uscita);
}

TEST_F(Strumento, OpzioniDelleParole) {
    const std::string testo = "sole mare sole vento, montagna! x mare lago";
    struct Caso {
        std::vector<std::string> opzioni;
        std::vector<std::string> parole;
    };
    // The bounds and the removal of repeats work together: with --max 4 the second "sole" and
    // "mare" still go, and VENTO and MONTAGNA are too long. With --min 8 a single word remains and
    // fills the four fields.
    const Caso casi[] = {
        {{}, {"SOLE", "MARE", "VENTO", "MONTAGNA", "X", "LAGO"}},
        {{"--doppioni"}, {"SOLE", "MARE", "SOLE", "VENTO", "MONTAGNA", "X", "MARE", "LAGO"}},
        {{"--max", "4"}, {"SOLE", "MARE", "X", "LAGO"}},
        {{"--min", "4", "--max", "5"}, {"SOLE", "MARE", "VENTO", "LAGO"}},
        {{"--min", "8"}, {"MONTAGNA"}},
    };
    for (const Caso& c : casi) {
        std::vector<std::string> arg = {"--parole", "-", "-o", "-"};
        arg.insert(arg.end(), c.opzioni.begin(), c.opzioni.end());
        SCOPED_TRACE(testing::PrintToString(c.opzioni));
        const Esito e = esegui(arg, testo);
        ASSERT_EQ(e.stato, 0) << e.errori;
        verifica_rilettura(e.uscita, c.parole);
    }
}

TEST_F(Strumento, MescolaConLoStessoSemeDaLoStessoOrdine) {
    std::string testo;
    std::vector<std::string> parole;
    // The forty words are all different, so the removal of repeats takes none away, and they fill
    // ten records exactly. The words read back are then the whole shuffled list.
    for (int i = 0; i < 40; ++i) {
        parole.push_back("P" + std::to_string(i));
        testo += parole.back() + " ";
    }
    const auto mescola = [&](const char* seme) {
        const Esito e = esegui({"--parole", "-", "--mescola", "--seme", seme, "-o", "-"}, testo);
        // EXPECT and not ASSERT, because the lambda returns a value and a fatal assertion can only
        // be used where nothing is returned.
        EXPECT_EQ(e.stato, 0) << e.errori;
        verifica_struttura(e.uscita);
        return voci_del_file(e.uscita, parole.size());
    };
    const auto a = mescola("11");
    EXPECT_EQ(a, mescola("11"));
    EXPECT_NE(a, mescola("12"));
    EXPECT_NE(a, parole);
    // Sorted copies show that the shuffle kept the words; a itself is left as it was drawn.
    auto ordinate = a;
    std::sort(ordinate.begin(), ordinate.end());
    auto attese_ordinate = parole;
    std::sort(attese_ordinate.begin(), attese_ordinate.end());
    EXPECT_EQ(ordinate, attese_ordinate);
}

TEST_F(Strumento, GruppiDiOgniInsieme) {
    struct Caso {
        std::vector<std::string> opzioni;
        std::string caratteri;
        std::size_t lunghezza;
    };
    const Caso casi[] = {
        {{}, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 5},
        {{"--insieme", "cifre", "--lunghezza", "1"}, "0123456789", 1},
        {{"--insieme", "misto", "--lunghezza", "15"}, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ", 15},
        {{"--insieme", "kmr sua"}, "KMRSUA", 5},
        {{"--insieme", "àè/", "--lunghezza", "3"}, "AE/", 3},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(testing::PrintToString(c.opzioni));
        // 501 is one more than a multiple of four, so the last record holds one group and three
        // repeats of the first ones.
        std::vector<std::string> arg = {"--gruppi", "501", "--seme", "3", "-o", "gruppi.txt"};
        arg.insert(arg.end(), c.opzioni.begin(), c.opzioni.end());
        const Esito e = esegui(arg);
        ASSERT_EQ(e.stato, 0) << e.errori;
        EXPECT_EQ(e.errori, "");
        const std::string file = leggi_file(lavoro_ / "gruppi.txt");
        const auto gruppi = voci_del_file(file, 501);
        ASSERT_EQ(gruppi.size(), 501u);
        // The expected items come from the file itself, so this does not test the drawing. It
        // tests that the three read lengths agree and that the last record is filled with the
        // first groups.
        verifica_rilettura(file, gruppi);
        for (const auto& g : gruppi)
            EXPECT_EQ(g.size(), c.lunghezza) << g;
        EXPECT_EQ(caratteri_di(gruppi), std::set<char>(c.caratteri.begin(), c.caratteri.end()));
        // The seed is written in the header, so a file carries what is needed to draw the same
        // groups again.
        EXPECT_NE(file.substr(0, lun_record).find("semente 3"), std::string::npos);
        // The same command again, the same file.
        ASSERT_EQ(esegui(arg).stato, 0);
        EXPECT_EQ(leggi_file(lavoro_ / "gruppi.txt"), file);
    }
}

// What the tool leaves out it says on standard error, and still writes the file.
TEST_F(Strumento, AvvisiSenzaErrore) {
    struct Caso {
        std::vector<std::string> argomenti;
        std::string ingresso;
        const char* avviso;
        std::vector<std::string> voci;
    };
    // An empty voci marks the case whose groups are random: there the characters are checked, and
    // must be the K, M and R left once "?:" is ignored. In the other case each stray byte parts or
    // ends a word, and the warning counts both.
    const Caso casi[] = {
        {{"--gruppi", "8", "--insieme", "KM?:R", "--seme", "9"},
         "",
         "ignoro i caratteri che il programma non trasmette: ?:",
         {}},
        {{"--parole", "-"},
         "citt\xE0 caf\xE8 ok",
         "2 byte di standard input non sono UTF-8",
         {"CITT", "CAF", "OK"}},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(testing::PrintToString(c.argomenti));
        auto arg = c.argomenti;
        arg.insert(arg.end(), {"-o", "-"});
        const Esito e = esegui(arg, c.ingresso);
        ASSERT_EQ(e.stato, 0) << e.errori;
        EXPECT_NE(e.errori.find(c.avviso), std::string::npos) << e.errori;
        verifica_struttura(e.uscita);
        if (c.voci.empty())
            EXPECT_EQ(caratteri_di(voci_del_file(e.uscita, 8)), (std::set<char>{'K', 'M', 'R'}));
        else
            verifica_rilettura(e.uscita, c.voci);
    }
}

TEST_F(Strumento, TitoloEPermessiDelFileScritto) {
    // The old file is longer than the new one, which is 160 bytes for four groups. Writing over it
    // without cutting it would leave old bytes at the end, and the size check would fail.
    scrivi_file(lavoro_ / "rif.txt", std::string(5000, 'v'));
    const Esito e = esegui({"--gruppi", "4", "--titolo", "Città: prima lezione", "-o", "rif.txt"});
    ASSERT_EQ(e.stato, 0) << e.errori;
    const std::string file = leggi_file(lavoro_ / "rif.txt");
    EXPECT_EQ(file.size(), 2 * lun_record);
    // The title is 20 characters once the accent is gone, and the twenty-first is a space. The
    // expected permissions below, 0644, are those of an ordinary new file under the umask of 022
    // that esegui sets.
    EXPECT_EQ(file.substr(0, 21), "Citta: prima lezione ");
    // mkstemp makes a file only the owner can read; the result must be an ordinary new file.
    EXPECT_EQ(fs::status(lavoro_ / "rif.txt").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    EXPECT_EQ(istantanea().size(), 1u) << "no temporary file left beside it";
}

TEST_F(Strumento, AiutoSulloStandardOutput) {
    const Esito e = esegui({"--aiuto"});
    EXPECT_EQ(e.stato, 0);
    EXPECT_EQ(e.errori, "");
    for (const char* opzione :
         {"--parole", "--gruppi", "--insieme", "--lunghezza", "--min", "--max", "--seme",
          "--mescola", "--doppioni", "--titolo", "--koch", "-o"})
        EXPECT_NE(e.uscita.find(opzione), std::string::npos) << opzione;
}

struct CasoErrore {
    // The constructor gives the input a default, so rows that need none can leave it out. The
    // message stays a pointer, which is enough because the rows pass string literals.
    CasoErrore(std::vector<std::string> a, const char* m, std::string i = "")
        : argomenti(std::move(a)), messaggio(m), ingresso(std::move(i)) {}
    std::vector<std::string> argomenti;
    const char* messaggio;
    std::string ingresso;
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay beside
// CasoErrore. Without it a failing case would be printed as raw bytes instead of its arguments.
void PrintTo(const CasoErrore& c, std::ostream* os) { *os << testing::PrintToString(c.argomenti); }

class Errori : public Strumento, public ::testing::WithParamInterface<CasoErrore> {};

// Every error: status 1, the reason on standard error, nothing on standard output, and the
// working directory as it was, both when the output file did not exist and when it did.
TEST_P(Errori, Stato1MessaggioENessunFileToccato) {
    const CasoErrore& c = GetParam();
    // One word of 26 letters, over the limit of 15, and below it a file of signs alone: two
    // different ways for a file that can be read to yield no words.
    scrivi_file(lavoro_ / "lunghe.txt", "precipitevolissimevolmente");
    scrivi_file(lavoro_ / "segni.txt", "?! ;;; == @@ ... ,,,");
    fs::create_directory(lavoro_ / "cartella");
    for (const bool esisteva : {false, true}) {
        SCOPED_TRACE(esisteva ? "output file already there" : "no output file");
        if (esisteva)
            scrivi_file(lavoro_ / "uscita.txt", "vecchio\n");
        // Taken after the input files, and on the second pass the old output file, are in place.
        // What differs afterwards is therefore the tool's doing, a temporary file left behind
        // included.
        const auto prima = istantanea();
        const Esito e = esegui(c.argomenti, c.ingresso);
        EXPECT_EQ(e.stato, 1);
        EXPECT_EQ(e.uscita, "");
        EXPECT_NE(e.errori.find(c.messaggio), std::string::npos) << e.errori;
        // Nothing else on standard error, a sanitizer's report included.
        std::istringstream righe(e.errori);
        // Each line must begin with the program's own prefix, tested by an rfind held at position
        // 0.
        for (std::string riga; std::getline(righe, riga);)
            EXPECT_EQ(riga.rfind("crea_riferimento: ", 0), 0u) << riga;
        EXPECT_EQ(istantanea(), prima);
    }
}

// Numbers are tried just past their limits: 0 and 1000001 groups, length 16, seed 4294967296
// (2^32), lesson 37 without the table and 40 with it. "--m" is ambiguous because several options
// begin with it. "--nominativi --koch 10" fails because the first eleven characters of g4fon
// include no digit.
const CasoErrore casi_errore[] = {
    {{"--parole", "manca.txt", "-o", "uscita.txt"}, "impossibile leggere «manca.txt»"},
    {{"--parole", "cartella", "-o", "uscita.txt"}, "impossibile leggere «cartella»"},
    {{"--parole", "/dev/zero", "-o", "uscita.txt"}, "«/dev/zero» è più lungo di 16 MiB"},
    {{"--parole", "segni.txt", "-o", "uscita.txt"}, "non c'è alcuna parola"},
    {{"--parole", "lunghe.txt", "-o", "uscita.txt"}, "non c'è alcuna parola"},
    {{"--parole", "-", "--max", "3", "-o", "uscita.txt"}, "non c'è alcuna parola", "casa"},
    {{"--parole", "-", "-o", "uscita.txt"}, "non c'è alcuna parola", ""},
    {{"--gruppi", "5", "--insieme", "?=; @", "-o", "uscita.txt"}, "non ha alcun carattere"},
    {{"--gruppi", "5", "--insieme", "", "-o", "uscita.txt"}, "non ha alcun carattere"},
    {{"--gruppi", "0", "-o", "uscita.txt"}, "valore non valido per --gruppi: «0»"},
    {{"--gruppi", "1000001", "-o", "uscita.txt"}, "valore non valido per --gruppi"},
    {{"--gruppi", "99999999999999999999", "-o", "uscita.txt"}, "valore non valido per --gruppi"},
    {{"--gruppi", "cinque", "-o", "uscita.txt"}, "valore non valido per --gruppi"},
    {{"--gruppi", "5x", "-o", "uscita.txt"}, "valore non valido per --gruppi"},
    {{"--gruppi", " 5", "-o", "uscita.txt"}, "valore non valido per --gruppi"},
    {{"--gruppi", "+5", "-o", "uscita.txt"}, "valore non valido per --gruppi"},
    {{"--gruppi", "", "-o", "uscita.txt"}, "valore non valido per --gruppi"},
    {{"--gruppi", "5", "--lunghezza", "0", "-o", "uscita.txt"},
     "valore non valido per --lunghezza"},
    {{"--gruppi", "5", "--lunghezza", "16", "-o", "uscita.txt"},
     "valore non valido per --lunghezza"},
    {{"--gruppi", "5", "--seme", "-1", "-o", "uscita.txt"}, "valore non valido per --seme"},
    {{"--gruppi", "5", "--seme", "4294967296", "-o", "uscita.txt"}, "valore non valido per --seme"},
    {{"--parole", "-", "--min", "0", "-o", "uscita.txt"}, "valore non valido per --min"},
    {{"--parole", "-", "--max", "16", "-o", "uscita.txt"}, "valore non valido per --max"},
    {{"--parole", "-", "--min", "5", "--max", "3", "-o", "uscita.txt"}, "maggiore di --max"},
    {{"--gruppi", "5", "--pippo", "-o", "uscita.txt"}, "opzione sconosciuta o ambigua: «--pippo»"},
    {{"--gruppi", "5", "--m", "-o", "uscita.txt"}, "opzione sconosciuta o ambigua: «--m»"},
    {{"--gruppi", "5", "-x", "-o", "uscita.txt"}, "opzione sconosciuta: «-x»"},
    {{"--gruppi", "5", "-o"}, "all'opzione «-o» manca il valore"},
    {{"-o", "uscita.txt", "--parole"}, "all'opzione «--parole» manca il valore"},
    {{"--gruppi", "5"}, "manca il file da scrivere"},
    {{"-o", "uscita.txt"}, "scegli cosa mettere nel file"},
    {{"--parole", "-", "--gruppi", "5", "-o", "uscita.txt"}, "non vanno insieme"},
    {{"--gruppi", "5", "-o", "uscita.txt", "avanzo"}, "argomento inatteso: «avanzo»"},
    {{"--gruppi", "5", "--gruppi", "6", "-o", "uscita.txt"}, "--gruppi è data più di una volta"},
    {{"--gruppi", "5", "-o", "a.txt", "--uscita", "uscita.txt"}, "-o è data più di una volta"},
    {{"--parole", "-", "--insieme", "cifre", "-o", "uscita.txt"}, "valgono solo con --gruppi"},
    {{"--parole", "-", "--lunghezza", "3", "-o", "uscita.txt"}, "valgono solo con --gruppi"},
    {{"--gruppi", "5", "--mescola", "-o", "uscita.txt"}, "valgono solo con --parole"},
    {{"--gruppi", "5", "--max", "4", "-o", "uscita.txt"}, "valgono solo con --parole"},
    {{"--parole", "-", "--seme", "3", "-o", "uscita.txt"}, "--seme vale solo"},
    {{"--gruppi", "5", "-o", "manca/uscita.txt"}, "impossibile creare un file accanto a «manca/"},
    {{"--gruppi", "5", "-o", "cartella"}, "impossibile scrivere «cartella»"},
    {{"--koch", "0", "-o", "uscita.txt"}, "valore non valido per --koch: «0»"},
    {{"--koch", "37", "-o", "uscita.txt"}, "valore non valido per --koch"},
    {{"--koch", "3", "--insieme", "kmr", "-o", "uscita.txt"},
     "--koch e --insieme non vanno insieme"},
    {{"--koch", "3", "--parole", "-", "-o", "uscita.txt"}, "--parole e --koch non vanno insieme"},
    {{"--koch", "3", "--mescola", "-o", "uscita.txt"}, "valgono solo con --parole"},
    {{"--koch", "40", "--estesa", "-o", "uscita.txt"}, "dell'ordine g4fon vanno da 1 a 39"},
    {{"--koch", "3", "--ordine", "koch", "-o", "uscita.txt"}, "valore non valido per --ordine"},
    {{"--gruppi", "3", "--ordine", "lcwo", "-o", "uscita.txt"}, "--ordine vale solo con --koch"},
    {{"--nominativi", "--koch", "10", "-o", "uscita.txt"}, "non si scrive alcun nominativo"},
    {{"--qso", "inglese", "-o", "uscita.txt"}, "valore non valido per --qso"},
    {{"--qso", "italiano", "--nominativi", "-o", "uscita.txt"}, "non vanno insieme"},
    {{"--qso", "italiano", "--insieme", "X", "-o", "uscita.txt"}, "alcuna parola di QSO"},
    {{"--nominativi", "--lunghezza", "5", "-o", "uscita.txt"}, "--lunghezza vale solo"},
    {{"--gruppi", "5", "--lunghezza", "7-3", "-o", "uscita.txt"}, "non può superare"},
    {{"--parole", "-", "--nominativi", "-o", "uscita.txt"}, "non vanno insieme"},
};

INSTANTIATE_TEST_SUITE_P(Strumento, Errori, ::testing::ValuesIn(casi_errore),
                         [](const ::testing::TestParamInfo<CasoErrore>& caso) {
                             // A test name may hold only letters, digits and underscores, so it is
                             // built from the row's index and not from its arguments. Inserting a
                             // row in the middle renumbers the ones after it.
                             return "caso" + std::to_string(caso.index);
                         });

// -o names what is not a plain file: a FIFO, a terminal, a symbolic link, standard output by its
// name. The bytes go where the name leads, and the name stays what it was.
TEST_F(Strumento, UscitaSuCioCheNonEUnFileRegolare) {
    const fs::path fifo = lavoro_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader is opened first, because opening a FIFO for writing needs someone at the other
    // end. Without O_NONBLOCK this open would itself wait for a writer, and the test would never
    // reach the tool.
    const int lettore = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(lettore, 0);
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the tests. The
    // grantpt and unlockpt calls must come before the tool can open the other side by the name
    // ptsname gives.
    const int pty = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(pty, 0);
    ASSERT_EQ(::grantpt(pty), 0);
    ASSERT_EQ(::unlockpt(pty), 0);
    const std::string terminale = ::ptsname(pty);
    fs::create_directory(lavoro_ / "dentro");
    scrivi_file(lavoro_ / "dentro" / "vero.txt", "vecchio\n");
    // The target is relative and is resolved from the folder of the link, lavoro_, not from the
    // directory the tests run in.
    fs::create_symlink("dentro/vero.txt", lavoro_ / "collegamento.txt");
    const std::string fuori = (appoggio_ / "fuori.txt").string();
    // Reads until the end of the data or an error. On the non-blocking descriptors used here,
    // having nothing more to read also ends the loop instead of waiting.
    const auto leggi_fd = [](int fd) {
        std::string s;
        char b[4096];
        for (ssize_t n; (n = ::read(fd, b, sizeof b)) > 0;)
            s.append(b, static_cast<std::size_t>(n));
        return s;
    };

    // The reference for the outputs below. Four groups make 160 bytes, few enough for the FIFO and
    // the terminal to hold, so the tool can finish, and esegui return, before anything is read.
    const Esito atteso = esegui({"--gruppi", "4", "--seme", "1", "-o", "-"});
    ASSERT_EQ(atteso.stato, 0) << atteso.errori;
    const Esito a_fifo = esegui({"--gruppi", "4", "--seme", "1", "-o", "fifo"});
    EXPECT_EQ(a_fifo.stato, 0) << a_fifo.errori;
    EXPECT_EQ(leggi_fd(lettore), atteso.uscita);
    EXPECT_TRUE(fs::is_fifo(fifo));

    const Esito a_terminale = esegui({"--gruppi", "4", "--seme", "1", "-o", terminale});
    EXPECT_EQ(a_terminale.stato, 0) << a_terminale.errori;
    ::fcntl(pty, F_SETFL, O_NONBLOCK);
    std::string visto = leggi_fd(pty);
    // On output a terminal turns each newline into a carriage return and a newline, so the returns
    // are removed before comparing with the reference.
    visto.erase(std::remove(visto.begin(), visto.end(), '\r'), visto.end());
    EXPECT_EQ(visto, atteso.uscita);
    EXPECT_TRUE(fs::is_character_file(terminale));

    const Esito a_collegamento = esegui({"--gruppi", "4", "--seme", "1", "-o", "collegamento.txt"});
    EXPECT_EQ(a_collegamento.stato, 0) << a_collegamento.errori;
    EXPECT_TRUE(fs::is_symlink(lavoro_ / "collegamento.txt"));
    // The new bytes are in the file the link points to, and the link is still a link: it was
    // followed, not replaced by a file of its own name.
    EXPECT_EQ(leggi_file(lavoro_ / "dentro" / "vero.txt"), atteso.uscita);

    // Standard output by the name the system gives it, on a file.
    const Esito a_stdout =
        esegui({"--gruppi", "4", "--seme", "1", "-o", "/proc/self/fd/1"}, "", "C.UTF-8", fuori);
    EXPECT_EQ(a_stdout.stato, 0) << a_stdout.errori;
    // In the child descriptor 1 is the file fuori, opened by esegui, so the name under /proc leads
    // there. The result is read from that file because uscita is not filled in this case.
    EXPECT_EQ(leggi_file(fuori), atteso.uscita);

    // Refused with a word: a FIFO nobody reads, a link to nothing.
    ::close(lettore);
    // The test has closed its end, so the FIFO has no reader left. An ordinary open for writing
    // would wait for one, and this call would not return; the tool has to end with status 1 and
    // leave the FIFO in place.
    const Esito nessuno = esegui({"--gruppi", "4", "-o", "fifo"});
    EXPECT_EQ(nessuno.stato, 1);
    EXPECT_NE(nessuno.errori.find("impossibile scrivere «fifo»: nessuno la legge"),
              std::string::npos)
        << nessuno.errori;
    EXPECT_TRUE(fs::is_fifo(fifo));
    fs::create_symlink("manca.txt", lavoro_ / "rotto.txt");
    const Esito rotto = esegui({"--gruppi", "4", "-o", "rotto.txt"});
    EXPECT_EQ(rotto.stato, 1);
    EXPECT_NE(rotto.errori.find("è un collegamento a un file che non c'è"), std::string::npos)
        << rotto.errori;
    EXPECT_TRUE(fs::is_symlink(lavoro_ / "rotto.txt"));
    // A write through the broken link would have created its target, so the absence of that file
    // shows that the refusal came first.
    EXPECT_FALSE(fs::exists(lavoro_ / "manca.txt"));
    ::close(pty);
}

TEST_F(Strumento, UnDispositivoPienoResta) {
    // The device of /dev/full, made in the test's own folder so that a regression could only
    // replace this copy of it: a write that fails with a full disk, and the device left a device.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to make a device node";
    const fs::path pieno = lavoro_ / "pieno";
    if (::mknod(pieno.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "no device nodes here";
    // 5000 groups make 1250 records and a header, 100080 bytes in all. The reason given by the
    // system has to reach the message.
    const Esito esito = esegui({"--gruppi", "5000", "-o", "pieno"});
    EXPECT_EQ(esito.stato, 1);
    EXPECT_NE(esito.errori.find("No space left on device"), std::string::npos) << esito.errori;
    EXPECT_TRUE(fs::is_character_file(pieno)) << "the device was replaced by a file";
}

TEST_F(Strumento, ErroreDiScritturaSulloStandardOutput) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    // esegui opens /dev/full as the tool's standard output, where writes fail for lack of space.
    // The tool has to notice and return 1 rather than end as if the data had been delivered.
    const Esito esito = esegui({"--gruppi", "5000", "-o", "-"}, "", "C.UTF-8", "/dev/full");
    EXPECT_EQ(esito.stato, 1);
    EXPECT_NE(esito.errori.find("errore di scrittura sullo standard output"), std::string::npos)
        << esito.errori;
}

// The files in examples/, remade with the commands of examples/README.md, are the same bytes;
// a change of generator or of drawing would show here.
TEST_F(Strumento, GliEsempiSiRifannoUguali) {
    struct Esempio {
        const char* file;
        std::vector<std::string> argomenti;
        // The characters that must all appear in the saved file, with no others; kept apart from
        // the arguments because a set may be given there by name.
        std::string caratteri;
    };
    const Esempio esempi[] = {
        {"lettere5.txt",
         {"--gruppi", "1000", "--insieme", "lettere", "--lunghezza", "5", "--seme", "1"},
         "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {"cifre5.txt",
         {"--gruppi", "1000", "--insieme", "cifre", "--lunghezza", "5", "--seme", "2"},
         "0123456789"},
        {"misto5.txt",
         {"--gruppi", "1000", "--insieme", "misto", "--lunghezza", "5", "--seme", "3"},
         "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {"lezione_kmr.txt",
         {"--gruppi", "1000", "--insieme", "KMRSUAPTLOWI", "--lunghezza", "5", "--seme", "4"},
         "KMRSUAPTLOWI"},
    };
    for (const Esempio& es : esempi) {
        SCOPED_TRACE(es.file);
        auto arg = es.argomenti;
        arg.insert(arg.end(), {"-o", "-"});
        const Esito e = esegui(arg);
        ASSERT_EQ(e.stato, 0) << e.errori;
        const std::string salvato = leggi_file(fs::path(ESEMPI_DIR) / es.file);
        // The whole file is compared, header included, so the wording of record 0 and the seed
        // written in it are fixed by the saved files as well as the groups.
        EXPECT_EQ(e.uscita, salvato);
        const auto gruppi = voci_del_file(salvato, 1000);
        // A thousand groups fill 250 records exactly, so there are no repeats to cut. The saved
        // file is checked for its layout too, and not just for being equal to what the tool
        // writes.
        verifica_rilettura(salvato, gruppi);
        EXPECT_EQ(caratteri_di(gruppi), std::set<char>(es.caratteri.begin(), es.caratteri.end()));
    }
}

TEST(Esempi, LeParoleItalianeEntranoInOttoCaratteri) {
    const std::string file = leggi_file(fs::path(ESEMPI_DIR) / "parole_it.txt");
    verifica_struttura(file);
    // The list includes the repeats that may fill the last record. These do no harm here, since
    // the checks are on lengths and on the set of distinct words.
    const auto parole = leggi_come_il_programma(file, 79);
    ASSERT_GT(parole.size(), 10000u);
    for (const auto& p : parole)
        ASSERT_LE(p.size(), 8u) << p;
    // With the sixth argument at 8 the program gets every word whole.
    EXPECT_EQ(leggi_come_il_programma(file, 8), parole);
    const std::set<std::string> distinte(parole.begin(), parole.end());
    // The words are looked up without accents, as they are stored. In a set count is either 0 or
    // 1, so this tests presence, not how often a word occurs in the file.
    for (const char* p : {"CITTA", "PERCHE", "CASA", "ACQUA"})
        EXPECT_EQ(distinte.count(p), 1u) << p;
}

}  // namespace
