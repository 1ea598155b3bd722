#include "pratica.h"

#include "SB_LIB.h"
#include "VARI_LIB.h"
#include "esercizio/copia.h"
#include "esercizio/invio.h"
#include "file.h"
#include "formato/riferimento.h"
#include "tabella_estesa.h"
#include "tempo.h"
#include "terminale/tastiera.h"
#include "terminale/testo.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/types.h>

using piattaforma::avvisa;
using piattaforma::stampa;

namespace {

// The texts are in code page 437: 0x85 is the "a" with a grave accent, 0x8A the "e", 0x8D the
// "i", 0x97 the "u".
#define A_ "\x85"
#define E_ "\x8A"
#define I_ "\x8D"
#define U_ "\x97"

const char* const uso[] = {
    "Devi inserire:",
    " 1) il file Vok v.4 di riferimento;",
    " 2) la frequenza della nota;",
    " 3) la velocit" A_ " dei caratteri;",
    " 4) la velocit" A_ " di spaziatura tra i caratteri;",
    " 5) se 1 forza il suono in speaker.0 altrimenti;",
    " 6) n. dei caratteri da trasmettere; max 12;",
    " 7) un valore tra: 20 30 38 3C 3E 3F per ottenere",
    "    un suono che passa da duro a morbido;",
    " 8) un valore tra: F0 FF per ottenere un suono",
    "    che passa da secco a morbido;",
    " 9) un valore tra 0 e FF per abbassare il volume;",
    "10) la velocit" A_ " fra gli elementi di un carattere;",
    "11) un valore che dipende dalla velocit" A_ " del processore",
    "    in modo che la pausa alla partenza del programma duri",
    "    almeno 5 secondi: per un 386 puoi provare con 4500",
    "    e con un P2 con 150000.",
    "Prova ancora.",
};

// What --aiuto says of each setting, by the names of the manual page in capitals, as the
// options name their values. The pitch's (nullptr here) is made from the ranges below.
struct Aiuto {
    const char* nome;
    const char* testo;
};
const Aiuto aiuto_impostazioni[] = {
    {"FILE", "il file di riferimento: record di 80 byte; un gruppo comincia al byte 0, 16, 32 o "
             "48 di un record a caso (mai il primo) e finisce a uno spazio"},
    {"FREQUENZA", nullptr},
    {"VELOCITA", "la velocit" A_ " dei caratteri, in caratteri al minuto (100 sono 20 parole "
                 "al minuto)"},
    {"SPAZIATURA", "la velocit" A_ " della pausa dopo ogni carattere, in caratteri al minuto: "
                   "minore di VELOCITA la allunga, negativa la toglie"},
    {"SPEAKER", "1 suona con lo speaker del PC; 0 cerca il chip FM e lo usa se c'" E_},
    {"CARATTERI", "la lunghezza massima di un gruppo"},
    {"A", "voce FM, esadecimale: 20 30 38 3C 3E 3F, da un suono duro a uno morbido"},
    {"D", "voce FM, esadecimale: da F0 a FF, da un suono secco a uno morbido"},
    {"B", "volume FM, esadecimale: 0 il pi" U_ " forte, fino a 3F pi" U_ " piano; da 40 a FF "
          "di nuovo dal pi" U_ " forte, con le note alte pi" U_ " piane"},
    {"ELEMENTI", "la velocit" A_ " della pausa tra i punti e le linee di un carattere, in "
                 "caratteri al minuto; negativa la toglie"},
    {"CONTEGGIO", "i cicli della taratura, che deve durare almeno 5 secondi: 150000 sul "
                  "Pentium II emulato, 4500 sul 386; con 0 lo sceglie il programma"},
};

constexpr int n_argomenti = 12;  // the program's path and eleven settings
// Where the install rules put the reference files of examples/: the build's install prefix.
constexpr const char* cartella_esempi = TASTO_ESEMPI;
using formato::campi_per_record;
using formato::lun_campo;
using formato::lun_record;
constexpr char spazio = ' ';
constexpr int tasto_fine = 'n';
constexpr int tasto_ripeti = 'r';

uint32_t stato_caso = 0;

// The numbers of the command line are read as in the "C" locale, whatever the environment sets:
// the program's own LC_CTYPE would otherwise decide what white space is.
locale_t locale_c() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return c;
}

