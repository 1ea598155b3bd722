// What reaches a terminal from outside a program (a file name, an argument, a field of a file it
// reads) may hold the terminal's controls, which would act there as commands. The program, the
// reference file maker and the lessons' front end all show such bytes through this one filter.
// The standard library only.
#pragma once

#include <string>
#include <string_view>

namespace filtro {

// The bytes of s, every control among them shown as '?': the C0 controls and DEL, and the C1
// controls. utf8 says how the terminal reads the bytes. In UTF-8 a C1 control is the character
// U+0080 to U+009F (0xC2 and 0x80 to 0x9F), and the bytes 0x80 to 0x9F are otherwise the tail of
// a character ("€" is E2 82 AC) and go out with it; with a single-byte character set every byte
// from 0x80 to 0x9F is a C1 control (0x9B opens a control sequence, as ESC [ does). Every other
// byte goes out as it is, a byte that is not UTF-8 in a UTF-8 terminal among them.
std::string visibile(std::string_view s, bool utf8);

}  // namespace filtro
