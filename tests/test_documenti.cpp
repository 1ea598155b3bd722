// The figures that the README and the manual pages give and the code determines, held to the
// values the code uses: a change on one side that the other does not follow fails here.
#include "VARI_LIB.h"
#include "formato/riferimento.h"
#include "macchina/campioni.h"
#include "macchina/passo.h"
#include "macchina/processore.h"
#include "pratica.h"
#include "registri/registrazione.h"
#include "tempo.h"
#include "terminale/tastiera.h"
#include "velocita.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sndfile.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace piattaforma;

// A document as its reader sees the words: every run of white space one space.
struct Documento {
    // The path the text was read from. The tests put it in their failure messages, so a mismatch
    // names the document to correct.
    std::string nome;
    std::string testo;
};

// A phrase in a test can then be written with single spaces wherever the document breaks its
// lines. It also lets .*? in a pattern run across former line ends, since the regex dot does not
// match a newline. White space at either end is reduced to one space, not removed.
std::string uno_spazio(const std::string& s) {
    return std::regex_replace(s, std::regex("\\s+"), " ");
}

// A file that cannot be opened gives an empty string and no error here. The failure shows later,
// when the first phrase looked for is not found and the message names the document.
std::string leggi(const char* nome) {
    std::ifstream f(nome, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Markdown: the code spans' backticks go.
Documento markdown(const char* nome) {
    std::string t = leggi(nome);
    t.erase(std::remove(t.begin(), t.end(), '`'), t.end());
    return {nome, uno_spazio(t)};
}

// The arguments of a macro line, the quoted ones whole.
std::vector<std::string> argomenti_macro(const std::string& resto) {
    std::vector<std::string> v;
    // The loop has no step of its own: each branch moves i past what it took, and must keep doing
    // so or the loop would not end. The words "a b" c, with the first two in quotes, give two
    // arguments, a b and c.
    for (std::size_t i = 0; i < resto.size();) {
        if (resto[i] == ' ') {
            ++i;
        } else if (resto[i] == '"') {
            // With no closing quote, fine is npos. The length passed to substr is then far too
            // large and is cut to the end of the string, so the argument is the rest of the line
            // and i ends the loop.
            const auto fine = resto.find('"', i + 1);
            v.push_back(resto.substr(i + 1, fine - i - 1));
            i = fine == std::string::npos ? resto.size() : fine + 1;
        } else {
            // A word runs to the next space, so a quote in the middle of it is an ordinary
            // character and does not hold spaces together.
            const auto fine = resto.find(' ', i);
            v.push_back(resto.substr(i, fine - i));
            i = fine == std::string::npos ? resto.size() : fine;
        }
    }
    return v;
}

// A manual page near enough as man shows it: the font macros' words (.BR and its kind join
// theirs), no other macro, the escapes as what they print.
Documento manuale(const char* nome) {
    std::istringstream in(leggi(nome));
    std::string t;
    for (std::string riga; std::getline(in, riga);) {
        // A line that starts with a dot or an apostrophe is a request to the formatter and not
        // text. It is emptied below, and gets words back just for the font and heading macros.
        if (!riga.empty() && (riga[0] == '.' || riga[0] == '\'')) {
            // For ".BR tasto (1)" the space is at 3, so the name is the two characters after the
            // dot, BR, and the arguments are tasto and (1). Without a space the whole rest of the
            // line is the name.
            const auto spazio = riga.find(' ');
            const std::string macro =
                riga.substr(1, spazio == std::string::npos ? spazio : spazio - 1);
            const std::vector<std::string> a =
                argomenti_macro(spazio == std::string::npos ? "" : riga.substr(spazio + 1));
            riga.clear();
            const bool alterna =
                macro.size() == 2 && macro.find_first_not_of("BIR") == std::string::npos;
            if (macro == "B" || macro == "I" || macro == "SH" || macro == "SS" || alterna)
                for (const std::string& p : a)
                    riga += (alterna || riga.empty() ? "" : " ") + p;
        }
        // The newline keeps the last word of a line apart from the first of the next. A macro that
        // shows nothing leaves just this newline, which uno_spazio later merges with the white
        // space around it.
        t += riga + "\n";
    }
    // The order matters: \e comes last because it yields a backslash. If it came first, the text
    // \e- would turn into \- and then lose its backslash to the hyphen rule. Escapes outside this
    // list stay in the text as written, so a phrase that spans one will not match.
    for (const auto& [escape, testo] : std::vector<std::pair<std::string, std::string>>{
             {"\\-", "-"}, {"\\(lq", "\""}, {"\\(rq", "\""}, {"\\(en", "-"}, {"\\e", "\\"}})
        for (auto p = t.find(escape); p != std::string::npos; p = t.find(escape, p))
            t.replace(p, escape.size(), testo);
    return {nome, uno_spazio(t)};
}

// The groups of the first match of re in the document; a failure that names both if none.
::testing::AssertionResult trova(const Documento& d, const std::string& re,
                                 std::vector<std::string>& gruppi) {
    // The match refers to d.testo by iterators, so the text has to outlive it. The groups are
    // copied into strings before the function returns.
    std::smatch m;
    if (!std::regex_search(d.testo, m, std::regex(re)))
        return ::testing::AssertionFailure() << d.nome << " non dice: " << re;
    // Skipping the whole match makes gruppi[0] the first parenthesis of the pattern, and (?:...)
    // takes no place. The old contents are replaced, so the tests reuse one vector. On failure the
    // vector keeps what it had, which is why the tests use ASSERT_TRUE before they read it.
    gruppi.assign(m.begin() + 1, m.end());
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult dice(const Documento& d, const std::string& frase) {
    // The phrase is searched for literally, with no regex. This serves figures that a document
    // spells out in words, which the tests pair with a check on the constant itself.
    if (d.testo.find(frase) != std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << d.nome << " non dice: " << frase;
}

// 15,000,000 in English, 5,5 in Italian.
uint64_t intero(std::string s) {
    // Commas count as thousands separators here, so an Italian decimal must go through decimale
    // instead: 5,5 would read as 55.
    s.erase(std::remove(s.begin(), s.end(), ','), s.end());
    return std::stoull(s);
}
// The opposite rule to intero: a comma becomes the decimal point, so 5,5 and 5.5 give the same
// double. A figure with thousands separators would be cut short, 15,000 reading as 15.
double decimale(std::string s) {
    std::replace(s.begin(), s.end(), ',', '.');
    return std::stod(s);
}

// The English figures are compared with this as text, so the document must show exactly one
// decimal: 5 in place of 5.0 fails.
std::string un_decimale(double x) {
    char s[32];
    std::snprintf(s, sizeof s, "%.1f", x);
    return s;
}

// The static is built at the first call and then shared by the tests, so the file is read and
// reduced once per run. The two manual pages below work the same way.
const Documento& readme() {
    static const Documento d = markdown(README_MD);
    return d;
}
const Documento& manuale_tasto() {
    static const Documento d = manuale(MANUALE_TASTO);
    return d;
}
const Documento& manuale_lezione() {
    static const Documento d = manuale(MANUALE_LEZIONE);
    return d;
}

TEST(Documenti, DalTastoAlSuono) {
    // The code holds these times in nanoseconds; dividing by 1e6 gives fractional milliseconds.
    // Where the pattern takes just digits, the constant itself must be a whole number of
    // milliseconds for the exact comparison to hold.
    const double margine_ms = passo::margine_dal_riposo_ns / 1e6;
    const double aperto_ms = passo::margine_dopo_un_tasto_ns / 1e6;
    const double quiete_ms = passo::quiete_prima_del_riposo_ns / 1e6;
    const double buffer_ms = ms_di_campioni(passo::campioni_buffer_chiesti);
    std::vector<std::string> g;
    ASSERT_TRUE(trova(readme(),
                      "After a key the sound is ready (\\d+) ms ahead of what the device plays "
                      "\\((\\d+) ms for a key within ([\\d.]+) s of the last sound, the stream "
                      "still open\\), plus SDL's buffer of (\\d+) samples \\(([\\d.]+) ms\\) and "
                      "the sound server's own latency: the tone follows the key by the second's "
                      "pause and about (\\d+) ms",
                      g));
    EXPECT_EQ(decimale(g[0]), margine_ms);
    EXPECT_EQ(decimale(g[1]), aperto_ms);
    // The README gives this one in seconds. A decimal fraction times 1000 may miss the exact value
    // by a rounding step, hence the tolerant comparison.
    EXPECT_DOUBLE_EQ(decimale(g[2]) * 1000, quiete_ms);
    EXPECT_EQ(intero(g[3]), static_cast<uint64_t>(passo::campioni_buffer_chiesti));
    EXPECT_EQ(g[4], un_decimale(buffer_ms));
    // The README says "about", so the sum is rounded to the nearest ten: a total of 126.4 ms would
    // have to be written as 130.
    EXPECT_EQ(intero(g[5]), static_cast<uint64_t>(std::lround((margine_ms + buffer_ms) / 10) * 10))
        << "about " << margine_ms + buffer_ms << " ms";

    // The machine's lead over what is heard.
    const uint64_t vantaggio_ms = passo::vantaggio_ns / 1'000'000;
    ASSERT_TRUE(trova(readme(), "at most (\\d+) ms ahead of what it is playing", g));
    EXPECT_EQ(intero(g[0]), vantaggio_ms);
    ASSERT_TRUE(trova(manuale_tasto(), "al più (\\d+) ms avanti a quello che si sente", g));
    EXPECT_EQ(intero(g[0]), vantaggio_ms);
}

// Sending practice's sidetone: the machine ahead of the device by the margin, then the device's
// buffer, within what a learner may wait.
TEST(Documenti, DalTastoAlTonoDellInvio) {
    const double margine_ms = passo::margine_invio_ns / 1e6;
    const double buffer_ms = ms_di_campioni(passo::campioni_buffer_invio);
    std::vector<std::string> g;
    ASSERT_TRUE(
        trova(readme(),
              "Each contact is placed on the machine's time line at the moment the host "
              "sees it, (\\d+) ms ahead of what the audio device plays, and the sound then "
              "needs SDL's buffer of (\\d+) samples \\(([\\d.]+) ms\\): ([\\d.]+) ms from key "
              "to tone",
              g));
    EXPECT_EQ(decimale(g[0]), margine_ms);
    EXPECT_EQ(intero(g[1]), static_cast<uint64_t>(passo::campioni_buffer_invio));
    EXPECT_EQ(g[2], un_decimale(buffer_ms));
    EXPECT_EQ(g[3], un_decimale(margine_ms + buffer_ms));
    ASSERT_TRUE(
        trova(manuale_tasto(),
              "(\\d+) ms avanti a quello che il dispositivo audio suona; poi il suono chiede "
              "il buffer di SDL, (\\d+) campioni \\(([\\d,]+) ms\\): ([\\d,]+) ms dal tasto al "
              "tono",
              g));
    EXPECT_EQ(decimale(g[0]), margine_ms);
    EXPECT_EQ(intero(g[1]), static_cast<uint64_t>(passo::campioni_buffer_invio));
    // Both sides pass through decimale: the page's 5,8 and the computed 5.8 parse to the same
    // double, so exact equality is sound although one is written with a comma.
    EXPECT_EQ(decimale(g[2]), decimale(un_decimale(buffer_ms)));
    EXPECT_EQ(decimale(g[3]), decimale(un_decimale(margine_ms + buffer_ms)));
    // This last check is on the code and not on the documents: raising the margin or the buffer
    // beyond the longest wait allowed from key to tone fails here, even if the pages are updated
    // to match.
    EXPECT_LE(margine_ms + buffer_ms, passo::massimo_dal_tasto_al_tono_ns / 1e6);
}

// Every extension and codec libsndfile knows, and those the documents list: exactly the ones
// listed are the recording's formats.
TEST(Documenti, IFormatiDellaRegistrazione) {
    // A set, because several containers may share an extension and the codec names below repeat
    // words.
    std::set<std::string> candidate;
    int n = 0;
    // With a null file handle libsndfile answers about the library itself and writes the number of
    // container formats into n.
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &n, sizeof n);
    for (int i = 0; i < n; ++i) {
        SF_FORMAT_INFO info{};
        // The format field is used both ways: it goes in as an index from 0 to n - 1 and comes
        // back as the format's own code, with the name and extension filled in. A return of 0
        // means success.
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0)
            candidate.insert(info.extension);
    }
    // The codecs' names too (Opus has no container of its own there): every word of them.
    sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &n, sizeof n);
    for (int i = 0; i < n; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &info, sizeof info) != 0)
            continue;
        std::string nome = info.name;
        // The cast to unsigned char is needed because std::tolower is undefined for a negative
        // char. The words must be in lower case for the pattern below, which has no capitals.
        std::transform(nome.begin(), nome.end(), nome.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // A name such as "Signed 16 bit PCM" gives signed, 16, bit and pcm. Words that are no
        // extension do no harm: they are tried too, and formato_di has to refuse them unless a
        // document lists them.
        const std::regex parola("[a-z0-9]+");
        for (std::sregex_iterator p(nome.begin(), nome.end(), parola), fine; p != fine; ++p)
            candidate.insert(p->str());
    }
    // Without this guard an empty answer from the library would leave just the listed extensions
    // to try, and the test would no longer show that the unlisted ones are refused.
    ASSERT_TRUE(candidate.count("wav") && candidate.count("opus")) << "libsndfile lists no formats";
    // The first list found, in whichever document, becomes the reference that the later ones are
    // compared with.
    std::set<std::string> prima;
    for (const Documento* d : {&readme(), &manuale_tasto(), &manuale_lezione()}) {
        // The pattern wants at least two extensions separated by a comma and a space, so a
        // sentence that mentions a single one is not taken for a list.
        const std::regex lista("(?:extension|estensione)[ :(]+((?:\\.[a-z0-9]+, )+\\.[a-z0-9]+)");
        int liste = 0;
        for (std::sregex_iterator m(d->testo.begin(), d->testo.end(), lista), fine; m != fine;
             ++m, ++liste) {
            SCOPED_TRACE(d->nome + ": " + (*m)[1].str());
            std::set<std::string> elencate;
            std::istringstream in((*m)[1].str());
            // Splitting at the commas leaves pieces such as " .flac"; taking what follows the dot
            // drops the space as well.
            for (std::string e; std::getline(in, e, ',');)
                elencate.insert(e.substr(e.find('.') + 1));
            if (prima.empty())
                prima = elencate;
            EXPECT_EQ(elencate, prima) << "the documents list different formats";
            // The listed extensions are added to the candidates, so one that libsndfile does not
            // name is still put to formato_di.
            std::set<std::string> tutte = candidate;
            tutte.insert(elencate.begin(), elencate.end());
            for (const std::string& e : tutte) {
                // This holds in both directions: a listed extension must give a format, and an
                // unlisted candidate must give 0.
                EXPECT_EQ(Registrazione::formato_di("lezione." + e) != 0, elencate.count(e) == 1)
                    << "." << e;
            }
        }
        // If the wording around a list changed, the loop above would run zero times and pass
        // without checking anything; the count turns that into a failure.
        EXPECT_GT(liste, 0) << d->nome << " lists no recording formats";
    }
}

