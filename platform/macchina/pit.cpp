#include "macchina/pit.h"

namespace piattaforma {

namespace {
constexpr uint8_t canale_2 = 0x80;
constexpr uint8_t maschera_canale = 0xC0;
constexpr uint8_t accesso_latch = 0;
constexpr uint8_t accesso_basso = 1;
constexpr uint8_t accesso_alto = 2;
constexpr uint8_t accesso_basso_alto = 3;
constexpr uint8_t onda_quadra = 3;

uint32_t come_divisore(uint32_t n) { return n == 0 ? 0x10000u : n; }
}  // namespace

void Pit::scrivi_controllo(uint8_t parola, double) {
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
    conta_ = false;
    alta_ = true;
}

void Pit::scrivi_contatore(uint8_t byte, double t) {
    switch (accesso_) {
    case accesso_basso:
        carica(come_divisore(byte), t);
        break;
    case accesso_alto:
        carica(come_divisore(static_cast<uint32_t>(byte) << 8), t);
        break;
    case accesso_basso_alto:
        if (meta_ == 0) {
            basso_ = byte;
            meta_ = 1;
        } else {
            meta_ = 0;
            carica(come_divisore(static_cast<uint32_t>(byte) << 8 | basso_), t);
        }
        break;
    default:
        break;
    }
}

void Pit::carica(uint32_t divisore, double t) {
    divisore_ = divisore;
    // A stopped counter starts with the count; a running one takes it at its next transition.
    if (!conta_)
        avvia(t);
}

void Pit::avvia(double t) {
    in_corso_ = divisore_;
    conta_ = modo_ == onda_quadra && gate_ && in_corso_ >= 2;
    alta_ = true;
    prossimo_ = t + mezzo_periodo(true);
}

void Pit::imposta_gate(bool aperto, double t) {
    const bool sale = aperto && !gate_;
    gate_ = aperto;
    if (sale && divisore_ != 0) {
        avvia(t);  // a rising gate reloads the count, output high
    } else if (!aperto) {
        conta_ = false;
        alta_ = true;
    }
}

double Pit::mezzo_periodo(bool alta) const {
    return static_cast<double>(alta ? (in_corso_ + 1) / 2 : in_corso_ / 2);
}

bool Pit::prossima(double fino_a, Transizione& tr) {
    if (!conta_ || prossimo_ >= fino_a)
        return false;
    alta_ = !alta_;
    tr = {prossimo_, alta_};
    in_corso_ = divisore_;
    prossimo_ += mezzo_periodo(alta_);
    return true;
}

uint8_t Pit::leggi_contatore() {
    // The program never reads the counter back; the model answers with the count written rather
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
