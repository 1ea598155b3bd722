// Port map of the accesses made here:
//   0x61  -------x timer 2 gate, ------x- speaker data
//   0x388 FM index (write) and status (read); 0x389 FM data
//   0xB0  --x----- key on (channel 0)
#include "reale/porte_reali.h"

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
constexpr Intervallo concesse[] = {{0x42, 2}, {0x61, 1}, {0x388, 2}};

constexpr uint16_t porta_sistema = 0x61;
constexpr uint8_t speaker_spento = 0xFC;
constexpr uint16_t fm_indice = 0x388;
constexpr uint16_t fm_dati = 0x389;
constexpr uint8_t reg_tono = 0xB0;
constexpr uint8_t key_on = 0x20;
constexpr int letture_dopo_indice = 6;  // the chip's settling time after an index write

// What the program last wrote to FM register 0xB0, for the way out. Written and read on the
// program's thread only (the handler runs there too), so lock-free atomics are enough.
std::atomic<uint8_t> indice_fm{0};
std::atomic<uint8_t> valore_b0{0};
std::atomic<bool> fm_usato{false};

Accesso uscita[16];
std::atomic<int> n_uscita{0};

[[maybe_unused]] void annota(uint16_t porta, uint8_t valore, bool scrittura) {
    const int n = n_uscita.load(std::memory_order_relaxed);
    if (n < 16) {
        uscita[n] = Accesso{processore().adesso_fuori_ordine_ns(), porta, valore, scrittura};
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

uint8_t BusReale::leggi(uint16_t porta, uint64_t) { return inb(porta); }

void BusReale::scrivi(uint16_t porta, uint8_t valore, uint64_t) {
    if (porta == fm_indice)
        indice_fm.store(valore, std::memory_order_relaxed);
    if (porta == fm_dati && indice_fm.load(std::memory_order_relaxed) == reg_tono) {
        valore_b0.store(valore, std::memory_order_relaxed);
        fm_usato.store(true, std::memory_order_relaxed);
    }
    outb(valore, porta);
}

void porte_reali_silenzia() {
    const uint8_t v = inb(porta_sistema);
    annota(porta_sistema, v, false);
    outb(static_cast<uint8_t>(v & speaker_spento), porta_sistema);
    annota(porta_sistema, static_cast<uint8_t>(v & speaker_spento), true);
    const uint8_t b0 = valore_b0.load(std::memory_order_relaxed);
    if (fm_usato.load(std::memory_order_relaxed) && (b0 & key_on)) {
        outb(reg_tono, fm_indice);
        annota(fm_indice, reg_tono, true);
        for (int i = 0; i < letture_dopo_indice; ++i)
            annota(fm_indice, inb(fm_indice), false);
        outb(static_cast<uint8_t>(b0 & ~key_on), fm_dati);
        annota(fm_dati, static_cast<uint8_t>(b0 & ~key_on), true);
        valore_b0.store(static_cast<uint8_t>(b0 & ~key_on), std::memory_order_relaxed);
    }
}

#else

bool porte_reali_apri(std::string& errore) {
    errore = "le porte di I/O esistono solo sui PC x86: questa macchina non le ha. Usa il "
             "programma senza --porte-reali.";
    return false;
}

uint8_t BusReale::leggi(uint16_t, uint64_t) { return 0xFF; }
void BusReale::scrivi(uint16_t, uint8_t, uint64_t) {}
void porte_reali_silenzia() {}

#endif

}  // namespace piattaforma
