#include "registri/scrittore.h"

#include "registri/a_riposo.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace piattaforma {

namespace {
// How often an idle writer looks for work: fine enough that a queue never fills between looks.
constexpr auto intervallo = std::chrono::milliseconds(20);
constexpr auto attesa_distruttore = std::chrono::seconds(1);
}  // namespace

struct Scrittore::Stato {
    std::shared_ptr<Lavoro> lavoro;
    std::atomic<bool> fine{false};
    std::mutex mutex;
    std::condition_variable cv;
    bool finito = false;

    void esegui() {
        a_riposo();
        while (!fine.load(std::memory_order_acquire)) {
            if (!lavoro->svuota())
                std::this_thread::sleep_for(intervallo);
        }
        fuori_dal_riposo(pthread_self());  // had it not gone to rest yet when the end came
        lavoro->svuota();
        lavoro->chiudi_file();
        const std::lock_guard<std::mutex> lock(mutex);
        finito = true;
        cv.notify_all();
    }
};

Scrittore::Scrittore(std::shared_ptr<Lavoro> lavoro) : stato_(std::make_shared<Stato>()) {
    stato_->lavoro = std::move(lavoro);
    thread_ = std::thread([s = stato_] { s->esegui(); });
}

Scrittore::~Scrittore() { chiudi(std::chrono::steady_clock::now() + attesa_distruttore); }

bool Scrittore::chiudi(std::chrono::steady_clock::time_point limite) {
    if (chiuso_)
        return finito_;
    chiuso_ = true;
    Stato& s = *stato_;
    fuori_dal_riposo(thread_.native_handle());
    s.fine.store(true, std::memory_order_release);
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        finito_ = s.cv.wait_until(lock, limite, [&s] { return s.finito; });
    }
    if (finito_)
        thread_.join();
    else
        thread_.detach();  // stuck for good: it keeps its share of the state
    return finito_;
}

}  // namespace piattaforma
