#include "macchina/stato_del_tono.h"

namespace piattaforma {

void StatoDelTono::annota(const Accesso& a) {
    ultimo_ns_.store(a.tempo_ns, std::memory_order_relaxed);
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
    const bool seleziona = s.indice_fm() != pc::fm_registro_tono;
    const auto tono_spento = static_cast<uint8_t>(s.tono_fm() & ~pc::fm_key_on);
    if (speaker) {
        const uint8_t b = porte.leggi(pc::sistema);
        if ((b & pc::bit_speaker) != 0)
            porte.scrivi(pc::sistema, static_cast<uint8_t>(b & ~pc::bit_speaker));
    }
    if (fm) {
        if (seleziona) {
            porte.scrivi(pc::fm_indice, pc::fm_registro_tono);
            for (int i = 0; i < pc::fm_letture_dopo_indice; ++i)
                porte.leggi(pc::fm_indice);
        }
        porte.scrivi(pc::fm_dati, tono_spento);
    }
}

}  // namespace piattaforma
