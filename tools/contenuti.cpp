/*
 * Makes practice material by random draws: callsigns that a given set of characters can spell,
 * whole QSOs, and the words taken from them. possibili narrows the prefix tables to what the set
 * can write, and un_nominativo draws from what is left, which must not be empty. testo_qso draws
 * the details of each QSO once and fills the templates with them; parole_qso calls it for one QSO
 * at a time, transliterates the text and keeps the words that fit. The draws all come from the
 * caller's generator, so adding, removing or moving one changes what follows it.
 */
#include "contenuti.h"

#include "riferimento.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace contenuti {

namespace {

using riferimento::estrai_numero;

// A callsign's prefix as its country gives it: the letters (and digits) before the region's
// digit, that digit when the prefix fixes it ('\0': any), and how long the suffix is.
struct Prefisso {
    std::string_view testo;
    char cifra;
    // Both ends are included: 2, 3 allows either length, 3, 3 only the one.
    std::size_t suffisso_min, suffisso_max;
};

// The Italian ones, by how often they are heard: the IK, IZ, IW and IU of today's licences, the
// short I of the old ones, and the islands' and Trentino's, whose digit is part of the prefix.
constexpr Prefisso italiani[] = {
    {"IK", '\0', 3, 3}, {"IZ", '\0', 3, 3}, {"IW", '\0', 3, 3}, {"IU", '\0', 3, 3},
    {"I", '\0', 2, 3},  {"IN", '3', 3, 3},  {"IS", '0', 3, 3},  {"IT", '9', 3, 3},
};

// Those of the countries heard most from Italy, with the shapes of their suffixes.
constexpr Prefisso stranieri[] = {
    {"K", '\0', 2, 3},  {"W", '\0', 2, 3},  {"N", '\0', 2, 3},  {"G", '\0', 3, 3},
    {"M", '0', 3, 3},   {"2E", '0', 3, 3},  {"DL", '\0', 2, 3}, {"DK", '\0', 3, 3},
    {"DJ", '\0', 2, 3}, {"F", '\0', 3, 3},  {"EA", '\0', 2, 3}, {"HB", '9', 2, 3},
    {"OE", '\0', 2, 3}, {"ON", '\0', 3, 3}, {"PA", '\0', 2, 3}, {"SM", '\0', 3, 3},
    {"OK", '\0', 2, 3}, {"SP", '\0', 3, 3}, {"9A", '\0', 2, 3}, {"S5", '\0', 2, 3},
    {"OH", '\0', 2, 3}, {"LA", '\0', 2, 3}, {"OZ", '\0', 2, 3}, {"HA", '\0', 3, 3},
    {"YO", '\0', 3, 3}, {"LZ", '\0', 3, 3}, {"SV", '\0', 3, 3}, {"UA", '\0', 3, 3},
    {"JA", '\0', 3, 3}, {"VK", '\0', 2, 3}, {"VE", '\0', 3, 3}, {"PY", '\0', 2, 3},
    {"LU", '\0', 3, 3},
};

// Capitals only, and not by the locale: lowercase letters in a set of allowed characters count for
// nothing here.
bool lettera(char c) { return c >= 'A' && c <= 'Z'; }
bool cifra(char c) { return c >= '0' && c <= '9'; }

// What a set of characters allows in a callsign. The pointers lead into the constant tables above,
// which last as long as the program, so a Possibili can be copied and returned freely. Both lists
// empty means that no callsign can be spelt.
struct Possibili {
    std::vector<const Prefisso*> italiani, stranieri;
    std::string lettere, cifre;
    bool barra = false;
};

Possibili possibili(std::string_view ammessi) {
    Possibili p;
    for (const char c : ammessi) {
        // Repeats are dropped so that they don't raise a character's odds: AAB leaves A and B
        // equally likely in a suffix.
        if (lettera(c) && p.lettere.find(c) == std::string::npos)
            p.lettere.push_back(c);
        if (cifra(c) && p.cifre.find(c) == std::string::npos)
            p.cifre.push_back(c);
        p.barra = p.barra || c == '/';
    }
    // Every suffix needs letters, so without them the prefix lists stay empty, which is how
    // nominativi learns that there is nothing to draw.
    if (p.lettere.empty())
        return p;
    const auto si_scrive = [&](const Prefisso& x) {
        // Checked against the whole set, not just its letters, as some prefixes hold a digit of
        // their own, such as 9A and S5.
        const bool testo = std::all_of(x.testo.begin(), x.testo.end(), [&](char c) {
            return ammessi.find(c) != std::string_view::npos;
        });
        const bool con_cifra =
            x.cifra != '\0' ? p.cifre.find(x.cifra) != std::string::npos : !p.cifre.empty();
        return testo && con_cifra;
    };
    for (const Prefisso& x : italiani)
        if (si_scrive(x))
            p.italiani.push_back(&x);
    for (const Prefisso& x : stranieri)
        if (si_scrive(x))
            p.stranieri.push_back(&x);
    return p;
}

// s must not be empty, as there would be no index to draw. Callers rely on possibili for that: a
// prefix is listed only if there are letters for the suffix and a digit to follow it.
char una_di(std::string_view s, std::mt19937& gen) {
    return s[estrai_numero(gen, static_cast<uint32_t>(s.size()))];
}

std::string un_nominativo(const Possibili& p, std::mt19937& gen) {
    // Two in three Italian, where both can be spelt.
    const bool italiano = !p.italiani.empty() && (p.stranieri.empty() || estrai_numero(gen, 3) < 2);
    const std::vector<const Prefisso*>& da = italiano ? p.italiani : p.stranieri;
    const Prefisso& x = *da[estrai_numero(gen, static_cast<uint32_t>(da.size()))];
    std::string n(x.testo);
    n.push_back(x.cifra != '\0' ? x.cifra : una_di(p.cifre, gen));
    // Adding 1 to the difference makes the longest suffix reachable: for 2 to 3 it draws 0 or 1
    // and adds it to 2. Equal ends draw from a single value, which adds nothing.
    const auto lunghezza =
        x.suffisso_min +
        estrai_numero(gen, static_cast<uint32_t>(x.suffisso_max - x.suffisso_min + 1));
    for (std::size_t i = 0; i < lunghezza; ++i)
        n.push_back(una_di(p.lettere, gen));
    // One in ten portable, one in twenty mobile, where they can be written.
    if (p.barra) {
        // One draw decides both endings: 0 and 1 out of 20 give /P, 2 gives /M. If the letter
        // needed is not in the set, the call stays plain and the other ending is not tried.
        const uint32_t r = estrai_numero(gen, 20);
        if (r < 2 && p.lettere.find('P') != std::string::npos)
            n += "/P";
        else if (r == 2 && p.lettere.find('M') != std::string::npos)
            n += "/M";
    }
    return n;
}

// The length is deduced from the array, so entries can be added to the lists below without
// updating a count. Each entry is equally likely.
template <std::size_t N> std::string_view uno(const std::string_view (&v)[N], std::mt19937& gen) {
    return v[estrai_numero(gen, N)];
}

constexpr std::string_view nomi_it[] = {"MARIO", "LUCA",    "PAOLO",  "ANNA", "GIULIA",
                                        "MARCO", "LAURA",   "PIERO",  "SARA", "ROSA",
                                        "MARTA", "TOMMASO", "ALBERTO"};
constexpr std::string_view nomi_int[] = {"JOHN", "BOB",  "HANS", "PETER", "JEAN",
                                         "JOSE", "MIKE", "TOM",  "KARL",  "ANNA"};
constexpr std::string_view qth_it[] = {"ROMA",   "MILANO", "TORINO",  "NAPOLI",  "BOLOGNA",
                                       "BARI",   "GENOVA", "FIRENZE", "PALERMO", "CAGLIARI",
                                       "TRENTO", "PADOVA", "ASTI"};
constexpr std::string_view qth_int[] = {"LONDON", "BERLIN", "PARIS",  "MADRID", "VIENNA",
                                        "OSLO",   "TOKYO",  "BOSTON", "LYON",   "MUNICH"};
constexpr std::string_view rapporti[] = {"599", "579", "559", "589", "5NN"};
constexpr std::string_view apparati[] = {"IC7300", "FT991", "K3", "TS590", "FT817"};
constexpr std::string_view antenne_it[] = {"DIPOLO", "YAGI", "VERTICALE", "FILARE"};
constexpr std::string_view antenne_int[] = {"DIPOLE", "YAGI", "VERTICAL", "LW"};
constexpr std::string_view tempo_it[] = {"BELLO", "NUVOLOSO", "PIOGGIA", "SOLE", "VENTO"};
constexpr std::string_view tempo_int[] = {"SUNNY", "CLOUDY", "RAIN", "FINE", "WINDY"};
constexpr std::string_view potenze[] = {"5", "10", "50", "100"};

// The lines of one QSO, with the stations' calls, A calling and B answering, as {A} and {B}, the
// rest as {N} {Q} {M} {P} (names and places), {R} {S} (reports), {G} (rig), {W} (power), {X}
// (antenna), {T} (weather), {C} (degrees). The prosigns written as <AR> and the rest.
constexpr std::string_view qso_it[] = {
    "CQ CQ CQ DE {A} {A} {A} K",
    "{A} DE {B} {B} K",
    "{B} DE {A} BUONGIORNO, GRAZIE DELLA CHIAMATA. IL TUO RAPPORTO È {R} {R}. IL MIO NOME È "
    "{N} {N}, QTH {Q} {Q}. COME MI RICEVI? <AR> {B} DE {A} <KN>",
    "{A} DE {B} GRAZIE {N}, TUTTO RICEVUTO. RAPPORTO {S}. NOME {M}, QTH {P}. <BT> QUI IL TEMPO È "
    "{T}, {C} GRADI. RIG {G}, POTENZA {W} W, ANTENNA {X}. <AR> {A} DE {B} <KN>",
    "{B} DE {A} GRAZIE PER IL COLLEGAMENTO, {M}. QSL VIA BURO. 73 E BUONA GIORNATA. <AR> {B} DE "
    "{A} <SK>",
    "{A} DE {B} GRAZIE A TE, CIAO E A PRESTO. 73 <SK> E E",
    "QRZ? DE {A} K",
    "QRL? QRL? DE {A}",
    "{B} DE {A} SCUSA, C'È QRM. RIPETI IL NOME PREGO. K",
    "UN PO' DI QSB, QRS PREGO. PERCHÉ QRT? QRX 5 MINUTI. QSY IN ALTO DI 2",
};
// Must keep as many lines as qso_it: testo_qso picks between the two arrays in one conditional
// expression, which works only while they have the same type, length included.
constexpr std::string_view qso_int[] = {
    "CQ CQ CQ DE {A} {A} {A} PSE K",
    "{A} DE {B} {B} K",
    "{B} DE {A} GM DR OM TNX FER CALL. UR RST {R} {R}. NAME {N} {N}. QTH {Q} {Q}. HW CPY? <AR> "
    "{B} DE {A} <KN>",
    "{A} DE {B} R R FB {N} TNX FER RPT. UR RST {S}. NAME {M}, QTH {P}. <BT> WX {T} TEMP {C} C. "
    "RIG {G} PWR {W} W ANT {X}. <AR> {A} DE {B} <KN>",
    "{B} DE {A} TNX FER FB QSO {M}. QSL VIA BURO. 73 ES GL. <AR> {B} DE {A} <SK>",
    "{A} DE {B} TU 73 CUL <SK> E E",
    "QRZ? DE {A} K",
    "QRL? QRL? DE {A}",
    "{B} DE {A} SRI QRM. PSE AGN UR NAME? K",
    "QSB HR, PSE QRS. WHY QRT? QRX 5 MIN. QSY UP 2. QRP 5 W, QRO 100 W. QRN HR",
};

// The prosigns' notation and the punctuation that only the extended table sends.
std::string senza_estesa(std::string_view riga) {
    std::string s;
    for (std::size_t i = 0; i < riga.size(); ++i) {
        // A prosign is dropped whole, brackets and letters, since its letters alone would read as
        // a word. Setting i to the closing bracket is enough, as the loop then steps past it. A
        // bracket that is never closed is copied like any other character.
        if (riga[i] == '<') {
            const std::size_t fine = riga.find('>', i);
            if (fine != std::string_view::npos) {
                i = fine;
                continue;
            }
        }
        const char c = riga[i];
        // A blank takes the sign's place so that words don't run together: C'È becomes C È. The
        // slash is not listed, so calls ending in /P or /M stay whole, and accented letters pass
        // byte by byte.
        const bool segno = std::string_view(".,?=+-()'\"@!").find(c) != std::string_view::npos;
        s.push_back(segno ? ' ' : c);
    }
    return s;
}

}  // namespace

