/*
 * Translates between characters and Morse patterns by searching one constant table in both
 * directions, so the two always agree. The views handed out point at string literals and stay
 * valid for the whole run.
 */
#include "invio/morse.h"

namespace invio {

namespace {

struct Voce {
    char carattere;
    const char* codice;
};

// International Morse (ITU-R M.1677-1) for the characters of the reference files.
constexpr Voce tabella[] = {
    {'/', "-..-."}, {'0', "-----"}, {'1', ".----"}, {'2', "..---"}, {'3', "...--"}, {'4', "....-"},
    {'5', "....."}, {'6', "-...."}, {'7', "--..."}, {'8', "---.."}, {'9', "----."}, {'A', ".-"},
    {'B', "-..."},  {'C', "-.-."},  {'D', "-.."},   {'E', "."},     {'F', "..-."},  {'G', "--."},
    {'H', "...."},  {'I', ".."},    {'J', ".---"},  {'K', "-.-"},   {'L', ".-.."},  {'M', "--"},
    {'N', "-."},    {'O', "---"},   {'P', ".--."},  {'Q', "--.-"},  {'R', ".-."},   {'S', "..."},
    {'T', "-"},     {'U', "..-"},   {'V', "...-"},  {'W', ".--"},   {'X', "-..-"},  {'Y', "-.--"},
    {'Z', "--.."},
};

}  // namespace

std::string_view codice_morse(char c) {
    // The table holds capitals only, so 'q' becomes 'Q' before the search and finds "--.-".
    if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    for (const Voce& v : tabella)
        if (v.carattere == c)
            return v.codice;
    return {};
}

char carattere_morse(std::string_view punti_e_linee) {
    // Whole patterns are compared: ".-" gives 'A', not the 'E' it begins with, and an empty view
    // matches nothing.
    for (const Voce& v : tabella)
        if (punti_e_linee == v.codice)
            return v.carattere;
    return segno_ignoto;
}

}  // namespace invio
