// The page's terminal widget does not speak the progressive keyboard protocol, and a page has no
// other way to tell the program when a key goes up: the keyboard cannot key, and sending practice
// on it is refused with the options, before the session begins.
#include "terminale/tastiera_estesa.h"

namespace piattaforma {

bool tastiera_estesa_possibile(std::string& perche) {
    perche = "in una pagina web il programma non sa quando un tasto viene rilasciato; l'esercizio "
             "di invio si fa con tasto dal terminale";
    return false;
}

bool tastiera_estesa_sequenza(const char*, Battuta&) { return false; }
bool tastiera_estesa_accendi(int) { return false; }
void tastiera_estesa_spegni() {}
void tastiera_estesa_riprendi() {}

}  // namespace piattaforma
