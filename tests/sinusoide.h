// Least-squares fit of a sine of known frequency to a stretch of samples: its amplitude, and the
// sample (between samples) where its phase was 0.
#pragma once

#include <cmath>
#include <cstddef>

namespace prova {

struct Sinusoide {
    double ampiezza, fase_zero;
};

template <typename V>
Sinusoide adatta(const V& x, std::size_t da, std::size_t a, double f, double rate) {
    const double w = 2 * M_PI * f / rate;
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (std::size_t i = da; i < a; ++i) {
        const double s = std::sin(w * static_cast<double>(i)),
                     co = std::cos(w * static_cast<double>(i));
        ss += s * s;
        sc += s * co;
        cc += co * co;
        xs += static_cast<double>(x[i]) * s;
        xc += static_cast<double>(x[i]) * co;
    }
    const double det = ss * cc - sc * sc;
    const double p = (xs * cc - xc * sc) / det, q = (xc * ss - xs * sc) / det;
    return {std::hypot(p, q), -std::atan2(q, p) / w};
}

}  // namespace prova
