/*
 * Fills the array of patterns on request, and from then on spells prosign bytes out in a displayed
 * group.
 */
#include "tabella_estesa.h"

#include "formato/estesa.h"

const char* simbolo_esteso[256];

namespace {
bool caricata = false;
}  // namespace

void carica_simboli_estesi() {
    for (const formato::CarattereEsteso& e : formato::caratteri_estesi)
        simbolo_esteso[e.byte] = e.schema;
    caricata = true;
}

std::string come_si_legge(const char* gruppo) {
    std::string s;
    for (const char* p = gruppo; *p != '\0'; ++p) {
        // Where char is signed, bytes above 127 would come out negative.
        const auto c = static_cast<unsigned char>(*p);
        if (caricata && formato::prosegno(c))
            s += formato::carattere_esteso(c)->scritto;
        else
            s.push_back(*p);
    }
    return s;
}
