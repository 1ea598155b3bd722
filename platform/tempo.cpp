/*
 * Passes the program's time calls on to processore(), whose clock backs nanoseconds, ticks and
 * pauses. Replacement functions and set values sit in file-level variables that are looked up on
 * each call, so a setter affects only later calls. The host's time of day is read only until a
 * start time is set. Parsing a time leaves this state alone; the result still has to be handed to
 * imposta_ora_del_giorno.
 */
#include "tempo.h"

#include "macchina/processore.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace piattaforma {

namespace {
int32_t (*orologio_sostituto)() = nullptr;
void (*pausa_sostituta)(unsigned) = nullptr;
// Kept apart from the length, so that a pause of 0 ns counts as set.
bool pausa_impostata = false;
uint64_t pausa_gruppo_ns = 0;
bool ora_impostata = false;
int64_t ora_iniziale = 0;
}  // namespace

int64_t ora_del_giorno() {
    if (!ora_impostata)
        return static_cast<int64_t>(std::time(nullptr));
    // Whole seconds only: at 1,999,999,999 ns one second is added. The start value belongs to
    // machine time zero, not to the moment it was set.
    return ora_iniziale + static_cast<int64_t>(processore().adesso_ns() / 1'000'000'000u);
}

void imposta_ora_del_giorno(int64_t secondi) {
    ora_iniziale = secondi;
    ora_impostata = true;
}

bool leggi_ora_del_giorno(const char* testo, int64_t& secondi) {
    // From 0001-01-01T00:00:00 to 9999-12-31T23:59:59, the years a date has four digits for.
    constexpr int64_t primo = -62135596800;
    constexpr int64_t ultimo = 253402300799;
    if (*testo >= '0' && *testo <= '9') {
        // strtoll sets errno on overflow but never clears it.
        errno = 0;
        char* fine = nullptr;
        const long long n = std::strtoll(testo, &fine, 10);
        if (errno == 0 && *fine == '\0' && n <= ultimo) {
            secondi = n;
            return true;
        }
        // All digits but too large: refused here. A date such as 2024-01-01T00:00:00 stops strtoll
        // at the first '-' and goes on to strptime.
        if (*fine == '\0')
            return false;
    }
    tm data{};
    const char* fine = strptime(testo, "%Y-%m-%dT%H:%M:%S", &data);
    if (fine == nullptr || *fine != '\0')
        return false;
    // Copied first, because timegm normalises its argument in place.
    const tm letta = data;
    const int64_t s = static_cast<int64_t>(timegm(&data));
    // timegm makes 30 February into 2 March: only a date that is one comes back unchanged.
    if (s < primo || s > ultimo || data.tm_year != letta.tm_year || data.tm_mon != letta.tm_mon ||
        data.tm_mday != letta.tm_mday || data.tm_hour != letta.tm_hour ||
        data.tm_min != letta.tm_min || data.tm_sec != letta.tm_sec)
        return false;
    secondi = s;
    return true;
}

uint64_t ora_ns() { return processore().adesso_ns(); }

int32_t orologio_tick() {
    if (orologio_sostituto != nullptr)
        return orologio_sostituto();
    return processore().tick();
}

void pausa_secondi(unsigned secondi) {
    if (pausa_sostituta != nullptr) {
        pausa_sostituta(secondi);
        return;
    }
    processore().pausa_secondi(secondi);
}

void pausa_prima_del_gruppo() {
    if (!pausa_impostata) {
        pausa_secondi(1);
        return;
    }
    // A set length goes straight to the processor, past pausa_sostituta.
    processore().pausa_ns(pausa_gruppo_ns);
}

void imposta_pausa_gruppo(uint64_t ns) {
    pausa_gruppo_ns = ns;
    pausa_impostata = true;
}

uint64_t ultimo_accesso_ns() { return processore().ultimo_accesso_ns(); }

void attendi_ascolto() { processore().attendi_ascolto(); }

void iterazioni_eseguite(int32_t n) { processore().esegui_iterazioni(n); }

uint64_t iterazioni_al_secondo() { return processore().velocita(); }

void sostituisci_orologio_tick(int32_t (*orologio)()) { orologio_sostituto = orologio; }
void sostituisci_pausa(void (*pausa)(unsigned)) { pausa_sostituta = pausa; }

}  // namespace piattaforma
