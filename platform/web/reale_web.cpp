// A page has neither the PC's ports nor privileges to give up: --porte-reali is refused with the
// reason, and a run starts with nothing to drop.
#include "reale/porte_reali.h"
#include "reale/privilegi.h"

namespace piattaforma {

bool porte_reali_apri(std::string& errore) {
    errore = "in una pagina web non ci sono le porte del PC; usa tasto dal terminale";
    return false;
}

uint8_t BusReale::leggi(const Accesso&, uint64_t) { return 0xFF; }
void BusReale::scrivi(const Accesso&, uint64_t) {}
void porte_reali_silenzia() {}
void porte_reali_sospendi() {}
void porte_reali_riprendi() {}
bool porte_reali_sospese() { return false; }
int accessi_di_uscita(Accesso*, int) { return 0; }

bool lascia_privilegi(std::string&, std::string&) { return true; }
bool lascia_privilegi_subito(std::string&) { return true; }

}  // namespace piattaforma