TEST(Documenti, LeNoteDiOgniUscita) {
    std::vector<std::string> g;
    ASSERT_TRUE(
        trova(readme(), "(\\d+) to (\\d+) on the FM chip, (\\d+) to (\\d+) on the speaker", g));
    // The order is that of the groups in both patterns: lowest and highest on the FM chip, then
    // lowest and highest on the speaker.
    const std::vector<uint64_t> attese = {min_freq_fm, max_freq_fm, min_freq_speaker,
                                          max_freq_speaker};
    for (std::size_t i = 0; i < attese.size(); ++i)
        EXPECT_EQ(intero(g[i]), attese[i]) << readme().nome;
    for (const Documento* d : {&manuale_tasto(), &manuale_lezione()}) {
        ASSERT_TRUE(
            trova(*d, "da (\\d+) a (\\d+) sul chip FM, da (\\d+) a (\\d+) sullo speaker", g))
            << d->nome;
        for (std::size_t i = 0; i < attese.size(); ++i)
            EXPECT_EQ(intero(g[i]), attese[i]) << d->nome;
    }
}

TEST(Documenti, IProcessoriEmulatiELaTaratura) {
    // The counts come from the program's own function, one for each emulated loop speed, so the
    // figures in the documents follow any change to the calibration's arithmetic.
    const uint64_t conteggio_386 = static_cast<uint64_t>(conteggio_automatico(iterazioni_386));
    const uint64_t conteggio_p2 = static_cast<uint64_t>(conteggio_automatico(iterazioni_p2));
    const uint64_t secondi =
        static_cast<uint64_t>(std::lround(tick_minimi / piattaforma::tick_al_secondo));
    // The longest unit delay, a signed 32-bit count, in minutes.
    const double minuti_32_bit = 2147483647.0 / static_cast<double>(iterazioni_p2) / 60;
    std::vector<std::string> g;

    const Documento& r = readme();
    ASSERT_TRUE(trova(r, "\\(1/([\\d,]+) of a second, a Pentium II, unless --processore", g));
    EXPECT_EQ(intero(g[0]), iterazioni_p2);
    ASSERT_TRUE(trova(r, "sends a silent test text \\((\\d+) units\\)", g));
    EXPECT_EQ(intero(g[0]), static_cast<uint64_t>(unita_taratura));
    ASSERT_TRUE(trova(r, "at least (\\d+) seconds: (\\d+) on a 386, (\\d+) on a Pentium II", g));
    EXPECT_EQ(intero(g[0]), secondi);
    EXPECT_EQ(intero(g[1]), conteggio_386);
    EXPECT_EQ(intero(g[2]), conteggio_p2);
    ASSERT_TRUE(trova(r, "the count for exactly (\\d+) ticks \\((\\d+) s\\)", g));
    EXPECT_EQ(intero(g[0]), static_cast<uint64_t>(tick_minimi));
    EXPECT_EQ(intero(g[1]), secondi);
    ASSERT_TRUE(trova(r, "the calibration times it for about ([\\d.]+) s", g));
    EXPECT_EQ(decimale(g[0]), durata_automatica_s);
    ASSERT_TRUE(trova(r,
                      "At (\\d+) million iterations a second a 32-bit unit delay lasts over two "
                      "minutes",
                      g));
    EXPECT_EQ(intero(g[0]) * 1'000'000, iterazioni_p2);
    // At 15,000,000 iterations a second, 2147483647 iterations last about 143 s, or 2.39 minutes.
    // The upper bound is there because "over two minutes" would be a poor description of three or
    // more.
    EXPECT_TRUE(minuti_32_bit > 2 && minuti_32_bit < 3) << minuti_32_bit;
    EXPECT_TRUE(dice(r, "every port access one bus microsecond"));
    // The documents say "one microsecond" in words, so there is no figure to extract. The phrase
    // and the constant are each held to the same meaning, and a change of the constant fails here
    // until the wording is revised.
    EXPECT_EQ(Processore::costo_accesso_ns, 1000u) << "the README and the manual: a microsecond";

    const Documento& m = manuale_tasto();
    EXPECT_TRUE(dice(m, "un quindicimilionesimo di secondo, come su un Pentium II"));
    EXPECT_EQ(iterazioni_p2, 15'000'000u) << "the manual: a fifteen-millionth of a second";
    EXPECT_TRUE(dice(m, "ogni accesso alle porte un microsecondo"));
    ASSERT_TRUE(
        trova(m, "\\((\\d+) giri al secondo del ciclo di attesa: (\\d+) dà (\\d+) secondi", g));
    EXPECT_EQ(intero(g[0]), iterazioni_386);
    EXPECT_EQ(intero(g[1]), conteggio_386);
    EXPECT_EQ(intero(g[2]), secondi);
    ASSERT_TRUE(
        trova(m, "\\((\\d+) milioni al secondo, il predefinito: (\\d+) dà (\\d+) secondi", g));
    // The page writes this speed in millions, so 15 stands for 15,000,000. The 386's speed above
    // is written out in full and compared as it is.
    EXPECT_EQ(intero(g[0]) * 1'000'000, iterazioni_p2);
    EXPECT_EQ(intero(g[1]), conteggio_p2);
    EXPECT_EQ(intero(g[2]), secondi);
    ASSERT_TRUE(trova(m, "o un numero di giri al secondo, da (\\d+) a (\\d+)\\.", g));
    EXPECT_EQ(intero(g[0]), velocita_minima);
    EXPECT_EQ(intero(g[1]), velocita_massima);
    ASSERT_TRUE(trova(m,
                      "A (\\d+) milioni al secondo un ciclo di attesa di 32 bit dura più di due "
                      "minuti",
                      g));
    EXPECT_EQ(intero(g[0]) * 1'000'000, iterazioni_p2);
    ASSERT_TRUE(trova(m,
                      "almeno (\\d+) secondi del tempo della macchina \\((\\d+) sul 386 "
                      "emulato, (\\d+) sul Pentium II\\)",
                      g));
    EXPECT_EQ(intero(g[0]), secondi);
    EXPECT_EQ(intero(g[1]), conteggio_386);
    EXPECT_EQ(intero(g[2]), conteggio_p2);
    ASSERT_TRUE(trova(m, "per una taratura di (\\d+) tick esatti \\((\\d+) secondi\\)", g));
    EXPECT_EQ(intero(g[0]), static_cast<uint64_t>(tick_minimi));
    EXPECT_EQ(intero(g[1]), secondi);
    ASSERT_TRUE(trova(m, "lo misura, per circa ([\\d,]+) secondi", g));
    EXPECT_EQ(decimale(g[0]), durata_automatica_s);
}

