// A sending measured against the ideal at the speed the sender kept: each dot, dash and gap in
// units of that speed, and for each kind its mean and its spread.
//
// The speed is the one the decoder follows, taken over the whole sending once it is over: every
// element says how fast the sender went when it was keyed (log length = the kind's own level +
// a smooth trend in time, fitted by least squares, a cubic in time over 30 elements or more, a
// straight line over 10, a constant below), so that a learner who speeds up within a group is
// measured against the speed of the moment and one who keeps a speed against that one. The unit
// is the mean of a dot and of a gap inside a character at that speed (a keyer's weight moves
// length from the gap to the dot and keeps their sum): a dot of a heavy fist is then longer
// than one unit, its gaps shorter.
#pragma once

#include "invio/decodificatore.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace invio {

// One kind of element: how many, their mean length in units, and their spread (the standard
// deviation over the mean; 0 for a sender as steady as a machine).
struct Classe {
    std::size_t quanti = 0;
    double media_u = 0;
    double dispersione = 0;
};

struct Misura {
    // The speed of the characters, in words a minute (PARIS: a unit of 1.2 s / wpm): at the first
    // element, at the last, and its mean over the elements.
    double vpm_inizio = 0, vpm_fine = 0, vpm = 0;
    Classe punto, linea, tra_elementi, tra_caratteri, tra_parole;
    // A dash over a dot; 0 without both.
    double rapporto = 0;
    // The speed of the text, in words a minute: PARIS and a gap between words as this sender
    // keys them; 0 with no gap between characters to tell it.
    double vpm_effettiva = 0;
    // The spread of every element about the mean of its kind, over them all.
    double dispersione = 0;
    // Each element in units of the speed at its moment, in the order given.
    std::vector<double> in_unita;

    // The unit at the moment t_ns, in nanoseconds.
    double unita_ns(uint64_t t_ns) const;
    const Classe& di(Tipo t) const;

    // The trend: the unit at t is exp(polynomial of (t - t0) / durata) times scala.
    double t0_ns = 0, durata_ns = 1, scala = 0;
    std::vector<double> coefficienti;
};

// Measures the elements (as a decoder classified them). An empty list measures nothing: every
// figure 0.
Misura misura(const std::vector<Elemento>& elementi);

}  // namespace invio