long leggi_intero(const char* s, int base) {
    // strtol rather than atol: the same reading, but defined (saturated) on overflow.
    return strtol_l(s, nullptr, base, locale_c());
}

bool cifra(char c) { return c >= '0' && c <= '9'; }

// A real number as atof reads it on DOS: white space, a sign, digits with at most one decimal
// point, an exponent; no hexadecimal, infinity or NaN, and a text that starts with no number
// reads as 0. What fits is converted in the "C" locale, so that the decimal point is '.' whatever
// LC_NUMERIC says, straight into the extended format.
long double leggi_reale(const char* s) {
    const char* p = s;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    const char* inizio = p;
    if (*p == '+' || *p == '-')
        ++p;
    bool cifre = false;
    for (; cifra(*p); ++p)
        cifre = true;
    if (*p == '.') {
        for (++p; cifra(*p); ++p)
            cifre = true;
    }
    if (!cifre)
        return 0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-')
            ++q;
        if (cifra(*q)) {
            while (cifra(*q))
                ++q;
            p = q;
        }
    }
    const std::string numero(inizio, p);
    return strtold_l(numero.c_str(), nullptr, locale_c());
}

bool positivo(long double x) { return x > 0 && std::isfinite(x); }
bool nullo(long double x) { return x == 0 || std::isnan(x); }

// Rejects what the design cannot compute with: zero or non-numeric speeds. A negative spacing
// speed gives gaps of a negative count, which take no time: the design's own reading, said once
// the calibration has shown that the count fits (tara). The pitch is judged later, once the
// output is known.
bool convalida(const Impostazioni& imp) {
    bool ok = true;
    if (imp.ve < 1 || !positivo(imp.s3)) {
        avvisa("La velocit" A_ " dei caratteri (argomento 3) deve essere un numero di almeno 1 "
               "carattere al minuto.\n");
        ok = false;
    }
    if (nullo(imp.s4)) {
        avvisa("La velocit" A_ " di spaziatura tra i caratteri (argomento 4) deve essere un "
               "numero diverso da zero.\n");
        ok = false;
    }
    if (nullo(imp.s10)) {
        avvisa("La velocit" A_ " fra gli elementi di un carattere (argomento 10) deve essere un "
               "numero diverso da zero.\n");
        ok = false;
    }
    // The design reads argument 3 twice, with atol for the calibration and with atof for the gaps'
    // ratios: 1e2 is then 1 character a minute with the gaps of 100, a dot of six seconds. The run
    // goes as the design has it, but the user hears of it.
    if (ok && static_cast<long double>(imp.ve) != imp.s3)
        avvisa("Attenzione: la velocit" A_ " dei caratteri (argomento 3) si legge %d come numero "
               "intero, per la taratura, e %Lg come numero decimale, per le pause: i caratteri "
               "vanno a %d al minuto.\n",
               imp.ve, imp.s3, imp.ve);
    return ok;
}

bool convalida_frequenza(uint16_t freq, bool con_fm) {
    if (con_fm && (freq < min_freq_fm || freq > max_freq_fm)) {
        avvisa("La frequenza della nota (argomento 2) deve essere tra %u e %u Hz con il chip FM "
               "(con lo speaker, argomento 5 = 1, tra %u e %u Hz).\n",
               min_freq_fm, max_freq_fm, min_freq_speaker, max_freq_speaker);
        return false;
    }
    if (!con_fm && (freq < min_freq_speaker || freq > max_freq_speaker)) {
        avvisa("La frequenza della nota (argomento 2) deve essere tra %u e %u Hz con lo "
               "speaker.\n",
               min_freq_speaker, max_freq_speaker);
        return false;
    }
    return true;
}

