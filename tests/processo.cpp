/*
 * Starts other programs as child processes, with pipes, on a pseudo-terminal or in the background,
 * and gathers what the first two print and how they end. Each start forks, wires the standard
 * streams in the child and hands over to one shared setup, which applies the limits and user held
 * in the globals and then executes the program. The waits poll against a deadline instead of
 * blocking, so a hung program cannot hang its test. Temporary folders are made inside one folder
 * that belongs to the process.
 */
#include "processo.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace prova {

// Read in the child after the fork: a value set here holds for every later start until it is put
// back, and does not touch programs already running.
long limite_file = 0;
long utente = -1;
long limite_processi = 0;
int flusso_chiuso = -1;

namespace {

// The pointers borrow the strings of v, which must stay alive and unchanged until execve. The
// closing null marks the end of the array.
std::vector<char*> come_argv(const std::vector<std::string>& v) {
    std::vector<char*> out;
    for (const std::string& s : v)
        out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// Why the child goes no further, on its standard error, where the test shows what the program
// said; errno by its name, which needs no locale in a child of a process with threads.
[[noreturn]] void fallito(int errore, const std::string& cosa, int stato) {
    const char* nome = strerrorname_np(errore);
    const std::string messaggio = "prova: " + cosa + " (" + (nome != nullptr ? nome : "?") + ")\n";
    if (write(STDERR_FILENO, messaggio.data(), messaggio.size()) < 0) {
        // nowhere else to say it
    }
    // Not exit: that would run the exit handlers and static destructors copied from the parent,
    // and flush its buffered output a second time.
    _exit(stato);
}

// Never returns: the child becomes the program or ends with 126 or 127. The program sees only the
// given environment plus PATH and the sanitizer options, nothing else of the runner's.
[[noreturn]] void esegui_figlio(const std::vector<std::string>& argomenti,
                                const std::vector<std::string>& ambiente) {
    std::vector<std::string> env = ambiente;
    if (const char* path = std::getenv("PATH"))
        env.push_back(std::string("PATH=") + path);
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        env.push_back(std::string("ASAN_OPTIONS=") + asan);
    if (const char* ubsan = std::getenv("UBSAN_OPTIONS"))
        env.push_back(std::string("UBSAN_OPTIONS=") + ubsan);
    if (const char* lsan = std::getenv("LSAN_OPTIONS"))
        env.push_back(std::string("LSAN_OPTIONS=") + lsan);
    auto argv = come_argv(argomenti);
    auto envp = come_argv(env);
    if (limite_file > 0) {
        const rlimit r{static_cast<rlim_t>(limite_file), static_cast<rlim_t>(limite_file)};
        setrlimit(RLIMIT_FSIZE, &r);
        // An ignored signal stays ignored across execve, so this reaches the program.
        signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG, as on a full disk
    }
    if (utente >= 0 && geteuid() == 0) {
        const auto id = static_cast<gid_t>(utente);
        // The user goes last: once root is given up, changing the groups would be refused.
        if (setgroups(1, &id) != 0 || setgid(id) != 0 || setuid(static_cast<uid_t>(utente)) != 0) {
            // Saved at once, since building the message could change errno.
            const int e = errno;
            fallito(e, "l'utente " + std::to_string(utente) + " non si assume", 126);
        }
    }
    // Set after the change of user: the exec of a user already over it would fail.
    if (limite_processi > 0) {
        const rlimit r{static_cast<rlim_t>(limite_processi), static_cast<rlim_t>(limite_processi)};
        setrlimit(RLIMIT_NPROC, &r);
    }
    // Signals blocked in the test runner must not stay blocked in the program.
    sigset_t vuoto;
    sigemptyset(&vuoto);
    sigprocmask(SIG_SETMASK, &vuoto, nullptr);
    execve(argv[0], argv.data(), envp.data());
    const int e = errno;
    // Most often a program in a folder the user cannot enter: a build tree in a home only its
    // owner reaches, for a run as another user (CopiaPerTutti puts a copy where every user does).
    fallito(e, argomenti[0] + " non si esegue", 127);
}

// What waitpid's status says of how the program ended.
Esito esito_di(int st) {
    // An exit with 3 gives stato 3 and segnale 0; a death by SIGKILL leaves stato at -1 and gives
    // segnale 9.
    Esito e;
    e.finito = true;
    if (WIFEXITED(st))
        e.stato = WEXITSTATUS(st);
    if (WIFSIGNALED(st))
        e.segnale = WTERMSIG(st);
    return e;
}

// Looks every 2 ms. A child that overruns is killed and reaped, and the untouched Esito goes back,
// its finito false.
Esito attendi_pid(pid_t pid, std::chrono::milliseconds attesa) {
    Esito e;
    const auto limite = std::chrono::steady_clock::now() + attesa;
    int st = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid)
            break;
        if (std::chrono::steady_clock::now() > limite) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            return e;
        }
        usleep(2000);
    }
    return esito_di(st);
}

}  // namespace

