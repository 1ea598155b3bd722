// The sound's time line in samples: the output's rate, and a time (the machine's, or the host's
// on the host's processor) turned into a sample and back. One definition for the render thread,
// the audio device and the renderer, so that they all put a moment on the same sample.
#pragma once

#include <cstdint>

namespace piattaforma {

// Every sink's rate: the device, the recording.
constexpr int rate_uscita_hz = 48'000;

// Whole samples and nanoseconds, exactly: a time of a run in nanoseconds times a rate does not
// fit in 64 bits after a few days, in 128 it always does.
__extension__ typedef unsigned __int128 intero_128;

// The last sample at or before ns.
constexpr uint64_t campione_entro(uint64_t ns, int rate_hz = rate_uscita_hz) {
    return static_cast<uint64_t>(static_cast<intero_128>(ns) * static_cast<unsigned>(rate_hz) /
                                 1'000'000'000u);
}

// The first sample at or after ns.
constexpr uint64_t campione_dopo(uint64_t ns, int rate_hz = rate_uscita_hz) {
    const intero_128 prodotto = static_cast<intero_128>(ns) * static_cast<unsigned>(rate_hz);
    return static_cast<uint64_t>((prodotto + 999'999'999u) / 1'000'000'000u);
}

// When sample c is played, to the nanosecond below.
constexpr uint64_t ns_di_campione(uint64_t c, int rate_hz = rate_uscita_hz) {
    return static_cast<uint64_t>(static_cast<intero_128>(c) * 1'000'000'000u /
                                 static_cast<unsigned>(rate_hz));
}

// Where a moment falls between the samples, in samples: where the renderer puts a write.
constexpr double posizione_di(uint64_t ns) {
    return static_cast<double>(ns) * 1e-9 * static_cast<double>(rate_uscita_hz);
}

// The length of n samples in milliseconds.
constexpr double ms_di_campioni(int n, int rate_hz = rate_uscita_hz) {
    return 1000.0 * n / rate_hz;
}

}  // namespace piattaforma
