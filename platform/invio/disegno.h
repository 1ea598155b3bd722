// A picture of a sending, for a learner who would rather look than read: for each character, its
// ideal at the speed the sender kept (grey) above what was sent (dark; red where a mark is more
// than a quarter off its ideal length), on one time line, with the ideal gap after each ideal
// character as a thin line to where the next one should begin. Rows of at most a few seconds.
//
// The picture is a list of shapes (rectangles and texts, in pixels); svg() writes it as an SVG
// document. A terminal program may draw the same shapes into a PNG with a library of its own.
#pragma once

#include "invio/decodificatore.h"
#include "invio/misura.h"

#include <string>
#include <vector>

namespace invio {

struct Rettangolo {
    double x, y, larghezza, altezza;
    const char* colore;  // "#rrggbb"
};

struct Scritta {
    double x, y;  // the start of its baseline
    std::string testo;  // UTF-8
    double corpo;  // the font's size
    const char* colore;
};

struct Disegno {
    double larghezza = 0, altezza = 0;
    std::vector<Rettangolo> rettangoli;
    std::vector<Scritta> scritte;
};

// What the picture holds beside the elements: a title (UTF-8), and the gaps between characters
// and words of the ideal, in units (3 and 7, or the Farnsworth spacing asked for).
struct Intestazione {
    std::string titolo;
    double tra_caratteri_u = 3;
    double tra_parole_u = 7;
};

// The picture of the elements (a decoder's, with their measure and the text it decoded).
Disegno disegna(const std::vector<Elemento>& elementi, const Misura& m, const std::string& testo,
                const Intestazione& intestazione);

// The picture as a standalone SVG document.
std::string svg(const Disegno& d);

}  // namespace invio
