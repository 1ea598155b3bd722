// A copy judged against the group that was sent: which characters were copied right, and where
// the errors are. The two are aligned the way a person checks a copy by eye: the fewest edits
// (a character wrong, one left out, one extra) that turn the copy into the group, so that a
// character left out costs one error and not every character after it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace diario {

constexpr char segno_errore = '^';

struct Confronto {
    std::size_t giusti = 0;  // characters of the group copied right
    std::size_t errori = 0;  // characters of the group wrong or left out, and extra ones typed
    // One mark under each character: a blank where it was copied right, segno_errore where not
    // (in the copy: wrong or extra).
    std::string segni_gruppo;
    std::string segni_copia;

    // What the score counts: every character sent, and every extra one typed.
    std::size_t contati() const { return giusti + errori; }
};

// Letters compare whatever their case, since Morse has none; every other byte as it is.
Confronto confronta(std::string_view gruppo, std::string_view copia);

// A score as a whole percentage, rounded; -1 with nothing counted.
int percento(std::size_t giusti, std::size_t contati);

// How often each character was sent, and how often copied right; letters in capitals.
struct PerCarattere {
    std::size_t inviati[256] = {};
    std::size_t giusti[256] = {};

    void aggiungi(std::string_view gruppo, const Confronto& c);
    // The characters missed at least once, the most often missed for how often they were sent
    // first, and of those the most often sent.
    std::vector<unsigned char> da_ripassare() const;
};

}  // namespace diario
