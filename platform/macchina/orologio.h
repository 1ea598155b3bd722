// The clocks a run can follow, and the host's own.
#pragma once

#include <atomic>
#include <cstdint>

namespace piattaforma {

// A clock that a person can notice, in the machine's time: what is being heard (or would be, on
// the wall clock) at this moment.
class Orologio {
  public:
    virtual ~Orologio() = default;
    // The machine time heard now.
    virtual uint64_t adesso_ns() = 0;
    // From now on, what is heard now is the machine time m (at the first key read).
    virtual void ancora(uint64_t m) = 0;
    // Returns once adesso_ns() has reached m, sleeping meanwhile.
    virtual void attendi(uint64_t m) = 0;
    // How far ahead of what is heard a key read leaves the machine: what the sound needs to be
    // ready in time.
    virtual uint64_t margine_ns() const = 0;
};

// The wall clock: the host's monotonic clock, anchored at the first key read.
class OrologioMuro : public Orologio {
  public:
    uint64_t adesso_ns() override;
    void ancora(uint64_t m) override;
    void attendi(uint64_t m) override;
    uint64_t margine_ns() const override { return 0; }

  private:
    std::atomic<uint64_t> base_macchina_{0};
    std::atomic<uint64_t> base_muro_{0};
};

// The host's monotonic clock, in nanoseconds since the program started.
uint64_t monotono_ns();
// Sleeps until the monotonic clock reads t (in monotono_ns's terms).
void dormi_fino_a(uint64_t t);

}  // namespace piattaforma
