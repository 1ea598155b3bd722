#include "porte.h"

#include "macchina.h"
#include "tempo.h"

#include <algorithm>
#include <array>

namespace piattaforma {

namespace {

constexpr std::size_t max_osservatori = 4;
std::array<Osservatore*, max_osservatori> osservatori{};
std::size_t n_osservatori = 0;
Bus* bus_in_uso = nullptr;

void pubblica(uint16_t porta, uint8_t valore, bool scrittura) {
    if (n_osservatori == 0)
        return;
    const Accesso a{ora_ns(), porta, valore, scrittura};
    for (std::size_t i = 0; i < n_osservatori; ++i)
        osservatori[i]->accesso(a);
}

} // namespace

Bus& bus_attuale() {
    if (bus_in_uso == nullptr)
        bus_in_uso = &macchina_predefinita();
    return *bus_in_uso;
}

void usa_bus(Bus* bus) { bus_in_uso = bus; }

uint8_t porta_leggi(uint16_t porta) {
    const uint8_t v = bus_attuale().leggi(porta);
    pubblica(porta, v, false);
    return v;
}

void porta_scrivi(uint16_t porta, uint8_t valore) {
    bus_attuale().scrivi(porta, valore);
    pubblica(porta, valore, true);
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

} // namespace piattaforma
