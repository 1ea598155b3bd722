/*
 * Prepares practice material and writes it out as files of fixed-length records. Text comes in as
 * UTF-8, is brought down to one byte a character by the transliteration functions, and can then be
 * cut into words; alternatively, groups are drawn at random from a set of characters.
 * componi_riferimento lays such entries out in records, and scrivi_file puts the result on disk
 * through a temporary file. The random functions share no state but the generator passed in, so
 * the same seed and the same order of calls give the same material.
 */
#include "riferimento.h"

#include "formato/estesa.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iconv.h>
#include <locale.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>

namespace riferimento {

namespace {

// Touches ASCII letters only, whatever the locale; the code page 437 bytes of the extended table
// pass unchanged.
char in_maiuscolo(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// At the ends of a word this is the text's punctuation ("e/o/"), not a character to key.
bool punteggiatura(char c) { return c == '/'; }

// glibc's transliteration follows the LC_CTYPE of the calling thread at the moment of the
// conversion. C.UTF-8 carries the table that takes accented Latin letters to their base letter,
// and it is there on every Debian system.
class LocaleFisso {
  public:
    LocaleFisso() : nuovo_(newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)) {
        if (nuovo_ != nullptr)
            vecchio_ = uselocale(nuovo_);
    }
    // The thread goes back to its former locale first, because a locale must not be freed while it
    // is in use.
    ~LocaleFisso() {
        if (nuovo_ != nullptr) {
            uselocale(vecchio_);
            freelocale(nuovo_);
        }
    }
    // A copy would restore and free the same locale twice.
    LocaleFisso(const LocaleFisso&) = delete;
    LocaleFisso& operator=(const LocaleFisso&) = delete;
    bool valido() const { return nuovo_ != nullptr; }

  private:
    locale_t nuovo_;
    locale_t vecchio_ = nullptr;
};

// Owns an iconv descriptor for as long as it lives; check aperto before using cd.
class Convertitore {
  public:
    Convertitore(const char* verso, const char* da) : cd_(iconv_open(verso, da)) {}
    ~Convertitore() {
        if (aperto())
            iconv_close(cd_);
    }
    Convertitore(const Convertitore&) = delete;
    Convertitore& operator=(const Convertitore&) = delete;
    // iconv_open signals failure with -1 cast to its type, not with a null pointer.
    bool aperto() const { return cd_ != reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1)); }
    iconv_t cd() const { return cd_; }

  private:
    iconv_t cd_;
};

// The hidden file beside the destination, removed unless it was renamed into place.
class Temporaneo {
  public:
    // The temporary file goes in the destination's own directory, since rename cannot cross file
    // systems: "dati/a.txt" gives "dati/.a.txt." and six characters chosen by mkstemp. A bare name
    // uses the current directory.
    explicit Temporaneo(const std::string& destinazione) {
        const std::filesystem::path p(destinazione);
        const std::filesystem::path cartella = p.has_parent_path() ? p.parent_path() : ".";
        std::string nascosto = ".";
        nascosto += p.filename().string();
        nascosto += ".XXXXXX";
        nome_ = (cartella / nascosto).string();
        // mkstemp writes the name it chose over the X's, so nome_ afterwards holds the real one,
        // needed for the rename and the removal.
        fd_ = ::mkstemp(nome_.data());
    }
    ~Temporaneo() {
        if (fd_ >= 0)
            ::close(fd_);
        if (creato() && !rinominato_)
            ::unlink(nome_.c_str());
    }
    Temporaneo(const Temporaneo&) = delete;
    Temporaneo& operator=(const Temporaneo&) = delete;

    // Still true after chiudi, when fd_ is -1; without chiuso_ the destructor would leave behind a
    // file that was closed but never renamed.
    bool creato() const { return fd_ >= 0 || chiuso_; }
    int fd() const { return fd_; }
    // The descriptor is forgotten even if close fails, so the destructor does not close that
    // number a second time. Call it once, on a file that was created.
    bool chiudi() {
        chiuso_ = true;
        return ::close(std::exchange(fd_, -1)) == 0;
    }
    bool rinomina(const std::string& in) {
        rinominato_ = ::rename(nome_.c_str(), in.c_str()) == 0;
        return rinominato_;
    }

