/*
 * Looks up a file name's extension in formati_registrazione and builds the list for messages from
 * the same table.
 */
#include "registri/formati.h"

#include <strings.h>

namespace piattaforma {

bool formato_di(const std::string& nome, Formato& formato) {
    const auto punto = nome.find_last_of('.');
    if (punto == std::string::npos || nome.find('/', punto) != std::string::npos)
        return false;
    const char* estensione = nome.c_str() + punto + 1;
    for (const VoceFormato& v : formati_registrazione) {
        // The whole extension must match: "WAV" does, "wave" does not.
        if (strcasecmp(estensione, v.estensione) == 0) {
            formato = v.formato;
            return true;
        }
    }
    return false;
}

std::string elenco_formati() {
    std::string s;
    constexpr auto n = std::size(formati_registrazione);
    for (std::size_t i = 0; i < n; ++i) {
        // With five entries, ", " precedes the second to fourth and " o " the last.
        if (i > 0)
            s += i + 1 == n ? " o " : ", ";
        s += std::string(".") + formati_registrazione[i].estensione;
    }
    return s;
}

std::string formato_sconosciuto() {
    return "formato sconosciuto: il nome deve finire in " + elenco_formati();
}

}  // namespace piattaforma
