// The keys in a page: the bytes the page's terminal widget sends, as a terminal sends them (a
// key's escape sequence all at once, characters in UTF-8), decoded by the terminal's own decoder
// into the keyboard's buffer of 15. When standard input is not the terminal (the keys of a
// recorded lesson, given to the program at the start) its bytes are the keys, as natively.
#include "terminale/tastiera.h"

#include "macchina/processore.h"
#include "web/ponte.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace piattaforma {

namespace {

// The bytes from the page, waiting for the decoder.
std::mutex mutex_byte;
std::condition_variable arrivato;
std::deque<unsigned char> byte_in_attesa;
bool fine_ingresso = false;
bool fermato = false;

std::mutex mutex_stato;
std::thread lettore;
bool su_terminale = false;
BufferTasti buffer;
std::atomic<bool> chiesto{false};

int byte_dalla_pagina(int attesa_ms) {
    std::unique_lock<std::mutex> lock(mutex_byte);
    const auto pronto = [] { return !byte_in_attesa.empty() || fine_ingresso || fermato; };
    if (attesa_ms < 0)
        arrivato.wait(lock, pronto);
    else if (!arrivato.wait_for(lock, std::chrono::milliseconds(attesa_ms), pronto))
        return scaduto;
    if (byte_in_attesa.empty())
        return fine_byte;
    const unsigned char c = byte_in_attesa.front();
    byte_in_attesa.pop_front();
    return c;
}

void leggi_pagina() {
    DecodificaTasti decodifica(byte_dalla_pagina);
    for (;;) {
        const Battuta b = decodifica.prossima();
        if (b.n == 0)
            break;
        buffer.metti(b);
    }
    const std::lock_guard<std::mutex> lock(mutex_byte);
    if (!fermato)
        buffer.chiudi();
}

int byte_dell_ingresso() {
    for (;;) {
        unsigned char c = 0;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n == 1)
            return c;
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return fine_byte;
    }
}

}  // namespace

bool tastiera_prepara() {
    const std::lock_guard<std::mutex> lock(mutex_stato);
    su_terminale = isatty(STDIN_FILENO) != 0;
    if (!su_terminale || lettore.joinable())
        return true;
    lettore = std::thread(leggi_pagina);
    return true;
}

void tastiera_ripristina() {
    const std::lock_guard<std::mutex> lock(mutex_stato);
    if (!lettore.joinable())
        return;
    {
        const std::lock_guard<std::mutex> l(mutex_byte);
        fermato = true;
    }
    arrivato.notify_all();
    lettore.join();
}

bool tasto_chiesto() { return chiesto.load(std::memory_order_acquire); }

int leggi_tasto() {
    chiesto.store(true, std::memory_order_release);
    processore().prima_del_tasto();
    const int c = su_terminale ? buffer.prendi() : byte_dell_ingresso();
    processore().dopo_il_tasto();
    return c;
}

}  // namespace piattaforma

// The page's side, on the page's own thread: it never waits for more than the lock.
extern "C" {

void tasto_web_byte(int b) {
    {
        const std::lock_guard<std::mutex> lock(piattaforma::mutex_byte);
        if (piattaforma::fine_ingresso)
            return;
        piattaforma::byte_in_attesa.push_back(static_cast<unsigned char>(b));
    }
    piattaforma::arrivato.notify_one();
}

void tasto_web_fine_ingresso() {
    {
        const std::lock_guard<std::mutex> lock(piattaforma::mutex_byte);
        piattaforma::fine_ingresso = true;
    }
    piattaforma::arrivato.notify_one();
}
}
