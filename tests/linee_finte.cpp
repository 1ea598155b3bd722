// A serial port's modem lines stood in for, beneath the program's own code: preloaded into it
// (LD_PRELOAD), this answers the calls for the lines (TIOCMGET, TIOCMSET, TIOCMBIS, TIOCMBIC,
// TIOCMIWAIT) on the device named by LINEE_FINTE_DISPOSITIVO, a pseudo-terminal that has no
// lines of its own, and passes every other call on. So the program's real path is run, its wait
// in the kernel included, with the lines changing at known times.
//
// LINEE_FINTE_PIANO names a file of changes, one a line: "MS LINEE", the moment in milliseconds
// from the program's first wait for the lines, and the lines up from then on (C for CTS, D for
// DSR, R for DCD; - for none). Each wait returns at its change's moment, or with EINTR when a
// signal comes first, as the kernel's does; once the plan is over it waits for a signal only.
// The moment each wait returned (the monotonic clock, in nanoseconds) is appended to the file
// LINEE_FINTE_REGISTRO, so that a test can hold the program's times to the ones it was given.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

struct Cambio {
    long ms;
    int linee;
};

std::mutex mutex;
bool letto = false;
std::string dispositivo;
std::vector<Cambio> piano;
std::size_t prossimo = 0;
int linee = 0;  // the inputs up
int uscite = 0;  // DTR and RTS as the program set them
bool partito = false;
timespec inizio{};

using Ioctl = int (*)(int, unsigned long, ...);

Ioctl vero() {
    static const auto f = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
    return f;
}

void leggi_piano() {
    if (letto)
        return;
    letto = true;
    if (const char* d = std::getenv("LINEE_FINTE_DISPOSITIVO"))
        dispositivo = d;
    const char* p = std::getenv("LINEE_FINTE_PIANO");
    std::FILE* f = p ? std::fopen(p, "r") : nullptr;
    if (f == nullptr)
        return;
    long ms = 0;
    char quali[8];
    while (std::fscanf(f, "%ld %7s", &ms, quali) == 2) {
        int l = 0;
        for (const char* c = quali; *c != '\0'; ++c)
            l |= *c == 'C' ? TIOCM_CTS : *c == 'D' ? TIOCM_DSR : *c == 'R' ? TIOCM_CAR : 0;
        piano.push_back({ms, l});
    }
    std::fclose(f);
}

bool nostro(int fd) {
    char via[64], nome[256];
    std::snprintf(via, sizeof via, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(via, nome, sizeof nome - 1);
    if (n <= 0)
        return false;
    nome[n] = '\0';
    return !dispositivo.empty() && dispositivo == nome;
}

// The moments are kept and written out at the next wait, before it sleeps: a file written between
// a wait's moment and its return would put the time the write takes, a busy host's pre-emption
// included, between the moment the test is given and the one the program sees.
std::vector<long long> da_scrivere;

void scrivi_registro() {
    if (da_scrivere.empty())
        return;
    const char* r = std::getenv("LINEE_FINTE_REGISTRO");
    std::FILE* f = r ? std::fopen(r, "a") : nullptr;
    if (f == nullptr)
        return;
    for (const long long t : da_scrivere)
        std::fprintf(f, "%lld\n", t);
    std::fclose(f);
    da_scrivere.clear();
}

void registra(const timespec& t) {
    da_scrivere.push_back(static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec);
}

// And whatever is left when the program ends.
struct AllaFine {
    ~AllaFine() {
        const std::lock_guard<std::mutex> lock(mutex);
        scrivi_registro();
    }
} alla_fine;

int attendi() {
    std::unique_lock<std::mutex> lock(mutex);
    if (!partito) {
        partito = true;
        clock_gettime(CLOCK_MONOTONIC, &inizio);
    }
    scrivi_registro();
    if (prossimo == piano.size()) {
        lock.unlock();
        pause();  // a signal only
        errno = EINTR;
        return -1;
    }
    const Cambio c = piano[prossimo];
    timespec quando = inizio;
    quando.tv_sec += c.ms / 1000;
    quando.tv_nsec += (c.ms % 1000) * 1000000;
    if (quando.tv_nsec >= 1000000000) {
        ++quando.tv_sec;
        quando.tv_nsec -= 1000000000;
    }
    lock.unlock();
    const int r = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &quando, nullptr);
    if (r == EINTR) {
        errno = EINTR;
        return -1;
    }
    lock.lock();
    linee = c.linee;
    ++prossimo;
    timespec ora{};
    clock_gettime(CLOCK_MONOTONIC, &ora);
    registra(ora);
    return 0;
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long richiesta, ...) {
    va_list ap;
    va_start(ap, richiesta);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    {
        const std::lock_guard<std::mutex> lock(mutex);
        leggi_piano();
    }
    const bool delle_linee = richiesta == TIOCMGET || richiesta == TIOCMSET ||
                             richiesta == TIOCMBIS || richiesta == TIOCMBIC ||
                             richiesta == TIOCMIWAIT;
    if (!delle_linee || !nostro(fd))
        return vero()(fd, richiesta, arg);
    if (richiesta == TIOCMIWAIT)
        return attendi();
    const std::lock_guard<std::mutex> lock(mutex);
    int* p = static_cast<int*>(arg);
    constexpr int di_uscita = TIOCM_DTR | TIOCM_RTS;
    switch (richiesta) {
    case TIOCMGET:
        *p = linee | uscite;
        break;
    case TIOCMSET:
        uscite = *p & di_uscita;
        break;
    case TIOCMBIS:
        uscite |= *p & di_uscita;
        break;
    default:
        uscite &= ~*p;
        break;
    }
    return 0;
}
