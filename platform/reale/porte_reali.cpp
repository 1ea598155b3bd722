// The ports are the door's (porte.h): the timer's channel 2, port B, the FM card's two ports.
#include "reale/porte_reali.h"

#include "macchina/decodifica.h"
#include "macchina/processore.h"
#include "macchina/stato_del_tono.h"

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

// What the program left on, for the way out. Written and read on the program's thread only (the
// handler runs there too).
StatoDelTono stato_del_tono;

Accesso uscita[16];
std::atomic<int> n_uscita{0};
Decodificatore decodifica_uscita;  // the way out's own accesses, decoded for the record

[[maybe_unused]] void annota(uint16_t porta, uint8_t valore, bool scrittura) {
    const int n = n_uscita.load(std::memory_order_relaxed);
    const Accesso a = decodificato(decodifica_uscita, processore().adesso_fuori_ordine_ns(), porta,
                                   valore, scrittura);
    stato_del_tono.annota(a);
    if (n < 16) {
        uscita[n] = a;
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

uint8_t BusReale::leggi(const Accesso& a, uint64_t) {
    Accesso letto = a;
    letto.valore = inb(a.porta);
    stato_del_tono.annota(letto);
    return letto.valore;
}

void BusReale::scrivi(const Accesso& a, uint64_t) {
    outb(a.valore, a.porta);
    stato_del_tono.annota(a);
}

namespace {

// The way out's accesses, made on the hardware and noted for the record.
class UscitaReale : public PorteDiUscita {
  public:
    uint8_t leggi(uint16_t porta) override {
        const uint8_t v = inb(porta);
        annota(porta, v, false);
        return v;
    }
    void scrivi(uint16_t porta, uint8_t valore) override {
        outb(valore, porta);
        annota(porta, valore, true);
    }
    bool porta_b_del_programma() const override { return false; }
};

}  // namespace

void porte_reali_silenzia() {
    // The record's decoder starts where the chip is: a data write goes to the register selected.
    decodificato(decodifica_uscita, 0, pc::fm_indice, stato_del_tono.indice_fm());
    UscitaReale porte;
    spegni_il_tono(stato_del_tono, porte);
}

namespace {

// The stop's own accesses are not the way out's: the hardware, and the state, only.
class SospensioneReale : public PorteDiUscita {
  public:
    uint8_t leggi(uint16_t porta) override { return inb(porta); }
    void scrivi(uint16_t porta, uint8_t valore) override {
        outb(valore, porta);
        Accesso a{0, porta, valore, true};
        decodifica_uscita.decodifica(a);
        stato_del_tono.annota(a);
    }
    bool porta_b_del_programma() const override { return false; }
};

TonoSospeso sospeso;
std::atomic<bool> in_sospensione{false};

}  // namespace

void porte_reali_sospendi() {
    if (in_sospensione.load(std::memory_order_relaxed))
        return;
    decodificato(decodifica_uscita, 0, pc::fm_indice, stato_del_tono.indice_fm());
    SospensioneReale porte;
    sospeso = sospendi_il_tono(stato_del_tono, porte);
    in_sospensione.store(true, std::memory_order_release);
}

void porte_reali_riprendi() {
    if (!in_sospensione.load(std::memory_order_relaxed))
        return;
    SospensioneReale porte;
    riprendi_il_tono(sospeso, porte);
    in_sospensione.store(false, std::memory_order_release);
}

bool porte_reali_sospese() { return in_sospensione.load(std::memory_order_acquire); }

#else

bool porte_reali_apri(std::string& errore) {
    errore = "le porte di I/O esistono solo sui PC x86: questa macchina non le ha. Usa il "
             "programma senza --porte-reali.";
    return false;
}

uint8_t BusReale::leggi(const Accesso&, uint64_t) { return 0xFF; }
void BusReale::scrivi(const Accesso&, uint64_t) {}
void porte_reali_silenzia() {}
void porte_reali_sospendi() {}
void porte_reali_riprendi() {}
bool porte_reali_sospese() { return true; }

#endif

}  // namespace piattaforma
