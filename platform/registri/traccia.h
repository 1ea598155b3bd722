// The record of every port access, written as text: one access a line,
//
//   <microseconds since start> <L read | S write> <port> <value> [reg=<FM register>]
//
// e.g. "1523.417 S 0x389 0x36 reg=0xB0". A write to the FM chip's data port names the register
// it goes to, as the door decoded it, so that the chip's register writes can be read off directly.
//
// The program's thread only puts each access in a lock-free queue; a thread of the record's own
// formats and writes them, so that the file never slows the timing loops down. That writer may
// get stuck for good (a FIFO whose reader stopped reading, a hung network file system): the
// program then gives the record up as incomplete, and neither waits for it nor ends with it.
#pragma once

#include "macchina/bus.h"
#include "registri/file_in_uscita.h"
#include "registri/scrittore.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace piattaforma {

class Traccia : public Osservatore {
  public:
    // How long the program waits for a writer that takes nothing from a full queue.
    static constexpr auto attesa_scrittore = std::chrono::milliseconds(500);

    // Opens the file (registri/file_in_uscita.h: what had its name stays until the end of a run
    // that got to the practice); aperta() says whether that worked, errore() why not.
    explicit Traccia(const char* nome);
    ~Traccia() override;
    Traccia(const Traccia&) = delete;
    Traccia& operator=(const Traccia&) = delete;

    bool aperta() const { return stato_ != nullptr; }
    const std::string& errore() const { return errore_; }
    void accesso(const Accesso& a) override;
    // Writes what is left and closes the file, waiting for the writer until limite at most.
    // False, after a message on standard error, if any of it could not be written by then.
    // Safe to call more than once.
    bool chiudi(std::chrono::steady_clock::time_point limite);

    // The line the record gives an access (the decoder's register on FM data writes).
    static int formatta(const Accesso& a, char* out, std::size_t spazio);

  private:
    // What the writer thread uses: it outlives this object if the writer is left stuck.
    struct Stato;

    std::string nome_;
    std::string errore_;
    FileInUscita file_;
    std::shared_ptr<Stato> stato_;
    std::unique_ptr<Scrittore> scrittore_;
    std::atomic<bool> chiusa_{false};
    bool esito_ = true;
};

}  // namespace piattaforma
