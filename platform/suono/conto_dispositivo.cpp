#include "suono/conto_dispositivo.h"

#include "macchina/campioni.h"
#include "macchina/passo.h"

#include <algorithm>

namespace piattaforma {

namespace {

using passo::capienza_anello;
using passo::soglia_fermo_ns;
// Playing steadily, after the first few calls: a server may take a first buffer and then
// seconds before it asks for the next (PulseAudio's null sink takes two).
constexpr uint64_t chiamate_per_partire = 8;
// Gone: a device that had been playing and has not called for a second.
constexpr uint64_t soglia_sparito_ns = 5 * soglia_fermo_ns;

}  // namespace

ContoDelDispositivo::ContoDelDispositivo(int rate_hz, bool segue_la_macchina)
    : rate_hz_(rate_hz), segue_la_macchina_(segue_la_macchina) {}

void ContoDelDispositivo::aperto(uint64_t ora) { quando_ns_.store(ora, std::memory_order_relaxed); }

void ContoDelDispositivo::riaperto(uint64_t ora) {
    partito_.store(false, std::memory_order_release);
    chiamate_.store(0, std::memory_order_relaxed);
    if (alimentato_.load(std::memory_order_acquire))
        ancora(adesso_ns(ora), ora);
    quando_ns_.store(ora, std::memory_order_release);
}

void ContoDelDispositivo::alimentato_da_subito(std::size_t n) {
    dati_.store(n, std::memory_order_relaxed);
    alimentato_.store(true, std::memory_order_release);
}

void ContoDelDispositivo::a_riposo(uint64_t ora) {
    riposo_.store(true, std::memory_order_release);
    dal_riposo_.store(false, std::memory_order_relaxed);
    // Nothing in the ring: what was given and not played is gone with the stream.
    dati_.store(presi_.load(std::memory_order_acquire), std::memory_order_release);
    quando_ns_.store(ora, std::memory_order_release);
}

void ContoDelDispositivo::risvegliato(uint64_t ora) {
    partito_.store(false, std::memory_order_release);
    chiamate_.store(0, std::memory_order_relaxed);
    quando_ns_.store(ora, std::memory_order_release);
    dal_riposo_.store(true, std::memory_order_release);
    riposo_.store(false, std::memory_order_release);
}

bool ContoDelDispositivo::chiamata(uint64_t ora) {
    const uint64_t prima = quando_ns_.exchange(ora, std::memory_order_acq_rel);
    if (chiamate_.fetch_add(1, std::memory_order_relaxed) + 1 == chiamate_per_partire)
        partito_.store(true, std::memory_order_release);
    const bool alimentato = alimentato_.load(std::memory_order_acquire);
    // Back after a stop or a rest, or started only after the first key: what the ring holds is
    // stale.
    const bool dal_riposo = dal_riposo_.exchange(false, std::memory_order_acq_rel);
    if (alimentato && (ora > prima + soglia_fermo_ns || dal_riposo))
        riprendi_.store(true, std::memory_order_release);
    return alimentato && !riprendi_.load(std::memory_order_acquire);
}

void ContoDelDispositivo::suonati(std::size_t n, std::size_t presi, uint64_t ora) {
    // The device's clock goes on whether or not there was something to play.
    presi_.fetch_add(presi, std::memory_order_release);
    const uint64_t richiesti = richiesti_.fetch_add(n, std::memory_order_acq_rel) + n;
    base_macchina_ns_.store(
        ns_di_campione(inizio_.load(std::memory_order_acquire) + richiesti, rate_hz_),
        std::memory_order_release);
    base_muro_ns_.store(ora, std::memory_order_release);
    if (presi < n && dati_.load(std::memory_order_relaxed) > 0)
        sottoflussi_.fetch_add(1, std::memory_order_relaxed);
}

bool ContoDelDispositivo::fermo(uint64_t ora) const {
    return alimentato_.load(std::memory_order_acquire) &&
           ora > quando_ns_.load(std::memory_order_acquire) + soglia_fermo_ns;
}

bool ContoDelDispositivo::sparito(uint64_t ora) const {
    return partito_.load(std::memory_order_acquire) && !riposo_.load(std::memory_order_acquire) &&
           ora > quando_ns_.load(std::memory_order_acquire) + soglia_sparito_ns;
}

void ContoDelDispositivo::riprendi(uint64_t ora) {
    // The device plays the machine's time line again from the moment it has reached on the
    // wall clock meanwhile.
    ancora(adesso_ns(ora), ora);
    riprendi_.store(false, std::memory_order_release);
}

std::size_t ContoDelDispositivo::in_coda() const {
    const uint64_t dati = dati_.load(std::memory_order_acquire);
    const uint64_t presi = presi_.load(std::memory_order_acquire);
    return dati > presi ? static_cast<std::size_t>(dati - presi) : 0;
}

uint64_t ContoDelDispositivo::testa() const {
    return inizio_.load(std::memory_order_acquire) + richiesti_.load(std::memory_order_acquire) +
           in_coda();
}

std::size_t ContoDelDispositivo::posto(uint64_t pos, std::size_t n, uint64_t ora) const {
    if (!alimentato_.load(std::memory_order_acquire) || riposo_.load(std::memory_order_acquire) ||
        fermo(ora))
        return n;
    const std::size_t libero = capienza_anello - std::min(capienza_anello, in_coda());
    if (!segue_la_macchina_)
        return std::min(n, libero);
    // Samples the device has gone past (before the first key, or during an underrun) are taken
    // and not played: what it plays is always the time line's sample of its own moment.
    const uint64_t t = testa();
    if (pos + n <= t)
        return n;
    const std::size_t passati = pos < t ? static_cast<std::size_t>(t - pos) : 0;
    return std::min(n, passati + libero);
}

ContoDelDispositivo::Allineamento ContoDelDispositivo::allinea(uint64_t pos, std::size_t n) const {
    const uint64_t t = testa();
    if (pos + n <= t)
        return {n, 0};
    if (pos < t)
        return {static_cast<std::size_t>(t - pos), 0};
    return {0, static_cast<std::size_t>(std::min<uint64_t>(pos - t, capienza_anello))};
}

void ContoDelDispositivo::dati(std::size_t n) { dati_.fetch_add(n, std::memory_order_release); }

uint64_t ContoDelDispositivo::adesso_ns(uint64_t ora) const {
    return base_macchina_ns_.load(std::memory_order_acquire) + ora -
           base_muro_ns_.load(std::memory_order_acquire);
}

void ContoDelDispositivo::ancora(uint64_t m, uint64_t ora) {
    const uint64_t inizio = campione_dopo(m, rate_hz_);
    inizio_.store(inizio, std::memory_order_release);
    richiesti_.store(0, std::memory_order_release);
    presi_.store(0, std::memory_order_release);
    dati_.store(0, std::memory_order_release);
    base_macchina_ns_.store(ns_di_campione(inizio, rate_hz_), std::memory_order_release);
    base_muro_ns_.store(ora, std::memory_order_release);
    alimentato_.store(true, std::memory_order_release);
}

}  // namespace piattaforma
