// A copy judged against the group that was sent: which characters were copied right, and where
// the errors are. The two are aligned the way a person checks a copy by eye: the fewest edits
// (a character wrong, one left out, one extra) that turn the copy into the group, so that a
// character left out costs one error and not every character after it. Group and copy are the
// program's bytes, code page 437.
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
    std::size_t in_piu = 0;  // of those errors, the extra characters typed
    // One mark under each character: a blank where it was copied right (and under a space),
    // segno_errore where not (in the copy: wrong or extra).
    std::string segni_gruppo;
    std::string segni_copia;

    // What the score counts: every character sent, and every extra one typed.
    std::size_t contati() const { return giusti + errori; }
};

// Letters compare whatever their case and their accent, since Morse has neither: "perché" typed
// is PERCHE copied right. Spaces do not count, on either side; every other byte compares as it is.
Confronto confronta(std::string_view gruppo, std::string_view copia);

// A character as the comparison takes it: a letter in capitals and without its accent (code
// page 437's accented letters as their base letter), any other byte as it is.
unsigned char base(char c);

// A score as a whole percentage, rounded; -1 with nothing counted.
int percento(std::size_t giusti, std::size_t contati);

// How often each character was sent, and how often copied right, by its base; and the extra
// characters typed, which belong to none.
struct PerCarattere {
    std::size_t inviati[256] = {};
    std::size_t giusti[256] = {};
    std::size_t in_piu = 0;

    void aggiungi(std::string_view gruppo, const Confronto& c);
    // The characters missed at least once, the most often missed for how often they were sent
    // first, and of those the most often sent.
    std::vector<unsigned char> da_ripassare() const;
};

}  // namespace diario
