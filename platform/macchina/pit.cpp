#include "macchina/pit.h"

namespace piattaforma {

namespace {
constexpr uint8_t canale_2 = 0x80;
constexpr uint8_t maschera_canale = 0xC0;
constexpr uint8_t accesso_latch = 0;
constexpr uint8_t accesso_basso = 1;
constexpr uint8_t accesso_alto = 2;
constexpr uint8_t accesso_basso_alto = 3;

uint32_t come_divisore(uint32_t n) { return n == 0 ? 0x10000u : n; }
}  // namespace

void Pit::scrivi_controllo(uint8_t parola) {
    if ((parola & maschera_canale) != canale_2)
        return;  // another channel, or a read-back command
    const auto accesso = static_cast<uint8_t>((parola >> 4) & 3);
    if (accesso == accesso_latch)
        return;  // a counter latch leaves the mode and the count alone
    accesso_ = accesso;
    modo_ = static_cast<uint8_t>((parola >> 1) & 7);
    if (modo_ > 5)
        modo_ = static_cast<uint8_t>(modo_ - 4);  // modes 6 and 7 are 2 and 3
    meta_ = 0;
    lettura_alta_ = false;
}

void Pit::scrivi_contatore(uint8_t byte) {
    switch (accesso_) {
    case accesso_basso:
        divisore_ = come_divisore(byte);
        break;
    case accesso_alto:
        divisore_ = come_divisore(static_cast<uint32_t>(byte) << 8);
        break;
    case accesso_basso_alto:
        if (meta_ == 0) {
            basso_ = byte;
            meta_ = 1;
        } else {
            divisore_ = come_divisore(static_cast<uint32_t>(byte) << 8 | basso_);
            meta_ = 0;
        }
        break;
    default:
        break;
    }
}

uint8_t Pit::leggi_contatore() {
    // The program never reads the counter back; the model answers with the count in force rather
    // than a running one, low byte then high byte as the access mode asks.
    const auto n = static_cast<uint16_t>(divisore_ & 0xFFFF);
    bool alto = accesso_ == accesso_alto;
    if (accesso_ == accesso_basso_alto) {
        alto = lettura_alta_;
        lettura_alta_ = !lettura_alta_;
    }
    return static_cast<uint8_t>(alto ? n >> 8 : n & 0xFF);
}

}  // namespace piattaforma
