#include "tempo.h"

#include <cerrno>
#include <ctime>

namespace piattaforma {

namespace {

uint64_t monotono_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

const uint64_t avvio_ns = monotono_ns();
int32_t (*orologio_sostituto)() = nullptr;
void (*pausa_sostituta)(unsigned) = nullptr;

}  // namespace

uint64_t ora_ns() { return monotono_ns() - avvio_ns; }

int32_t orologio_tick() {
    if (orologio_sostituto != nullptr)
        return orologio_sostituto();
    // 2^31 ticks are more than three years: the count cannot wrap within a run.
    return static_cast<int32_t>(ora_ns() / 1000u * tick_ogni_10_s / 10'000'000u);
}

void pausa_secondi(unsigned secondi) {
    if (pausa_sostituta != nullptr) {
        pausa_sostituta(secondi);
        return;
    }
    timespec resto{static_cast<time_t>(secondi), 0};
    while (nanosleep(&resto, &resto) != 0 && errno == EINTR) {
    }
}

void sostituisci_orologio_tick(int32_t (*orologio)()) { orologio_sostituto = orologio; }
void sostituisci_pausa(void (*pausa)(unsigned)) { pausa_sostituta = pausa; }

}  // namespace piattaforma
