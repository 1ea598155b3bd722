// crea_riferimento: writes a reference file for the practice program, from the words of a text
// or as random groups over a set of characters. See crea_riferimento.1.

#include "riferimento.h"
#include "riga_di_comando.h"

#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <getopt.h>
#include <langinfo.h>
#include <new>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using riferimento::max_voce;

constexpr const char* nome_programma = "crea_riferimento";
constexpr long long max_gruppi = 1'000'000;
constexpr long long gruppi_koch = 1000;
constexpr long long lunghezza_normale = 5;
constexpr long long max_seme = 4'294'967'295LL;

using strumenti::ascii;
using strumenti::avvisa;

const char* const aiuto[] = {
    "Uso: crea_riferimento --parole FILE [--min L] [--max L] [--doppioni]",
    "                      [--mescola [--seme N]] [--titolo TESTO] -o USCITA",
    "     crea_riferimento --gruppi N [--insieme INSIEME] [--lunghezza L]",
    "                      [--seme N] [--titolo TESTO] -o USCITA",
    "     crea_riferimento --koch N [--gruppi N] [--lunghezza L]",
    "                      [--seme N] [--titolo TESTO] -o USCITA",
    "",
    "Crea un file di riferimento per tasto: record di 80 byte con quattro parole o",
    "gruppi ciascuno, tra i quali il programma sceglie a caso.",
    "",
    "  --parole FILE      le parole di un testo o di un elenco in UTF-8",
    "                     (- per lo standard input)",
    "  --min L            solo le parole di almeno L caratteri (da 1 a 15; normalmente 1)",
    "  --max L            solo le parole di al più L caratteri (da 1 a 15; normalmente 15)",
    "  --doppioni         ogni parola tante volte quante compare, non solo la prima",
    "  --mescola          le parole in ordine casuale invece che nell'ordine del testo",
    "  --gruppi N         N gruppi casuali (da 1 a 1000000)",
    "  --insieme INSIEME  lettere, cifre, misto (lettere e cifre) o i caratteri di una",
    "                     lezione, come KMRSUAPTLOWI (normalmente lettere)",
    "  --koch N           i gruppi della lezione N del metodo Koch (da 1 a 36), con i",
    "                     primi N+1 caratteri di KMRSUAPTLOWINJEF0YVG5/Q9ZH38B427C1D6X",
    "                     (normalmente 1000 gruppi)",
    "  --lunghezza L      i caratteri di ogni gruppo (da 1 a 15; normalmente 5)",
    "  --seme N           il valore iniziale del generatore casuale (da 0 a 4294967295),",
    "                     per rifare lo stesso file; normalmente uno a caso",
    "  --titolo TESTO     la descrizione nel record 0, che il programma non sceglie mai",
    "  -o, --uscita FILE  il file da scrivere (- per lo standard output)",
    "  -h, --aiuto, --help  mostra questo aiuto",
    "  --versione, --version  mostra la versione",
    "",
    "I caratteri trasmessi sono / 0-9 A-Z; le lettere accentate diventano la lettera",
    "semplice. I due punti separano le parole come la punteggiatura: nella tabella del",
    "programma sono un punto solo, il segno della taratura.",
};

enum Codice : int {
    o_parole = 256,
    o_gruppi,
    o_insieme,
    o_lunghezza,
    o_min,
    o_max,
    o_seme,
    o_mescola,
    o_doppioni,
    o_titolo,
    o_koch,
    o_versione,
};

const option lunghe[] = {
    {"parole", required_argument, nullptr, o_parole},
    {"gruppi", required_argument, nullptr, o_gruppi},
    {"insieme", required_argument, nullptr, o_insieme},
    {"lunghezza", required_argument, nullptr, o_lunghezza},
    {"min", required_argument, nullptr, o_min},
    {"max", required_argument, nullptr, o_max},
    {"seme", required_argument, nullptr, o_seme},
    {"mescola", no_argument, nullptr, o_mescola},
    {"doppioni", no_argument, nullptr, o_doppioni},
    {"titolo", required_argument, nullptr, o_titolo},
    {"koch", required_argument, nullptr, o_koch},
    {"uscita", required_argument, nullptr, 'o'},
    {"aiuto", no_argument, nullptr, 'h'},
    {"help", no_argument, nullptr, 'h'},
    {"versione", no_argument, nullptr, o_versione},
    {"version", no_argument, nullptr, o_versione},
    {nullptr, 0, nullptr, 0},
};

