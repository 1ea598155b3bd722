// What Debian 12's Emscripten (its libc++ and musl) lacks of what the program's sources use,
// given to every file of the page's build with -include: floating-point to_chars and from_chars
// (C++17's, which that libc++ has only for integers), strtol_l (a glibc and BSD extension;
// musl reads numbers the same in every locale, so strtol is it) and renameat2, whose flags the
// page's file system takes as one that cannot promise them (EINVAL: the callers then rename).
#pragma once

#ifdef __cplusplus
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace std {

// As the standard defines them: printf's %.*g, %.*e, %.*f in the "C" locale.
inline to_chars_result to_chars(char* primo, char* ultimo, double x, chars_format formato,
                                int precisione) {
    const auto spazio = static_cast<size_t>(ultimo - primo);
    const int n = formato == chars_format::scientific
                      ? snprintf(primo, spazio, "%.*e", precisione, x)
                  : formato == chars_format::fixed ? snprintf(primo, spazio, "%.*f", precisione, x)
                                                   : snprintf(primo, spazio, "%.*g", precisione, x);
    if (n < 0 || static_cast<size_t>(n) >= spazio)
        return {ultimo, errc::value_too_large};
    return {primo + n, errc()};
}

// strtod, without what from_chars does not take: white space, a plus sign, a hexadecimal prefix.
inline from_chars_result from_chars(const char* primo, const char* ultimo, double& x,
                                    chars_format = chars_format::general) {
    const char* p = primo + (primo != ultimo && *primo == '-' ? 1 : 0);
    if (p == ultimo || *p == ' ' || *p == '+' || (*p >= '\t' && *p <= '\r') ||
        (ultimo - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')))
        return {primo, errc::invalid_argument};
    char testo[128];
    const auto n = static_cast<size_t>(ultimo - primo);
    if (n >= sizeof testo)
        return {primo, errc::invalid_argument};
    memcpy(testo, primo, n);
    testo[n] = '\0';
    char* fine = nullptr;
    errno = 0;
    const double v = strtod(testo, &fine);
    if (fine == testo)
        return {primo, errc::invalid_argument};
    if (errno == ERANGE)
        return {primo + (fine - testo), errc::result_out_of_range};
    x = v;
    return {primo + (fine - testo), errc()};
}

}  // namespace std

#include <fcntl.h>
#include <stdio.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
inline int renameat2(int da, const char* vecchio, int a, const char* nuovo, unsigned flags) {
    if (flags != 0) {
        errno = EINVAL;
        return -1;
    }
    return renameat(da, vecchio, a, nuovo);
}
#endif

inline long strtol_l(const char* s, char** fine, int base, locale_t) {
    return std::strtol(s, fine, base);
}
#endif
