// The extended table (tasto --tabella-estesa): the characters a reference file may hold beyond
// the design's '/', digits and capital letters, each as the one byte the file holds it in and
// the pattern it sends. One byte each, so that a group, which ends at a space or after its
// length, never cuts one in two, and the screen shows it whole.
//
// The accented letters are code page 437's, as the program's texts are: capitals where the code
// page has one (É Ç Ñ), else the small letter (à è ò ù), which sends the same. The four prosigns
// have no character of their own, so they take four bytes no text needs, '{' '|' '}' '~' in the
// order AR BT KN SK, and are written and shown as <AR>, <BT>, <KN>, <SK>. AR, BT and KN sound as
// '+', '=' and '(' do. ':' keeps the design's single dot, the calibration's mark.
#pragma once

#include <string_view>

namespace formato {

struct CarattereEsteso {
    unsigned char byte;
    const char* schema;  // dots and dashes
    std::string_view scritto;  // as the learner writes it: "<AR>", or the character in UTF-8
};

inline constexpr CarattereEsteso caratteri_estesi[] = {
    {'.', ".-.-.-", "."},        {',', "--..--", ","},        {'?', "..--..", "?"},
    {'=', "-...-", "="},         {'+', ".-.-.", "+"},         {'-', "-....-", "-"},
    {'(', "-.--.", "("},         {')', "-.--.-", ")"},        {'\'', ".----.", "'"},
    {'"', ".-..-.", "\""},       {'@', ".--.-.", "@"},        {'!', "-.-.--", "!"},
    {'{', ".-.-.", "<AR>"},      {'|', "-...-", "<BT>"},      {'}', "-.--.", "<KN>"},
    {'~', "...-.-", "<SK>"},     {0x85, ".--.-", "\xc3\xa0"},  // à
    {0x8A, ".-..-", "\xc3\xa8"},  // è
    {0x90, "..-..", "\xc3\x89"},  // É
    {0x82, "..-..", "\xc3\xa9"},  // é
    {0x95, "---.", "\xc3\xb2"},  // ò
    {0x97, "..--", "\xc3\xb9"},  // ù
    {0x80, "-.-..", "\xc3\x87"},  // Ç
    {0x87, "-.-..", "\xc3\xa7"},  // ç
    {0xA5, "--.--", "\xc3\x91"},  // Ñ
    {0xA4, "--.--", "\xc3\xb1"},  // ñ
};

// The prosigns' bytes.
inline constexpr unsigned char prosegno_ar = '{';
inline constexpr unsigned char prosegno_bt = '|';
inline constexpr unsigned char prosegno_kn = '}';
inline constexpr unsigned char prosegno_sk = '~';

// The entry of a byte; nullptr for one the extended table does not add.
constexpr const CarattereEsteso* carattere_esteso(unsigned char c) {
    for (const CarattereEsteso& e : caratteri_estesi)
        if (e.byte == c)
            return &e;
    return nullptr;
}

constexpr bool prosegno(unsigned char c) {
    return c == prosegno_ar || c == prosegno_bt || c == prosegno_kn || c == prosegno_sk;
}

}  // namespace formato