// A count for the calibration on this processor. The emulated one's speed is known: the count
// that makes the 500 units last the 91 ticks of 5 s, a whole number of them. The host's own is
// timed with a short run of the loop, for about 5.5 s.
int32_t scegli_conteggio(double& durata_s) {
    const uint64_t al_secondo = piattaforma::iterazioni_al_secondo();
    if (al_secondo > 0) {
        durata_s = static_cast<double>(tick_minimi) / piattaforma::tick_al_secondo;
        return conteggio_automatico(al_secondo);
    }
    constexpr uint64_t misura_minima_ns = 200'000'000;
    int32_t n = 1 << 20;
    uint64_t durata_ns = 0;
    for (;;) {
        const uint64_t t0 = piattaforma::ora_ns();
        ritardo(n);
        durata_ns = piattaforma::ora_ns() - t0;
        if (durata_ns >= misura_minima_ns || n >= (1 << 30))
            break;
        n *= 2;
    }
    const double al_secondo_misurati =
        static_cast<double>(n) * 1e9 / static_cast<double>(durata_ns + 1);
    durata_s = durata_automatica_s;
    const double conteggio = durata_automatica_s * al_secondo_misurati / unita_taratura;
    if (conteggio >= 2147483647.0)
        return 2147483647;
    return conteggio < 1 ? 1 : static_cast<int32_t>(conteggio);
}

// Waits, with short unit delays, for the tick clock to move on: a calibration that starts on a
// tick's edge counts all of its whole ticks and nothing more.
void attendi_il_tick(int32_t conteggio) {
    const int32_t passo = conteggio / 1000 > 0 ? conteggio / 1000 : 1;
    const int32_t ora = piattaforma::orologio_tick();
    while (piattaforma::orologio_tick() == ora)
        ritardo(passo);
}

// Calibrates and derives the three loop counts; false, after a message, when they cannot be had.
bool tara(const Impostazioni& imp, int32_t& vel, int32_t& vels, int32_t& velse) {
    int32_t conteggio = imp.conteggio;
    if (conteggio <= 0) {
        // 0 asks the program for the count: what it chose is news, not a fault. A negative
        // count, which nothing documents, is taken as 0, with a warning.
        if (conteggio < 0)
            avvisa("Attenzione: l'argomento 11 " E_ " negativo: vale come 0.\n");
        double durata_s = 0;
        conteggio = scegli_conteggio(durata_s);
        avvisa("Conteggio della taratura scelto dal programma: %d, per una pausa iniziale di "
               "circa %.1f s su questo processore.\n",
               conteggio, durata_s);
        attendi_il_tick(conteggio);
    }
    vel = calcola_velocita(imp.ve, conteggio);
    if (tick_taratura <= 0) {
        avvisa("La taratura " E_ " durata meno di un tick dell'orologio (1/18,2 s): usa un "
               "conteggio (argomento 11) pi" U_ " grande.\n");
        return false;
    }
    if (tick_taratura < tick_minimi) {
        const auto suggerito = static_cast<long long>(
            std::ceil(static_cast<double>(conteggio) * (tick_minimi + 1) / tick_taratura));
        avvisa("Attenzione: la taratura " E_ " durata %.1f s invece di almeno 5: i tempi "
               "saranno meno precisi. Prova il conteggio %lld.\n",
               tick_taratura / piattaforma::tick_al_secondo, suggerito);
    }
    constexpr long double massimo = 2147483647.0L;
    const long double unita = unita_esatta(imp.ve, conteggio, tick_taratura);
    if (unita > massimo) {
        avvisa("A %d caratteri al minuto un'unit" A_ " non si conta in 32 bit su questo "
               "processore: scegli una velocit" A_ " dei caratteri (argomento 3) maggiore.\n",
               imp.ve);
        return false;
    }
    if (vel < 1) {
        avvisa("A %d caratteri al minuto un'unit" A_ " dura meno di un ciclo di conteggio: "
               "scegli una velocit" A_ " dei caratteri (argomento 3) minore o un conteggio "
               "(argomento 11) pi" U_ " grande.\n",
               imp.ve);
        return false;
    }
    const long double gap = gap_esatto(imp.s3, imp.s4, vel);
    const long double gap_elementi = gap_esatto(imp.s3, imp.s10, vel);
    if (gap > massimo || gap_elementi > massimo) {
        avvisa("Le pause sono troppo lunghe per un conteggio di 32 bit: scegli velocit" A_
               " di spaziatura (argomenti 4 e 10) pi" U_ " vicine a quella dei caratteri.\n");
        return false;
    }
    constexpr long double minimo = -massimo - 1;
    if (gap < minimo || gap_elementi < minimo) {
        avvisa("Una velocit" A_ " di spaziatura negativa (argomenti 4 e 10) cos" I_ " vicina a "
               "zero d" A_ " un conteggio che non sta in 32 bit: scegline una pi" U_ " lontana "
               "da zero.\n");
        return false;
    }
    // Only now that the run goes ahead: a gap refused above is not first announced as none.
    if (imp.s4 < 0)
        avvisa("La velocit" A_ " di spaziatura tra i caratteri (argomento 4) " E_ " negativa: "
               "tra un carattere e l'altro non ci sar" A_ " pausa.\n");
    if (imp.s10 < 0)
        avvisa("La velocit" A_ " fra gli elementi di un carattere (argomento 10) " E_ " negativa: "
               "tra i punti e le linee di un carattere non ci sar" A_ " pausa.\n");
    vels = tronca_conteggio(gap);
    velse = tronca_conteggio(gap_elementi);
    return true;
}

