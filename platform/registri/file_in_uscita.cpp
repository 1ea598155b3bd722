#include "registri/file_in_uscita.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace piattaforma {

namespace {

std::atomic<bool> confermati{false};

std::string cartella_di(const std::string& p) {
    const auto k = p.rfind('/');
    return k == std::string::npos ? "" : p.substr(0, k + 1);
}

// Opening a FIFO for writing waits for a reader, for ever if none comes; without blocking, the
// open fails at once (ENXIO) instead, and the descriptor is then made blocking again.
int apri_diretto(const char* nome, int flag, mode_t modo, std::string& errore) {
    const int fd = open(nome, flag | O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, modo);
    if (fd < 0) {
        const int e = errno;
        struct stat st {};
        if (e == ENXIO && stat(nome, &st) == 0 && S_ISFIFO(st.st_mode))
            errore = "nessuno legge da questa FIFO";
        else
            errore = std::strerror(e);
        return -1;
    }
    const int f = fcntl(fd, F_GETFL);
    if (f < 0 || fcntl(fd, F_SETFL, f & ~O_NONBLOCK) != 0) {
        errore = std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string percorso_finale(const char* nome) {
    std::string p = nome;
    // As many links as the kernel follows before it gives up (ELOOP).
    for (int i = 0; i < 40; ++i) {
        struct stat st {};
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p;
        char dove[4096];
        const ssize_t n = readlink(p.c_str(), dove, sizeof dove - 1);
        if (n <= 0)
            return p;
        dove[n] = '\0';
        p = dove[0] == '/' ? std::string(dove) : cartella_di(p) + dove;
    }
    return p;
}

FileInUscita::~FileInUscita() {
    if (!temporaneo_.empty())
        unlink(temporaneo_.c_str());
}

int FileInUscita::apri(const char* nome, std::string& errore) {
    const std::string finale = percorso_finale(nome);
    struct stat st {};
    const bool esiste = stat(finale.c_str(), &st) == 0;
    if (esiste && !S_ISREG(st.st_mode))
        return apri_diretto(nome, O_TRUNC, 0666, errore);
    // First the folder and the right to write in it, as the file itself would meet them: the
    // message is then the one creating the file would give.
    const std::string cartella = cartella_di(finale);
    if (access(cartella.empty() ? "." : cartella.c_str(), W_OK | X_OK) != 0) {
        errore = std::strerror(errno);
        return -1;
    }
    if (esiste && access(finale.c_str(), W_OK) != 0) {
        errore = std::strerror(errno);
        return -1;
    }
    const std::string base = finale.substr(cartella.size());
    for (unsigned tentativo = 0; tentativo < 100; ++tentativo) {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        char coda[48];
        std::snprintf(coda, sizeof coda, ".%ld.%ld.%u", static_cast<long>(getpid()),
                      static_cast<long>(ts.tv_nsec), tentativo);
        const std::string nuovo = cartella + "." + base + coda;
        // The permissions a new file would get (0666 less the umask), or the old file's.
        const int fd = open(nuovo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
                            esiste ? (st.st_mode & 07777) : 0666);
        if (fd >= 0) {
            if (esiste)
                fchmod(fd, st.st_mode & 07777);
            destinazione_ = finale;
            temporaneo_ = nuovo;
            sostituisce_ = esiste;
            return fd;
        }
        if (errno != EEXIST) {
            errore = std::strerror(errno);
            return -1;
        }
    }
    errore = std::strerror(EEXIST);
    return -1;
}

bool FileInUscita::concludi(std::string& errore) {
    if (temporaneo_.empty())
        return true;
    const std::string t = temporaneo_;
    temporaneo_.clear();
    if (sostituisce_ && !confermati.load(std::memory_order_acquire)) {
        unlink(t.c_str());
        return true;
    }
    // Where nothing had the name, nothing that came there meanwhile is replaced.
    const unsigned modo = sostituisce_ ? 0 : RENAME_NOREPLACE;
    int esito = renameat2(AT_FDCWD, t.c_str(), AT_FDCWD, destinazione_.c_str(), modo);
    if (esito != 0 && errno == EINVAL && modo != 0)  // a file system that cannot promise it
        esito = rename(t.c_str(), destinazione_.c_str());
    if (esito != 0) {
        const int e = errno;
        unlink(t.c_str());
        if (e == EEXIST)
            return true;
        errore = std::strerror(e);
        return false;
    }
    return true;
}

void conferma_i_file() { confermati.store(true, std::memory_order_release); }

}  // namespace piattaforma
