// The FM chip's register writes (register, value) that the tone library makes, as the tests and
// the benchmarks expect them: written out here once, from the design, not from the library.
#pragma once

#include <utility>
#include <vector>

namespace prova {

using ScrittureFm = std::vector<std::pair<int, int>>;

// The Morse voice on channel 0, in order: the modulator's and the carrier's waveform (sine), the
// modulator's multiple, level a, attack and decay d, sustain and release, the F-number's low
// byte, the carrier's multiple, level b, envelope, and last register 0xB0 with the block and the
// F-number's high bits, key off. a, d and b are settings 7, 8 and 9; 800 Hz is 0x0F and 0x16.
inline ScrittureFm voce_fm(int a = 0x3F, int d = 0xF0, int b = 0x00, int basso = 0x0F,
                           int alto = 0x16) {
    return {{0xE0, 0x00},  {0xE3, 0x00}, {0x20, 0x01}, {0x40, a},    {0x60, d},    {0x80, 0xFF},
            {0xA0, basso}, {0x23, 0x01}, {0x43, b},    {0x63, 0xF0}, {0x83, 0xFF}, {0xB0, alto}};
}

// The detection: the timers masked (0x60) and their flags reset (0x80), timer 1 loaded with 0xFF
// and started (0x21), then masked and reset again. Where the chip answers, every register from 1
// to 245 cleared, then the waveform select enabled.
inline ScrittureFm rilevamento_fm(bool trovato) {
    ScrittureFm w = {{4, 0x60}, {4, 0x80}, {2, 0xFF}, {4, 0x21}, {4, 0x60}, {4, 0x80}};
    if (trovato) {
        for (int r = 1; r <= 245; ++r)
            w.emplace_back(r, 0);
        w.emplace_back(1, 0x20);
    }
    return w;
}

// The start-up, whether or not the chip answers: the detection, then the voice all the same.
inline ScrittureFm avvio_fm(bool trovato, const ScrittureFm& voce = voce_fm()) {
    ScrittureFm w = rilevamento_fm(trovato);
    w.insert(w.end(), voce.begin(), voce.end());
    return w;
}

}  // namespace prova
