#include "macchina/macchina.h"

namespace piattaforma {

namespace {
constexpr uint8_t bus_vuoto = 0xFF;
}

uint8_t MacchinaEmulata::leggi(uint16_t porta, uint64_t ora) {
    switch (porta) {
    case Pit::porta_contatore:
        return pit_.leggi_contatore();
    case PortaSistema::porta:
        return porta_sistema_.leggi();
    case Ym3812::porta_indice:
        return con_fm_ ? fm_.leggi_stato(ora) : bus_vuoto;
    default:
        return bus_vuoto;
    }
}

void MacchinaEmulata::scrivi(uint16_t porta, uint8_t valore, uint64_t ora) {
    switch (porta) {
    case Pit::porta_contatore:
        pit_.scrivi_contatore(valore);
        break;
    case Pit::porta_controllo:
        pit_.scrivi_controllo(valore);
        break;
    case PortaSistema::porta:
        porta_sistema_.scrivi(valore);
        break;
    case Ym3812::porta_indice:
        if (con_fm_)
            fm_.scrivi_indice(valore);
        break;
    case Ym3812::porta_dati:
        if (con_fm_)
            fm_.scrivi_dato(valore, ora);
        break;
    default:
        break;
    }
}

MacchinaEmulata& macchina_predefinita() {
    static MacchinaEmulata m;
    return m;
}

}  // namespace piattaforma
