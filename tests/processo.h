// The real program, run the way a user runs it: on a pseudo-terminal, or with pipes.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>

namespace prova {

using namespace std::chrono_literals;

struct Esito {
    bool finito = false;  // false: still running when the wait ran out (it was then killed)
    int stato = -1;  // exit status, when it exited
    int segnale = 0;  // the signal that ended it, if one did
};

// Runs the program with pipes on all three standard streams; input is written, then closed.
struct Uscite {
    Esito esito;
    std::string out, err;
};
// The environment of every run, unless a test gives its own: byte-exact output, and SDL's dummy
// audio device, so that no test depends on (or plays through) a sound card.
inline const std::vector<std::string> ambiente_di_prova = {"LC_ALL=C", "SDL_AUDIODRIVER=dummy"};

// A limit on the size of the files the program writes (RLIMIT_FSIZE), 0 for none: a full disk.
extern long limite_file;
// The user the program runs as, when the tests run as root: -1 for the tests' own.
extern long utente;
// A limit on the processes and threads of the program's user (RLIMIT_NPROC), 0 for none: at 1,
// with the user's share used up by the program itself, no thread of its can start.
extern long limite_processi;
// A standard stream (0, 1 or 2) that esegui starts the program without, -1 for none.
extern int flusso_chiuso;

Uscite esegui(const std::vector<std::string>& argomenti, const std::string& input = "",
              const std::vector<std::string>& ambiente = ambiente_di_prova,
              std::chrono::milliseconds attesa = 60s);

// The program on a pseudo-terminal of its own, as its controlling terminal.
class Terminale {
  public:
    explicit Terminale(const std::vector<std::string>& argomenti,
                       const std::vector<std::string>& ambiente = ambiente_di_prova);
    ~Terminale();
    Terminale(const Terminale&) = delete;
    Terminale& operator=(const Terminale&) = delete;

    void scrivi(const std::string& tasti);
    // Reads until the output holds testo; false if it does not within attesa.
    bool attendi(const std::string& testo, std::chrono::milliseconds attesa = 30s);
    const std::string& uscita() const { return uscita_; }
    // The terminal settings as they are now, and as they were before the program started.
    termios impostazioni() const;
    const termios& iniziali() const { return iniziali_; }
    void segnala(int sig);
    Esito attendi_fine(std::chrono::milliseconds attesa = 30s);
    pid_t pid() const { return pid_; }

  private:
    void leggi_disponibile(int attesa_ms);
    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    termios iniziali_{};
    std::string uscita_;
    Esito esito_;
};

bool stessi_termios(const termios& a, const termios& b);

// A process that runs beside a test (its output thrown away) until it goes out of scope, when it
// is killed.
class Sfondo {
  public:
    explicit Sfondo(const std::vector<std::string>& argomenti,
                    const std::vector<std::string>& ambiente = {});
    ~Sfondo();
    Sfondo(const Sfondo&) = delete;
    Sfondo& operator=(const Sfondo&) = delete;
    // Still running (it did not fail to start or end early).
    bool vivo() const;
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

// Every temporary file and folder of a test is made inside one folder of the process's own,
// under $TMPDIR (or /tmp), which is removed with all it holds when the process exits: a test
// that fails, or stops at an ASSERT, leaves nothing behind. A process killed outright still does.
//
// A new empty folder at each call.
std::string cartella_temporanea();
// A name in a new empty folder at each call: the file itself is not made.
std::string file_temporaneo(const std::string& nome);
std::string leggi_file(const std::string& nome);
void scrivi_file(const std::string& nome, const std::string& contenuto);

}  // namespace prova