// The group as the screen gets it: a control byte of a reference file would otherwise reach the
// terminal as a command of its own. On a terminal that gets the bytes as they are, 0x80 to 0x9F
// are the C1 controls of an 8-bit terminal (0x9B starts a control sequence there, as ESC [ does);
// converted to UTF-8, or written to a file or a pipe, they are letters of code page 437 like the
// bytes above them, and stay.
void rendi_visibile(const char* gruppo, char* out) {
    const bool c1 = piattaforma::c1_come_comandi();
    std::size_t i = 0;
    for (; gruppo[i] != '\0'; ++i) {
        const auto c = static_cast<unsigned char>(gruppo[i]);
        const bool controllo = c < 0x20 || c == 0x7F || (c1 && c >= 0x80 && c <= 0x9F);
        out[i] = controllo ? '?' : gruppo[i];
    }
    out[i] = '\0';
}

// A name that is not there but is one of the installed examples' (the manual's examples name them
// by where they are installed, an older command line by examples/ or by the name alone): where
// it is.
void indica_esempio(const char* nome) {
    const char* barra = std::strrchr(nome, '/');
    const std::string base = barra != nullptr ? barra + 1 : nome;
    if (base.empty())
        return;
    const std::string esempio = std::string(cartella_esempi) + "/" + base;
    uint64_t dimensione = 0;
    if (piattaforma::dimensione_file(esempio.c_str(), &dimensione))
        avvisa("Tra gli esempi installati c'" E_ " %s\n",
               piattaforma::esterno(esempio.c_str()).c_str());
}