// The settings as the program reads them from a command line of the README's worked example
// with one argument (1 to 11) changed.
Impostazioni con_l_argomento(std::size_t posizione, const std::string& valore) {
    // Element 0 is the program's name, so posizione counts as in argv. The reader gets the pointer
    // without a count, so the list keeps all eleven arguments even though a test changes just one.
    std::vector<std::string> a = {"tasto", "f",  "800", "100", "100", "0",
                                  "5",     "3F", "F0",  "0",   "100", "0"};
    a[posizione] = valore;
    std::vector<char*> argv;
    // The reference is essential: argv must point into the strings held by a. With a copy, the
    // pointers would refer to strings already destroyed when the settings are read.
    for (std::string& x : a)
        argv.push_back(x.data());
    return leggi_impostazioni(argv.data());
}

// Decimal figures as a document writes them, to the digits it gives: "1.1" holds 1.05 to 1.15.
::testing::AssertionResult arrotondato(const std::string& scritto, double valore) {
    const auto punto = scritto.find('.');
    // The digits after the point set the tolerance: 1.1 has one, so the step is 0.1 and the value
    // may lie 0.05 away; a figure without a point may be 0.5 away. The tiny addition admits a
    // value right on the half despite floating-point error. The figure must use a point, because a
    // comma would count as no decimals.
    const int cifre = punto == std::string::npos ? 0 : static_cast<int>(scritto.size() - punto - 1);
    const double passo = std::pow(10.0, -cifre);
    if (std::fabs(decimale(scritto) - valore) <= passo / 2 + 1e-12)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << scritto << " for " << valore;
}

