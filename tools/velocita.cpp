#include "velocita.h"

#include <charconv>

namespace velocita {

namespace {

constexpr double secondi_unita_per_vpm = 1.2;  // the 50-unit word: 60 s / 50
constexpr double unita_proprie_parigi = 31;  // PARIS without its spacing
constexpr double unita_spaziatura_parigi = 19;
constexpr double unita_tra_caratteri = 3;
constexpr double unita_tra_parole = 7;
constexpr int caratteri_per_parola = 5;

}  // namespace

Tempi farnsworth(int c_vpm, double s_vpm) {
    const double c = c_vpm;
    Tempi t{};
    t.unita_s = secondi_unita_per_vpm / c;
    t.spaziatura_s = 60 / s_vpm - unita_proprie_parigi * t.unita_s;
    t.tra_caratteri_s = t.spaziatura_s * unita_tra_caratteri / unita_spaziatura_parigi;
    t.tra_parole_s = t.spaziatura_s * unita_tra_parole / unita_spaziatura_parigi;
    return t;
}

Tempi wordsworth(int c_vpm, double s_vpm) {
    Tempi t{};
    t.unita_s = secondi_unita_per_vpm / c_vpm;
    t.tra_caratteri_s = unita_tra_caratteri * t.unita_s;
    constexpr double caratteri_di_parigi = 5;
    t.tra_parole_s =
        60 / s_vpm -
        (unita_proprie_parigi + (caratteri_di_parigi - 1) * unita_tra_caratteri) * t.unita_s;
    t.spaziatura_s = (caratteri_di_parigi - 1) * t.tra_caratteri_s + t.tra_parole_s;
    return t;
}

Impostazioni impostazioni(int c_vpm, double s_vpm) {
    Impostazioni imp{};
    imp.cpm = caratteri_per_parola * c_vpm;
    imp.elementi = imp.cpm;
    // SPACING = CPM x 3 u / tc; at s = c that is CPM, which the arithmetic would give only to
    // a rounding.
    if (s_vpm >= c_vpm) {
        imp.spaziatura = imp.cpm;
    } else {
        const Tempi t = farnsworth(c_vpm, s_vpm);
        imp.spaziatura = imp.cpm * unita_tra_caratteri * t.unita_s / t.tra_caratteri_s;
    }
    return imp;
}

double effettiva(double cpm, double spaziatura) {
    // The gap after a character, tc = 3 u CPM / SPACING, put back into 60 / s = 31 u + 19 tc / 3.
    const double u = secondi_unita_per_vpm * caratteri_per_parola / cpm;
    const double tc = unita_tra_caratteri * u * cpm / spaziatura;
    return 60 / (unita_proprie_parigi * u + unita_spaziatura_parigi * tc / unita_tra_caratteri);
}

std::string numero(double x) {
    char testo[32];
    const auto r = std::to_chars(testo, testo + sizeof testo, x, std::chars_format::general, 6);
    return std::string(testo, r.ptr);
}

}  // namespace velocita