std::vector<std::string> nominativi(std::string_view ammessi, std::size_t conta,
                                    std::mt19937& gen) {
    std::vector<std::string> v;
    const Possibili p = possibili(ammessi);
    // Returns an empty list, whatever conta is, when the set can't spell any callsign;
    // un_nominativo would have no list to draw from.
    if (p.italiani.empty() && p.stranieri.empty())
        return v;
    v.reserve(conta);
    for (std::size_t i = 0; i < conta; ++i)
        v.push_back(un_nominativo(p, gen));
    return v;
}

// Matches the exact lowercase names; anything else gives nothing and leaves the caller to deal
// with it.
std::optional<Lingua> lingua_di(std::string_view nome) {
    if (nome == "italiano")
        return Lingua::italiano;
    if (nome == "internazionale")
        return Lingua::internazionale;
    return std::nullopt;
}

std::string testo_qso(Lingua lingua, std::size_t conta, bool estesa, std::mt19937& gen) {
    const bool it = lingua == Lingua::italiano;
    // With every letter, digit and the slash allowed, no prefix or ending is ruled out. It is the
    // same for each QSO, so it is worked out once, before the loop.
    const Possibili tutti = possibili("/0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    std::string testo;
    for (std::size_t q = 0; q < conta; ++q) {
        // The values are drawn once for each QSO and shared by its lines, so a name or a report
        // stays the same wherever the templates repeat it.
        const std::string a = un_nominativo(tutti, gen);
        const std::string b = un_nominativo(tutti, gen);
        const std::string n(it ? uno(nomi_it, gen) : uno(nomi_int, gen));
        const std::string m(it ? uno(nomi_it, gen) : uno(nomi_int, gen));
        const std::string qth(it ? uno(qth_it, gen) : uno(qth_int, gen));
        const std::string qth2(it ? uno(qth_it, gen) : uno(qth_int, gen));
        const std::string r(uno(rapporti, gen));
        const std::string r2(uno(rapporti, gen));
        const std::string g(uno(apparati, gen));
        const std::string w(uno(potenze, gen));
        const std::string x(it ? uno(antenne_it, gen) : uno(antenne_int, gen));
        const std::string t(it ? uno(tempo_it, gen) : uno(tempo_int, gen));
        // From 5 to 30 degrees: the draw gives 0 to 25.
        const std::string c = std::to_string(5 + estrai_numero(gen, 26));
        for (const std::string_view modello : it ? qso_it : qso_int) {
            std::string riga;
            for (std::size_t i = 0; i < modello.size(); ++i) {
                // A placeholder is exactly one character between braces. The length is checked
                // before looking two places ahead, so a brace near the end of a template is copied
                // as it is.
                if (modello[i] == '{' && i + 2 < modello.size() && modello[i + 2] == '}') {
                    const char k = modello[i + 1];
                    // Any letter not listed falls through to the degrees, so a new placeholder
                    // needs its own case before the last one.
                    riga += k == 'A'   ? a
                            : k == 'B' ? b
                            : k == 'N' ? n
                            : k == 'M' ? m
                            : k == 'Q' ? qth
                            : k == 'P' ? qth2
                            : k == 'R' ? r
                            : k == 'S' ? r2
                            : k == 'G' ? g
                            : k == 'W' ? w
                            : k == 'X' ? x
                            : k == 'T' ? t
                                       : c;
                    // Skips the letter and the closing brace; the loop's own step takes care of
                    // the opening one.
                    i += 2;
                } else {
                    riga.push_back(modello[i]);
                }
            }
            // The signs are taken out after filling in, so the inserted values are treated like
            // the rest of the line. Each template gives one line, ended by a newline.
            testo += (estesa ? riga : senza_estesa(riga)) + "\n";
        }
    }
    return testo;
}

std::vector<std::string> parole_qso(Lingua lingua, std::size_t conta, std::string_view ammessi,
                                    bool estesa, std::mt19937& gen) {
    // A QSO at a time, until there are enough; a set that spells few words gets what a few
    // hundred QSOs hold.
    constexpr std::size_t max_qso = 400;
    std::vector<std::string> voci;
    riferimento::RegolaParole r;
    r.doppioni = true;
    r.estesa = estesa;
    // Stops at whichever comes first, enough words or 400 QSOs. The second limit is what ends the
    // loop when no word can be spelt with ammessi, so the result may be shorter than conta.
    for (std::size_t q = 0; q < max_qso && voci.size() < conta; ++q) {
        const std::string testo = testo_qso(lingua, 1, estesa, gen);
        // The transliteration must match the table that the text was made for: the extended one
        // has prosigns and punctuation, which testo_qso leaves out otherwise.
        const auto t =
            estesa ? riferimento::traslittera_estesa(testo) : riferimento::traslittera(testo);
        // A text that can't be transliterated ends the whole request, and the words already
        // gathered are given up with it.
        if (!t)
            return {};
        for (std::string& p : riferimento::estrai_parole(t->testo, r)) {
            // A word is kept or refused whole, never trimmed to fit. The check is on the
            // transliterated characters, so ammessi must be written in the same form; left empty,
            // it sets no limit.
            const bool entro = ammessi.empty() || std::all_of(p.begin(), p.end(), [&](char c) {
                                   return ammessi.find(c) != std::string_view::npos;
                               });
            // Checked again for each word because one QSO can hold more than are still wanted; the
            // surplus is dropped.
            if (entro && voci.size() < conta)
                voci.push_back(std::move(p));
        }
    }
    return voci;
}

}  // namespace contenuti