char maiuscola(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Copy practice: the group is heard before it is seen. The copy line opens once its last
// element has sounded; r or n alone there send it again or end the session. False when the
// session ends.
bool copia_del_gruppo(const char* nom_scelto, const char* visibile, int16_t numero,
                      const Impostazioni& imp, int32_t vel, int32_t vels, int32_t velse) {
    std::string copia;
    for (long volte = 1;; ++volte) {
        trasmetti_gruppo(nom_scelto, imp.freq, vel, vels, velse);
        piattaforma::attendi_ascolto();
        switch (piattaforma::copia_leggi(copia)) {
        case piattaforma::Copia::scritta:
            piattaforma::copia_giudica(numero, visibile, copia, volte);
            return true;
        case piattaforma::Copia::ripeti:
            break;
        case piattaforma::Copia::fine:
            return false;
        }
    }
}

// Sending practice: the learner sends the group shown, the program's own tone at its pitch the
// sidetone. False when the session ends.
uint16_t freq_del_tono = 0;
void tono_acceso() { SB_emette_nota(freq_del_tono); }
void tono_spento() { SB_nosound(); }

bool invio_del_gruppo(const char* visibile, uint16_t conta) {
    stampa("%03d %s\n", static_cast<int16_t>(conta), visibile);
    return piattaforma::invio_del_gruppo(static_cast<int16_t>(conta), visibile);
}

void ciclo_pratica(std::FILE* pf, const Impostazioni& imp, int32_t max_settori, int32_t vel,
                   int32_t vels, int32_t velse) {
    char buf[lun_record];
    // A whole record and its NUL: with a group length of 80 or more a group from byte 0 may take
    // all 80 bytes.
    char nom_scelto[lun_record + 1] = "";
    char visibile[lun_record + 1];
    bool scelto = false;
    uint16_t conta = 0;
    for (;;) {
        const int tasto = piattaforma::leggi_tasto();
        if (tasto < 0 || tasto == tasto_fine)
            return;
        if (tasto == tasto_ripeti) {
            if (scelto)
                trasmetti_gruppo(nom_scelto, imp.freq, vel, vels, velse);
            // Heard the program's way, the group may be sent again.
            if (scelto && piattaforma::invio_attivo()) {
                piattaforma::attendi_ascolto();
                if (!invio_del_gruppo(visibile, conta))
                    return;
            }
            continue;
        }
        const int32_t settore = scegli_settore(max_settori);
        if (fseeko(pf, static_cast<off_t>(settore) * lun_record, SEEK_SET) != 0)
            stampa("Errore di posizionamento\n");
        // Spaces where a short read leaves nothing: no byte of an earlier record or key joins
        // the group.
        std::memset(buf, spazio, sizeof buf);
        if (std::fread(buf, 1, sizeof buf, pf) < sizeof buf)
            stampa("Raggiunta la fine del file\n");
        ritaglia_gruppo(buf, scegli_posizione(), imp.n_car, nom_scelto);
        scelto = true;
        conta = static_cast<uint16_t>(conta + 1);
        rendi_visibile(nom_scelto, visibile);
        if (piattaforma::invio_attivo()) {
            if (!invio_del_gruppo(visibile, conta))
                return;
            continue;
        }
        if (piattaforma::copia_attiva()) {
            stampa("%03d ", static_cast<int16_t>(conta));
            if (!copia_del_gruppo(nom_scelto, visibile, static_cast<int16_t>(conta), imp, vel, vels,
                                  velse))
                return;
            continue;
        }
        stampa("%03d %s\n", static_cast<int16_t>(conta), come_si_legge(visibile).c_str());
        trasmetti_gruppo(nom_scelto, imp.freq, vel, vels, velse);
    }
}

}  // namespace

int32_t conteggio_automatico(uint64_t iterazioni_al_secondo) {
    // Rounded up: 500 units of n iterations last 91 ticks at least, the ticks counted per 10 s.
    using piattaforma::tick_ogni_10_s;
    const uint64_t n =
        (iterazioni_al_secondo * tick_minimi * 10 + unita_taratura * tick_ogni_10_s - 1) /
        (unita_taratura * tick_ogni_10_s);
    return n > 2147483647u ? 2147483647 : static_cast<int32_t>(n);
}

