#include "sessione/segnali.h"

#include "porte.h"
#include "terminale/testo.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace piattaforma {

namespace {

AzioniSegnali azioni{};
bool con_porte_reali = false;
pthread_t thread_programma;
int tubo_segnali[2] = {-1, -1};

// The signals taken: every one whose default would end the process, bar those that report a
// fault of the program itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP), and the
// two of job control. They all come from outside; SIGPIPE and SIGXFSZ are ignored instead.
sigset_t segnali_presi() {
    sigset_t s;
    sigemptyset(&s);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                    SIGIO, SIGPWR, SIGXCPU, SIGTSTP, SIGCONT})
        sigaddset(&s, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        sigaddset(&s, sig);
    return s;
}

bool di_controllo(int sig) { return sig == SIGTSTP || sig == SIGCONT; }

// With the real ports the hardware can only be reached from the program's own thread, so there
// the signals are taken by a handler: it stops the ports and switches the sound off (or has the
// access under way do it as it ends), then hands the rest of the close to the thread below.
void su_segnale(int sig) {
    const int e = errno;
    // Only the program's thread may touch the ports: a thread started later with the signals
    // open passes them on.
    if (!pthread_equal(pthread_self(), thread_programma)) {
        pthread_kill(thread_programma, sig);
        errno = e;
        return;
    }
    if (!di_controllo(sig))
        ferma_porte();
    else if (sig == SIGTSTP && azioni.silenzia_per_la_sosta != nullptr)
        fuori_da_un_accesso(azioni.silenzia_per_la_sosta);
    else if (sig == SIGCONT && azioni.riaccendi_dopo_la_sosta != nullptr)
        fuori_da_un_accesso(azioni.riaccendi_dopo_la_sosta);
    const auto b = static_cast<unsigned char>(sig);
    if (write(tubo_segnali[1], &b, 1) < 0) {
        // nothing better to do in a handler
    }
    errno = e;
}

int prossimo_segnale() {
    if (con_porte_reali) {
        unsigned char b = 0;
        ssize_t n = 0;
        while ((n = read(tubo_segnali[0], &b, 1)) < 0 && errno == EINTR) {
        }
        return n == 1 ? b : 0;
    }
    const sigset_t s = segnali_presi();
    int sig = 0;
    return sigwait(&s, &sig) == 0 ? sig : 0;
}

// How long after a signal the process ends at the latest.
constexpr auto ultimo_respiro = std::chrono::milliseconds(1750);

// Ends the way the signal would have ended the process, so that the parent sees it.
[[noreturn]] void termina_come(int sig) {
    std::signal(sig, SIG_DFL);
    sigset_t solo;
    sigemptyset(&solo);
    sigaddset(&solo, sig);
    pthread_sigmask(SIG_UNBLOCK, &solo, nullptr);
    raise(sig);
    _exit(128 + sig);
}

void attendi_segnali() {
    int sig = 0;
    for (;;) {
        sig = prossimo_segnale();
        if (sig == 0)
            return;
        if (sig == SIGTSTP)
            azioni.sospendi();
        else if (sig == SIGCONT)
            azioni.riprendi();
        else
            break;
    }
    // Whatever the close meets (a standard output that nobody reads holds the program's thread,
    // and a flush of it, for good), the process is gone in time: the terminal, the record and
    // the recording come before that in the close.
    std::thread([sig] {
        std::this_thread::sleep_for(ultimo_respiro);
        termina_come(sig);
    }).detach();
    azioni.chiudi();
    termina_come(sig);
}

}  // namespace

void segnali_blocca() {
    thread_programma = pthread_self();
    const sigset_t s = segnali_presi();
    pthread_sigmask(SIG_BLOCK, &s, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

bool segnali_avvia(const AzioniSegnali& a, bool porte_reali) {
    azioni = a;
    con_porte_reali = porte_reali;
    if (con_porte_reali && pipe(tubo_segnali) != 0) {
        avvisa("Impossibile preparare i segnali: %s\n", std::strerror(errno));
        return false;
    }
    std::thread(attendi_segnali).detach();
    if (con_porte_reali) {
        // Every thread there is has the signals blocked: from here on they come to this one.
        const sigset_t s = segnali_presi();
        struct sigaction sa {};
        sa.sa_handler = su_segnale;
        sigfillset(&sa.sa_mask);
        for (int sig = 1; sig < NSIG; ++sig)
            if (sigismember(&s, sig) == 1)
                sigaction(sig, &sa, nullptr);
        pthread_sigmask(SIG_UNBLOCK, &s, nullptr);
    }
    return true;
}

}  // namespace piattaforma
