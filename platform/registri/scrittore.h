// The thread of a file's own, for the port record and the recording: the program's side only
// queues (lock-free, never blocking), and this thread writes, so that a slow disk never holds the
// program or the sound up.
//
// At the end it gets a bounded time to write what is left and close the file. One stuck in a
// write that may never return (a FIFO whose reader stopped reading, a hung network file system)
// is left behind with the state it works on, which it shares, and dies with the process: the run
// ends all the same, and the file is reported incomplete.
#pragma once

#include <chrono>
#include <memory>
#include <thread>

namespace piattaforma {

class Scrittore {
  public:
    // The file's side of the work, run on the thread.
    class Lavoro {
      public:
        virtual ~Lavoro() = default;
        // Writes what is queued; false if there was nothing.
        virtual bool svuota() = 0;
        // After the last svuota: closes the file.
        virtual void chiudi_file() = 0;
    };

    // Starts the thread on lavoro, which it holds a share of.
    explicit Scrittore(std::shared_ptr<Lavoro> lavoro);
    // As chiudi, if nobody did.
    ~Scrittore();
    Scrittore(const Scrittore&) = delete;
    Scrittore& operator=(const Scrittore&) = delete;

    // Tells the thread to finish and waits for it until limite: true if it did (the file is
    // closed), false if it is left behind. Safe to call more than once.
    bool chiudi(std::chrono::steady_clock::time_point limite);

  private:
    struct Stato;
    std::shared_ptr<Stato> stato_;
    std::thread thread_;
    bool chiuso_ = false;
    bool finito_ = false;
};

}  // namespace piattaforma
