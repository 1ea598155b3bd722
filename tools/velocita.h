// Speeds in words a minute, as Morse courses give them, turned into the practice program's
// settings.
//
// The standard Farnsworth timing (ARRL, Jon Bloom, "A Standard for Morse Timing Using the
// Farnsworth Technique", QEX, April 1990): characters are sent at c words a minute, a unit of
// 1.2 / c seconds, and the spacing is stretched until the standard word PARIS, with its word gap,
// lasts 60 / s seconds at the effective speed s. PARIS has 31 units of its own (elements and the
// gaps inside its characters) and 19 of spacing (four character gaps of 3 and a word gap of 7),
// so the whole of the spacing takes
//
//     ta = 60 / s - 31 * 1.2 / c = (60 c - 37.2 s) / (s c) seconds,
//
// shared 3/19 to each character gap (tc) and 7/19 to the word gap (tw). At s = c this gives
// back the plain 3 and 7 units.
//
// The program keys 3 units x CPM / SPACING after every character and 1 unit x CPM / ELEMENTS
// between the elements of one, with CPM = 5 c characters a minute (a unit of 6 / CPM s, the
// same 1.2 / c). So ELEMENTS = CPM, and SPACING = CPM x 3 u / tc = 114 s c / (60 c - 37.2 s).
// The gap between the groups is the program's own: the gap after the last character, the
// second's pause before the next group, and at the keyboard the time the learner takes; there
// is no word gap inside a group.
#pragma once

#include <string>

namespace velocita {

constexpr int min_vpm = 1;
constexpr int max_vpm = 100;
// One word a minute already leaves up to 9.4 s after each character.
constexpr double min_effettiva_vpm = 1;

struct Tempi {
    double unita_s;  // one dot
    double spaziatura_s;  // ta: all the spacing of one PARIS word, its word gap included
    double tra_caratteri_s;  // tc: after each character
    double tra_parole_s;  // tw: after each word
};

// The standard Farnsworth timing of characters at c words a minute and text at s (s up to c).
Tempi farnsworth(int c_vpm, double s_vpm);
// Wordsworth's: the characters and the gaps after them at c, all the time the effective speed
// leaves in the gap after each word, tw = 60 / s - 43 units (PARIS and its character gaps).
Tempi wordsworth(int c_vpm, double s_vpm);

// Settings 3, 4 and 10 of the program.
struct Impostazioni {
    int cpm;  // 3: the characters, a minute
    double spaziatura;  // 4: the speed of the gaps after the characters
    int elementi;  // 10: the speed of the gaps between elements, the characters' own
};

Impostazioni impostazioni(int c_vpm, double s_vpm);

// Back from the program's settings: the effective speed, in words a minute, of characters at
// CPM / 5 with the gaps of SPACING, s = 60 c SPACING / (114 c + 37.2 SPACING).
double effettiva(double cpm, double spaziatura);

// A number as the program's command line takes it: a decimal point whatever the locale, and
// six significant digits, which put the gaps within a millionth of their length; 100 rather
// than 100.000.
std::string numero(double x);

}  // namespace velocita
