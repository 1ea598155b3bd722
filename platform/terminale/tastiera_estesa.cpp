#include "terminale/tastiera_estesa.h"

#include "terminale/ingresso.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace piattaforma {

namespace {

constexpr const char* domanda = "\x1b[?u\x1b[c";
constexpr const char* accendi = "\x1b[>11u";
constexpr const char* spegni = "\x1b[<u";

// The protocol's codes of the keys that are contacts (its functional keys sit in Unicode's
// private use area).
constexpr uint32_t spazio = ' ';
constexpr uint32_t punto = '.';
constexpr uint32_t meno = '-';
constexpr uint32_t ctrl_sinistro = 57442;
constexpr uint32_t ctrl_destro = 57448;
constexpr uint32_t invio_tastierino = 57414;
constexpr uint32_t primo_funzionale = 57344;

constexpr int mod_maiusc = 1;
constexpr int mod_ctrl = 4;
constexpr int mod_bloc_maiusc = 64;

constexpr int evento_pressione = 1;
constexpr int evento_ripetizione = 2;
constexpr int evento_rilascio = 3;

bool cifra(char c) { return c >= '0' && c <= '9'; }

// A number of the sequence at p, advancing it; false with no digit. Saturates: no key's code or
// modifier is that large.
bool numero(const char*& p, uint32_t& n) {
    if (!cifra(*p))
        return false;
    n = 0;
    for (; cifra(*p); ++p)
        if (n < 0x10FFFF)
            n = n * 10 + static_cast<uint32_t>(*p - '0');
    return true;
}

// Sub-parameters after ':' that say nothing here (alternate keys, the text's code points).
void salta_sottoparametri(const char*& p) {
    while (*p == ':' || cifra(*p))
        ++p;
}

// The question asked and its answers, between the program's thread and the reader.
std::mutex mutex_risposte;
std::condition_variable arrivata;
bool visto_protocollo = false;
bool visti_attributi = false;
// The flags pushed; pushed and given back for a stop from outside.
bool acceso = false;
bool da_riaccendere = false;

void al_terminale(const char* s) {
    std::fflush(stdout);
    const int fd = isatty(STDOUT_FILENO) ? STDOUT_FILENO : STDIN_FILENO;
    std::size_t fatti = 0;
    const std::size_t n = std::strlen(s);
    while (fatti < n) {
        const ssize_t w = write(fd, s + fatti, n - fatti);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;  // a terminal gone: nothing to set or give back
        fatti += static_cast<std::size_t>(w);
    }
}

}  // namespace

bool evento_esteso(const char* seq, EventoTastiera& e) {
    if (seq[0] != '[')
        return false;
    const char* p = seq + 1;
    EventoTastiera r;
    bool evento_detto = false;
    uint32_t n = 0;
    if (numero(p, n))
        r.codice = n;
    else if (*p != ';' && *p != 'u')
        return false;  // a private question or answer, or a key of old form with no number
    salta_sottoparametri(p);
    if (*p == ';') {
        ++p;
        if (numero(p, n))
            r.modificatori = static_cast<int>(n);
        if (*p == ':') {
            ++p;
            if (!numero(p, n))
                return false;
            r.evento = static_cast<int>(n);
            evento_detto = true;
        }
        if (*p == ';') {
            ++p;
            salta_sottoparametri(p);
        }
    }
    const char finale = *p;
    if (finale == '\0' || p[1] != '\0')
        return false;
    if (r.evento < evento_pressione || r.evento > evento_rilascio)
        return false;
    if (finale == 'u') {
        e = r;
        return true;
    }
    // A cursor or function key of old form is the protocol's only with an event said: else the
    // table of keys knows it.
    if (evento_detto && (finale == '~' || std::strchr("ABCDEFHPQRS", finale) != nullptr)) {
        r.codice = 0;
        e = r;
        return true;
    }
    return false;
}

Risposta risposta_del_terminale(const char* seq) {
    if (seq[0] != '[' || seq[1] != '?')
        return Risposta::nessuna;
    const char* p = seq + 2;
    while (cifra(*p) || *p == ';')
        ++p;
    if (*p == '\0' || p[1] != '\0')
        return Risposta::nessuna;
    if (*p == 'u')
        return Risposta::protocollo;
    if (*p == 'c')
        return Risposta::attributi;
    return Risposta::nessuna;
}

bool contatto_di(uint32_t codice, invio::Leva& leva) {
    switch (codice) {
    case spazio:
        leva = invio::Leva::tasto;
        return true;
    case punto:
    case ctrl_sinistro:
        leva = invio::Leva::punto;
        return true;
    case meno:
    case ctrl_destro:
        leva = invio::Leva::linea;
        return true;
    default:
        return false;
    }
}

int codice_console(const EventoTastiera& e) {
    const int mod = e.modificatori > 0 ? e.modificatori - 1 : 0;
    const uint32_t c = e.codice;
    if (c == invio_tastierino)
        return '\r';
    if (c == 0 || c >= primo_funzionale || c > 0x7F)
        return -1;
    const bool lettera = c >= 'a' && c <= 'z';
    if (lettera && (mod & mod_ctrl))
        return static_cast<int>(c - 'a' + 1);
    if (lettera && ((mod & mod_maiusc) != 0) != ((mod & mod_bloc_maiusc) != 0))
        return static_cast<int>(c - 'a' + 'A');
    return static_cast<int>(c);
}

bool tastiera_estesa_sequenza(const char* seq, Battuta& b) {
    b.n = 0;
    switch (risposta_del_terminale(seq)) {
    case Risposta::protocollo: {
        const std::lock_guard<std::mutex> lock(mutex_risposte);
        visto_protocollo = true;
        return true;
    }
    case Risposta::attributi: {
        {
            const std::lock_guard<std::mutex> lock(mutex_risposte);
            visti_attributi = true;
        }
        arrivata.notify_all();
        return true;
    }
    case Risposta::nessuna:
        break;
    }
    EventoTastiera e;
    if (!evento_esteso(seq, e))
        return false;
    invio::Leva leva{};
    if (contatto_di(e.codice, leva)) {
        // A key held down repeats: the contact is still closed.
        if (e.evento != evento_ripetizione)
            ingresso().contatto(leva, e.evento == evento_pressione);
        return true;
    }
    if (e.evento == evento_rilascio)
        return true;
    const int c = codice_console(e);
    if (c < 0 || ingresso().tasto(c))
        return true;
    b.n = 1;
    b.codici[0] = static_cast<uint8_t>(c);
    return true;
}

bool tastiera_estesa_accendi(int attesa_ms) {
    std::unique_lock<std::mutex> lock(mutex_risposte);
    visto_protocollo = false;
    visti_attributi = false;
    lock.unlock();
    al_terminale(domanda);
    lock.lock();
    arrivata.wait_for(lock, std::chrono::milliseconds(attesa_ms), [] { return visti_attributi; });
    if (!visto_protocollo)
        return false;
    al_terminale(accendi);
    acceso = true;
    return true;
}

void tastiera_estesa_spegni() {
    const std::lock_guard<std::mutex> lock(mutex_risposte);
    if (!acceso)
        return;
    al_terminale(spegni);
    acceso = false;
    da_riaccendere = true;
}

void tastiera_estesa_riprendi() {
    const std::lock_guard<std::mutex> lock(mutex_risposte);
    if (!da_riaccendere)
        return;
    al_terminale(accendi);
    acceso = true;
    da_riaccendere = false;
}

}  // namespace piattaforma
