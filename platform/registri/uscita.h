// Where the rendered samples go: the audio device, a recording, nowhere. The render engine hands
// every sink the same samples of the machine's time line, in order, each as far as it takes them;
// what a sink does with them (play them at its own pace, write them to a file, drop them) is its
// own business, and no sink's stream is changed for another's sake.
//
// A new output is a new sink: one file, and one line where the sinks are chosen (motore.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace piattaforma {

class Uscita {
  public:
    virtual ~Uscita() = default;
    // Of the n samples from the time line's position pos on, how many it takes now: the rest
    // later. A sink never asks for samples twice, nor skips any.
    virtual std::size_t quanti(uint64_t pos, std::size_t n) = 0;
    virtual void scrivi(uint64_t pos, const float* x, std::size_t n) = 0;
    // Now and then, from the render thread: a sink may look after itself.
    virtual void controlla() {}
    // The end: what it was given is let out (in a bounded time), then it is closed. False, after a
    // message on standard error, if something was lost.
    virtual bool chiudi() = 0;
};

// The sink that takes everything and keeps nothing: where the sound goes when there is no device
// to play it.
class UscitaNulla : public Uscita {
  public:
    std::size_t quanti(uint64_t, std::size_t n) override { return n; }
    void scrivi(uint64_t, const float*, std::size_t) override {}
    bool chiudi() override { return true; }
};

}  // namespace piattaforma