// The count the calibration gives for 0 at a character speed, and how exact it comes out.
TEST(Documenti, LUnitaDellaTaraturaAutomatica) {
    std::vector<std::string> g;
    ASSERT_TRUE(
        trova(readme(),
              "at (\\d+) characters a minute (\\d+) for (\\d+) on the Pentium II \\(([\\d.]+) "
              "in a million\\) and (\\d+) for (\\d+) on the 386 \\(([\\d.]+) in a "
              "million\\)\\. A dot of the port record is that count and the bus cycle that "
              "keys the FM note on: ([\\d.]+) ms on the Pentium II, ([\\d.]+) ms on the 386, "
              "about (\\d+) in 100,000 from the (\\d+) ms",
              g));
    const auto ve = static_cast<int16_t>(intero(g[0]));
    // A unit lasts 6 / CPM seconds: at 100 characters a minute, 60 ms.
    const double unita_ms = 6000.0 / ve;
    EXPECT_EQ(intero(g[10]), static_cast<uint64_t>(std::lround(unita_ms)));
    double scarto_massimo = 0;
    // Each processor has three consecutive groups starting at dato: the count obtained, the ideal
    // count and the shortfall in parts per million. The dot lengths come later in the sentence,
    // hence the separate index punto. Rewording the sentence may shift these numbers.
    const struct {
        uint64_t al_secondo;
        std::size_t dato;  // where its figures start among the groups
        std::size_t punto;
    } processori[] = {{iterazioni_p2, 1, 7}, {iterazioni_386, 4, 8}};
    for (const auto& p : processori) {
        SCOPED_TRACE(p.al_secondo);
        const int32_t conteggio = conteggio_automatico(p.al_secondo);
        // The calibration's 500 units and its tone-offs (two bus cycles each on the speaker, one
        // on the FM chip) last the 91 ticks of the count's own arithmetic.
        for (const uint64_t accessi : {300u, 600u}) {
            // Units times count over loop speed gives the time spent in delays, and the port
            // accesses add 0.3 or 0.6 ms.
            const double durata_s =
                static_cast<double>(unita_taratura) * conteggio /
                    static_cast<double>(p.al_secondo) +
                static_cast<double>(accessi * Processore::costo_accesso_ns) / 1e9;
            // The cast drops the fraction, leaving whole ticks elapsed. Both outputs must land on
            // tick_minimi, because the unit below is worked out from that one value.
            EXPECT_EQ(static_cast<int32_t>(durata_s * piattaforma::tick_al_secondo), tick_minimi);
        }
        const int32_t vel = tronca_conteggio(unita_esatta(ve, conteggio, tick_minimi));
        // The iterations that fill one unit exactly: at 15,000,000 a second and 60 ms, 900,000.
        // The comparison below is exact, so the README's speed must make this a whole number.
        const double esatto = static_cast<double>(p.al_secondo) * unita_ms / 1000;
        EXPECT_EQ(intero(g[p.dato]), static_cast<uint64_t>(vel));
        EXPECT_EQ(static_cast<double>(intero(g[p.dato + 1])), esatto);
        EXPECT_TRUE(arrotondato(g[p.dato + 2], (esatto - vel) / esatto * 1e6));
        // The delay in nanoseconds plus one port access, turned into milliseconds: 900,000
        // iterations at 15,000,000 a second would give 60 ms, and 60.001 ms with the access.
        const double punto_ms =
            (static_cast<double>(vel) * 1e9 / static_cast<double>(p.al_secondo) +
             static_cast<double>(Processore::costo_accesso_ns)) /
            1e6;
        EXPECT_TRUE(arrotondato(g[p.punto], punto_ms));
        // The README gives one deviation for both processors, so the larger of the two is kept, as
        // a fraction of the unit. It is scaled to parts in 100,000 after the loop.
        scarto_massimo = std::max(scarto_massimo, std::fabs(punto_ms - unita_ms) / unita_ms);
    }
    EXPECT_EQ(intero(g[9]), static_cast<uint64_t>(std::lround(scarto_massimo * 1e5)));
}

