// International Morse, written out for the tests independently of the program's table; ':' is
// the program's own single dot, and ';' to '@' have no pattern.
#pragma once

#include <map>
#include <string>

namespace prova {

inline const std::map<char, std::string> morse = {
    {'/', "-..-."}, {'0', "-----"}, {'1', ".----"}, {'2', "..---"}, {'3', "...--"}, {'4', "....-"},
    {'5', "....."}, {'6', "-...."}, {'7', "--..."}, {'8', "---.."}, {'9', "----."}, {':', "."},
    {';', ""},      {'<', ""},      {'=', ""},      {'>', ""},      {'?', ""},      {'@', ""},
    {'A', ".-"},    {'B', "-..."},  {'C', "-.-."},  {'D', "-.."},   {'E', "."},     {'F', "..-."},
    {'G', "--."},   {'H', "...."},  {'I', ".."},    {'J', ".---"},  {'K', "-.-"},   {'L', ".-.."},
    {'M', "--"},    {'N', "-."},    {'O', "---"},   {'P', ".--."},  {'Q', "--.-"},  {'R', ".-."},
    {'S', "..."},   {'T', "-"},     {'U', "..-"},   {'V', "...-"},  {'W', ".--"},   {'X', "-..-"},
    {'Y', "-.--"},  {'Z', "--.."},
};

// The elements of a group, as the program sends it.
inline std::string elementi(const std::string& gruppo) {
    std::string s;
    for (char c : gruppo) {
        const auto it = morse.find(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
        if (it != morse.end())
            s += it->second;
    }
    return s;
}

}  // namespace prova
