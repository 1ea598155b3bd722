// A PulseAudio server of a test's (or a benchmark's) own: a null sink, in a folder of its own,
// so that nothing depends on, or plays through, the machine's sound.
#pragma once

#include "processo.h"

#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace prova {

// A PulseAudio server with a null sink, in a folder of its own, until it goes out of scope; it
// can be killed and started again, as a user's server can go away and come back.
class Server {
  public:
    explicit Server(const std::string& pulseaudio)
        : pulseaudio_(pulseaudio), cartella_(file_temporaneo("pulse")) {
        mkdir(cartella_.c_str(), 0700);
        // Nothing starts a server of its own behind the test's back.
        scrivi_file(cartella_ + "/client.conf", "autospawn = no\n");
        avvia();
    }
    void avvia() {
        processo_ = std::make_unique<Sfondo>(
            std::vector<std::string>{pulseaudio_, "-n", "--daemonize=no", "--exit-idle-time=-1",
                                     "--load=module-null-sink sink_name=nulla",
                                     "--load=module-native-protocol-unix socket=" + presa()},
            ambiente());
        for (int i = 0; i < 200 && access(presa().c_str(), F_OK) != 0; ++i)
            usleep(10'000);
    }
    void ferma() {
        processo_.reset();
        unlink(presa().c_str());
    }
    bool pronto() const { return access(presa().c_str(), F_OK) == 0; }
    // The server's process, for its processor time; -1 once stopped.
    pid_t pid() const { return processo_ != nullptr ? processo_->pid() : -1; }
    std::vector<std::string> ambiente() const {
        return {"LC_ALL=C",
                "HOME=" + cartella_,
                "PULSE_RUNTIME_PATH=" + cartella_,
                "PULSE_STATE_PATH=" + cartella_,
                "PULSE_CLIENTCONFIG=" + cartella_ + "/client.conf",
                "PULSE_SERVER=unix:" + presa(),
                "SDL_AUDIODRIVER=pulseaudio"};
    }

  private:
    std::string presa() const { return cartella_ + "/nativo"; }
    std::string pulseaudio_;
    std::string cartella_;
    std::unique_ptr<Sfondo> processo_;
};

}  // namespace prova
