// A recording of what the program sounds, written through libsndfile in the format that the
// file's extension names: .wav, .flac, .ogg (Vorbis), .opus or .mp3.
//
// The audio side hands the samples over through a lock-free ring; a thread of the recording's
// own writes them, so that a slow disk never holds the sound up. Closing writes what is left and
// the file's header, so the file is whole on every way out of the program.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace piattaforma {

class Registrazione {
  public:
    // Creates the file; aperta() says whether that worked, errore() why not.
    Registrazione(const char* nome, int rate_hz);
    ~Registrazione();
    Registrazione(const Registrazione&) = delete;
    Registrazione& operator=(const Registrazione&) = delete;

    bool aperta() const { return file_ != nullptr; }
    const std::string& errore() const { return errore_; }

    // Audio side: mono samples, full scale 1.0.
    void scrivi(const float* x, std::size_t n);
    // Writes what is left and closes. False, after a message on standard error, if any of it
    // was lost (a full disk, say). Safe to call more than once.
    bool chiudi();

    // The libsndfile format for a file name, from its extension; 0 when there is none.
    static int formato_di(const std::string& nome);
    // Why formato_di finds no format in a name.
    static const char* const formato_sconosciuto;

  private:
    struct Anello;
    void scrivi_su_disco();
    bool svuota();
    void guasto(const std::string& perche);

    std::string nome_;
    void* file_ = nullptr;  // SNDFILE*
    std::string errore_;
    std::unique_ptr<Anello> anello_;
    std::atomic<bool> fine_{false};
    std::atomic<bool> chiusa_{false};
    std::atomic<bool> persi_{false};
    bool guasta_ = false;
    std::thread scrittore_;
};

}  // namespace piattaforma
