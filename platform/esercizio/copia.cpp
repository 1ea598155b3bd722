#include "esercizio/copia.h"

#include "esercizio/confronto.h"
#include "esercizio/diario.h"
#include "tempo.h"
#include "terminale/tastiera.h"
#include "terminale/testo.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace piattaforma {

namespace {

constexpr int invio = '\r';  // Enter, in raw mode
constexpr int a_capo = '\n';  // Enter, from a pipe or a file
constexpr int cancella = 0x7F;  // Backspace, as terminals send it
constexpr int ctrl_h = 0x08;  // Backspace, on some
constexpr int ctrl_u = 0x15;  // the whole line
constexpr int esteso = 0;  // a function or cursor key: its scan code follows
constexpr std::size_t max_copia = diario::max_caratteri;  // as long as the longest group
constexpr const char* comando_ripeti = "r";
constexpr const char* comando_fine = "n";

bool attiva = false;
bool estesa = false;
ImpostazioniCopia impostazioni{};
double reazione_s = -1;  // of the last copy read, negative for one of no character
std::string id_sessione;
std::string data_inizio;
uint64_t inizio_ns = 0;
bool iniziata = false;  // its first line is in the log
bool diario_ok = true;

std::size_t gruppi = 0;
std::size_t giusti = 0;
std::size_t contati = 0;
diario::PerCarattere per_carattere;

double secondi() { return static_cast<double>(ora_ns() - inizio_ns) / 1e9; }

void nel_diario(const std::string& riga) {
    if (!diario_ok)
        return;
    const std::string file = diario::file_diario();
    if (file.empty()) {
        avvisa("Impossibile scrivere il diario della copia: non trovo la cartella di casa "
               "(indicane una in XDG_DATA_HOME).\n");
        diario_ok = false;
        return;
    }
    if (!diario::aggiungi(file, riga)) {
        avvisa("Impossibile scrivere il diario della copia %s: %s\n", esterno(file.c_str()).c_str(),
               std::strerror(errno));
        diario_ok = false;
    }
}

// The echo is for someone typing: keys from a pipe or a file show as the copy they make.
bool con_eco() { return isatty(STDIN_FILENO) != 0; }

void cancella_caratteri(std::size_t n) {
    if (!con_eco())
        return;
    for (std::size_t i = 0; i < n; ++i)
        stampa("\b \b");
}

char minuscola(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The extra characters typed, after what was missed: they belong to no character sent.
std::string in_piu(std::size_t n) {
    char testo[80];
    std::snprintf(testo, sizeof testo, "%zu caratter%s in pi\x97", n, n == 1 ? "e" : "i");
    return testo;
}

std::string riempito(std::string s, std::size_t larghezza) {
    if (s.size() < larghezza)
        s.append(larghezza - s.size(), ' ');
    return s;
}

}  // namespace

void copia_scegli(bool a) { attiva = a; }
bool copia_attiva() { return attiva; }
void copia_tabella_estesa(bool si) { estesa = si; }

void copia_inizia(const ImpostazioniCopia& imp) {
    impostazioni = imp;
    const int64_t ora = ora_del_giorno();
    id_sessione = diario::nuovo_id(ora);
    const auto t = static_cast<time_t>(ora);
    tm locale{};
    char data[40] = "";
    if (localtime_r(&t, &locale) != nullptr)
        std::strftime(data, sizeof data, "%Y-%m-%dT%H:%M:%S%z", &locale);
    data_inizio = data;
    inizio_ns = ora_ns();
    stampa(" Dopo ogni gruppo scrivi quello che hai copiato e premi Invio;\n"
           " r o n da soli, e Invio, ripetono il gruppo o terminano.\n");
}

namespace {

// From the copy line's opening to its end, every key typed or pasted arrives.
class RigaAperta {
  public:
    RigaAperta() { tastiera_riga_aperta(true); }
    ~RigaAperta() { tastiera_riga_aperta(false); }
    RigaAperta(const RigaAperta&) = delete;
    RigaAperta& operator=(const RigaAperta&) = delete;
};

}  // namespace

Copia copia_leggi(std::string& copia) {
    copia.clear();
    reazione_s = -1;
    // The group has been heard: its last access is its last tone-off.
    const uint64_t tono_ns = ultimo_accesso_ns();
    uint64_t primo_ns = 0;
    const RigaAperta riga;
    for (bool primo = true;; primo = false) {
        const int tasto = leggi_tasto();
        if (primo)
            primo_ns = ora_ns();
        if (tasto < 0) {
            stampa("\n");
            return Copia::fine;
        }
        if (tasto == esteso) {
            leggi_tasto();  // its scan code: no place in a copy
            continue;
        }
        if (tasto == invio || tasto == a_capo) {
            // In either case: with Caps Lock on, R alone is still the wish to hear it again.
            const std::string comando =
                copia.size() == 1 ? std::string(1, minuscola(copia[0])) : "";
            if (comando == comando_ripeti) {
                cancella_caratteri(copia.size());
                return Copia::ripeti;
            }
            if (comando == comando_fine) {
                cancella_caratteri(copia.size());
                stampa("\n");
                return Copia::fine;
            }
            if (!con_eco())
                stampa("%s", copia.c_str());
            if (copia.find_first_not_of(' ') != std::string::npos && primo_ns >= tono_ns)
                reazione_s = static_cast<double>(primo_ns - tono_ns) / 1e9;
            return Copia::scritta;
        }
        if (tasto == cancella || tasto == ctrl_h) {
            if (!copia.empty()) {
                copia.pop_back();
                cancella_caratteri(1);
            }
            continue;
        }
        if (tasto == ctrl_u) {
            cancella_caratteri(copia.size());
            copia.clear();
            continue;
        }
        // Other control keys (Esc, Tab, Ctrl+C) have no place in a copy either.
        if (tasto < 0x20 || copia.size() == max_copia)
            continue;
        copia.push_back(static_cast<char>(tasto));
        if (con_eco())
            stampa("%c", tasto);
    }
}

namespace {

// The marks under what is shown: each byte's mark under every column it takes.
std::string allargati(const std::string& segni, const std::vector<std::size_t>& colonne) {
    std::string s;
    for (std::size_t i = 0; i < segni.size(); ++i)
        s.append(colonne[i], segni[i]);
    return s;
}

}  // namespace

void copia_giudica(int16_t numero, const char* gruppo, const std::string& copia, long volte) {
    // With the extended table a prosign is one byte of the group and <AR> on the screen and in
    // the copy: the comparison takes bytes, the screen the columns.
    diario::CopiaLetta letta{copia, std::vector<std::size_t>(copia.size(), 1)};
    if (estesa)
        letta = diario::leggi_prosegni(copia);
    const diario::Confronto c = diario::confronta(gruppo, letta.testo, estesa);
    ++gruppi;
    giusti += c.giusti;
    contati += c.contati();
    per_carattere.aggiungi(gruppo, c, estesa);
    const std::string scritto = estesa ? diario::con_prosegni(gruppo) : std::string(gruppo);
    std::vector<std::size_t> colonne_gruppo;
    for (const char* q = gruppo; *q != '\0'; ++q)
        colonne_gruppo.push_back(estesa ? diario::con_prosegni(std::string(1, *q)).size() : 1);

    // Beside the copy, on its line: the group, then this group's score and the running one.
    const std::size_t larghezza = std::max(copia.size(), scritto.size());
    const int p = diario::percento(giusti, contati);
    char tutto[64] = "";
    if (p >= 0)
        std::snprintf(tutto, sizeof tutto, " (%d%%)", p);
    stampa("%s  %s  %zu/%zu  in tutto %zu/%zu%s\n",
           std::string(larghezza - copia.size(), ' ').c_str(), riempito(scritto, larghezza).c_str(),
           c.giusti, c.contati(), giusti, contati, tutto);
    // The errors, under the characters of both.
    if (c.errori > 0) {
        const int prima = std::snprintf(nullptr, 0, "%03d ", numero);
        std::string segni = std::string(static_cast<std::size_t>(prima), ' ') +
                            riempito(allargati(c.segni_copia, letta.battute), larghezza) + "  " +
                            allargati(c.segni_gruppo, colonne_gruppo);
        segni.erase(segni.find_last_not_of(' ') + 1);
        stampa("%s\n", segni.c_str());
    }

    if (!iniziata) {
        iniziata = true;
        diario::Inizio s;
        s.id = id_sessione;
        s.data = data_inizio;
        s.file = impostazioni.file;
        s.freq = impostazioni.freq;
        s.cpm = impostazioni.cpm;
        s.spaziatura = impostazioni.spaziatura;
        s.elementi = impostazioni.elementi;
        s.caratteri = impostazioni.caratteri;
        s.estesa = estesa;
        nel_diario(diario::riga_inizio(s));
    }
    diario::Gruppo g;
    g.numero = numero;
    g.trasmesso = gruppo;
    g.copia = copia;
    g.volte = volte;
    g.secondi = secondi();
    g.reazione = reazione_s;
    nel_diario(diario::riga_gruppo(id_sessione, g));
}

bool copia_fine() {
    if (!attiva || gruppi == 0)
        return diario_ok;
    const int p = diario::percento(giusti, contati);
    stampa("Copia: %zu %s, %zu caratteri giusti su %zu", gruppi, gruppi == 1 ? "gruppo" : "gruppi",
           giusti, contati);
    if (p >= 0)
        stampa(" (%d%%)", p);
    stampa(".\n");

    const std::vector<unsigned char> mancati = per_carattere.da_ripassare();
    const std::size_t extra = per_carattere.in_piu;
    if (mancati.empty() && extra == 0) {
        stampa("Nessun carattere sbagliato.\n");
    } else if (mancati.empty()) {
        stampa("Nessun carattere trasmesso sbagliato, ma %s.\n", in_piu(extra).c_str());
    } else {
        stampa("Da ripassare:");
        for (std::size_t i = 0; i < mancati.size(); ++i) {
            const unsigned char k = mancati[i];
            const std::string c(1, static_cast<char>(k));
            stampa("%s %s %zu/%zu", i == 0 ? "" : ",",
                   (estesa ? diario::con_prosegni(c) : c).c_str(), per_carattere.giusti[k],
                   per_carattere.inviati[k]);
        }
        if (extra > 0)
            stampa("; e %s", in_piu(extra).c_str());
        stampa(".\n");
    }
    nel_diario(diario::riga_fine(id_sessione, secondi()));
    return diario_ok;
}

}  // namespace piattaforma