// Argument 3 read twice, the examples the documents give of it.
TEST(Documenti, LaVelocitaDeiCaratteriLettaDueVolte) {
    // The two patterns capture the same seven figures in the same order, so one loop body serves
    // both languages: an argument, its character speed and its spacing speed, then a second
    // argument with its speed, dot and spacing speed.
    const std::pair<const Documento*, std::string> documenti[] = {
        {&readme(), "So ([0-9.e]+) sends the characters at (\\d+) a minute and works the gaps out "
                    "for ([0-9.e]+), and ([0-9.e]+) reads as (\\d+) character a minute, a dot of "
                    "(\\d+) seconds, with the gaps worked out for ([0-9.e]+)\\."},
        {&manuale_tasto(),
         "Così ([0-9.e]+) manda i caratteri a (\\d+) al minuto con le pause "
         "calcolate per ([0-9.e]+), e ([0-9.e]+) vale (\\d+) carattere al minuto, "
         "un punto di (\\d+) secondi, con le pause calcolate per ([0-9.e]+)\\."},
    };
    for (const auto& [d, re] : documenti) {
        std::vector<std::string> g;
        ASSERT_TRUE(trova(*d, re, g));
        // The argument is passed exactly as the document prints it, and one text is then checked
        // in two fields: ve, the whole number that sets the characters, and s3, the value the gaps
        // are worked out for.
        const Impostazioni prima = con_l_argomento(3, g[0]);
        EXPECT_EQ(prima.ve, static_cast<int16_t>(intero(g[1]))) << d->nome;
        EXPECT_EQ(static_cast<double>(prima.s3), decimale(g[2])) << d->nome;
        const Impostazioni seconda = con_l_argomento(3, g[3]);
        EXPECT_EQ(seconda.ve, static_cast<int16_t>(intero(g[4]))) << d->nome;
        // This is integer division, so it matches the dot's true length just where ve divides 6: a
        // speed of 1 gives 6 seconds.
        EXPECT_EQ(6 / seconda.ve, static_cast<int>(intero(g[5]))) << d->nome << ": 6 / CPM s";
        EXPECT_EQ(static_cast<double>(seconda.s3), decimale(g[6])) << d->nome;
    }
}

