// The Morse code of the characters the program sends: the slash, the digits and the letters.
// The sending practice reads a learner's dots and dashes back into them.
#pragma once

#include <string_view>

namespace invio {

// What a pattern that no character has is decoded as.
constexpr char segno_ignoto = '*';

// The dots and dashes of c (a letter in either case); empty for a character with no pattern.
std::string_view codice_morse(char c);
// The character whose pattern is punti_e_linee ('.' and '-'), or segno_ignoto.
char carattere_morse(std::string_view punti_e_linee);

}  // namespace invio
