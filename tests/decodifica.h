// A small Morse decoder of the tests' own: reads a recording back into the groups it holds.
#pragma once

#include <string>
#include <vector>

namespace prova {

struct Segmento {
    double inizio_s, fine_s;  // a tone
};

// The tones of a recording, to a fraction of a sample: each starts and ends where its power,
// over a centred window of one period of the tone, passes half the steady level. False if the
// file does not open.
bool leggi_toni(const std::string& file, std::vector<Segmento>& toni, double* durata_s = nullptr,
                std::string* errore = nullptr, double frequenza_hz = 800);

struct Decodifica {
    std::vector<std::string> gruppi;
    double unita_s = 0;  // the unit as the tones and gaps measure it
};

// Tones into characters and groups, for a sending at standard spacing (element gap one unit,
// character gap three, and the program's second of pause between groups). The unit is taken
// from each group itself and followed from element to element, so that a sender that does not
// keep one speed (the host's busy-wait, a real PC) reads too: unita_attesa_s only helps where a
// group is too short to tell.
// estesa: the patterns of the extended table too, each read as come_suona has it. A silence
// longer than tra_gruppi_s parts two groups: the program's second, or the word gap it is given.
Decodifica decodifica(const std::vector<Segmento>& toni, double unita_attesa_s, bool estesa = false,
                      double tra_gruppi_s = 0.8);

}  // namespace prova
