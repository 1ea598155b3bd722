// A recording of what the program sounds, written through libsndfile in the format that the
// file's extension names: .wav, .flac, .ogg (Vorbis), .opus or .mp3.
//
// The audio side hands the samples over through a lock-free ring; a thread of the recording's
// own writes them, so that a slow disk never holds the sound up. Closing writes what is left and
// the file's header, so the file is whole on every way out of the program; a writer stuck for
// good (a FIFO whose reader stopped reading, a hung network file system) is left behind, and the
// recording reported incomplete.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace piattaforma {

class Registrazione {
  public:
    // How long closing waits for the writer to finish.
    static constexpr auto attesa_scrittore = std::chrono::seconds(1);

    // Creates the file; aperta() says whether that worked, errore() why not.
    Registrazione(const char* nome, int rate_hz);
    ~Registrazione();
    Registrazione(const Registrazione&) = delete;
    Registrazione& operator=(const Registrazione&) = delete;

    bool aperta() const { return stato_ != nullptr; }
    const std::string& errore() const { return errore_; }

    // Audio side: mono samples, full scale 1.0.
    void scrivi(const float* x, std::size_t n);
    // Audio side: how many samples scrivi takes now without losing any. A sound that nobody hears
    // in real time waits for the disk rather than lose them.
    std::size_t spazio() const;
    // Writes what is left and closes. False, after a message on standard error, if any of it
    // was lost (a full disk, say). Safe to call more than once.
    bool chiudi();

    // The libsndfile format for a file name, from its extension; 0 when there is none.
    static int formato_di(const std::string& nome);
    // Why formato_di finds no format in a name.
    static const char* const formato_sconosciuto;

  private:
    // What the writer thread uses: it outlives this object if the writer is left stuck.
    struct Stato;

    std::string nome_;
    std::string errore_;
    std::shared_ptr<Stato> stato_;
    std::thread scrittore_;
    std::atomic<bool> chiusa_{false};
    bool esito_ = true;
};

}  // namespace piattaforma