Impostazioni leggi_impostazioni(char* const* argv) {
    Impostazioni imp;
    imp.file = argv[1];
    imp.freq = static_cast<uint16_t>(leggi_intero(argv[2], 10));
    imp.ve = static_cast<int16_t>(leggi_intero(argv[3], 10));
    imp.s3 = leggi_reale(argv[3]);
    imp.s4 = leggi_reale(argv[4]);
    imp.forza = static_cast<uint16_t>(leggi_intero(argv[5], 10));
    imp.n_car = static_cast<uint16_t>(leggi_intero(argv[6], 10));
    imp.a = static_cast<uint16_t>(leggi_intero(argv[7], 16));
    imp.d = static_cast<uint16_t>(leggi_intero(argv[8], 16));
    imp.b = static_cast<uint16_t>(leggi_intero(argv[9], 16));
    imp.s10 = leggi_reale(argv[10]);
    imp.conteggio = static_cast<int32_t>(leggi_intero(argv[11], 10));
    return imp;
}

void inizia_caso(uint16_t seme) { stato_caso = seme; }

int16_t numero_casuale() {
    stato_caso = stato_caso * 22695477u + 1u;
    return static_cast<int16_t>((stato_caso >> 16) & 0x7FFF);
}

int32_t settori_da_dimensione(uint64_t dimensione) {
    const auto m = static_cast<int64_t>(dimensione / lun_record) - 1;
    return m > INT32_MAX ? INT32_MAX : static_cast<int32_t>(m);
}

int32_t scegli_settore(int32_t max_settori) {
    constexpr int32_t valori = 32768;  // the generator's range
    if (max_settori < valori) {
        const int32_t q = numero_casuale() * max_settori / valori;
        // The record number is 16 bits wide: within 32767 records this is every one of them.
        return static_cast<int16_t>(static_cast<uint16_t>(q + 1));
    }
    // A larger file: two draws make a 30-bit value, so that every record can come up.
    const int64_t r = static_cast<int64_t>(numero_casuale()) << 15 | numero_casuale();
    return static_cast<int32_t>((r * max_settori >> 30) + 1);
}

int scegli_posizione() { return numero_casuale() * campi_per_record / 32768 * lun_campo; }

void ritaglia_gruppo(const char* buf, int inizio, uint16_t n, char* nom_scelto) {
    const auto fine = static_cast<uint16_t>(inizio + n);
    int j = 0;
    for (int i = inizio; static_cast<uint16_t>(i) < fine && i < lun_record && buf[i] != spazio; ++i)
        nom_scelto[j++] = buf[i];
    nom_scelto[j] = '\0';
}

void trasmetti_gruppo(const char* nom_scelto, uint16_t freq, int32_t vel, int32_t vels,
                      int32_t velse) {
    char lettera[lun_record];
    // The pause before a group: a second, or as long as --pausa asks.
    piattaforma::pausa_prima_del_gruppo();
    for (std::size_t z = 0; std::strlen(nom_scelto) > z; ++z) {
        // Lower case is sent as capitals; a character with no pattern gives only the gap that
        // follows every character, as the empty patterns do. The extended table, when filled,
        // comes first.
        const char ch = maiuscola(nom_scelto[z]);
        const int indice = ch - primo_simbolo;
        lettera[0] = '\0';
        if (const char* esteso = simbolo_esteso[static_cast<unsigned char>(ch)])
            std::strcpy(lettera, esteso);
        else if (indice >= 0 && indice < n_simboli)
            std::strcpy(lettera, simbolo[indice]);
        const auto l = static_cast<uint16_t>(std::strlen(lettera));
        for (uint16_t i = 0; i < l; ++i) {
            if (lettera[i] == '-') {
                SB_emette_nota(freq);
                ritardo(vel);
                ritardo(vel);
                ritardo(vel);
            }
            if (lettera[i] == '.') {
                SB_emette_nota(freq);
                ritardo(vel);
            }
            if (i != l - 1) {
                SB_nosound();
                ritardo(velse);
            }
        }
        SB_nosound();
        ritardo(vels);
        ritardo(vels);
        ritardo(vels);
    }
}

