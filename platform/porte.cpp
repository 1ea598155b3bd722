#include "porte.h"

#include "macchina/decodifica.h"
#include "macchina/processore.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

namespace piattaforma {

namespace {

constexpr std::size_t max_osservatori = 4;
std::array<Osservatore*, max_osservatori> osservatori{};
std::size_t n_osservatori = 0;
Bus* bus_in_uso = nullptr;
std::atomic<bool> chiusa{false};

// A signal may come at any instruction of the program's thread, also in the middle of an
// access; these say where it came, so that the last word to the hardware is always the
// silenziatore's. Same thread only: lock-free atomics and signal fences are enough.
std::atomic<bool> ferme{false};
std::atomic<bool> in_porta{false};
std::atomic<bool> rimandata{false};
std::atomic<void (*)()> azione_rimandata{nullptr};
void (*silenziatore)() = nullptr;

void silenzia() {
    if (silenziatore != nullptr)
        silenziatore();
}

void entra() {
    in_porta.store(true, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void esci() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    in_porta.store(false, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (auto* f = azione_rimandata.exchange(nullptr, std::memory_order_relaxed);
        f != nullptr && !ferme.load(std::memory_order_relaxed))
        f();
    if (rimandata.exchange(false, std::memory_order_relaxed))
        silenzia();
}
std::atomic<int> in_corso{0};

void pubblica(const Accesso& a) {
    if (n_osservatori == 0)
        return;
    in_corso.fetch_add(1, std::memory_order_seq_cst);
    if (!chiusa.load(std::memory_order_seq_cst)) {
        for (std::size_t i = 0; i < n_osservatori; ++i)
            osservatori[i]->accesso(a);
    }
    in_corso.fetch_sub(1, std::memory_order_release);
}

Decodificatore decodificatore;
constexpr uint8_t bus_vuoto = 0xFF;

}  // namespace

void usa_bus(Bus* bus) { bus_in_uso = bus; }

uint8_t indice_fm_selezionato() { return decodificatore.indice_fm(); }

// The bus cycle is timed first: on the real ports that may mean waiting for its moment, which is
// done before the access begins, so that a signal meanwhile finds no access half done.
uint8_t porta_leggi(uint16_t porta) {
    const IstanteAccesso quando = processore().accesso();
    Accesso a{quando.stampa_ns, porta, bus_vuoto, false};
    entra();
    if (!ferme.load(std::memory_order_relaxed)) {
        decodificatore.decodifica(a);
        if (bus_in_uso != nullptr)
            a.valore = bus_in_uso->leggi(a, quando.dispositivi_ns);
        pubblica(a);
    }
    esci();
    return a.valore;
}

void porta_scrivi(uint16_t porta, uint8_t valore) {
    const IstanteAccesso quando = processore().accesso();
    Accesso a{quando.stampa_ns, porta, valore, true};
    entra();
    if (!ferme.load(std::memory_order_relaxed)) {
        decodificatore.decodifica(a);
        if (bus_in_uso != nullptr)
            bus_in_uso->scrivi(a, quando.dispositivi_ns);
        pubblica(a);
    }
    esci();
}

void ferma_porte() {
    if (ferme.exchange(true, std::memory_order_relaxed))
        return;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (in_porta.load(std::memory_order_relaxed))
        rimandata.store(true, std::memory_order_relaxed);
    else
        silenzia();
}

void imposta_silenziatore(void (*s)()) { silenziatore = s; }

void fuori_da_un_accesso(void (*f)()) {
    if (ferme.load(std::memory_order_relaxed))
        return;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (in_porta.load(std::memory_order_relaxed))
        azione_rimandata.store(f, std::memory_order_relaxed);
    else
        f();
}

void chiudi_osservazione() {
    chiusa.store(true, std::memory_order_seq_cst);
    while (in_corso.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
}

bool aggiungi_osservatore(Osservatore* o) {
    auto fine = osservatori.begin() + static_cast<std::ptrdiff_t>(n_osservatori);
    if (o == nullptr)
        return false;
    if (std::find(osservatori.begin(), fine, o) != fine)
        return true;
    if (n_osservatori == max_osservatori)
        return false;
    osservatori[n_osservatori++] = o;
    return true;
}

void rimuovi_osservatore(Osservatore* o) {
    auto fine = osservatori.begin() + static_cast<std::ptrdiff_t>(n_osservatori);
    auto it = std::find(osservatori.begin(), fine, o);
    if (it == fine)
        return;
    std::copy(it + 1, fine, it);
    osservatori[--n_osservatori] = nullptr;
}

}  // namespace piattaforma
