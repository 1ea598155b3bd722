#include "filtro/filtro.h"

#include <cstddef>

namespace filtro {

namespace {

constexpr char segno = '?';

bool c0(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool c1(unsigned char c) { return c >= 0x80 && c <= 0x9F; }
bool coda(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the UTF-8 character that starts at s[i], 0 when the bytes there are not one
// (a stray tail, a lead byte without its tail, an overlong form, a surrogate, past U+10FFFF).
std::size_t carattere(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    std::size_t n = 0;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4;
    if (n == 0 || i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k)
        if (!coda(b(k)))
            return 0;
    if ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) > 0x9F) || (c == 0xF0 && b(1) < 0x90) ||
        (c == 0xF4 && b(1) > 0x8F))
        return 0;
    return n;
}

}  // namespace

std::string visibile(std::string_view s, bool utf8) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(c0(c) ? segno : s[i]);
            ++i;
            continue;
        }
        if (!utf8) {
            out.push_back(c1(c) ? segno : s[i]);
            ++i;
            continue;
        }
        const std::size_t n = carattere(s, i);
        if (n == 0) {
            // Not UTF-8: the terminal takes the byte alone, and 0x80 to 0x9F alone may be a C1
            // control to it.
            out.push_back(c1(c) ? segno : s[i]);
            ++i;
        } else if (n == 2 && c == 0xC2 && c1(static_cast<unsigned char>(s[i + 1]))) {
            out.push_back(segno);
            i += 2;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace filtro
