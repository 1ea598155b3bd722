#include "registri/traccia.h"

#include "registri/file_in_uscita.h"
#include "terminale/testo.h"

#include <boost/lockfree/spsc_queue.hpp>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <unistd.h>

namespace piattaforma {

namespace {
// Detection of the FM chip makes about eleven thousand accesses in a few milliseconds; the queue
// holds several times that, so the program's thread never has to wait for the writer.
constexpr std::size_t capienza = 1u << 16;
constexpr std::size_t blocco = 16384;  // bytes of text gathered before a write
}  // namespace

struct Traccia::Stato : Scrittore::Lavoro {
    int fd = -1;
    boost::lockfree::spsc_queue<Accesso, boost::lockfree::capacity<capienza>> accessi;
    std::atomic<bool> abbandonata{false};  // an access was lost to a stuck writer

    // The writer's own, read by others only once it has finished.
    std::string testo;  // lines not yet written
    int errore = 0;  // errno of the first write that failed

    bool svuota() override;
    void chiudi_file() override;
    void scrivi_testo();
};

void Traccia::Stato::scrivi_testo() {
    const char* p = testo.data();
    std::size_t resto = testo.size();
    while (resto > 0 && errore == 0) {
        const ssize_t n = write(fd, p, resto);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            errore = errno;
            break;
        }
        p += n;
        resto -= static_cast<std::size_t>(n);
    }
    // After an error the lines are dropped: the queue must keep moving all the same.
    testo.clear();
}

bool Traccia::Stato::svuota() {
    Accesso a{};
    bool qualcosa = false;
    char riga[64];
    while (accessi.pop(a)) {
        qualcosa = true;
        const int n = formatta(a, riga, sizeof riga);
        testo.append(riga, static_cast<std::size_t>(n));
        testo.push_back('\n');
        if (testo.size() >= blocco)
            scrivi_testo();
    }
    // Idle: what is gathered goes out now, not at the next burst.
    if (!qualcosa)
        scrivi_testo();
    return qualcosa;
}

void Traccia::Stato::chiudi_file() {
    scrivi_testo();
    if (close(fd) != 0 && errore == 0)
        errore = errno;
}

Traccia::Traccia(const char* nome) : nome_(nome) {
    const int fd = file_.apri(nome, errore_);
    if (fd < 0)
        return;
    stato_ = std::make_shared<Stato>();
    stato_->fd = fd;
    stato_->testo = "# tempo_us L/S porta valore\n";
    scrittore_ = std::make_unique<Scrittore>(stato_);
}

Traccia::~Traccia() { chiudi(std::chrono::steady_clock::now() + attesa_scrittore); }

void Traccia::accesso(const Accesso& a) {
    if (stato_ == nullptr || chiusa_.load(std::memory_order_relaxed))
        return;
    Stato& s = *stato_;
    if (s.abbandonata.load(std::memory_order_relaxed) || s.accessi.push(a))
        return;
    // Every access must reach the record: if the writer has fallen that far behind, wait for it.
    // One that frees no room in all that time is stuck for good, and the record is given up
    // rather than the program.
    const auto limite = std::chrono::steady_clock::now() + attesa_scrittore;
    while (!s.accessi.push(a)) {
        if (chiusa_.load(std::memory_order_relaxed))
            return;
        if (std::chrono::steady_clock::now() > limite) {
            s.abbandonata.store(true, std::memory_order_relaxed);
            return;
        }
        std::this_thread::yield();
    }
}

int Traccia::formatta(const Accesso& a, char* out, std::size_t spazio) {
    const uint64_t us = a.tempo_ns / 1000;
    const auto frazione = static_cast<unsigned>(a.tempo_ns % 1000);
    int n = std::snprintf(out, spazio, "%" PRIu64 ".%03u %c 0x%02X 0x%02X", us, frazione,
                          a.scrittura ? 'S' : 'L', a.porta, a.valore);
    if (a.registro >= 0 && n > 0 && static_cast<std::size_t>(n) < spazio)
        n += std::snprintf(out + n, spazio - static_cast<std::size_t>(n), " reg=0x%02X",
                           static_cast<unsigned>(a.registro));
    return n;
}

bool Traccia::chiudi(std::chrono::steady_clock::time_point limite) {
    if (stato_ == nullptr)
        return true;
    if (chiusa_.exchange(true))
        return esito_;
    Stato& s = *stato_;
    const std::string nome = esterno(nome_.c_str());
    if (!scrittore_->chiudi(limite)) {
        avvisa("Errore di scrittura della traccia %s: il file non accetta pi\x97 dati, la traccia "
               "resta incompleta\n",
               nome.c_str());
        esito_ = false;
        return false;
    }
    if (s.errore != 0)
        avvisa("Errore di scrittura della traccia %s: %s\n", nome.c_str(), std::strerror(s.errore));
    else if (s.abbandonata.load())
        avvisa("Errore di scrittura della traccia %s: il file non ha tenuto il passo, la traccia "
               "resta incompleta\n",
               nome.c_str());
    esito_ = s.errore == 0 && !s.abbandonata.load();
    if (std::string perche; !file_.concludi(perche)) {
        avvisa("Impossibile mettere al suo posto la traccia %s: %s\n", nome.c_str(),
               perche.c_str());
        esito_ = false;
    }
    return esito_;
}

}  // namespace piattaforma