// -o is named as it is usually written, short.
std::string nome_opzione(int codice) {
    return codice == 'o' ? "-o" : strumenti::nome_opzione(lunghe, codice);
}

struct Scelte {
    const char* parole = nullptr;
    const char* insieme = nullptr;
    const char* titolo = nullptr;
    const char* uscita = nullptr;
    std::optional<long long> gruppi, lunghezza, min, max, seme, koch;
    bool mescola = false;
    bool doppioni = false;
    bool aiuto = false;
    bool versione = false;
};

bool leggi_numero(int codice, const char* s, long long min, long long max,
                  std::optional<long long>& n) {
    return strumenti::leggi_intero(nome_opzione(codice), s, min, max, n);
}

bool leggi_opzioni(int argc, char** argv, Scelte& s) {
    constexpr long long lun = static_cast<long long>(max_voce);
    std::set<int> date;
    for (;;) {
        const int c = strumenti::prossima_opzione(argc, argv, ":ho:", lunghe, date, nome_opzione);
        if (c == -1)
            break;
        if (c == 0)
            return false;
        bool ok = true;
        switch (c) {
        case o_parole:
            s.parole = optarg;
            break;
        case o_gruppi:
            ok = leggi_numero(c, optarg, 1, max_gruppi, s.gruppi);
            break;
        case o_insieme:
            s.insieme = optarg;
            break;
        case o_lunghezza:
            ok = leggi_numero(c, optarg, 1, lun, s.lunghezza);
            break;
        case o_min:
            ok = leggi_numero(c, optarg, 1, lun, s.min);
            break;
        case o_max:
            ok = leggi_numero(c, optarg, 1, lun, s.max);
            break;
        case o_seme:
            ok = leggi_numero(c, optarg, 0, max_seme, s.seme);
            break;
        case o_mescola:
            s.mescola = true;
            break;
        case o_doppioni:
            s.doppioni = true;
            break;
        case o_titolo:
            s.titolo = optarg;
            break;
        case o_koch:
            ok = leggi_numero(c, optarg, 1, riferimento::max_lezione_koch, s.koch);
            break;
        case 'o':
            s.uscita = optarg;
            break;
        case 'h':
            s.aiuto = true;
            break;
        case o_versione:
            s.versione = true;
            break;
        default:
            ok = false;
            break;
        }
        if (!ok)
            return false;
    }
    if (optind < argc) {
        avvisa("argomento inatteso: «%s». Prova «%s --aiuto».", argv[optind], nome_programma);
        return false;
    }
    return true;
}

// An option that does nothing in the chosen mode is refused: left to be ignored, it would let
// the user believe it had shaped the file.
bool convalida(const Scelte& s) {
    if (s.parole == nullptr && !s.gruppi && !s.koch) {
        avvisa("scegli cosa mettere nel file: --parole FILE, --gruppi N oppure --koch N");
        return false;
    }
    if (s.parole != nullptr && (s.gruppi || s.koch)) {
        avvisa("--parole e %s non vanno insieme: scegline uno", s.gruppi ? "--gruppi" : "--koch");
        return false;
    }
    if (s.koch && s.insieme != nullptr) {
        avvisa("--koch e --insieme non vanno insieme: la lezione sceglie già i caratteri");
        return false;
    }
    if (s.uscita == nullptr) {
        avvisa("manca il file da scrivere: -o FILE (oppure -o - per lo standard output)");
        return false;
    }
    if (s.parole != nullptr && (s.insieme != nullptr || s.lunghezza)) {
        avvisa("--insieme e --lunghezza valgono solo con --gruppi o --koch");
        return false;
    }
    if ((s.gruppi || s.koch) && (s.min || s.max || s.mescola || s.doppioni)) {
        avvisa("--min, --max, --mescola e --doppioni valgono solo con --parole");
        return false;
    }
    if (s.seme && !s.gruppi && !s.koch && !s.mescola) {
        avvisa("--seme vale solo con --gruppi, --koch o --mescola");
        return false;
    }
    if (s.min && s.max && *s.min > *s.max) {
        avvisa("--min (%lld) è maggiore di --max (%lld)", *s.min, *s.max);
        return false;
    }
    return true;
}