void stampa_aiuto_impostazioni() {
    char freq[160];
    std::snprintf(freq, sizeof freq,
                  "la nota in Hz: da %u a %u con il chip FM, da %u a %u con lo speaker",
                  min_freq_fm, max_freq_fm, min_freq_speaker, max_freq_speaker);
    stampa("Uso: tasto [opzioni] FILE FREQUENZA VELOCITA SPAZIATURA SPEAKER CARATTERI A D B "
           "ELEMENTI CONTEGGIO\n\nGli undici argomenti, nell'ordine:\n");
    int n = 0;
    for (const Aiuto& a : aiuto_impostazioni)
        stampa("  %2d %-10s  %s\n", ++n, a.nome, a.testo != nullptr ? a.testo : freq);
    stampa("\nAd esempio, cinque lettere a gruppo a 20 parole al minuto, con il chip FM:\n"
           "  tasto %s/lettere5.txt 800 100 100 0 5 3F F0 0 100 0\n"
           "(lezione prepara gli argomenti dalle parole al minuto.)\n\n",
           piattaforma::esterno(cartella_esempi).c_str());
}

bool argomenti_accettati(int argc, char* const* argv) {
    return argc != n_argomenti || convalida(leggi_impostazioni(argv));
}

int avvia(int argc, char* const* argv) {
    if (argc != n_argomenti) {
        for (const char* riga : uso)
            stampa("%s\n", riga);
        return 0;
    }
    const Impostazioni imp = leggi_impostazioni(argv);

    uint64_t dimensione = 0;
    const bool trovato = piattaforma::dimensione_file(imp.file, &dimensione);
    int32_t max_settori = trovato ? settori_da_dimensione(dimensione) : 0;

    inizia_caso(static_cast<uint16_t>(piattaforma::ora_del_giorno()));
    carica_simboli();
    if (imp.forza == 0)
        SB_detect();
    if (!convalida_frequenza(imp.freq, SB_found != 0))
        return 1;
    SB_tone_set(imp.freq, imp.a, imp.d, imp.b);

    int32_t vel = 0;
    int32_t vels = 0;
    int32_t velse = 0;
    if (!tara(imp, vel, vels, velse))
        return 1;

    stampa("\nPremi un tasto per iniziare.\n r  per ripetere.\n n  per terminare.\n");
    if (piattaforma::copia_attiva())
        piattaforma::copia_inizia({imp.file, static_cast<double>(imp.freq),
                                   static_cast<double>(imp.s3), static_cast<double>(imp.s4),
                                   static_cast<double>(imp.s10), imp.n_car});
    freq_del_tono = imp.freq;
    if (piattaforma::invio_attivo() &&
        !piattaforma::invio_inizia({imp.file, static_cast<double>(imp.freq),
                                    static_cast<double>(imp.s3), static_cast<double>(imp.s4),
                                    static_cast<double>(imp.s10), imp.n_car, tono_acceso,
                                    tono_spento}))
        return 1;

    std::FILE* pf = std::fopen(imp.file, "rb");
    const int errore_apertura = errno;
    const piattaforma::InfoAperto info =
        pf ? piattaforma::info_file_aperto(pf) : piattaforma::InfoAperto{false, 0};
    if (pf == nullptr || info.directory) {
        if (pf != nullptr)
            std::fclose(pf);
        stampa("Impossibile aprire il file\n");
        // The design's message names nothing: which file, and why, beside it.
        piattaforma::avvisa_impossibile("aprire il file", imp.file,
                                        std::strerror(pf != nullptr ? EISDIR : errore_apertura));
        if (pf == nullptr && errore_apertura == ENOENT)
            indica_esempio(imp.file);
        return 1;
    }
    // Not an ordinary file to the lookup (a FIFO, say): its size is what the open file tells.
    if (!trovato)
        max_settori = settori_da_dimensione(info.dimensione);

    ciclo_pratica(pf, imp, max_settori, vel, vels, velse);
    std::fclose(pf);
    // Copy practice ends with its score; a log that lost something is an error like a record's.
    // So does sending practice.
    const bool copia_ok = piattaforma::copia_fine();
    return piattaforma::invio_fine() && copia_ok ? 0 : 1;
}