Uscite esegui(const std::vector<std::string>& argomenti, const std::string& input,
              const std::vector<std::string>& ambiente, std::chrono::milliseconds attesa) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
        std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // A copy of in[1] left open here would keep the program from ever seeing the end of its
        // own input.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        if (flusso_chiuso >= 0)
            close(flusso_chiuso);
        esegui_figlio(argomenti, ambiente);
    }
    // The parent drops the child's ends: while it held a writing end itself, the reads below would
    // never reach end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // A write to a program that has already ended then fails with EPIPE instead of killing the
    // test runner. The setting is process-wide and outlasts this call.
    signal(SIGPIPE, SIG_IGN);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
        // the program may have ended without reading: fine
    }
    close(in[1]);
    Uscite u;
    const auto limite = std::chrono::steady_clock::now() + attesa;
    // Both outputs are drained together: reading one to its end first could leave the program
    // blocked on the other, full pipe.
    pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int aperti = 2;
    while (aperti > 0 && std::chrono::steady_clock::now() < limite) {
        if (poll(p, 2, 100) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buf[4096];
            const ssize_t n = read(p[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(p[i].fd);
                // poll skips a negative descriptor, so the stream still open goes on alone.
                p[i].fd = -1;
                --aperti;
            } else {
                (i == 0 ? u.out : u.err).append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    for (auto& q : p)
        if (q.fd >= 0)
            close(q.fd);
    // The exit shares the deadline of the reading, with a floor of 100 ms: if the outputs close
    // 59.95 s into a 60 s wait, the program gets 100 ms to end, not 50.
    const auto resto = limite - std::chrono::steady_clock::now();
    u.esito =
        attendi_pid(pid, std::max(std::chrono::duration_cast<std::chrono::milliseconds>(resto),
                                  std::chrono::milliseconds(100)));
    return u;
}

Terminale::Terminale(const std::vector<std::string>& argomenti,
                     const std::vector<std::string>& ambiente) {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
        std::abort();
    // Taken before the fork, so the program cannot have changed them yet.
    tcgetattr(slave_, &iniziali_);
    pid_ = fork();
    if (pid_ == 0) {
        close(master_);
        // Only a session leader without a controlling terminal can take one with TIOCSCTTY, so
        // setsid comes first.
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
        dup2(slave_, 0);
        dup2(slave_, 1);
        dup2(slave_, 2);
        if (slave_ > 2)
            close(slave_);
        esegui_figlio(argomenti, ambiente);
    }
    // Lets leggi_disponibile read until nothing is left without blocking. The parent keeps slave_
    // open too, so impostazioni still works after the program has ended.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

Terminale::~Terminale() {
    // Once finito is set the child has been reaped, and its pid could by then belong to another
    // process.
    if (!esito_.finito && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(master_);
    close(slave_);
}

void Terminale::scrivi(const std::string& tasti) {
    if (write(master_, tasti.data(), tasti.size()) < 0)
        std::abort();
}

// Waits up to attesa_ms for the first bytes, then takes whatever is there.
void Terminale::leggi_disponibile(int attesa_ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, attesa_ms) <= 0)
        return;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0)
            return;
        uscita_.append(buf, static_cast<std::size_t>(n));
    }
}

bool Terminale::attendi(const std::string& testo, std::chrono::milliseconds attesa) {
    const auto limite = std::chrono::steady_clock::now() + attesa;
    // Searches all the output since the start, so a text that appeared before the call is found at
    // once.
    while (uscita_.find(testo) == std::string::npos) {
        if (std::chrono::steady_clock::now() > limite)
            return false;
        leggi_disponibile(20);
    }
    return true;
}

termios Terminale::impostazioni() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
}