// Groups longer than a record: the sixth setting and the group's end in 16 bits.
TEST(Documenti, IGruppiLunghiIn16Bit) {
    // The record has no spaces, so a group can end through its length or at the record's end,
    // never at a space.
    std::vector<char> record(formato::lun_record, 'E');
    char gruppo[formato::lun_record + 1];
    // The first N that leaves the groups from each start empty (0 for none), and the last N up to
    // which every group is its N characters or reaches the record's end.
    std::vector<uint64_t> primo_vuoto(formato::campi_per_record, 0);
    // The search starts at 13, so 12 stands for "none yet". It advances just when n follows
    // directly on the last good value: the first N that cuts a group short stops it for good, even
    // if a later N gives whole groups again.
    uint64_t interi_fino_a = 12;
    // The counter is wider than the 16-bit value it is cast to: a uint16_t would wrap from 65535
    // to 0 and the loop would not end.
    for (uint32_t n = 13; n <= 65535; ++n) {
        bool interi = true;
        for (int k = 0; k < formato::campi_per_record; ++k) {
            const int inizio = k * formato::lun_campo;
            ritaglia_gruppo(record.data(), inizio, static_cast<uint16_t>(n), gruppo);
            const std::size_t l = std::strlen(gruppo);
            // Just the first empty N is recorded for each start. 0 can mean "none" because n is
            // never 0 here. A sum such as 20 + 65516 is 65536, which is 0 in 16 bits; a start
            // further into the record therefore wraps at a smaller N.
            if (l == 0 && primo_vuoto[static_cast<std::size_t>(k)] == 0)
                primo_vuoto[static_cast<std::size_t>(k)] = n;
            interi = interi && l == std::min<std::size_t>(n, formato::lun_record - inizio);
        }
        if (interi && interi_fino_a == n - 1)
            interi_fino_a = n;
    }
    EXPECT_EQ(primo_vuoto[0], 0u) << "a group from byte 0 is never empty";
    // The text goes through the program's own reading of the command line, so the documents'
    // examples of wrapping, the minus sign included, are tested as a user would type them.
    const auto sesto = [](const std::string& valore) {
        return static_cast<uint64_t>(con_l_argomento(6, valore).n_car);
    };
    struct Dice {
        const Documento* d;
        std::string re;
        // Where each figure is among the groups: the record's length, the last N of whole groups,
        // the bits, what reads as 0, minus one and what it reads as, then three N with the start
        // each empties, and the start left.
        std::vector<std::size_t> dove;
    };
    // The two languages name the figures in a different order: the README gives the record's
    // length before the last N of whole groups, the manual after it. The index lists undo that, so
    // the checks below are written once.
    const Dice documenti[] = {
        {&readme(),
         "ends at a space or at the end of its (\\d+)-byte record for any N up to (\\d+)\\. N is "
         "a (\\d+)-bit number, as on DOS \\((\\d+) reads as 0, and (-\\d+) as (\\d+)\\), .*? "
         "from (\\d+) on that end wraps round to below the start, and the groups that start at "
         "byte (\\d+) are empty, from (\\d+) those at (\\d+) too, from (\\d+) those at (\\d+); "
         "those at byte (\\d+) are left",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {&manuale_tasto(),
         "fino a (\\d+) il gruppo finisce allora a uno spazio o alla fine del suo record di (\\d+) "
         "byte\\)\\. Il numero è di (\\d+) bit, come in DOS \\((\\d+) vale 0, (-\\d+) vale "
         "(\\d+)\\), .*? da (\\d+) la fine torna sotto l'inizio e i gruppi che cominciano al byte "
         "(\\d+) sono vuoti, da (\\d+) anche quelli al (\\d+), da (\\d+) anche quelli al (\\d+); "
         "restano quelli al byte (\\d+)",
         {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    for (const Dice& c : documenti) {
        SCOPED_TRACE(c.d->nome);
        std::vector<std::string> g;
        ASSERT_TRUE(trova(*c.d, c.re, g));
        const auto cifra = [&](std::size_t i) { return intero(g[c.dove[i]]); };
        EXPECT_EQ(cifra(0), static_cast<uint64_t>(formato::lun_record));
        EXPECT_EQ(cifra(1), interi_fino_a);
        EXPECT_EQ(cifra(2), 8 * sizeof(Impostazioni::n_car));
        EXPECT_EQ(sesto(g[c.dove[3]]), 0u);
        EXPECT_EQ(sesto(g[c.dove[4]]), intero(g[c.dove[5]]));
        // The starts as they empty, and the one left.
        for (std::size_t i = 6; i < 12; i += 2) {
            // The figures come in pairs, an N and then the start it empties, which is why the loop
            // moves on by two.
            const uint64_t inizio = cifra(i + 1);
            // A start that is not a multiple of the field's length would be rounded down by the
            // division below and checked against another field, so the test stops here instead.
            ASSERT_EQ(inizio % formato::lun_campo, 0u) << inizio;
            EXPECT_EQ(cifra(i), primo_vuoto[inizio / formato::lun_campo]) << "from byte " << inizio;
        }
        // The start that the documents say is left must have stayed at 0, that is, not empty for
        // any N from 13 to 65535.
        EXPECT_EQ(primo_vuoto[cifra(12) / formato::lun_campo], 0u);
    }
}

TEST(Documenti, IlBufferDeiTasti) {
    std::vector<std::string> g;
    ASSERT_TRUE(trova(readme(), "wait in a buffer of (\\d+), as in the PC's BIOS", g));
    EXPECT_EQ(intero(g[0]), BufferTasti::posti);
    ASSERT_TRUE(
        trova(manuale_tasto(), "aspettano in un buffer di (\\d+), come nel BIOS del PC", g));
    EXPECT_EQ(intero(g[0]), BufferTasti::posti);
}

// The lesson the README and lezione's manual show: characters at 20 words a minute, the text at
// 10, its unit, its gap after each character and the settings it gives the program.
TEST(Documenti, LaLezioneDEsempio) {
    const auto ms = [](double s) { return static_cast<uint64_t>(std::lround(s * 1000)); };
    // Builds the ten settings from the tone to the last one, in the order of arguments 2 to 11 in
    // con_l_argomento. The speed, the spacing and the number of elements are computed; the rest
    // are fixed. The result is compared as text, so the spacing must be printed just as numero
    // writes it.
    const auto riga = [](int c, double s) {
        const velocita::Impostazioni imp = velocita::impostazioni(c, s);
        return "800 " + std::to_string(imp.cpm) + " " + velocita::numero(imp.spaziatura) +
               " 0 5 3F F0 0 " + std::to_string(imp.elementi) + " 0";
    };
    std::vector<std::string> g;
    ASSERT_TRUE(
        trova(readme(),
              "caratteri a (\\d+) parole al minuto, testo a (\\d+): un punto di (\\d+) ms, "
              "(\\d+) ms dopo ogni carattere .*?/koch01\\.txt ((?:[0-9A-F.]+ ){9}[0-9A-F.]+) ",
              g));
    // The speeds come from the document itself: its two figures are put into the program's
    // formulas and must give the times and the settings line that it prints. Changing the
    // example's speeds is fine as long as the rest follows.
    velocita::Tempi t = velocita::farnsworth(std::stoi(g[0]), std::stod(g[1]));
    EXPECT_EQ(intero(g[2]), ms(t.unita_s));
    EXPECT_EQ(intero(g[3]), ms(t.tra_caratteri_s));
    EXPECT_EQ(g[4], riga(std::stoi(g[0]), std::stod(g[1])));
    ASSERT_TRUE(trova(
        manuale_lezione(),
        "A (\\d+) parole al minuto con una velocità effettiva di (\\d+): un punto di "
        "(\\d+) ms, (\\d+) ms dopo ogni carattere.*? tasto FILE ((?:[0-9A-F.]+ ){9}[0-9A-F.]+) ",
        g));
    // The vector now holds the manual's figures, so the times are worked out again from its own
    // speeds and not carried over from the README.
    t = velocita::farnsworth(std::stoi(g[0]), std::stod(g[1]));
    EXPECT_EQ(intero(g[2]), ms(t.unita_s));
    EXPECT_EQ(intero(g[3]), ms(t.tra_caratteri_s));
    EXPECT_EQ(g[4], riga(std::stoi(g[0]), std::stod(g[1])));
}

}  // namespace
