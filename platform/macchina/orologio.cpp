/*
 * Counts the host's monotonic clock from the program's start and lays the machine's time over it:
 * ancora pairs a machine time with the present moment, and reading and waiting measure from that
 * pair. Until then both bases are zero and machine time equals monotono_ns.
 */
#include "macchina/orologio.h"

#include <cerrno>
#include <ctime>

namespace piattaforma {

namespace {

constexpr uint64_t ns_al_secondo = 1'000'000'000;

uint64_t leggi_monotono() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * ns_al_secondo + static_cast<uint64_t>(ts.tv_nsec);
}

const uint64_t avvio_ns = leggi_monotono();

}  // namespace

uint64_t monotono_ns() { return leggi_monotono() - avvio_ns; }

void dormi_fino_a(uint64_t t) {
    const uint64_t assoluto = avvio_ns + t;
    const timespec ts{static_cast<time_t>(assoluto / ns_al_secondo),
                      static_cast<long>(assoluto % ns_al_secondo)};
    // The deadline is absolute, so a sleep broken by a signal resumes towards the same moment.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

uint64_t OrologioMuro::adesso_ns() {
    // Anchored to 5 ms when the wall clock read 100 ms, it gives 35 ms at 130 ms.
    return base_macchina_.load(std::memory_order_acquire) + monotono_ns() -
           base_muro_.load(std::memory_order_acquire);
}

void OrologioMuro::ancora(uint64_t m) {
    base_muro_.store(monotono_ns(), std::memory_order_release);
    base_macchina_.store(m, std::memory_order_release);
}

void OrologioMuro::attendi(uint64_t m) {
    const uint64_t bm = base_macchina_.load(std::memory_order_acquire);
    // A time at or before the anchor has already been reached, and the unsigned m - bm would wrap
    // round to a huge wait.
    if (m > bm)
        dormi_fino_a(base_muro_.load(std::memory_order_acquire) + (m - bm));
}

}  // namespace piattaforma
