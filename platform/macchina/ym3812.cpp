/*
 * Models the chip's registers, timers and status byte, and makes no sound. Timers advance lazily:
 * a register write or status read first catches up to the caller's time, then acts, so times must
 * come in order. The timer periods and the waveform and note queries all read the one register
 * array.
 */
#include "macchina/ym3812.h"

#include "macchina/bus.h"

namespace piattaforma {

namespace {
constexpr uint8_t reg_test = 0x01;
constexpr uint8_t abilita_forme = 0x20;
constexpr uint8_t reg_controllo_timer = 0x04;
constexpr uint8_t azzera_flag = 0x80;
constexpr uint8_t bit_irq = 0x80;
constexpr std::array<uint8_t, 2> bit_scaduto{0x40, 0x20};
constexpr std::array<uint8_t, 2> bit_maschera{0x40, 0x20};
constexpr std::array<uint8_t, 2> bit_avvio{0x01, 0x02};
constexpr uint8_t bit_fissi_ym3812 = 0x06;
constexpr uint8_t ultimo_tono = 0xB8;  // channel 8
constexpr uint8_t reg_ritmo = 0xBD;
constexpr uint8_t ritmo_acceso = 0x20;  // --x----- rhythm mode
}  // namespace

void Ym3812::avanza(uint64_t ora_ns) {
    for (auto& t : timer_) {
        // The counter reloads from its start register at every overflow, so a start value
        // changed while it runs counts from the next period on.
        while (t.avviato && t.prossimo_ns <= ora_ns) {
            if (!t.mascherato)
                t.scaduto = true;
            // Counted from the old deadline, not from ora_ns, so late calls add no drift. With
            // start value 255 timer 1 lasts 80 us: a call at 250 us passes 80, 160 and 240 and
            // leaves 320. A period is at least one step, so the loop ends.
            t.prossimo_ns += durata(t);
        }
    }
}

void Ym3812::scrivi_controllo_timer(uint8_t v, uint64_t ora_ns) {
    if (v & azzera_flag) {
        for (auto& t : timer_)
            t.scaduto = false;
        return;
    }
    for (std::size_t i = 0; i < timer_.size(); ++i) {
        Timer& t = timer_[i];
        t.mascherato = (v & bit_maschera[i]) != 0;
        if (t.mascherato)
            t.scaduto = false;
        const bool avvio = (v & bit_avvio[i]) != 0;
        // Only a start bit going from 0 to 1 loads a full period; writing it again leaves the
        // running one alone.
        if (avvio && !t.avviato)
            t.prossimo_ns = ora_ns + durata(t);
        t.avviato = avvio;
    }
}

void Ym3812::scrivi(uint8_t registro, uint8_t valore, uint64_t ora_ns) {
    // Expiries up to now must use the old mask and start value, so this precedes the store.
    avanza(ora_ns);
    registri_[registro] = valore;
    if (registro == reg_controllo_timer)
        scrivi_controllo_timer(valore, ora_ns);
}

uint8_t Ym3812::leggi_stato(uint64_t ora_ns) {
    avanza(ora_ns);
    uint8_t s = bit_fissi_ym3812;
    // Reading clears no flag. Timer 1 alone gives 0x06 | 0x40 | 0x80 = 0xC6.
    for (std::size_t i = 0; i < timer_.size(); ++i)
        if (timer_[i].scaduto)
            s = static_cast<uint8_t>(s | bit_scaduto[i] | bit_irq);
    return s;
}

bool Ym3812::forme_abilitate() const { return (registri_[reg_test] & abilita_forme) != 0; }

uint8_t Ym3812::forma_d_onda(uint8_t r) const {
    if (r < prima_forma || r > ultima_forma || !forme_abilitate())
        return 0;
    return static_cast<uint8_t>(registri_[r] & 0x03);
}

bool Ym3812::nota_accesa() const {
    if (registri_[reg_ritmo] & ritmo_acceso)
        return true;
    for (int c = pc::fm_registro_tono; c <= ultimo_tono; ++c)
        if (registri_[static_cast<std::size_t>(c)] & pc::fm_key_on)
            return true;
    return false;
}

}  // namespace piattaforma
