/*
 * Port accesses arrive through the observer interface, delays and pauses through two global hooks,
 * and all are appended to one vector, which keeps their relative order. The hooks capture nothing,
 * so they find the live object through a file-level pointer.
 */
#include "registro.h"

#include "VARI_LIB.h"
#include "tempo.h"

#include <cstdio>

namespace prova {

namespace {
Registro* attivo = nullptr;
}  // namespace

std::string descrivi(const Evento& e) {
    // The longest text is 23 characters, four hex digits of port and sixteen of value; a write of
    // 0x20 to 0x389 gives "S 389=20".
    char s[48];
    switch (e.tipo) {
    case Evento::lettura:
        std::snprintf(s, sizeof s, "L %03X=%02llX", e.porta,
                      static_cast<unsigned long long>(e.valore));
        break;
    case Evento::scrittura:
        std::snprintf(s, sizeof s, "S %03X=%02llX", e.porta,
                      static_cast<unsigned long long>(e.valore));
        break;
    case Evento::ritardo:
        std::snprintf(s, sizeof s, "R %lld", static_cast<long long>(e.valore));
        break;
    case Evento::pausa:
        std::snprintf(s, sizeof s, "P %lld", static_cast<long long>(e.valore));
        break;
    }
    return s;
}

std::string descrivi(const std::vector<Evento>& ev) {
    std::string s;
    for (const Evento& e : ev)
        s += descrivi(e) + "\n";
    return s;
}

Registro::Registro() {
    // Set before the hooks go in, because they dereference it unchecked.
    attivo = this;
    piattaforma::aggiungi_osservatore(this);
    // Port 0 matches what R() and P() build, as the defaulted == compares it too.
    ritardo_osservato = [](int32_t n) { attivo->eventi_.push_back({Evento::ritardo, 0, n}); };
    piattaforma::sostituisci_pausa([](unsigned s) {
        attivo->eventi_.push_back({Evento::pausa, 0, static_cast<int64_t>(s)});
    });
}

Registro::~Registro() {
    // The hooks are detached before the pointer is cleared, so none can run on null.
    piattaforma::rimuovi_osservatore(this);
    ritardo_osservato = nullptr;
    piattaforma::sostituisci_pausa(nullptr);
    attivo = nullptr;
}

void Registro::accesso(const piattaforma::Accesso& a) {
    eventi_.push_back({a.scrittura ? Evento::scrittura : Evento::lettura, a.porta, a.valore});
}

std::vector<Evento> Registro::scritture() const {
    std::vector<Evento> s;
    for (const Evento& e : eventi_)
        if (e.tipo == Evento::scrittura)
            s.push_back(e);
    return s;
}

}  // namespace prova