  private:
    std::string nome_;
    int fd_ = -1;
    bool chiuso_ = false;
    bool rinominato_ = false;
};

}  // namespace

// Capitals only: callers raise small letters with in_maiuscolo first. A space is not a character
// to send, which lets it separate entries in a record.
bool trasmissibile(char c) { return c == '/' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

bool trasmissibile(char c, bool estesa) {
    return trasmissibile(c) ||
           (estesa && formato::carattere_esteso(static_cast<unsigned char>(c)) != nullptr);
}

// Gives nullopt only when the locale or the converter is unavailable; bad input is counted in
// non_validi instead. The locale is declared first so that it is in force during the conversions.
std::optional<Traslitterato> traslittera(std::string_view utf8) {
    const LocaleFisso locale;
    if (!locale.valido())
        return std::nullopt;
    const Convertitore conv("ASCII//TRANSLIT", "UTF-8");
    if (!conv.aperto())
        return std::nullopt;

    Traslitterato t;
    t.testo.reserve(utf8.size());
    char* in = const_cast<char*>(utf8.data());
    std::size_t resto = utf8.size();
    char blocco[4096];
    while (resto > 0) {
        char* out = blocco;
        std::size_t spazio = sizeof blocco;
        // iconv moves in and out forward and lowers resto and spazio itself, so each round carries
        // on where the last one stopped.
        const std::size_t r = iconv(conv.cd(), &in, &resto, &out, &spazio);
        // Read at once, since the append below may allocate and change errno.
        const int errore = errno;
        t.testo.append(blocco, static_cast<std::size_t>(out - blocco));
        // E2BIG only means that the block is full: its content has just been saved, and the next
        // round starts with an empty one.
        if (r != static_cast<std::size_t>(-1) || errore == E2BIG)
            continue;
        // Not UTF-8 (EILSEQ), or a sequence cut short by the end (EINVAL): the byte becomes a
        // space, so that it parts the words on either side rather than joining them.
        t.testo.push_back(' ');
        // Stepping over one byte guarantees progress. The bytes 'a', 0xFF, 'b' give "a b" with one
        // invalid byte counted.
        ++in;
        --resto;
        ++t.non_validi;
    }
    return t;
}

namespace {

// The accented letters of the extended table by their code point, small and capital alike, as the
// bytes a reference file holds them in: the capital where code page 437 has one.
const std::map<char32_t, unsigned char> accentate = {
    {U'\u00e0', 0x85}, {U'\u00c0', 0x85}, {U'\u00e8', 0x8A}, {U'\u00c8', 0x8A}, {U'\u00e9', 0x90},
    {U'\u00c9', 0x90}, {U'\u00f2', 0x95}, {U'\u00d2', 0x95}, {U'\u00f9', 0x97}, {U'\u00d9', 0x97},
    {U'\u00e7', 0x80}, {U'\u00c7', 0x80}, {U'\u00f1', 0xA5}, {U'\u00d1', 0xA5},
};

// The code point of the well-made UTF-8 character at the start of s, and its length; 0 for none.
std::size_t decodifica_utf8(std::string_view s, char32_t& c) {
    // s must not be empty. An ASCII byte or a stray continuation byte gives length 0, as does a
    // sequence that runs past the end.
    const auto b = static_cast<unsigned char>(s[0]);
    const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (n == 0 || n > s.size())
        return 0;
    // The mask keeps the payload of the first byte, five bits for a length of two. For 0xC3 0xA0
    // that is 3, then 3 * 64 + 0x20 = 0xE0, which is "à".
    c = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto t = static_cast<unsigned char>(s[k]);
        if ((t & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (t & 0x3F);
    }
    return n;
}

}  // namespace

// The result mixes ASCII with single bytes of the extended table, so each accented letter or
// prosign of the table counts as one character from here on.
std::optional<Traslitterato> traslittera_estesa(std::string_view utf8) {
    // What is not the table's goes through traslittera a run at a time.
    Traslitterato t;
    std::string resto;
    // Empties the pending run into the result. It has to run before a table character is added, or
    // that character would overtake the text in front of it. Gathering runs also spares opening a
    // locale and a converter for each character.
    const auto versa = [&]() {
        if (resto.empty())
            return true;
        const std::optional<Traslitterato> r = traslittera(resto);
        if (!r)
            return false;
        t.testo += r->testo;
        t.non_validi += r->non_validi;
        resto.clear();
        return true;
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b == '<' && utf8.size() - i >= 4) {
            bool trovato = false;
            for (const unsigned char p : {formato::prosegno_ar, formato::prosegno_bt,
                                          formato::prosegno_kn, formato::prosegno_sk}) {
                const std::string_view scritto = formato::carattere_esteso(p)->scritto;
                // Compared in capitals, so "<ar>" is taken as well as "<AR>". Near the end of the
                // text substr gives a shorter piece, which simply does not match.
                std::string letto(utf8.substr(i, scritto.size()));
                for (char& c : letto)
                    c = in_maiuscolo(c);
                if (letto == scritto) {
                    if (!versa())
                        return std::nullopt;
                    t.testo.push_back(static_cast<char>(p));
                    i += scritto.size();
                    trovato = true;
                    break;
                }
            }
            if (trovato)
                continue;
        }
        if (b < 0x80) {
            // A raw byte that happens to have a prosign's code becomes a space; kept as it is, it
            // would be read as a prosign nobody wrote.
            resto.push_back(formato::prosegno(b) ? ' ' : static_cast<char>(b));
            ++i;
            continue;
        }
        char32_t c = 0;
        const std::size_t n = decodifica_utf8(utf8.substr(i), c);
        const auto a = n > 0 ? accentate.find(c) : accentate.end();
        if (a == accentate.end()) {
            // A well-formed character moves whole, so that traslittera never gets half a sequence.
            // A malformed one moves a byte at a time and is counted there as invalid.
            const std::size_t quanti = n > 0 ? n : 1;
            resto.append(utf8.substr(i, quanti));
            i += quanti;
            continue;
        }
        if (!versa())
            return std::nullopt;
        t.testo.push_back(static_cast<char>(a->second));
        i += n;
    }
    // The text after the last table character is still pending here.
    if (!versa())
        return std::nullopt;
    return t;
}

// A word is a longest run of characters that can be sent, raised to capitals, in the order of the
// text. With the plain table "l'acqua e/o" gives L, ACQUA and E/O, if the length limits admit
// them.
std::vector<std::string> estrai_parole(std::string_view testo, const RegolaParole& r) {
    std::vector<std::string> parole;
    std::unordered_set<std::string> viste;
    std::string parola;
    const std::size_t n = testo.size();
    std::size_t i = 0;
    while (i < n) {
        parola.clear();
        for (; i < n && !trasmissibile(in_maiuscolo(testo[i]), r.estesa); ++i) {
        }
        for (; i < n && trasmissibile(in_maiuscolo(testo[i]), r.estesa); ++i)
            parola.push_back(in_maiuscolo(testo[i]));
        std::string_view v = parola;
        // Only slashes at the ends go: "/a/" becomes A, while the one inside E/O stays. With the
        // extended table slashes are kept everywhere.
        while (!r.estesa && !v.empty() && punteggiatura(v.front()))
            v.remove_prefix(1);
        while (!r.estesa && !v.empty() && punteggiatura(v.back()))
            v.remove_suffix(1);
        // Words outside the limits are dropped whole, not cut. The test for empty is needed even
        // with a minimum of 0, as text ending in separators leaves an empty last run.
        if (v.empty() || v.size() < r.min || v.size() > r.max)
            continue;
        std::string p(v);
        // The set is consulted only when repeats are unwanted. insert copies p, which can
        // therefore still be moved into the list.
        if (!r.doppioni && !viste.insert(p).second)
            continue;
        parole.push_back(std::move(p));
    }
    return parole;
}

// Lesson 1 has two characters and each further lesson adds one, hence lezione + 1. Outside the
// range the result is empty.
std::string_view caratteri_koch(int lezione) {
    if (lezione < 1 || lezione > max_lezione_koch)
        return {};
    return ordine_koch.substr(0, static_cast<std::size_t>(lezione) + 1);
}

// The pointer is to the entry in the table itself, not to a copy. The name must match exactly,
// case included.
const OrdineKoch* ordine_koch_di(std::string_view nome) {
    for (const OrdineKoch& o : ordini_koch)
        if (o.nome == nome)
            return &o;
    return nullptr;
}

// Characters that the chosen table cannot send drop out and the later ones close up, so the same
// lesson number may reach a different character with and without the extended table.
std::string sequenza_koch(const OrdineKoch& o, bool estesa) {
    std::string s;
    for (const char c : o.caratteri)
        if (trasmissibile(c, estesa))
            s.push_back(c);
    return s;
}

// One less than the characters, because the first lesson takes two. The cast comes before the
// subtraction, so an empty sequence gives -1 rather than a huge unsigned value, and no lesson is
// then in range.
int ultima_lezione(const OrdineKoch& o, bool estesa) {
    return static_cast<int>(sequenza_koch(o, estesa).size()) - 1;
}

std::string caratteri_koch(const OrdineKoch& o, int lezione, bool estesa) {
    if (lezione < 1 || lezione > ultima_lezione(o, estesa))
        return {};
    return sequenza_koch(o, estesa).substr(0, static_cast<std::size_t>(lezione) + 1);
}

std::optional<std::string> insieme_predefinito(std::string_view nome) {
    static constexpr std::string_view lettere = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static constexpr std::string_view cifre = "0123456789";
    // In any case: "LETTERE" taken as a lesson of L, E, T and R would surprise.
    std::string n;
    for (const char c : nome)
        n.push_back(in_maiuscolo(c));
    if (n == "LETTERE")
        return std::string(lettere);
    if (n == "CIFRE")
        return std::string(cifre);
    if (n == "MISTO")
        return std::string(lettere) + std::string(cifre);
    return std::nullopt;
}

// Sorts the characters into those that can be sent and those that cannot, each once, in order of
// first appearance; spaces go in neither. "aab ?" gives AB and "?".
Insieme filtra_insieme(std::string_view testo, bool estesa) {
    Insieme ins;
    for (const char grezzo : testo) {
        const char c = in_maiuscolo(grezzo);
        std::string& dove = trasmissibile(c, estesa) ? ins.caratteri : ins.ignorati;
        if (c != ' ' && dove.find(c) == std::string::npos)
            dove.push_back(c);
    }
    return ins;
}

// Unlike filtra_insieme, this keeps an ignored character as the whole UTF-8 sequence the user
// typed, fit to be shown in a message.
Insieme filtra_insieme_utf8(std::string_view utf8, bool estesa) {
    Insieme ins;
    const auto ignora = [&](std::string_view c) {
        if (ins.ignorati.find(c) == std::string::npos)
            ins.ignorati.append(c);
    };
    const auto prendi = [&](char c) {
        if (ins.caratteri.find(c) == std::string::npos)
            ins.caratteri.push_back(c);
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        // A sequence cut off by the end of the text is taken a byte at a time, which keeps substr
        // and the index within bounds.
        if (n > utf8.size() - i)
            n = 1;
        // A prosign written <AR>, with the extended table: one character.
        if (estesa && b == '<' && utf8.size() - i >= 4) {
            // Four bytes are the length of a written prosign. Anything else starting with '<' does
            // not come out as a single prosign, and the '<' is then treated on its own below.
            const std::optional<Traslitterato> p = traslittera_estesa(utf8.substr(i, 4));
            if (p && p->testo.size() == 1 &&
                formato::prosegno(static_cast<unsigned char>(p->testo[0]))) {
                prendi(p->testo[0]);
                i += 4;
                continue;
            }
        }
        const std::string_view c = utf8.substr(i, n);
        i += n;
        if (b < 0x80) {
            const Insieme uno = filtra_insieme(c, estesa);
            // A raw control byte with a prosign's code is reported as ignored; a prosign is
            // accepted only in its written form. A space leaves both strings empty and passes
            // without a word.
            if (!uno.caratteri.empty() &&
                !(estesa && formato::prosegno(static_cast<unsigned char>(uno.caratteri[0]))))
                prendi(uno.caratteri[0]);
            else if (!uno.ignorati.empty() || (estesa && formato::prosegno(b)))
                ignora(c);
            continue;
        }
        // Accepted only if it becomes exactly one character with no invalid bytes. Without the
        // extended table "è" counts as E, while a sign that expands to several letters is ignored.
        const std::optional<Traslitterato> t = estesa ? traslittera_estesa(c) : traslittera(c);
        const char base =
            t && t->non_validi == 0 && t->testo.size() == 1 ? in_maiuscolo(t->testo[0]) : '\0';
        if (base != '\0' && trasmissibile(base, estesa))
            prendi(base);
        else
            ignora(c);
    }
    return ins;
}

// Gives a number from 0 to n - 1, each equally likely; n must not be 0.
uint32_t estrai_numero(std::mt19937& gen, uint32_t n) {
    // The values below 2^32 mod n would make the low numbers more likely: draw again.
    const uint32_t scarto = (0u - n) % n;
    for (;;) {
        const auto x = static_cast<uint32_t>(gen());
        if (x >= scarto)
            return x % n;
    }
}

std::vector<std::string> genera_gruppi(std::string_view insieme, std::size_t min, std::size_t max,
                                       std::size_t conta, std::mt19937& gen) {
    std::vector<std::string> gruppi;
    // An empty set would make estrai_numero divide by zero, and reversed limits would wrap in the
    // subtraction below.
    if (insieme.empty() || min > max)
        return gruppi;
    gruppi.reserve(conta);
    const auto n = static_cast<uint32_t>(insieme.size());
    const auto lunghezze = static_cast<uint32_t>(max - min + 1);
    for (std::size_t g = 0; g < conta; ++g) {
        // A single length draws no random number, so a seed gives the same groups as it does
        // with the length fixed.
        std::string gruppo(min + (lunghezze > 1 ? estrai_numero(gen, lunghezze) : 0), ' ');
        // The length is drawn before the characters. Changing the order of the draws would change
        // the groups that a given seed produces.
        for (char& c : gruppo)
            c = insieme[estrai_numero(gen, n)];
        gruppi.push_back(std::move(gruppo));
    }
    return gruppi;
}

std::vector<std::string> genera_gruppi_pesati(std::string_view insieme,
                                              const std::vector<double>& pesi,
                                              std::size_t lunghezza, std::size_t conta,
                                              std::mt19937& gen) {
    std::vector<std::string> gruppi;
    if (insieme.empty() || pesi.size() != insieme.size())
        return gruppi;
    // The weights as whole shares of 2^20, each character that weighs anything one at least:
    // estrai_numero draws among them the same way with every standard library.
    double somma = 0;
    // A negative or NaN weight counts as nothing, here and in the shares below.
    for (const double p : pesi)
        somma += p > 0 ? p : 0;
    if (!(somma > 0))
        return gruppi;
    std::vector<uint32_t> soglie;
    uint32_t totale = 0;
    for (const double p : pesi) {
        const auto quota =
            p > 0 ? std::max<uint32_t>(1, static_cast<uint32_t>(p / somma * (1 << 20))) : 0u;
        // soglie holds running totals. Weights 1, 0 and 3 give shares of 262144, 0 and 786432, and
        // so thresholds of 262144, 262144 and 1048576.
        totale += quota;
        soglie.push_back(totale);
    }
    gruppi.reserve(conta);
    for (std::size_t g = 0; g < conta; ++g) {
        std::string gruppo(lunghezza, ' ');
        for (char& c : gruppo) {
            const uint32_t x = estrai_numero(gen, totale);
            // Finds the first threshold above x. In that example 262143 picks the first character
            // and 262144 the third; the second, with no share, cannot come up. As x is below
            // totale, k is a valid index.
            const auto k = std::upper_bound(soglie.begin(), soglie.end(), x) - soglie.begin();
            c = insieme[static_cast<std::size_t>(k)];
        }
        gruppi.push_back(std::move(gruppo));
    }
    return gruppi;
}

// Draws exactly as the version with limits does when min and max are equal, so the two give the
// same groups from the same seed.
std::vector<std::string> genera_gruppi(std::string_view insieme, std::size_t lunghezza,
                                       std::size_t conta, std::mt19937& gen) {
    std::vector<std::string> gruppi;
    if (insieme.empty())
        return gruppi;
    gruppi.reserve(conta);
    const auto n = static_cast<uint32_t>(insieme.size());
    for (std::size_t g = 0; g < conta; ++g) {
        std::string gruppo(lunghezza, ' ');
        for (char& c : gruppo)
            c = insieme[estrai_numero(gen, n)];
        gruppi.push_back(std::move(gruppo));
    }
    return gruppi;
}

// A Fisher-Yates shuffle from the end: each position swaps with one at or before it, itself
// included, which makes all orders equally likely. Excluding itself would rule some orders out.
void mescola_voci(std::vector<std::string>& voci, std::mt19937& gen) {
    for (std::size_t i = voci.size(); i > 1; --i) {
        const std::size_t j = estrai_numero(gen, static_cast<uint32_t>(i));
        std::swap(voci[i - 1], voci[j]);
    }
}

bool voce_valida(std::string_view voce, bool estesa) {
    return !voce.empty() && voce.size() <= max_voce &&
           std::all_of(voce.begin(), voce.end(), [&](char c) { return trasmissibile(c, estesa); });
}

std::optional<std::string> componi_riferimento(std::string_view intestazione,
                                               const std::vector<std::string>& voci, bool estesa) {
    // Besides refusing entries that cannot be sent, this keeps voci.size() from being zero in the
    // remainder below.
    if (voci.empty() || !std::all_of(voci.begin(), voci.end(),
                                     [&](const std::string& v) { return voce_valida(v, estesa); }))
        return std::nullopt;
    // Rounded up, so that entries left over after the last full record get one of their own. The
    // file has one more record, the first, for the heading.
    const std::size_t record = (voci.size() + campi_per_record - 1) / campi_per_record;
    std::string file((record + 1) * lun_record, ' ');

    const std::size_t lun = std::min(intestazione.size(), lun_intestazione);
    for (std::size_t i = 0; i < lun; ++i) {
        const char c = intestazione[i];
        // Anything but printable ASCII becomes a space, so a line break cannot split the heading's
        // record. An accented letter in UTF-8 leaves two spaces, one a byte.
        file[i] = (c >= 0x20 && c < 0x7F) ? c : ' ';
    }
    // Fields left over in the last record are filled by starting the entries again. If a record
    // had four fields, A, B and C would fill it as A, B, C, A.
    for (std::size_t k = 0; k < record * campi_per_record; ++k) {
        const std::string& v = voci[k % voci.size()];
        const std::size_t inizio =
            (k / campi_per_record + 1) * lun_record + (k % campi_per_record) * lun_campo;
        // As many bytes go in as come out, so the later records keep their offsets.
        file.replace(inizio, v.size(), v);
    }
    for (std::size_t r = 0; r <= record; ++r)
        file[r * lun_record + lun_record - 1] = '\n';
    return file;
}

// Starts after the heading's record and leaves out an incomplete record at the end.
std::size_t voce_piu_lunga(std::string_view file) {
    std::size_t massima = 0;
    for (std::size_t r = lun_record; r + lun_record <= file.size(); r += lun_record) {
        const std::string_view record = file.substr(r, lun_record);
        for (std::size_t c = 0; c < campi_per_record; ++c) {
            const std::size_t inizio = c * lun_campo;
            const std::size_t spazio = record.find(' ', inizio);
            // An entry is measured up to the next space, even past the end of its field. With no
            // space left find gives npos, and the end of the record is used instead. An empty
            // field measures 0.
            massima = std::max(massima, std::min(spazio, lun_record) - inizio);
        }
    }
    return massima;
}

// write may take only part of the data, so the loop goes on with what remains. On false, errno
// still holds the cause, which the callers report.
bool scrivi_tutto(int fd, std::string_view dati) {
    while (!dati.empty()) {
        const ssize_t n = ::write(fd, dati.data(), dati.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        dati.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Appends to what dati already holds, and max limits the total. A failure leaves in dati the
// blocks read before it.
Lettura leggi_tutto(int fd, std::string& dati, std::size_t max) {
    char blocco[65536];
    for (;;) {
        const ssize_t n = ::read(fd, blocco, sizeof blocco);
        if (n == 0)
            return Lettura::fatta;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Lettura::errore;
        }
        // The inner min keeps the room left from wrapping when dati is already over the limit.
        // With max 100 and 90 bytes held, a block of 20 exceeds the 10 left and none of it is
        // added; reaching exactly max is allowed.
        if (static_cast<std::size_t>(n) > max - std::min(max, dati.size()))
            return Lettura::troppo;
        dati.append(blocco, static_cast<std::size_t>(n));
    }
}

namespace {

// For devices, FIFOs and the like, which must be written in place: a rename would put a regular
// file where they stood.
Scrittura scrivi_attraverso(const std::string& nome, std::string_view dati) {
    const int fd = ::open(nome.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {Passo::apertura, errno};
    // Non-blocking only to open a FIFO without waiting for a reader: the writes may wait.
    const int flag = ::fcntl(fd, F_GETFL);
    // Left non-blocking, a write to a full pipe would fail with EAGAIN, which scrivi_tutto takes
    // for an error.
    const bool scritto =
        flag >= 0 && ::fcntl(fd, F_SETFL, flag & ~O_NONBLOCK) == 0 && scrivi_tutto(fd, dati);
    const int errore = errno;
    // A failed close matters only if the writing went well; otherwise the earlier error, saved
    // above, is the one reported.
    if (::close(fd) != 0 && scritto)
        return {Passo::scrittura, errno};
    return scritto ? Scrittura{} : Scrittura{Passo::scrittura, errore};
}

}  // namespace

// Writes a regular file so that its name holds either the old content or the whole of the new.
// Each failure is returned with the step it happened in and its errno.
Scrittura scrivi_file(const std::string& nome, std::string_view dati) {
    struct stat st {};
    // stat follows links, so a link to a device is written through as well.
    if (::stat(nome.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return scrivi_attraverso(nome, dati);
    std::string destinazione = nome;
    if (::lstat(nome.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // The link is resolved and its target replaced; renaming onto the link would turn it into
        // a plain file. A link that leads nowhere fails here.
        char* vero = ::realpath(nome.c_str(), nullptr);
        if (vero == nullptr)
            return {Passo::collegamento, errno};
        destinazione = vero;
        std::free(vero);
    }
    Temporaneo t(destinazione);
    if (!t.creato())
        return {Passo::creazione, errno};
    // mkstemp makes the file private.
    const mode_t maschera = ::umask(0);
    ::umask(maschera);
    // Gives the permissions of an ordinary new file: a umask of 022 leaves 0644. The data is
    // synced before the rename, so that after a crash the name does not point to content still
    // unwritten. EINVAL means that the descriptor does not support syncing and is let pass.
    const bool scritto = ::fchmod(t.fd(), 0666 & ~maschera) == 0 && scrivi_tutto(t.fd(), dati) &&
                         (::fsync(t.fd()) == 0 || errno == EINVAL);
    // close can report a write error that came late, so it is checked before the old file is
    // replaced.
    if (!scritto || !t.chiudi())
        return {Passo::scrittura, errno};
    // errno is copied into the result before the destructor of t runs, so removing the temporary
    // file cannot alter it.
    if (!t.rinomina(destinazione))
        return {Passo::rinomina, errno};
    return {};
}

}  // namespace riferimento
