#include "terminale/linee_modem.h"

#include "terminale/ingresso.h"
#include "terminale/testo.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <pthread.h>
#include <sys/ioctl.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace piattaforma {

namespace {

constexpr int linee_del_tasto = TIOCM_CTS | TIOCM_DSR | TIOCM_CAR;
constexpr int linee_alzate = TIOCM_DTR | TIOCM_RTS;
// The signal that wakes the thread from its wait in the kernel: one whose default is to be
// ignored, so that none of the run's signals is taken from the thread that handles them.
constexpr int segnale_sveglia = SIGURG;
// How long interrompi goes on waking a thread that has not yet left its wait.
constexpr int tentativi_sveglia = 1000;

void nulla(int) {}

void prepara_sveglia() {
    static const bool fatto = [] {
        struct sigaction sa {};
        sa.sa_handler = nulla;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;  // no SA_RESTART: the wait returns with EINTR
        sigaction(segnale_sveglia, &sa, nullptr);
        return true;
    }();
    (void)fatto;
}

}  // namespace

LineeSeriali::LineeSeriali(const std::string& dispositivo) {
    const int fd = open(dispositivo.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        errore_ = std::strerror(errno);
        return;
    }
    int stato = 0;
    if (ioctl(fd, TIOCMGET, &stato) != 0) {
        errore_ = std::string("non ha le linee di un modem (CTS, DSR, DCD) come una porta seriale "
                              "o un adattatore USB: ") +
                  std::strerror(errno);
        close(fd);
        return;
    }
    linee_prima_ = stato & linee_alzate;
    int alza = linee_alzate;
    ioctl(fd, TIOCMBIS, &alza);
    prepara_sveglia();
    fd_ = fd;
}

LineeSeriali::~LineeSeriali() {
    if (fd_ < 0)
        return;
    int abbassa = linee_alzate & ~linee_prima_;
    ioctl(fd_, TIOCMBIC, &abbassa);
    close(fd_);
}

bool LineeSeriali::leggi(Linee& l) {
    int stato = 0;
    if (fd_ < 0 || ioctl(fd_, TIOCMGET, &stato) != 0)
        return false;
    l.cts = (stato & TIOCM_CTS) != 0;
    l.dsr = (stato & TIOCM_DSR) != 0;
    l.dcd = (stato & TIOCM_CAR) != 0;
    return true;
}

bool LineeSeriali::attendi() {
    if (fd_ < 0)
        return false;
    chi_attende_.store(pthread_self());
    in_attesa_.store(true);
    if (interrotta_.load()) {
        in_attesa_.store(false);
        return false;
    }
    // The kernel wakes the thread when one of the lines changes: no polling.
    const int r = ioctl(fd_, TIOCMIWAIT, linee_del_tasto);
    const int e = errno;
    in_attesa_.store(false);
    if (r == 0)
        return true;
    return e == EINTR && !interrotta_.load();
}

void LineeSeriali::interrompi() {
    interrotta_.store(true);
    // The signal may come just before the thread enters its wait: send it again until it is out.
    for (int i = 0; in_attesa_.load() && i < tentativi_sveglia; ++i) {
        pthread_kill(chi_attende_.load(), segnale_sveglia);
        usleep(1000);
    }
}

SorveglianzaLinee::SorveglianzaLinee(FonteLinee& fonte, invio::Modo modo)
    : fonte_(fonte), modo_(modo) {}

SorveglianzaLinee::~SorveglianzaLinee() { ferma(); }

bool SorveglianzaLinee::avvia() {
    // The thread takes no signal but the one that wakes it from its wait.
    sigset_t tutti, prima;
    sigfillset(&tutti);
    pthread_sigmask(SIG_SETMASK, &tutti, &prima);
    bool ok = true;
    try {
        thread_ = std::thread([this] {
            sigset_t sveglia;
            sigemptyset(&sveglia);
            sigaddset(&sveglia, segnale_sveglia);
            pthread_sigmask(SIG_UNBLOCK, &sveglia, nullptr);
            segui();
        });
    } catch (const std::system_error& e) {
        errno = e.code().value();
        ok = false;
    }
    pthread_sigmask(SIG_SETMASK, &prima, nullptr);
    return ok;
}

void SorveglianzaLinee::ferma() {
    if (!thread_.joinable())
        return;
    fonte_.interrompi();
    thread_.join();
}

void SorveglianzaLinee::segui() {
    Linee l;
    if (!fonte_.leggi(l))
        return;
    guarda(l);
    while (fonte_.attendi() && fonte_.leggi(l))
        guarda(l);
}

void SorveglianzaLinee::guarda(const Linee& l) {
    const bool su[3] = {l.cts, l.dsr, l.dcd};
    const bool prima[3] = {ultime_.cts, ultime_.dsr, ultime_.dcd};
    // CTS, DSR, DCD: a straight key on any of them (the keyer keys all three levers); a paddle's
    // dash on CTS and dot on DSR.
    const bool verticale = modo_ == invio::Modo::verticale;
    const invio::Leva leve[3] = {verticale ? invio::Leva::tasto : invio::Leva::linea,
                                 invio::Leva::punto,
                                 verticale ? invio::Leva::linea : invio::Leva::tasto};
    const bool usata[3] = {true, true, verticale};
    for (int k = 0; k < 3; ++k) {
        if (prima_) {
            esclusa_[k] = su[k];
            continue;
        }
        if (esclusa_[k]) {
            esclusa_[k] = su[k];
            continue;
        }
        if (usata[k] && su[k] != prima[k])
            ingresso().contatto(leve[k], su[k]);
    }
    prima_ = false;
    ultime_ = l;
}

namespace {
std::unique_ptr<LineeSeriali> porta;
std::unique_ptr<SorveglianzaLinee> sorveglianza;
}  // namespace

bool seriale_apri(const char* dispositivo) {
    porta = std::make_unique<LineeSeriali>(dispositivo);
    if (porta->aperta())
        return true;
    avvisa_impossibile("usare la porta seriale", dispositivo, porta->errore());
    porta.reset();
    return false;
}

bool seriale_avvia(invio::Modo modo) {
    if (porta == nullptr)
        return true;
    sorveglianza = std::make_unique<SorveglianzaLinee>(*porta, modo);
    if (sorveglianza->avvia())
        return true;
    avvisa("Impossibile sorvegliare la porta seriale: %s\n", std::strerror(errno));
    sorveglianza.reset();
    return false;
}

void seriale_chiudi() {
    sorveglianza.reset();
    porta.reset();
}

}  // namespace piattaforma
