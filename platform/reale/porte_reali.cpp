// The ports are the door's (porte.h): the timer's channel 2, port B, the FM card's two ports.
#include "reale/porte_reali.h"

#include "macchina/decodifica.h"
#include "macchina/processore.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define TASTO_PORTE_X86 1
#endif

namespace piattaforma {

namespace {

struct Intervallo {
    unsigned long da, quante;
};
// The timer's two ports, port B and the FM card's two.
constexpr Intervallo concesse[] = {{pc::pit_canale_2, 2}, {pc::sistema, 1}, {pc::fm_indice, 2}};

constexpr uint8_t speaker_spento = static_cast<uint8_t>(~(pc::gate_timer_2 | pc::dati_speaker));
constexpr int letture_dopo_indice = 6;  // the chip's settling time after an index write

// What the program last wrote to FM register 0xB0, for the way out. Written and read on the
// program's thread only (the handler runs there too), so lock-free atomics are enough.
std::atomic<uint8_t> valore_b0{0};
std::atomic<bool> fm_usato{false};

Accesso uscita[16];
std::atomic<int> n_uscita{0};
Decodificatore decodifica_uscita;  // the way out's own accesses, decoded for the record

[[maybe_unused]] void annota(uint16_t porta, uint8_t valore, bool scrittura) {
    const int n = n_uscita.load(std::memory_order_relaxed);
    if (n < 16) {
        uscita[n] = decodificato(decodifica_uscita, processore().adesso_fuori_ordine_ns(), porta,
                                 valore, scrittura);
        n_uscita.store(n + 1, std::memory_order_release);
    }
}

}  // namespace

int accessi_di_uscita(Accesso* out, int spazio) {
    const int n = n_uscita.load(std::memory_order_acquire);
    int i = 0;
    for (; i < n && i < spazio; ++i)
        out[i] = uscita[i];
    return i;
}

#ifdef TASTO_PORTE_X86

bool porte_reali_apri(std::string& errore) {
    for (const Intervallo& i : concesse) {
        if (ioperm(i.da, i.quante, 1) == 0)
            continue;
        const int e = errno;
        for (const Intervallo& j : concesse)
            ioperm(j.da, j.quante, 0);
        if (e == EPERM)
            errore =
                "accesso alle porte di I/O negato: serve la capacit\x85 CAP_SYS_RAWIO. Avvia il "
                "programma con sudo, oppure dagli la capacit\x85 una volta per tutte con "
                "\"sudo setcap cap_sys_rawio+ep\" seguito dal percorso del programma.";
        else if (e == ENOSYS)
            errore = "questo kernel non concede le porte di I/O (ioperm manca: un kernel senza "
                     "CONFIG_X86_IOPL_IOPERM, o una macchina virtuale o un contenitore che lo "
                     "escludono). Usa il programma senza --porte-reali.";
        else
            errore = std::string("ioperm: ") + std::strerror(e);
        return false;
    }
    return true;
}

uint8_t BusReale::leggi(const Accesso& a, uint64_t) { return inb(a.porta); }

void BusReale::scrivi(const Accesso& a, uint64_t) {
    const uint8_t valore = a.valore;
    const uint16_t porta = a.porta;
    if (a.dispositivo == Dispositivo::fm_dati && a.registro == pc::fm_registro_tono) {
        valore_b0.store(valore, std::memory_order_relaxed);
        fm_usato.store(true, std::memory_order_relaxed);
    }
    outb(valore, porta);
}

void porte_reali_silenzia() {
    const uint8_t v = inb(pc::sistema);
    annota(pc::sistema, v, false);
    outb(static_cast<uint8_t>(v & speaker_spento), pc::sistema);
    annota(pc::sistema, static_cast<uint8_t>(v & speaker_spento), true);
    const uint8_t b0 = valore_b0.load(std::memory_order_relaxed);
    if (fm_usato.load(std::memory_order_relaxed) && (b0 & pc::fm_key_on)) {
        outb(pc::fm_registro_tono, pc::fm_indice);
        annota(pc::fm_indice, pc::fm_registro_tono, true);
        for (int i = 0; i < letture_dopo_indice; ++i)
            annota(pc::fm_indice, inb(pc::fm_indice), false);
        const auto spento = static_cast<uint8_t>(b0 & ~pc::fm_key_on);
        outb(spento, pc::fm_dati);
        annota(pc::fm_dati, spento, true);
        valore_b0.store(spento, std::memory_order_relaxed);
    }
}

#else

bool porte_reali_apri(std::string& errore) {
    errore = "le porte di I/O esistono solo sui PC x86: questa macchina non le ha. Usa il "
             "programma senza --porte-reali.";
    return false;
}

uint8_t BusReale::leggi(const Accesso&, uint64_t) { return 0xFF; }
void BusReale::scrivi(const Accesso&, uint64_t) {}
void porte_reali_silenzia() {}

#endif

}  // namespace piattaforma
