// A page has no serial port: a key on one (--seriale) is refused with the options, before the
// session begins.
#include "terminale/linee_modem.h"

namespace piattaforma {

bool seriale_possibile(std::string& perche) {
    perche = "in una pagina web non ci sono porte seriali; usa tasto dal terminale";
    return false;
}

bool seriale_apri(const char*) { return false; }
bool seriale_avvia(invio::Modo) { return true; }
void seriale_chiudi() {}

}  // namespace piattaforma
