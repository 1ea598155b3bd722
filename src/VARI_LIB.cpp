#include "VARI_LIB.h"

#include "SB_LIB.h"
#include "tempo.h"

#include <cmath>
#include <cstring>

const char* simbolo[n_simboli];
int32_t tick_taratura = 0;
void (*ritardo_osservato)(int32_t) = nullptr;

namespace {

// The counter lives in memory: every iteration loads, increments and stores it, so the compiler
// can neither drop the loop nor fold it into one addition, and an iteration costs the same
// whether the loop times the calibration or a dot.
volatile int32_t t = 0;

// "PARIS" is the 50-unit word by which Morse speeds are counted; with ':' as a single dot,
// "PARIS:" is exactly 50 units including its character gaps.
constexpr const char* testo_taratura =
    "PARIS:PARIS:PARIS:PARIS:PARIS:PARIS:PARIS:PARIS:PARIS:PARIS:";

}  // namespace

void carica_simboli() {
    static const char* const tabella[n_simboli] = {
        "-..-.", "-----", ".----", "..---", "...--", "....-", ".....", "-....", "--...",
        "---..", "----.", ".",     "",      "",      "",      "",      "",      "",
        ".-",    "-...",  "-.-.",  "-..",   ".",     "..-.",  "--.",   "....",  "..",
        ".---",  "-.-",   ".-..",  "--",    "-.",    "---",   ".--.",  "--.-",  ".-.",
        "...",   "-",     "..-",   "...-",  ".--",   "-..-",  "-.--",  "--..",
    };
    for (int i = 0; i < n_simboli; ++i)
        simbolo[i] = tabella[i];
}

// One copy of the loop for every caller: an inlined copy would sit at another alignment, and on
// today's processors that alone changes the cost of an iteration by a third, so the calibration
// would time a loop other than the one that sends (on the host's own processor, where the loop's
// cost is its length). On the emulated processor the loop's length is the clock's business
// alone: it moves on by the iterations, which the host need not spend.
__attribute__((noinline, aligned(64))) void ritardo(int32_t n) {
    if (ritardo_osservato != nullptr)
        ritardo_osservato(n);
    if (piattaforma::iterazioni_al_secondo() == 0) {
        t = 0;
        while (t < n)
            t = t + 1;
    }
    piattaforma::iterazioni_eseguite(n);
}

long double unita_esatta(int16_t ve, int32_t vel, int32_t ticks) {
    // k_taratura / T is the speed reached in characters a minute; only cpm is rounded to double
    // between the divisions, which run in the extended format.
    double cpm =
        static_cast<double>(static_cast<long double>(k_taratura) / static_cast<long double>(ticks));
    cpm = static_cast<double>(static_cast<long double>(ve) / static_cast<long double>(cpm));
    return static_cast<long double>(vel) / static_cast<long double>(cpm);
}

long double gap_esatto(long double s3, long double s, int32_t vel) {
    return (s3 / s) * static_cast<long double>(vel);
}

int32_t tronca_conteggio(long double x) {
    constexpr long double limite = 9223372036854775808.0L;  // 2^63
    if (!(std::fabs(x) < limite))
        return 0;
    return static_cast<int32_t>(
        static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(x))));
}

int32_t calcola_velocita(int16_t ve, int32_t vel) {
    char nom_scelto[80];
    char lettera[80];
    std::strcpy(nom_scelto, testo_taratura);
    const int32_t start = piattaforma::orologio_tick();
    // The walk of the sending, element by element, with every tone-on a tone-off and every gap
    // one unit of vel: 50 units a word, 500 in all, and not a sound.
    for (std::size_t z = 0; z < std::strlen(nom_scelto); ++z) {
        std::strcpy(lettera, simbolo[nom_scelto[z] - primo_simbolo]);
        const auto l = static_cast<uint16_t>(std::strlen(lettera));
        for (uint16_t c = 0; c < l; ++c) {
            if (lettera[c] == '-') {
                SB_nosound();
                ritardo(vel);
                ritardo(vel);
                ritardo(vel);
            }
            if (lettera[c] == '.') {
                SB_nosound();
                ritardo(vel);
            }
            if (c != l - 1) {
                SB_nosound();
                ritardo(vel);
            }
        }
        SB_nosound();
        ritardo(vel);
        ritardo(vel);
        ritardo(vel);
    }
    const int32_t end = piattaforma::orologio_tick();
    tick_taratura = end - start;
    if (tick_taratura == 0 || ve == 0)
        return 0;
    return tronca_conteggio(unita_esatta(ve, vel, tick_taratura));
}
