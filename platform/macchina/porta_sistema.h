// System control port B (0x61), as far as the speaker is concerned:
//   -------x  gate of timer channel 2
//   ------x-  speaker data: connects the timer's output to the speaker
// The speaker sounds the timer's square wave while both bits are set. Reads give back the byte
// last written.
#pragma once

#include "macchina/bus.h"

#include <cstdint>

namespace piattaforma {

class PortaSistema {
  public:
    void scrivi(uint8_t v) { valore_ = v; }
    uint8_t leggi() const { return valore_; }
    bool speaker_acceso() const { return (valore_ & pc::bit_speaker) == pc::bit_speaker; }

  private:
    uint8_t valore_ = 0;
};

}  // namespace piattaforma
