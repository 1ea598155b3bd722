// multimon-ng, a Morse decoder that owes nothing to this project, as the tests give it a
// recording.
#pragma once

#include "processo.h"

#include <cstdint>
#include <sndfile.h>
#include <soxr.h>
#include <string>
#include <vector>

namespace prova {

// The recording as 16-bit samples at 22050 Hz, the raw input multimon-ng reads.
inline bool in_raw_22050(const std::string& wav, const std::string& raw) {
    SF_INFO info{};
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
    if (f == nullptr)
        return false;
    std::vector<float> x(static_cast<std::size_t>(info.frames));
    sf_readf_float(f, x.data(), info.frames);
    sf_close(f);
    std::vector<int16_t> y(x.size() / 2 + 4096);
    std::size_t fatti = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
    if (soxr_oneshot(info.samplerate, 22050, 1, x.data(), x.size(), nullptr, y.data(), y.size(),
                     &fatti, &io, nullptr, nullptr) != nullptr)
        return false;
    scrivi_file(raw, std::string(reinterpret_cast<const char*>(y.data()), fatti * 2));
    return true;
}

}  // namespace prova
