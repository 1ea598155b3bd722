// A page has no cairo: the picture of a sending is written as SVG only.
#include "esercizio/immagine.h"

namespace piattaforma {

bool scrivi_png(const invio::Disegno&, const std::string&, std::string& errore) {
    errore = "in una pagina web il disegno si scrive solo in SVG (.svg)";
    return false;
}

}  // namespace piattaforma
