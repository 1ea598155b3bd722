/*
 * Passes port accesses from the thread that makes them to a writer thread, through a queue with
 * one producer and one consumer. The constructor starts the writer once the file is open; from
 * then until chiudi has joined it, the file and the remembered FM index are the writer's alone.
 * chiudi ends the writer, lets it empty the queue, then closes the file and keeps the outcome for
 * later calls.
 */
#include "traccia.h"

#include "testo.h"
#include "thread_a_riposo.h"

#include <boost/lockfree/spsc_queue.hpp>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstring>

namespace piattaforma {

namespace {
// Detection of the FM chip makes about eleven thousand accesses in a few milliseconds; the queue
// holds several times that, so the program's thread never has to wait for the writer.
constexpr std::size_t capienza = 1u << 16;
constexpr auto intervallo_scrittura = std::chrono::milliseconds(20);
constexpr uint16_t porta_indice_fm = 0x388;
constexpr uint16_t porta_dati_fm = 0x389;
}  // namespace

struct Traccia::Coda {
    boost::lockfree::spsc_queue<Accesso, boost::lockfree::capacity<capienza>> accessi;
};

// The name's pointer is kept for chiudi's message, so the string must outlive the object. If the
// file does not open, no thread starts and accesso and chiudi do nothing.
Traccia::Traccia(const char* nome) : nome_(nome), coda_(std::make_unique<Coda>()) {
    file_ = std::fopen(nome, "w");
    if (file_ == nullptr)
        return;
    std::fputs("# tempo_us L/S porta valore\n", file_);
    scrittore_ = std::thread([this] { scrivi_in_coda(); });
}

Traccia::~Traccia() { chiudi(); }

void Traccia::accesso(const Accesso& a) {
    if (file_ == nullptr || chiusa_.load(std::memory_order_relaxed))
        return;
    // Every access must reach the record: if the writer has fallen that far behind, wait for it.
    while (!coda_->accessi.push(a)) {
        // Once the record is closed nobody may be left to empty the queue, and this loop would not
        // end.
        if (chiusa_.load(std::memory_order_relaxed))
            return;
        std::this_thread::yield();
    }
}

int Traccia::formatta(const Accesso& a, uint8_t indice_fm, char* out, std::size_t spazio) {
    // 1523417 ns gives 1523 and 417, printed as "1523.417"; %03u keeps the leading zeros of the
    // fraction.
    const uint64_t us = a.tempo_ns / 1000;
    const auto frazione = static_cast<unsigned>(a.tempo_ns % 1000);
    int n = std::snprintf(out, spazio, "%" PRIu64 ".%03u %c 0x%02X 0x%02X", us, frazione,
                          a.scrittura ? 'S' : 'L', a.porta, a.valore);
    if (a.scrittura && a.porta == porta_dati_fm && n > 0 && static_cast<std::size_t>(n) < spazio)
        n += std::snprintf(out + n, spazio - static_cast<std::size_t>(n), " reg=0x%02X", indice_fm);
    return n;
}

bool Traccia::svuota() {
    Accesso a{};
    bool qualcosa = false;
    char riga[64];
    while (coda_->accessi.pop(a)) {
        qualcosa = true;
        // Followed here, in queue order, so each data write gets the index in force when it was
        // made: 0xB0 to 0x388, then 0x36 to 0x389, ends in reg=0xB0.
        if (a.scrittura && a.porta == porta_indice_fm)
            indice_fm_ = a.valore;
        formatta(a, indice_fm_, riga, sizeof riga);
        std::fputs(riga, file_);
        std::fputc('\n', file_);
    }
    return qualcosa;
}

void Traccia::scrivi_in_coda() {
    a_riposo();
    while (!fine_.load(std::memory_order_acquire)) {
        if (!svuota())
            std::this_thread::sleep_for(intervallo_scrittura);
    }
    // Accesses may have been queued between the last pass and the end signal; this takes them too.
    svuota();
}

bool Traccia::chiudi() {
    if (file_ == nullptr)
        return true;
    // file_ stays non-null after closing, so this flag is what stops a second fclose.
    if (chiusa_.exchange(true))
        return !errore_;
    // The writer must have ended before the file is flushed and closed, since it writes to it
    // until then.
    fine_.store(true, std::memory_order_release);
    if (scrittore_.joinable())
        scrittore_.join();
    const bool scritto = std::fflush(file_) == 0 && !std::ferror(file_);
    // Saved because fclose may change errno before the message is made.
    const int e = errno;
    const bool chiuso = std::fclose(file_) == 0;
    if (!scritto || !chiuso) {
        errore_ = true;
        avvisa("Errore di scrittura della traccia %s: %s\n", nome_,
               std::strerror(scritto ? errno : e));
    }
    return !errore_;
}

}  // namespace piattaforma
