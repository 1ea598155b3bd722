#include "terminale/tastiera.h"

#include "macchina/processore.h"
#include "terminale/ingresso.h"
#include "terminale/tastiera_estesa.h"
#include "terminale/testo.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <system_error>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace piattaforma {

namespace {

constexpr int fd_tastiera = STDIN_FILENO;
// The terminal's reader: a thread that takes every keystroke as it is typed, and a pipe whose byte
// stops it.
termios originale{};
bool in_raw = false;
bool su_terminale = false;
std::mutex mutex_stato;
std::thread lettore;
int tubo_fermata[2] = {-1, -1};
std::atomic<bool> fermato{false};
BufferTasti buffer;

// One byte of the terminal, waiting at most attesa_ms (negative: for ever); fine_byte also when
// the reader is to stop.
int byte_del_terminale(int attesa_ms) {
    for (;;) {
        pollfd p[2] = {{fd_tastiera, POLLIN, 0}, {tubo_fermata[0], POLLIN, 0}};
        const int r = poll(p, 2, attesa_ms);
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0)
            return scaduto;
        if (r < 0 || p[1].revents != 0)
            return fine_byte;
        unsigned char c = 0;
        // With MIN and TIME at 0 a read never waits: a byte that another reader of the terminal
        // took first only sends us back to poll.
        const ssize_t n = read(fd_tastiera, &c, 1);
        if (n == 1)
            return c;
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n == 0 && (p[0].revents & (POLLHUP | POLLERR)) == 0)
            continue;
        return fine_byte;  // the terminal went away (end of file, EIO)
    }
}

void leggi_terminale() {
    DecodificaTasti decodifica(byte_del_terminale, tastiera_estesa_sequenza);
    for (;;) {
        const Battuta b = decodifica.prossima();
        if (b.n == 0)
            break;
        // While the learner sends a group (sending practice) its keys are the exercise's.
        if (b.n == 1 && ingresso().tasto(b.codici[0]))
            continue;
        buffer.metti(b);
    }
    // Stopped from outside, the program is on its way out: its key read is left waiting, as a
    // read of the terminal would be, rather than told of an end that did not come.
    if (!fermato.load()) {
        buffer.chiudi();
        ingresso().termina();
    }
}

bool avvia_lettore() {
    fermato = false;
    if (pipe2(tubo_fermata, O_CLOEXEC) != 0)
        return false;
    // The reader takes no signal: those that end the run have their own thread.
    sigset_t tutti, prima;
    sigfillset(&tutti);
    pthread_sigmask(SIG_SETMASK, &tutti, &prima);
    bool ok = true;
    try {
        lettore = std::thread(leggi_terminale);
    } catch (const std::system_error& e) {
        errno = e.code().value();
        ok = false;
    }
    pthread_sigmask(SIG_SETMASK, &prima, nullptr);
    return ok;
}

// Standard input that is not a terminal: one byte, waiting for it.
int byte_dell_ingresso() {
    for (;;) {
        unsigned char c = 0;
        const ssize_t n = read(fd_tastiera, &c, 1);
        if (n == 1)
            return c;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_tastiera, POLLIN, 0};
            poll(&p, 1, -1);
            continue;
        }
        return fine_byte;
    }
}

}  // namespace

bool tastiera_prepara() {
    const std::lock_guard<std::mutex> lock(mutex_stato);
    su_terminale = isatty(fd_tastiera) != 0;
    if (!su_terminale || in_raw)
        return true;
    if (tcgetattr(fd_tastiera, &originale) != 0)
        return false;
    termios raw = originale;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    // Enter arrives as 13 and Ctrl+S, Ctrl+Q as keys, as on the PC; output is left alone.
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    // The reader waits in poll, never in read.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd_tastiera, TCSANOW, &raw) != 0)
        return false;
    in_raw = true;
    tastiera_estesa_riprendi();
    return avvia_lettore();
}

void tastiera_ripristina() {
    const std::lock_guard<std::mutex> lock(mutex_stato);
    if (lettore.joinable()) {
        fermato = true;
        const char b = 0;
        if (write(tubo_fermata[1], &b, 1) < 0) {
            // a pipe of our own with room for it: cannot fail
        }
        // A reader waiting for room in the buffer lets its key go, and sees the stop.
        buffer.attendi_posto(false);
        lettore.join();
    }
    for (int& fd : tubo_fermata) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    if (!in_raw)
        return;
    tastiera_estesa_spegni();
    tcsetattr(fd_tastiera, TCSADRAIN, &originale);
    in_raw = false;
}

namespace {
std::atomic<bool> chiesto{false};
bool riga_aperta = false;
uint64_t durata_ns = 0;  // of the session, 0 for no limit
bool iniziata = false;
uint64_t inizio_ns = 0;  // the first key's time
bool finita = false;

// The session's time is over, said the first time it is found so.
bool tempo_finito() {
    if (durata_ns == 0 || !iniziata || riga_aperta)
        return false;
    if (!finita && processore().adesso_ns() - inizio_ns >= durata_ns) {
        finita = true;
        stampa("Tempo finito: %llu minut%s.\n",
               static_cast<unsigned long long>(durata_ns / 60'000'000'000ULL),
               durata_ns == 60'000'000'000ULL ? "o" : "i");
    }
    return finita;
}

}  // namespace

bool tasto_chiesto() { return chiesto.load(std::memory_order_acquire); }

void tastiera_riga_aperta(bool aperta) {
    riga_aperta = aperta;
    buffer.attendi_posto(aperta);
}

void tastiera_durata(uint64_t ns) { durata_ns = ns; }

void tastiera_inserisci(int codice) {
    if (su_terminale)
        buffer.metti(Battuta{1, {static_cast<uint8_t>(codice), 0}});
}

int leggi_tasto() {
    chiesto.store(true, std::memory_order_release);
    if (tempo_finito())
        return -1;
    // The wait for a key is the machine's time too: it comes back on its clock with the key.
    processore().prima_del_tasto();
    const int c = su_terminale ? buffer.prendi() : byte_dell_ingresso();
    processore().dopo_il_tasto();
    if (!iniziata) {
        iniziata = true;
        inizio_ns = processore().adesso_ns();
    }
    return tempo_finito() ? -1 : c;
}

}  // namespace piattaforma
