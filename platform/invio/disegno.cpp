/*
 * Lays a measured sending out as rows of shapes, then turns the shapes into SVG text. The layout
 * first gathers the elements by character, then walks the characters once, opening a row when the
 * next would run too far, and for each draws its letter, its ideal and what was sent. Times become
 * pixels through one mean unit, so lengths compare across rows, while the ideal takes the unit of
 * its own moment. The rows drawn and the widest mark then place the ruler and size the page.
 */
#include "invio/disegno.h"

#include "invio/morse.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace invio {

namespace {

// The layout, in pixels: a unit of the sender's mean speed is px_unita wide, a row holds up to
// unita_per_riga of them.
constexpr double px_unita = 6;
// At 6 pixels a unit a full row is 900 pixels wide; at 20 words a minute, 60 ms a unit, it holds 9
// seconds.
constexpr double unita_per_riga = 150;
constexpr double bordo = 16;
constexpr double sinistra = 72;  // room for the rows' names
constexpr double alto_titolo = 40;
// From a row's top the ideal bar covers 18 to 30 and the sent one 38 to 50, which leaves 16 pixels
// before the next row. A change to the offsets below or to alto_barra has to fit in this height.
constexpr double alto_riga = 66;
constexpr double alto_barra = 12;
constexpr double alto_piede = 40;
// Where a row's parts sit, from its top.
constexpr double y_lettere = 12, y_ideale = 18, y_inviato = 38;
constexpr double corpo_titolo = 14, corpo_lettere = 12, corpo_nomi = 10;
// A mark more than this far off its ideal length is drawn as a fault.
constexpr double scarto_da_segnare = 0.25;
constexpr double righello_u = 10;

// The shapes keep these pointers, not copies; string literals last for the whole program, so a
// Disegno may outlive the call that made it.
constexpr const char* grigio = "#9aa5b1";
constexpr const char* scuro = "#1f3a5f";
constexpr const char* rosso = "#c0392b";
constexpr const char* testo_scuro = "#333333";
constexpr const char* testo_chiaro = "#777777";

bool e_segno(Tipo t) { return t == Tipo::punto || t == Tipo::linea; }

// To the hundredth, with a point whatever the locale, and no zeros after it: by hand, since not
// every standard library has std::to_chars for a double (WebAssembly's did not).
std::string numero(double x) {
    // Rounding comes before the sign is looked at, so -0.004 gives "0" and not "-0". The sign is
    // written apart because -25 / 100 is 0 and would lose it: -0.25 becomes 25 hundredths after a
    // "-".
    const long long centesimi = std::llround(x * 100);
    const long long assoluti = centesimi < 0 ? -centesimi : centesimi;
    std::string s;
    if (centesimi < 0)
        s.push_back('-');
    s.append(std::to_string(assoluti / 100));
    const long long resto = assoluti % 100;
    // The tenths are written even when 0, the hundredths only when not: 307 gives "3.07", 250
    // gives "2.5".
    if (resto != 0) {
        s += '.';
        s += static_cast<char>('0' + resto / 10);
        if (resto % 10 != 0)
            s += static_cast<char>('0' + resto % 10);
    }
    return s;
}

// Works byte by byte: the bytes of a longer UTF-8 character are all above the ASCII range, so none
// is taken for a mark to escape.
std::string in_xml(const std::string& s) {
    std::string out;
    for (const char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

// The elements of one character: its marks and the gaps between them, in the order sent.
struct Carattere {
    // A byte index, so the text must hold one byte for each character.
    std::size_t posto;  // in the text
    // Indices into the elements given, which serve for Misura::in_unita too.
    std::vector<std::size_t> elementi;
};

}  // namespace

// The measure must come from these same elements, in the same order, and the elements must be in
// time order with those of a character side by side: a new group starts wherever the place
// changes.
Disegno disegna(const std::vector<Elemento>& elementi, const Misura& m, const std::string& testo,
                const Intestazione& intestazione) {
    Disegno d;
    d.scritte.push_back(
        {bordo, bordo + corpo_titolo, intestazione.titolo, corpo_titolo, testo_scuro});
    std::vector<Carattere> caratteri;
    for (std::size_t j = 0; j < elementi.size(); ++j) {
        const Elemento& e = elementi[j];
        if (e.tipo == Tipo::tra_caratteri || e.tipo == Tipo::tra_parole)
            continue;
        // A group is made only when an element is about to go in, so front() and back() below have
        // something to return.
        if (caratteri.empty() || caratteri.back().posto != e.carattere)
            caratteri.push_back({e.carattere, {}});
        caratteri.back().elementi.push_back(j);
    }
    // An empty measure has a speed of 0; the 1 keeps the ruler's figures finite.
    const double u_medio = m.vpm > 0 ? 1.2e9 / m.vpm : 1;
    double larghezza = 0;
    std::size_t righe = 0;
    uint64_t inizio_riga = 0;
    for (std::size_t i = 0; i < caratteri.size(); ++i) {
        const Carattere& c = caratteri[i];
        const Elemento& primo = elementi[c.elementi.front()];
        const Elemento& ultimo = elementi[c.elementi.back()];
        const uint64_t fine = ultimo.inizio_ns + ultimo.durata_ns;
        // The test is on the character's end, so a character is not split between rows. One longer
        // than a whole row still gets drawn, from the left edge of its own.
        if (righe == 0 || static_cast<double>(fine - inizio_riga) / u_medio > unita_per_riga) {
            ++righe;
            inizio_riga = primo.inizio_ns;
            const double y = alto_titolo + static_cast<double>(righe - 1) * alto_riga;
            d.scritte.push_back({bordo, y + y_ideale + 10, "ideale", corpo_nomi, testo_chiaro});
            d.scritte.push_back({bordo, y + y_inviato + 10, "inviato", corpo_nomi, testo_chiaro});
        }
        const double y = alto_titolo + static_cast<double>(righe - 1) * alto_riga;
        // Holds inizio_riga by reference, so it must be used after the row's start has been
        // settled above.
        auto x_di = [&](double t_ns) {
            return sinistra + (t_ns - static_cast<double>(inizio_riga)) / u_medio * px_unita;
        };
        // A place beyond the text is shown as an unknown character, in red, rather than read out
        // of bounds.
        const char lettera = c.posto < testo.size() ? testo[c.posto] : segno_ignoto;
        d.scritte.push_back({x_di(static_cast<double>(primo.inizio_ns)), y + y_lettere,
                             std::string(1, lettera), corpo_lettere,
                             lettera == segno_ignoto ? rosso : testo_scuro});

        // The ideal of what was sent, from its first mark, at the speed of that moment.
        const double u = m.unita_ns(primo.inizio_ns);
        // Only marks are counted and one unit goes between them, whatever gaps were sent: dot,
        // dash, dot takes 1 + 1 + 3 + 1 + 1 = 7 units. With a mean unit of 60 ms and 50 ms at this
        // moment, a dot is 5 pixels wide instead of 6.
        double t = static_cast<double>(primo.inizio_ns);
        bool dopo_un_segno = false;
        for (const std::size_t j : c.elementi) {
            const Elemento& e = elementi[j];
            if (!e_segno(e.tipo))
                continue;
            if (dopo_un_segno)
                t += u;
            const double lungo = (e.tipo == Tipo::punto ? 1 : 3) * u;
            d.rettangoli.push_back(
                {x_di(t), y + y_ideale, lungo / u_medio * px_unita, alto_barra, grigio});
            t += lungo;
            dopo_un_segno = true;
        }
        // The ideal gap after it, to where the next character should begin.
        if (i + 1 < caratteri.size()) {
            // A space between words takes a place of its own in the text: in "E T" the places are
            // 0 and 2, a gap between words; in "ET" 0 and 1, one between characters.
            const bool parola = caratteri[i + 1].posto > c.posto + 1;
            const double gap = parola ? intestazione.tra_parole_u : intestazione.tra_caratteri_u;
            d.rettangoli.push_back({x_di(t), y + y_ideale + alto_barra / 2 - 1,
                                    gap * u / u_medio * px_unita, 2, grigio});
        }
        // What was sent.
        for (const std::size_t j : c.elementi) {
            const Elemento& e = elementi[j];
            if (!e_segno(e.tipo))
                continue;
            const double ideale = e.tipo == Tipo::punto ? 1 : 3;
            // Relative to the ideal, either way: a dash of 2.1 units is 2.1 / 3 - 1 = -0.3 and
            // turns red, a dot of 1.2 units is 0.2 and stays dark. A mark without a measure counts
            // as exact.
            const double scarto = j < m.in_unita.size() ? m.in_unita[j] / ideale - 1 : 0;
            const double x = x_di(static_cast<double>(e.inizio_ns));
            const double w = static_cast<double>(e.durata_ns) / u_medio * px_unita;
            d.rettangoli.push_back({x, y + y_inviato, w, alto_barra,
                                    std::fabs(scarto) > scarto_da_segnare ? rosso : scuro});
            larghezza = std::max(larghezza, x + w);
        }
        larghezza = std::max(larghezza, x_di(t));
    }
    // A ruler of ten units of the mean speed.
    const double y_piede = alto_titolo + static_cast<double>(righe) * alto_riga + 8;
    d.rettangoli.push_back({sinistra, y_piede, righello_u * px_unita, 3, testo_scuro});
    d.scritte.push_back(
        {sinistra + righello_u * px_unita + 8, y_piede + 5,
         numero(righello_u) + " unit\xC3\xA0 = " + numero(righello_u * u_medio / 1e6) + " ms",
         corpo_nomi, testo_chiaro});
    // The least width leaves room for the ruler's caption, which starts at 140, even when little
    // or nothing was sent.
    d.larghezza = std::ceil(std::max(larghezza, sinistra + 240) + bordo);
    d.altezza = std::ceil(y_piede + alto_piede - 8);
    return d;
}

// Later shapes cover earlier ones in SVG, so the background goes first and the texts last. Only
// the texts are escaped: a colour goes in as it is and must be a plain "#rrggbb".
std::string svg(const Disegno& d) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + numero(d.larghezza) +
         "\" height=\"" + numero(d.altezza) + "\" viewBox=\"0 0 " + numero(d.larghezza) + " " +
         numero(d.altezza) + "\">\n";
    s += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    for (const Rettangolo& r : d.rettangoli)
        s += "<rect x=\"" + numero(r.x) + "\" y=\"" + numero(r.y) + "\" width=\"" +
             numero(r.larghezza) + "\" height=\"" + numero(r.altezza) + "\" fill=\"" + r.colore +
             "\"/>\n";
    for (const Scritta& t : d.scritte)
        s += "<text x=\"" + numero(t.x) + "\" y=\"" + numero(t.y) +
             "\" font-family=\"DejaVu Sans, sans-serif\" font-size=\"" + numero(t.corpo) +
             "\" fill=\"" + t.colore + "\">" + in_xml(t.testo) + "</text>\n";
    s += "</svg>\n";
    return s;
}

}  // namespace invio