class Descrittore {
  public:
    explicit Descrittore(int fd) : fd_(fd) {}
    ~Descrittore() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descrittore(const Descrittore&) = delete;
    Descrittore& operator=(const Descrittore&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

std::string nome_ingresso(const char* nome) {
    return std::strcmp(nome, "-") == 0 ? "standard input" : std::string("«") + nome + "»";
}

bool leggi_ingresso(const char* nome, std::string& dati) {
    using riferimento::Lettura;
    Lettura esito = Lettura::errore;
    int errore = 0;
    if (std::strcmp(nome, "-") == 0) {
        esito = riferimento::leggi_tutto(STDIN_FILENO, dati);
        errore = errno;
    } else {
        const Descrittore f(::open(nome, O_RDONLY | O_CLOEXEC));
        if (f.fd() >= 0)
            esito = riferimento::leggi_tutto(f.fd(), dati);
        errore = errno;  // before the close
    }
    if (esito == Lettura::errore)
        avvisa("impossibile leggere %s: %s", nome_ingresso(nome).c_str(), std::strerror(errore));
    if (esito == Lettura::troppo)
        avvisa("%s è più lungo di %zu MiB: troppo per un testo da cui prendere le parole",
               nome_ingresso(nome).c_str(), riferimento::max_testo >> 20);
    return esito == Lettura::fatta;
}

bool scrivi_uscita(const char* nome, std::string_view dati) {
    if (std::strcmp(nome, "-") == 0) {
        if (!riferimento::scrivi_tutto(STDOUT_FILENO, dati)) {
            avvisa("errore di scrittura sullo standard output: %s", std::strerror(errno));
            return false;
        }
        return true;
    }
    const riferimento::Scrittura esito = riferimento::scrivi_file(nome, dati);
    const char* errore = std::strerror(esito.errore);
    switch (esito.passo) {
    case riferimento::Passo::fatto:
        return true;
    case riferimento::Passo::collegamento:
        if (esito.errore == ENOENT)
            avvisa("impossibile scrivere «%s»: è un collegamento a un file che non c'è", nome);
        else
            avvisa("impossibile seguire il collegamento «%s»: %s", nome, errore);
        break;
    case riferimento::Passo::apertura:
        if (esito.errore == ENXIO)
            avvisa("impossibile scrivere «%s»: nessuno la legge", nome);
        else
            avvisa("impossibile aprire «%s»: %s", nome, errore);
        break;
    case riferimento::Passo::creazione:
        avvisa("impossibile creare un file accanto a «%s»: %s", nome, errore);
        break;
    case riferimento::Passo::scrittura:
        avvisa("errore di scrittura su «%s»: %s", nome, errore);
        break;
    case riferimento::Passo::rinomina:
        avvisa("impossibile scrivere «%s»: %s", nome, errore);
        break;
    }
    return false;
}

uint32_t semente_casuale() {
    try {
        std::random_device rd;
        return static_cast<uint32_t>(rd());
    } catch (const std::exception&) {
        return static_cast<uint32_t>(std::time(nullptr)) ^ static_cast<uint32_t>(::getpid());
    }
}

bool prepara_parole(const Scelte& s, std::mt19937& gen, uint32_t semente,
                    std::vector<std::string>& voci, std::string& intestazione) {
    std::string dati;
    if (!leggi_ingresso(s.parole, dati))
        return false;
    const std::optional<riferimento::Traslitterato> t = riferimento::traslittera(dati);
    if (!t) {
        avvisa("impossibile convertire il testo: manca la localizzazione C.UTF-8 (%s)",
               std::strerror(errno));
        return false;
    }
    if (t->non_validi > 0)
        avvisa("attenzione: %zu byte di %s non sono UTF-8 e separano le parole (converti prima "
               "il testo, per esempio con iconv)",
               t->non_validi, nome_ingresso(s.parole).c_str());
    riferimento::RegolaParole r;
    r.min = static_cast<std::size_t>(s.min.value_or(1));
    r.max = static_cast<std::size_t>(s.max.value_or(static_cast<long long>(max_voce)));
    r.doppioni = s.doppioni;
    voci = riferimento::estrai_parole(t->testo, r);
    if (voci.empty()) {
        avvisa("in %s non c'è alcuna parola da %zu a %zu caratteri fatta di / 0-9 A-Z",
               nome_ingresso(s.parole).c_str(), r.min, r.max);
        return false;
    }
    if (s.mescola)
        riferimento::mescola_voci(voci, gen);

    const std::string fonte = std::strcmp(s.parole, "-") == 0
                                  ? std::string("standard input")
                                  : std::filesystem::path(s.parole).filename().string();
    // What can be long goes last, where the cut to one record takes it rather than the rest.
    char testa[128];
    std::snprintf(testa, sizeof testa, "crea_riferimento: %zu parole di %zu-%zu caratteri",
                  voci.size(), r.min, r.max);
    intestazione = testa;
    if (s.mescola) {
        std::snprintf(testa, sizeof testa, ", mescolate, semente %u", semente);
        intestazione += testa;
    }
    intestazione += ", da " + ascii(fonte);
    return true;
}

bool prepara_gruppi(const Scelte& s, std::mt19937& gen, uint32_t semente,
                    std::vector<std::string>& voci, std::string& intestazione) {
    const std::string nome = s.insieme != nullptr ? s.insieme : "lettere";
    std::string caratteri;
    std::string descrizione = nome;
    if (s.koch) {
        const auto lezione = static_cast<int>(*s.koch);
        caratteri = riferimento::caratteri_koch(lezione);
        descrizione = "Koch " + std::to_string(lezione) + ", " + caratteri;
    } else if (const auto fisso = riferimento::insieme_predefinito(nome)) {
        caratteri = *fisso;
    } else {
        const riferimento::Insieme ins = riferimento::filtra_insieme_utf8(nome);
        if (!ins.ignorati.empty())
            avvisa("attenzione: nell'insieme ignoro i caratteri che il programma non trasmette: "
                   "%s",
                   ins.ignorati.c_str());
        if (ins.caratteri.empty()) {
            avvisa("l'insieme «%s» non ha alcun carattere che il programma trasmetta (/ 0-9 "
                   "A-Z, oppure lettere, cifre, misto)",
                   nome.c_str());
            return false;
        }
        caratteri = ins.caratteri;
        descrizione = ins.caratteri;
    }
    const auto lunghezza = static_cast<std::size_t>(s.lunghezza.value_or(lunghezza_normale));
    const auto conta = static_cast<std::size_t>(s.gruppi.value_or(gruppi_koch));
    voci = riferimento::genera_gruppi(caratteri, lunghezza, conta, gen);
    char testa[128];
    std::snprintf(testa, sizeof testa,
                  "crea_riferimento: %zu gruppi di %zu caratteri, semente %u: ", conta, lunghezza,
                  semente);
    intestazione = testa + descrizione;
    return true;
}

int esegui(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    strumenti::prepara(nome_programma);

    Scelte s;
    if (!leggi_opzioni(argc, argv, s))
        return 1;
    if (s.aiuto)
        return strumenti::scrivi_righe(aiuto) ? 0 : 1;
    if (s.versione)
        return strumenti::scrivi_versione() ? 0 : 1;
    if (!convalida(s))
        return 1;

    const uint32_t semente = s.seme ? static_cast<uint32_t>(*s.seme) : semente_casuale();
    std::mt19937 gen(semente);
    std::vector<std::string> voci;
    std::string intestazione;
    const bool pronto = s.parole != nullptr ? prepara_parole(s, gen, semente, voci, intestazione)
                                            : prepara_gruppi(s, gen, semente, voci, intestazione);
    if (!pronto)
        return 1;
    if (s.titolo != nullptr)
        intestazione = ascii(s.titolo);

    const std::optional<std::string> file = riferimento::componi_riferimento(intestazione, voci);
    if (!file) {
        avvisa("errore interno: una voce non entra in un campo di 16 byte");
        return 1;
    }
    return scrivi_uscita(s.uscita, *file) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return esegui(argc, argv);
    } catch (const std::bad_alloc&) {
        avvisa("memoria esaurita");
    } catch (const std::exception& e) {
        avvisa("errore interno: %s", e.what());
    }
    return 1;
}
