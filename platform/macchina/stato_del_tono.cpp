/*
 * Follows the sounding ports one access at a time and, from the values it keeps, silences the
 * speaker and the FM chip or keys them again. FM registers cannot be read back, so the kept copy
 * is the one source for their values. A suspension copies the state, then runs the ordinary
 * switch-off; the resumption relies on the register selection that switch-off leaves.
 */
#include "macchina/stato_del_tono.h"

namespace piattaforma {

namespace {

// An index write, and the chip's settling time after it.
void seleziona(PorteDiUscita& porte, uint8_t registro) {
    porte.scrivi(pc::fm_indice, registro);
    for (int i = 0; i < pc::fm_letture_dopo_indice; ++i)
        porte.leggi(pc::fm_indice);
}

}  // namespace

void StatoDelTono::annota(const Accesso& a) {
    ultimo_ns_.store(a.tempo_ns, std::memory_order_relaxed);
    // A status read shares its port with the index write, so reads return here before they could
    // replace the selected index.
    if (!a.scrittura) {
        if (a.dispositivo == Dispositivo::fm_indice)
            stato_fm_.store(a.valore, std::memory_order_relaxed);
        return;
    }
    if (a.dispositivo == Dispositivo::fm_indice)
        indice_fm_.store(a.valore, std::memory_order_relaxed);
    else if (a.dispositivo == Dispositivo::sistema)
        sistema_.store(a.valore, std::memory_order_relaxed);
    else if (a.dispositivo == Dispositivo::fm_dati && a.registro == pc::fm_registro_tono)
        tono_fm_.store(a.valore, std::memory_order_relaxed);
}

void spegni_il_tono(const StatoDelTono& s, PorteDiUscita& porte) {
    // As it is now: the steps below may be noted in s as they are made.
    const bool speaker = s.speaker_acceso() || !porte.porta_b_del_programma();
    const bool fm = s.fm_acceso();
    const bool altro_registro = s.indice_fm() != pc::fm_registro_tono;
    // Clearing key-on alone keeps the block and frequency bits, so the note fades at its own
    // pitch: 0x31 becomes 0x11.
    const auto tono_spento = static_cast<uint8_t>(s.tono_fm() & ~pc::fm_key_on);
    if (speaker) {
        const uint8_t b = porte.leggi(pc::sistema);
        if ((b & pc::bit_speaker) != 0)
            porte.scrivi(pc::sistema, static_cast<uint8_t>(b & ~pc::bit_speaker));
    }
    if (fm) {
        if (altro_registro)
            seleziona(porte, pc::fm_registro_tono);
        porte.scrivi(pc::fm_dati, tono_spento);
    }
}

TonoSospeso sospendi_il_tono(const StatoDelTono& s, PorteDiUscita& porte) {
    TonoSospeso t;
    t.speaker = static_cast<uint8_t>(s.sistema() & pc::bit_speaker);
    t.fm = s.fm_acceso();
    t.tono_fm = s.tono_fm();
    t.indice_fm = s.indice_fm();
    // Comes after the copies, since these writes may be noted in s and would show the tone already
    // off.
    spegni_il_tono(s, porte);
    return t;
}

void riprendi_il_tono(const TonoSospeso& t, PorteDiUscita& porte) {
    if (t.speaker != 0) {
        const uint8_t b = porte.leggi(pc::sistema);
        // Merged into a fresh read, so that port B's other bits stay as they are now.
        porte.scrivi(pc::sistema, static_cast<uint8_t>(b | t.speaker));
    }
    if (t.fm) {
        // The stop left register 0xB0 selected.
        porte.scrivi(pc::fm_dati, t.tono_fm);
        if (t.indice_fm != pc::fm_registro_tono)
            seleziona(porte, t.indice_fm);
    }
}

}  // namespace piattaforma
