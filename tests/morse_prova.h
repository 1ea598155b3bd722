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

// What --tabella-estesa adds, by the byte a reference file holds it in, written out from the
// international recommendation (ITU-R M.1677-1) and, for the accented letters, the usual
// national usage: punctuation; the prosigns AR BT KN SK as the bytes { | } ~; à è É é ò ù Ç ç
// Ñ ñ in code page 437.
inline const std::map<unsigned char, std::string> morse_esteso = {
    {'.', ".-.-.-"}, {',', "--..--"}, {'?', "..--.."}, {'=', "-...-"},   {'+', ".-.-."},
    {'-', "-....-"}, {'(', "-.--."},  {')', "-.--.-"}, {'\'', ".----."}, {'"', ".-..-."},
    {'@', ".--.-."}, {'!', "-.-.--"}, {'{', ".-.-."},  {'|', "-...-"},   {'}', "-.--."},
    {'~', "...-.-"}, {0x85, ".--.-"}, {0x8A, ".-..-"}, {0x90, "..-.."},  {0x82, "..-.."},
    {0x95, "---."},  {0x97, "..--"},  {0x80, "-.-.."}, {0x87, "-.-.."},  {0xA5, "--.--"},
    {0xA4, "--.--"},
};

// A byte as the extended table hears it: the ones that sound alike are one (AR is +, BT =, KN
// (, é É, ç Ç, ñ Ñ), and a small letter is its capital.
inline char come_suona(char c) {
    switch (static_cast<unsigned char>(c)) {
    case '{':
        return '+';
    case '|':
        return '=';
    case '}':
        return '(';
    case 0x82:
        return static_cast<char>(0x90);
    case 0x87:
        return static_cast<char>(0x80);
    case 0xA4:
        return static_cast<char>(0xA5);
    default:
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    }
}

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
