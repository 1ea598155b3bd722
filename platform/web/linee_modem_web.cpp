// A page has no serial port: a key on one (--seriale) is refused where the terminal's program
// would open it.
#include "terminale/linee_modem.h"
#include "terminale/testo.h"

namespace piattaforma {

bool seriale_apri(const char* dispositivo) {
    avvisa_impossibile("usare la porta seriale", dispositivo,
                       "in una pagina web non ci sono porte seriali; usa tasto dal terminale");
    return false;
}

bool seriale_avvia(invio::Modo) { return true; }
void seriale_chiudi() {}

}  // namespace piattaforma
