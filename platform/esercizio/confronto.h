// A copy judged against the group that was sent: which characters were copied right, and where
// the errors are. The two are aligned the way a person checks a copy by eye: the fewest edits
// (a character wrong, one left out, one extra) that turn the copy into the group, so that a
// character left out costs one error and not every character after it. Group and copy are the
// program's bytes, code page 437.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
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
    // The characters copied as another, as the comparison takes them: the one sent, then the one
    // written in its place.
    std::vector<std::pair<unsigned char, unsigned char>> scambi;

    // What the score counts: every character sent, and every extra one typed.
    std::size_t contati() const { return giusti + errori; }
};

// Letters compare whatever their case and their accent, since Morse has neither: "perché" typed
// is PERCHE copied right. Spaces do not count, on either side; every other byte compares as it is.
// With the extended table (estesa) the accented letters it sends are letters of their own, and a
// prosign is the character that sounds the same (<AR> is +, <BT> =, <KN> ().
Confronto confronta(std::string_view gruppo, std::string_view copia, bool estesa = false);

// A character as the comparison counts it: a letter in capitals and without its accent (code
// page 437's accented letters as their base letter), any other byte as it is; with the extended
// table its accented letters in capitals and its prosigns as themselves (they compare as the
// character they sound as, but are counted as what was sent).
unsigned char base(char c);
unsigned char base(char c, bool estesa);

// The prosigns of the extended table (formato/estesa.h), one byte each in a group, as they are
// written: "<AR>". Every other byte as it is.
std::string con_prosegni(std::string_view gruppo);

// A copy as the learner typed it, with each prosign written <AR> (in either case) made its byte,
// and for each byte of the result the characters typed for it.
struct CopiaLetta {
    std::string testo;
    std::vector<std::size_t> battute;
};
CopiaLetta leggi_prosegni(std::string_view copia);

// A copy as it was typed, and as the log keeps it, against its group: with the extended table its
// prosigns are read first.
Confronto confronta_copia(std::string_view gruppo, std::string_view copia, bool estesa);

// A score as a whole percentage, rounded; -1 with nothing counted.
int percento(std::size_t giusti, std::size_t contati);

// How often each character was sent, and how often copied right, by its base; and the extra
// characters typed, which belong to none.
struct PerCarattere {
    std::size_t inviati[256] = {};
    std::size_t giusti[256] = {};
    std::size_t in_piu = 0;

    void aggiungi(std::string_view gruppo, const Confronto& c, bool estesa = false);
    // The characters missed at least once, the most often missed for how often they were sent
    // first, and of those the most often sent.
    std::vector<unsigned char> da_ripassare() const;
};

}  // namespace diario
