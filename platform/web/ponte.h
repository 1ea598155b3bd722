// What the page and the program share: the functions the page calls on its own thread, and the
// channel through which the page's AudioWorklet plays the device's ring (in the program's memory,
// a SharedArrayBuffer, read by the worklet in place).
//
// The channel's layout, in 32-bit words from its address (the worklet's side is
// web/pagina/worklet.js):
//   0 scritti      samples put in the ring, written by the render thread
//   1 letti        samples taken from it, written by the worklet
//   2 chiamate     the worklet's calls for samples (128 each), counted by the worklet, which
//                  wakes whoever waits on this word after each call
//   3 suona        1: the worklet takes from the ring; 0: it plays silence and leaves the ring
//   4 fermo_visto  the worklet's call count once it has seen suona at 0
//   5 capienza     the ring's samples, a power of two
//   6 corte        calls the ring could not fill once it had been fed, counted by the worklet
//   7 rifiutate    calls the device's count did not take (after a stop), counted by the device
//   8 ... 71       the samples each call took, call n at word 8 + n % 64
//   72 ...         the ring, 32-bit floats
#pragma once

#include <atomic>
#include <cstdint>

namespace piattaforma::web {

constexpr uint32_t campioni_chiamata = 128;  // a render quantum of Web Audio
constexpr uint32_t chiamate_annotate = 64;

struct Canale {
    std::atomic<uint32_t> scritti{0};
    std::atomic<uint32_t> letti{0};
    std::atomic<uint32_t> chiamate{0};
    std::atomic<uint32_t> suona{1};
    std::atomic<uint32_t> fermo_visto{0};
    uint32_t capienza = 0;
    std::atomic<uint32_t> corte{0};
    std::atomic<uint32_t> rifiutate{0};
    std::atomic<uint32_t> presi[chiamate_annotate] = {};
    // The ring, capienza samples allocated with the channel, right after it.
    float* campioni() { return reinterpret_cast<float*>(this + 1); }
};

// The text for the page's terminal: the program's standard output and error, in the order
// written. The page takes it from letti to scritti (byte i at byte[i % capienza]).
//   0 scritti, 1 letti, 2 ... the bytes
struct Testo {
    static constexpr uint32_t capienza = 1u << 16;
    std::atomic<uint32_t> scritti{0};
    std::atomic<uint32_t> letti{0};
    unsigned char byte[capienza] = {};
};
Testo& testo_della_pagina();

// The channel, made on the first call (the program's sound opens it); the page asks for its
// address once the program has started.
Canale& canale();
// Whether the page has an AudioWorklet to play the channel (said by the page before the start).
bool audio_della_pagina();

}  // namespace piattaforma::web

extern "C" {
// The page's terminal widget sends a byte of what was typed.
void tasto_web_byte(int b);
// The page has no more keys to give.
void tasto_web_fine_ingresso();
// The page has (1) or has not (0) an AudioWorklet at 48 kHz for the device.
void tasto_web_audio(int disponibile);
// Times the device found the ring short while it was being fed, so far.
double tasto_web_sottoflussi();
// The text's address in the program's memory.
uintptr_t tasto_web_testo();
// The channel's address in the program's memory, 0 before the sound has opened it.
uintptr_t tasto_web_canale();
}
