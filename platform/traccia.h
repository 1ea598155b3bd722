// The record of every port access, written as text: one access a line,
//
//   <microseconds since start> <L read | S write> <port> <value> [reg=<FM register>]
//
// e.g. "1523.417 S 0x389 0x36 reg=0xB0". A write to the FM chip's data port names the register
// that the last index write selected, so that the chip's register writes can be read off directly.
//
// The program's thread only puts each access in a lock-free queue; a thread of the record's own
// formats and writes them, so that the file never slows the timing loops down.
#pragma once

#include "porte.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

namespace piattaforma {

class Traccia : public Osservatore {
  public:
    // Opens (creates or empties) the file; aperta() says whether that worked.
    explicit Traccia(const char* nome);
    ~Traccia() override;
    Traccia(const Traccia&) = delete;
    Traccia& operator=(const Traccia&) = delete;

    bool aperta() const { return file_ != nullptr; }
    void accesso(const Accesso& a) override;
    // Writes what is left and closes the file. False, after a message on standard error, if any
    // of it could not be written. Safe to call more than once.
    bool chiudi();

    // The line the record gives an access; indice_fm is the FM register selected last.
    static int formatta(const Accesso& a, uint8_t indice_fm, char* out, std::size_t spazio);

  private:
    struct Coda;
    void scrivi_in_coda();
    bool svuota();

    const char* nome_;
    std::FILE* file_ = nullptr;
    std::unique_ptr<Coda> coda_;
    std::atomic<bool> fine_{false};
    std::thread scrittore_;
    uint8_t indice_fm_ = 0;
    bool errore_ = false;
    std::atomic<bool> chiusa_{false};
};

}  // namespace piattaforma