void Terminale::segnala(int sig) { kill(pid_, sig); }

Esito Terminale::attendi_fine(std::chrono::milliseconds attesa) {
    const auto limite = std::chrono::steady_clock::now() + attesa;
    int st = 0;
    for (;;) {
        // Reading goes on during the wait: a program blocked on a full terminal buffer would never
        // end.
        leggi_disponibile(10);
        const pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_)
            break;
        if (std::chrono::steady_clock::now() > limite) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &st, 0);
            // Tells the destructor that the child is already reaped; the caller still gets finito
            // false.
            esito_.finito = true;
            return Esito{};
        }
    }
    // The last output can still be in the terminal after the exit.
    leggi_disponibile(50);
    esito_ = esito_di(st);
    return esito_;
}

bool stessi_termios(const termios& a, const termios& b) {
    // Field by field, since a memcmp of the whole struct would also compare padding.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

Sfondo::Sfondo(const std::vector<std::string>& argomenti,
               const std::vector<std::string>& ambiente) {
    pid_ = fork();
    if (pid_ == 0) {
        const int nulla = open("/dev/null", O_RDWR);
        dup2(nulla, 0);
        dup2(nulla, 1);
        dup2(nulla, 2);
        setpgid(0, 0);  // its own group: its workers go with it
        esegui_figlio(argomenti, ambiente);
    }
    // Set on both sides of the fork, so the group exists whichever process runs first.
    if (pid_ > 0)
        setpgid(pid_, pid_);
}

Sfondo::~Sfondo() {
    // After a failed fork pid_ is -1, and kill with -1 would signal every process it may.
    if (pid_ <= 0)
        return;
    // A negative pid addresses the whole group, workers included.
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

// waitpid gives 0 only while the child runs; one that has ended gives its pid, then -1 on later
// calls.
bool Sfondo::vivo() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

namespace {

std::string nuova_cartella(const std::string& modello) {
    // mkdtemp writes the chosen name over the X's, so it needs a writable copy ending in a null.
    std::vector<char> t(modello.begin(), modello.end());
    t.push_back('\0');
    if (mkdtemp(t.data()) == nullptr)
        std::abort();
    return t.data();
}

// The process's folder, made at the first call and removed at the exit. Only by the process that
// made it: a child forked from a test that exits normally (a death test's) must not take it away
// from under its parent.
class CartellaDelProcesso {
  public:
    CartellaDelProcesso() : creatore_(getpid()) {
        const char* base = std::getenv("TMPDIR");
        percorso_ =
            nuova_cartella(std::string(base && *base ? base : "/tmp") + "/tasto-prova-XXXXXX");
    }
    ~CartellaDelProcesso() {
        if (getpid() != creatore_)
            return;
        // With an error code remove_all reports a failure there instead of throwing out of a
        // destructor.
        std::error_code e;
        std::filesystem::remove_all(percorso_, e);
    }
    CartellaDelProcesso(const CartellaDelProcesso&) = delete;
    CartellaDelProcesso& operator=(const CartellaDelProcesso&) = delete;
    const std::string& percorso() const { return percorso_; }

  private:
    pid_t creatore_;
    std::string percorso_;
};

}  // namespace

std::string cartella_temporanea() {
    static const CartellaDelProcesso cartella;
    return nuova_cartella(cartella.percorso() + "/XXXXXX");
}

std::string file_temporaneo(const std::string& nome) { return cartella_temporanea() + "/" + nome; }

// A file that does not open reads as an empty string, just as an empty one does.
std::string leggi_file(const std::string& nome) {
    std::ifstream f(nome, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void scrivi_file(const std::string& nome, const std::string& contenuto) {
    std::ofstream f(nome, std::ios::binary);
    f << contenuto;
}

}  // namespace prova
