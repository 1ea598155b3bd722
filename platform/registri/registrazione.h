// A recording of what the program sounds, written through libsndfile in the format that the
// file's extension names: .wav, .flac, .ogg (Vorbis), .opus or .mp3.
//
// The audio side hands the samples over through a lock-free ring; a thread of the recording's
// own writes them, so that a slow disk never holds the sound up. Closing writes what is left and
// the file's header, so the file is whole on every way out of the program; a writer stuck for
// good (a FIFO whose reader stopped reading, a hung network file system) is left behind, and the
// recording reported incomplete.
#pragma once

#include "registri/file_in_uscita.h"
#include "registri/scrittore.h"
#include "registri/uscita.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace piattaforma {

class Registrazione : public Uscita {
  public:
    // How long closing waits for the writer to finish.
    static constexpr auto attesa_scrittore = std::chrono::seconds(1);

    // Creates the file (registri/file_in_uscita.h: what had its name stays until the end of a
    // run that got to the practice); aperta() says whether that worked, errore() why not.
    // aspetta_il_disco: nobody hears the sound in real time, and it may wait for a slow disk rather
    // than lose samples (up to a second of a disk that takes nothing at all).
    Registrazione(const char* nome, int rate_hz, bool aspetta_il_disco = false);
    ~Registrazione() override;
    Registrazione(const Registrazione&) = delete;
    Registrazione& operator=(const Registrazione&) = delete;

    bool aperta() const { return stato_ != nullptr; }
    const std::string& errore() const { return errore_; }

    // Uscita, on the render thread: mono samples, full scale 1.0.
    std::size_t quanti(uint64_t pos, std::size_t n) override;
    void scrivi(uint64_t pos, const float* x, std::size_t n) override;
    // Writes what is left and closes, waiting for the writer a second at most. False, after a
    // message on standard error, if any of it was lost (a full disk, say). Safe to call more
    // than once.
    bool chiudi() override;

    // The libsndfile format for a file name, from its extension; 0 when there is none.
    static int formato_di(const std::string& nome);

  private:
    // What the writer thread uses: it outlives this object if the writer is left stuck.
    struct Stato;

    std::string nome_;
    std::string errore_;
    FileInUscita file_;
    std::shared_ptr<Stato> stato_;
    std::unique_ptr<Scrittore> scrittore_;
    std::atomic<bool> chiusa_{false};
    bool aspetta_il_disco_;
    uint64_t disco_pieno_da_ns_ = 0;  // since when the ring has had no room, 0 if it has
    bool esito_ = true;
};

}  // namespace piattaforma
