// lezione: the practice program with speeds in words a minute. Works out the eleven settings
// with the standard Farnsworth timing, makes the reference file of a Koch lesson, of a set of
// characters or of the words of a text, prints the command line and runs it: at the keyboard,
// or straight into a recorded lesson. See lezione.1.

#include "analisi.h"
#include "contenuti.h"
#include "esercizio/confronto.h"
#include "esercizio/diario.h"
#include "esercizio/diario_invio.h"
#include "progressi_invio.h"
#include "riferimento.h"
#include "riga_di_comando.h"
#include "velocita.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* nome_programma = "lezione";
constexpr long long lunghezza_gruppi = 5;
constexpr long long lunghezza_parole = 8;
constexpr long long gruppi_registrati = 20;
constexpr long long max_gruppi_registrati = 999;
constexpr long long nota_hz = 800;
// The longest timed session, as tasto --minuti takes it.
constexpr long long max_minuti = 600;
// The program's own pause before a group, when it is given no other.
constexpr double pausa_del_programma_s = 1;
// The lesson files hold groups as long as a field takes; the sixth setting cuts them to the
// length asked, so one file serves every length.
constexpr std::size_t lunghezza_file = riferimento::max_voce;
constexpr std::size_t gruppi_file = 1000;

#define TESTO_(x) #x
#define TESTO(x) TESTO_(x)

using strumenti::ascii;
using strumenti::avvisa;
using strumenti::leggi_intero;

const char* const aiuto[] = {
    "Uso: lezione [--koch N [--ordine ORDINE] | --insieme INSIEME | --parole FILE |",
    "             --riferimento FILE | --ripasso] [--nominativi | --qso LINGUA]",
    "             [--estesa]",
    "             [--lunghezza L] [--wordsworth] [--nota HZ] [--minuti M]",
    "             [--registra FILE [--gruppi N] | --copia | --invio] [--mostra]",
    "             VPM [EFFETTIVA] [-- OPZIONI DI TASTO]",
    "       lezione --progressi [--grafico FILE.svg]",
    "",
    "Avvia tasto con le velocità in parole al minuto: i caratteri a VPM (da 1 a 100),",
    "il testo a EFFETTIVA (da 1 a VPM; normalmente VPM), con la spaziatura Farnsworth",
    "standard. Scrive la riga di comando che esegue, con le undici impostazioni.",
    "",
    "  --koch N           la lezione N del metodo Koch (da 1 a 36; con --estesa 39, o 40",
    "                     con l'ordine lcwo): i primi N+1 caratteri dell'ordine",
    "  --ordine ORDINE    g4fon, il normale (del Koch trainer di G4FON):",
    "                     KMRSUAPTLOWI.NJEF0Y,VG5/Q9ZH38B?427C1D6X; o lcwo (del corso",
    "                     di LCWO): KMURESNAPTLWI.JZ=FOY,VG5/Q92H38B?47C1D60X; la",
    "                     punteggiatura solo con --estesa",
    "  --insieme INSIEME  gruppi di lettere (il valore normale), cifre, misto (lettere e",
    "                     cifre) o dei caratteri dati, come KMRSUA",
    "  --parole FILE      le parole di un testo o di un elenco in UTF-8",
    "  --riferimento FILE un file di riferimento pronto, così com'è",
    "  --ripasso          gruppi dei caratteri delle ultime sessioni di copia, più spesso",
    "                     quelli sbagliati, scambiati o lenti",
    "  --nominativi       nominativi italiani e stranieri, con i soli caratteri della",
    "                     lezione Koch o dell'insieme se indicati",
    "  --qso LINGUA       le parole dei QSO, con codici Q e abbreviazioni: italiano o",
    "                     internazionale; con --koch o --insieme solo le parole fatte",
    "                     dei loro caratteri",
    "  --estesa           la tabella estesa di tasto: punteggiatura, <AR> <BT> <KN> <SK>",
    "                     e à è é ò ù ç ñ",
    "  --lunghezza L      i caratteri di un gruppo, o al più di una parola (da 1 a 15;",
    "                     normalmente 5, 8 con --parole), o MIN-MAX: gruppi lunghi a caso",
    "  --wordsworth       i caratteri e le pause tra i caratteri a VPM, e tutto il tempo",
    "                     in più tra le parole",
    "  --nota HZ          l'altezza della nota, da " TESTO(MIN_FREQ_FM) " a " TESTO(
        MAX_FREQ_FM) " (normalmente 800)",
    "  --minuti M         una sessione di M minuti (da 1 a 600), poi il punteggio",
    "  --registra FILE    niente suono: una lezione registrata nel FILE (.wav, .flac,",
    "                     .ogg, .opus, .mp3), più in fretta del tempo reale",
    "  --gruppi N         i gruppi della lezione registrata (da 1 a 999; normalmente 20)",
    "  --copia            esercizio di copia: scrivi ogni gruppo dopo averlo sentito, poi",
    "                     lo vedi accanto, con gli errori segnati e il punteggio",
    "  --invio            esercizio di invio: mandi tu ogni gruppo, con la tastiera o con",
    "                     un tasto sulla porta seriale (-- --seriale=DISPOSITIVO), e lo",
    "                     vedi decodificato, con il punteggio e la misura dei tempi",
    "  --progressi        i progressi degli esercizi di copia e di invio: sessione per",
    "                     sessione, carattere per carattere, gli scambi e se passare alla",
    "                     lezione dopo",
    "  --grafico FILE     con --progressi, anche un'immagine SVG dei caratteri",
    "  --mostra           scrive la riga di comando senza eseguirla",
    "  -h, --aiuto, --help  mostra questo aiuto",
    "  --versione, --version  mostra la versione",
    "",
    "Tra i gruppi la pausa è quella tra le parole della spaziatura: alla tastiera almeno",
    "il secondo del programma, in una lezione registrata esattamente quella. Le opzioni",
    "dopo -- vanno a tasto (per esempio --processore=386). I file delle lezioni sono",
    "scritti in $XDG_DATA_HOME/tasto/lezioni (normalmente ~/.local/share/tasto/lezioni),",
    "i diari della copia e dell'invio sono copia.tsv e invio.tsv accanto. Il programma è",
    "quello indicato nella variabile TASTO; altrimenti, per il lezione della cartella di",
    "compilazione, il tasto compilato con lui; altrimenti il tasto accanto a lezione,",
    "altrimenti quello del PATH.",
};

enum Codice : int {
    o_koch = 256,
    o_insieme,
    o_parole,
    o_riferimento,
    o_lunghezza,
    o_nota,
    o_registra,
    o_gruppi,
    o_mostra,
    o_copia,
    o_invio,
    o_progressi,
    o_versione,
    o_ordine,
    o_ripasso,
    o_nominativi,
    o_qso,
    o_estesa,
    o_wordsworth,
    o_minuti,
    o_grafico,
};

const option lunghe[] = {
    {"koch", required_argument, nullptr, o_koch},
    {"insieme", required_argument, nullptr, o_insieme},
    {"parole", required_argument, nullptr, o_parole},
    {"riferimento", required_argument, nullptr, o_riferimento},
    {"lunghezza", required_argument, nullptr, o_lunghezza},
    {"nota", required_argument, nullptr, o_nota},
    {"registra", required_argument, nullptr, o_registra},
    {"gruppi", required_argument, nullptr, o_gruppi},
    {"mostra", no_argument, nullptr, o_mostra},
    {"copia", no_argument, nullptr, o_copia},
    {"invio", no_argument, nullptr, o_invio},
    {"progressi", no_argument, nullptr, o_progressi},
    {"ordine", required_argument, nullptr, o_ordine},
    {"ripasso", no_argument, nullptr, o_ripasso},
    {"nominativi", no_argument, nullptr, o_nominativi},
    {"qso", required_argument, nullptr, o_qso},
    {"estesa", no_argument, nullptr, o_estesa},
    {"wordsworth", no_argument, nullptr, o_wordsworth},
    {"minuti", required_argument, nullptr, o_minuti},
    {"grafico", required_argument, nullptr, o_grafico},
    {"aiuto", no_argument, nullptr, 'h'},
    {"help", no_argument, nullptr, 'h'},
    {"versione", no_argument, nullptr, o_versione},
    {"version", no_argument, nullptr, o_versione},
    {nullptr, 0, nullptr, 0},
};

std::string nome_opzione(int codice) { return strumenti::nome_opzione(lunghe, codice); }

struct Scelte {
    std::optional<long long> koch, lunghezza, lunghezza_max, nota, gruppi, minuti;
    const char* ordine = nullptr;
    const char* qso = nullptr;
    const char* grafico = nullptr;
    bool ripasso = false;
    bool nominativi = false;
    bool estesa = false;
    bool wordsworth = false;
    const char* nota_testo = nullptr;  // judged once the program's options are known
    const char* insieme = nullptr;
    const char* parole = nullptr;
    const char* riferimento = nullptr;
    const char* registra = nullptr;
    bool mostra = false;
    bool copia = false;
    bool invio = false;
    bool progressi = false;
    bool aiuto = false;
    bool versione = false;
    std::vector<std::string> posizionali;
    std::vector<std::string> per_tasto;  // after --
};

// A decimal number with a point or, as Italian writes it, a comma; read the same whatever the
// locale.
std::optional<double> leggi_decimale(std::string s) {
    for (char& c : s)
        if (c == ',')
            c = '.';
    if (s.empty() || !((s[0] >= '0' && s[0] <= '9') || s[0] == '.'))
        return std::nullopt;
    const std::size_t punto = s.find('.');
    const std::string intera = s.substr(0, punto);
    const std::string frazione = punto == std::string::npos ? "" : s.substr(punto + 1);
    if (intera.empty() && frazione.empty())
        return std::nullopt;
    double v = 0;
    for (const char c : intera) {
        if (c < '0' || c > '9' || v > 1e9)
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    double peso = 0.1;
    for (const char c : frazione) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v += (c - '0') * peso;
        peso /= 10;
    }
    return v;
}

bool leggi_opzioni(int argc, char** argv, Scelte& s) {
    // What follows the first -- is the program's: getopt must not see it.
    int fine = 1;
    while (fine < argc && std::strcmp(argv[fine], "--") != 0)
        ++fine;
    for (int i = fine + 1; i < argc; ++i)
        s.per_tasto.emplace_back(argv[i]);

    constexpr long long lun = static_cast<long long>(riferimento::max_voce);
    std::set<int> date;
    for (;;) {
        const int c = strumenti::prossima_opzione(fine, argv, ":h", lunghe, date, nome_opzione);
        if (c == -1)
            break;
        if (c == 0)
            return false;
        const std::string nome = nome_opzione(c);
        bool ok = true;
        switch (c) {
        case o_koch:
            ok = leggi_intero(nome.c_str(), optarg, 1, riferimento::lezione_koch_massima, s.koch);
            break;
        case o_ordine:
            s.ordine = optarg;
            break;
        case o_ripasso:
            s.ripasso = true;
            break;
        case o_nominativi:
            s.nominativi = true;
            break;
        case o_qso:
            s.qso = optarg;
            break;
        case o_estesa:
            s.estesa = true;
            break;
        case o_wordsworth:
            s.wordsworth = true;
            break;
        case o_minuti:
            ok = leggi_intero(nome.c_str(), optarg, 1, max_minuti, s.minuti);
            break;
        case o_grafico:
            s.grafico = optarg;
            break;
        case o_insieme:
            s.insieme = optarg;
            break;
        case o_parole:
            s.parole = optarg;
            break;
        case o_riferimento:
            s.riferimento = optarg;
            break;
        case o_lunghezza:
            ok = strumenti::leggi_lunghezze(nome, optarg, 1, lun, s.lunghezza, s.lunghezza_max);
            break;
        case o_nota:
            s.nota_testo = optarg;
            break;
        case o_registra:
            s.registra = optarg;
            break;
        case o_gruppi:
            ok = leggi_intero(nome.c_str(), optarg, 1, max_gruppi_registrati, s.gruppi);
            break;
        case o_mostra:
            s.mostra = true;
            break;
        case o_copia:
            s.copia = true;
            break;
        case o_invio:
            s.invio = true;
            break;
        case o_progressi:
            s.progressi = true;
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
    for (int i = optind; i < fine; ++i)
        s.posizionali.emplace_back(argv[i]);
    return true;
}

struct Velocita {
    int vpm = 0;
    double effettiva = 0;
};

bool leggi_velocita(const Scelte& s, Velocita& v) {
    if (s.posizionali.empty() || s.posizionali.size() > 2) {
        avvisa(s.posizionali.empty()
                   ? "manca la velocità: VPM [EFFETTIVA], in parole al minuto. Prova «%s --aiuto»."
                   : "troppi argomenti: servono VPM ed EFFETTIVA, al più. Prova «%s --aiuto».",
               nome_programma);
        return false;
    }
    std::optional<long long> vpm;
    if (!leggi_intero("VPM", s.posizionali[0].c_str(), velocita::min_vpm, velocita::max_vpm, vpm))
        return false;
    v.vpm = static_cast<int>(*vpm);
    v.effettiva = v.vpm;
    if (s.posizionali.size() == 2) {
        const std::optional<double> e = leggi_decimale(s.posizionali[1]);
        if (!e || *e < velocita::min_effettiva_vpm || *e > v.vpm) {
            avvisa("valore non valido per EFFETTIVA: «%s» (serve un numero da 1 a %d, la "
                   "velocità dei caratteri: la spaziatura Farnsworth può solo allargare)",
                   s.posizionali[1].c_str(), v.vpm);
            return false;
        }
        v.effettiva = *e;
    }
    return true;
}

// The pitch as the program would take it: on the FM chip, which lezione asks for, unless the
// program is told there is none.
bool leggi_nota(Scelte& s) {
    if (s.nota_testo == nullptr)
        return true;
    const bool speaker =
        std::find(s.per_tasto.begin(), s.per_tasto.end(), "--senza-fm") != s.per_tasto.end();
    if (speaker)
        return leggi_intero("--nota", s.nota_testo, MIN_FREQ_SPEAKER, MAX_FREQ_SPEAKER, s.nota);
    if (leggi_intero("--nota", s.nota_testo, MIN_FREQ_FM, MAX_FREQ_FM, s.nota))
        return true;
    avvisa("le note del chip FM vanno da %d a %d Hz; con «-- --senza-fm» suona lo speaker, da %d "
           "a %d Hz",
           MIN_FREQ_FM, MAX_FREQ_FM, MIN_FREQ_SPEAKER, MAX_FREQ_SPEAKER);
    return false;
}

// The order a Koch lesson follows: the one named, or the usual one.
const riferimento::OrdineKoch& ordine_di(const Scelte& s) {
    return s.ordine != nullptr ? *riferimento::ordine_koch_di(s.ordine)
                               : riferimento::ordini_koch[0];
}

bool convalida(Scelte& s) {
    if (!leggi_nota(s))
        return false;
    const int materie = (s.koch ? 1 : 0) + (s.insieme != nullptr ? 1 : 0) +
                        (s.parole != nullptr ? 1 : 0) + (s.riferimento != nullptr ? 1 : 0) +
                        (s.ripasso ? 1 : 0);
    if (materie > 1) {
        avvisa("--koch, --insieme, --parole, --riferimento e --ripasso non vanno insieme: "
               "scegline uno");
        return false;
    }
    const bool voci = s.nominativi || s.qso != nullptr;
    if (s.nominativi && s.qso != nullptr) {
        avvisa("--nominativi e --qso non vanno insieme: scegline uno");
        return false;
    }
    if (voci && (s.parole != nullptr || s.riferimento != nullptr || s.ripasso)) {
        avvisa("--nominativi e --qso vanno da soli, o con --koch o --insieme che ne scelgono i "
               "caratteri");
        return false;
    }
    if (s.qso != nullptr && !contenuti::lingua_di(s.qso)) {
        avvisa("valore non valido per --qso: «%s» (italiano o internazionale)", s.qso);
        return false;
    }
    if (s.ordine != nullptr && !s.koch) {
        avvisa("--ordine vale solo con --koch");
        return false;
    }
    if (s.ordine != nullptr && riferimento::ordine_koch_di(s.ordine) == nullptr) {
        avvisa("valore non valido per --ordine: «%s» (g4fon o lcwo)", s.ordine);
        return false;
    }
    if (s.koch) {
        const riferimento::OrdineKoch& o = ordine_di(s);
        const int ultima = riferimento::ultima_lezione(o, s.estesa);
        if (*s.koch > ultima) {
            avvisa("valore non valido per --koch: «%lld» (le lezioni dell'ordine %.*s vanno da 1 "
                   "a %d%s)",
                   *s.koch, static_cast<int>(o.nome.size()), o.nome.data(), ultima,
                   s.estesa || ultima == riferimento::ultima_lezione(o, true)
                       ? ""
                       : "; con --estesa, con la punteggiatura, di più");
            return false;
        }
    }
    if (s.lunghezza_max != s.lunghezza &&
        (voci || s.parole != nullptr || s.riferimento != nullptr)) {
        avvisa("--lunghezza MIN-MAX vale solo con i gruppi casuali (--koch, --insieme, "
               "--ripasso)");
        return false;
    }
    if (s.gruppi && s.registra == nullptr) {
        avvisa("--gruppi vale solo con --registra");
        return false;
    }
    if (s.gruppi && s.minuti) {
        avvisa("--gruppi e --minuti non vanno insieme: la lezione dura i minuti dati");
        return false;
    }
    if (s.copia && s.registra != nullptr) {
        avvisa("--copia e --registra non vanno insieme: la copia si scrive alla tastiera");
        return false;
    }
    if (s.invio && (s.registra != nullptr || s.copia)) {
        avvisa("--invio non va con %s: l'invio lo fai tu, al tasto",
               s.copia ? "--copia" : "--registra");
        return false;
    }
    return true;
}

// Where the lesson files go: the user's data folder, beside the log of copy practice.
std::optional<fs::path> cartella_lezioni() {
    const std::string dati = diario::cartella_dati();
    if (dati.empty()) {
        avvisa("non trovo la cartella di casa: indica una cartella in XDG_DATA_HOME");
        return std::nullopt;
    }
    const fs::path cartella = fs::path(dati) / "lezioni";
    std::error_code e;
    fs::create_directories(cartella, e);
    if (e) {
        avvisa("impossibile creare la cartella «%s»: %s", cartella.c_str(), e.message().c_str());
        return std::nullopt;
    }
    return cartella;
}

bool leggi_testo(const char* nome, std::string& dati) {
    using riferimento::Lettura;
    const int fd = ::open(nome, O_RDONLY | O_CLOEXEC);
    const Lettura esito = fd < 0 ? Lettura::errore : riferimento::leggi_tutto(fd, dati);
    const int errore = errno;
    if (fd >= 0)
        ::close(fd);
    if (esito == Lettura::errore)
        avvisa("impossibile leggere «%s»: %s", nome, std::strerror(errore));
    if (esito == Lettura::troppo)
        avvisa("«%s» è più lungo di %zu MiB: troppo per un testo da cui prendere le parole", nome,
               riferimento::max_testo >> 20);
    return esito == Lettura::fatta;
}

// The lesson: its reference file, the sixth setting, and a line that says what it holds; whether
// it is sent with the extended table.
struct Lezione {
    std::string file;
    long long lunghezza = 0;
    std::string descrizione;
    bool estesa = false;
};

bool scrivi_lezione(const fs::path& file, const std::string& dati) {
    const riferimento::Scrittura esito = riferimento::scrivi_file(file.string(), dati);
    if (esito.passo != riferimento::Passo::fatto) {
        avvisa("impossibile scrivere «%s»: %s", file.c_str(), std::strerror(esito.errore));
        return false;
    }
    return true;
}

bool scrivi_lezione(const fs::path& file, const std::string& intestazione,
                    const std::vector<std::string>& voci, bool estesa = false) {
    const std::optional<std::string> dati =
        riferimento::componi_riferimento(intestazione, voci, estesa);
    if (!dati) {
        avvisa("errore interno: una voce non entra in un campo di 16 byte");
        return false;
    }
    return scrivi_lezione(file, *dati);
}

// Each lesson file is named by what it holds, so that a command line printed once keeps its
// meaning whatever lessons come after it. A set of characters by its characters, in their order
// ('/' as '_', which no set holds, and the extended table's others as x and their code in
// hexadecimal, as no set holds a small letter): insieme-KMR_.txt, insieme-KMRx2e.txt, the
// extension apart.
std::string radice_dell_insieme(const std::string& caratteri) {
    std::string nome = "insieme-";
    for (const char c : caratteri) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '/') {
            nome.push_back('_');
        } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            nome.push_back(c);
        } else {
            char x[4];
            std::snprintf(x, sizeof x, "x%02x", b);
            nome += x;
        }
    }
    return nome;
}

// 64-bit FNV-1a, the digest a file's name carries of what it holds.
std::uint64_t fnv(std::string_view dati) {
    std::uint64_t h = 14695981039346656037ULL;
    for (const char c : dati) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    return h;
}

// The words of a text by the text's name and a digest of the file made of them (64-bit FNV-1a):
// parole-racconto-0123456789abcdef.txt.
std::string nome_delle_parole(const char* testo, std::string_view dati) {
    const std::uint64_t h = fnv(dati);
    std::string radice;
    for (const char c : fs::path(testo).stem().string()) {
        const bool semplice = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (semplice && radice.size() < 24)
            radice.push_back(c);
    }
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(h));
    return "parole-" + (radice.empty() ? std::string("testo") : radice) + "-" + digest + ".txt";
}

// Groups over a set of characters, from a fixed starting value of the generator: the same
// lesson is the same file every time, and a command line printed once stays good. Groups of one
// length are as long as a field, and the sixth setting cuts them; groups of random length, from
// min to max, are as long as drawn, and the sixth setting is max.
bool prepara_gruppi(const fs::path& cartella, const std::string& nome, std::string_view caratteri,
                    uint32_t seme, const std::string& descrizione, Lezione& l,
                    std::size_t min = lunghezza_file, std::size_t max = lunghezza_file) {
    std::mt19937 gen(seme);
    const auto voci = riferimento::genera_gruppi(caratteri, min, max, gruppi_file, gen);
    l.file = (cartella / nome).string();
    l.descrizione = descrizione;
    const std::string lunghezze =
        min == max ? std::to_string(min) : std::to_string(min) + "-" + std::to_string(max);
    return scrivi_lezione(l.file,
                          "lezione: " + ascii(descrizione) + ", " + std::to_string(gruppi_file) +
                              " gruppi di " + lunghezze + ", semente " + std::to_string(seme),
                          voci, l.estesa);
}

// A reference file given as it is: said when the sixth setting would cut its items short. Only
// a regular file is looked at (a FIFO is the program's to read), and only its first 16 MiB.
void avvisa_se_tagliato(const char* nome, long long lunghezza) {
    const int fd = ::open(nome, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return;  // the program says why
    struct stat st {};
    std::string dati;
    const bool letto = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                       riferimento::leggi_tutto(fd, dati) != riferimento::Lettura::errore;
    ::close(fd);
    const std::size_t massima = letto ? riferimento::voce_piu_lunga(dati) : 0;
    if (massima > static_cast<std::size_t>(lunghezza))
        avvisa("attenzione: in «%s» ci sono voci fino a %zu caratteri, e i gruppi sono di %lld: il "
               "programma taglia le più lunghe (dai --lunghezza %zu)",
               nome, massima, lunghezza, massima);
}

bool leggi_diario(const std::string& file, std::vector<diario::Sessione>& sessioni);

// The sessions of copy practice that a review is made of, and the characters' share of them.
constexpr std::size_t sessioni_recenti = 5;
constexpr std::size_t sessioni_andamento = 12;

// A lesson that goes back over the log: groups of the characters of the last sessions, each as
// often as its weight says; with the extended table if one of them had it.
bool prepara_ripasso(const fs::path& cartella, const Scelte& s, Lezione& l) {
    const std::string file = diario::file_diario();
    std::vector<diario::Sessione> sessioni;
    if (file.empty()) {
        avvisa("non trovo la cartella di casa: indica una cartella in XDG_DATA_HOME");
        return false;
    }
    if (!leggi_diario(file, sessioni))
        return false;
    const analisi::Analisi a = analisi::analizza(sessioni, sessioni_recenti, sessioni_recenti);
    std::string caratteri;
    std::vector<double> pesi;
    std::string detto;
    l.estesa = a.estesa;
    for (const analisi::Peso& p : analisi::pesi_ripasso(a)) {
        if (!riferimento::trasmissibile(static_cast<char>(p.carattere), l.estesa))
            continue;
        caratteri.push_back(static_cast<char>(p.carattere));
        pesi.push_back(p.peso);
        char peso[32];
        std::snprintf(peso, sizeof peso, " %.1f", p.peso);
        detto += (detto.empty() ? "" : ", ") + analisi::scritto(p.carattere, l.estesa) + peso;
    }
    if (caratteri.empty()) {
        avvisa("nel diario «%s» non c'è alcun carattere da ripassare: fai prima qualche "
               "esercizio di copia (lezione --copia)",
               file.c_str());
        return false;
    }
    std::mt19937 gen(1);
    const auto min = static_cast<std::size_t>(s.lunghezza.value_or(lunghezza_gruppi));
    const auto max =
        static_cast<std::size_t>(s.lunghezza_max.value_or(static_cast<long long>(min)));
    // Each group's length first, when they differ, then its characters by their weights.
    std::vector<std::string> voci;
    for (std::size_t g = 0; g < gruppi_file; ++g) {
        const std::size_t lunghezza =
            min +
            (max > min ? riferimento::estrai_numero(gen, static_cast<uint32_t>(max - min + 1)) : 0);
        voci.push_back(riferimento::genera_gruppi_pesati(caratteri, pesi, lunghezza, 1, gen)[0]);
    }
    l.lunghezza = static_cast<long long>(max);
    l.descrizione = "ripasso dalle ultime " +
                    std::to_string(std::min(sessioni.size(), sessioni_recenti)) +
                    " sessioni (peso:" + (detto.empty() ? "" : " ") + detto + ")";
    const std::optional<std::string> dati = riferimento::componi_riferimento(
        "lezione: ripasso, " + std::to_string(gruppi_file) + " gruppi", voci, l.estesa);
    if (!dati) {
        avvisa("errore interno: una voce non entra in un campo di 16 byte");
        return false;
    }
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(fnv(*dati)));
    l.file = (cartella / (std::string("ripasso-") + digest + ".txt")).string();
    return scrivi_lezione(l.file, *dati);
}

// Callsigns or QSO words, within the characters of a lesson if one is named.
bool prepara_voci(const fs::path& cartella, const Scelte& s, const std::string& caratteri,
                  const std::string& radice, const std::string& descrizione, Lezione& l) {
    const std::string cosa = s.nominativi ? "nominativi" : std::string("qso-") + s.qso;
    const std::string nome =
        cosa + (radice.empty() ? "" : "-" + radice) +
        (s.estesa && radice.find("estesa") == std::string::npos && s.qso != nullptr ? "-estesa"
                                                                                    : "") +
        ".txt";
    std::mt19937 gen(static_cast<uint32_t>(fnv(nome)));
    const std::vector<std::string> voci =
        s.nominativi
            ? contenuti::nominativi(caratteri.empty() ? std::string_view("/0123456789ABCDEFGHIJKLMN"
                                                                         "OPQRSTUVWXYZ")
                                                      : std::string_view(caratteri),
                                    gruppi_file, gen)
            : contenuti::parole_qso(*contenuti::lingua_di(s.qso), gruppi_file, caratteri, s.estesa,
                                    gen);
    if (voci.empty()) {
        std::string dopo;
        if (s.koch && s.nominativi) {
            const riferimento::OrdineKoch& o = ordine_di(s);
            for (int n = static_cast<int>(*s.koch) + 1;
                 n <= riferimento::ultima_lezione(o, s.estesa); ++n) {
                std::mt19937 prova(1);
                if (!contenuti::nominativi(riferimento::caratteri_koch(o, n, s.estesa), 1, prova)
                         .empty()) {
                    dopo = ": con quest'ordine i nominativi si scrivono dalla lezione " +
                           std::to_string(n);
                    break;
                }
            }
        }
        avvisa(s.nominativi ? "con i caratteri di %s non si scrive alcun nominativo (ne servono "
                              "una cifra e delle lettere)%s"
                            : "con i caratteri di %s non si scrive alcuna parola di QSO%s",
               descrizione.c_str(), dopo.c_str());
        return false;
    }
    if (!s.lunghezza) {
        l.lunghezza = 0;
        for (const std::string& v : voci)
            l.lunghezza = std::max(l.lunghezza, static_cast<long long>(v.size()));
    }
    l.file = (cartella / nome).string();
    l.descrizione =
        (s.nominativi ? std::string("nominativi") : "parole di QSO, " + std::string(s.qso)) +
        (descrizione.empty() ? "" : ", " + descrizione);
    return scrivi_lezione(l.file, "lezione: " + ascii(l.descrizione), voci, l.estesa);
}

bool prepara_lezione(const Scelte& s, Lezione& l) {
    l.lunghezza = s.lunghezza.value_or(s.parole != nullptr ? lunghezza_parole : lunghezza_gruppi);
    l.estesa = s.estesa;
    if (s.riferimento != nullptr) {
        l.file = s.riferimento;
        l.descrizione = std::string("il file «") + s.riferimento + "»";
        avvisa_se_tagliato(s.riferimento, l.lunghezza);
        return true;
    }
    const std::optional<fs::path> cartella = cartella_lezioni();
    if (!cartella)
        return false;
    if (s.ripasso)
        return prepara_ripasso(*cartella, s, l);
    if (s.parole != nullptr) {
        std::string dati;
        if (!leggi_testo(s.parole, dati))
            return false;
        const auto testo =
            s.estesa ? riferimento::traslittera_estesa(dati) : riferimento::traslittera(dati);
        if (!testo) {
            avvisa("impossibile convertire il testo: manca la localizzazione C.UTF-8");
            return false;
        }
        riferimento::RegolaParole r;
        r.max = static_cast<std::size_t>(l.lunghezza);
        r.estesa = s.estesa;
        const auto voci = riferimento::estrai_parole(testo->testo, r);
        if (voci.empty()) {
            avvisa("in «%s» non c'è alcuna parola di al più %lld caratteri fatta di / 0-9 A-Z%s",
                   s.parole, l.lunghezza, s.estesa ? " e della tabella estesa" : "");
            return false;
        }
        l.descrizione = std::to_string(voci.size()) + " parole di «" +
                        fs::path(s.parole).filename().string() + "»";
        const std::optional<std::string> dati_lezione =
            riferimento::componi_riferimento("lezione: " + ascii(l.descrizione), voci, s.estesa);
        if (!dati_lezione) {
            avvisa("errore interno: una voce non entra in un campo di 16 byte");
            return false;
        }
        l.file = (*cartella / nome_delle_parole(s.parole, *dati_lezione)).string();
        return scrivi_lezione(l.file, *dati_lezione);
    }

    // The characters of the lesson, the root of its file's name and what to call them; with
    // callsigns or QSO words and neither --koch nor --insieme, none: every character.
    std::string caratteri, radice, descrizione;
    uint32_t seme = 1;
    const bool voci = s.nominativi || s.qso != nullptr;
    if (s.koch) {
        const auto n = static_cast<int>(*s.koch);
        const riferimento::OrdineKoch& o = ordine_di(s);
        caratteri = riferimento::caratteri_koch(o, n, s.estesa);
        analisi::LezioneKoch k;
        k.ordine = o.nome == riferimento::ordini_koch[0].nome ? "" : std::string(o.nome);
        k.numero = n;
        k.estesa = s.estesa;
        radice = analisi::nome_koch(k);
        descrizione = "Koch " + std::to_string(n) + (k.ordine.empty() ? "" : " " + k.ordine) +
                      " (" + diario::utf8_da_cp437(diario::con_prosegni(caratteri)) + ")";
        seme = static_cast<uint32_t>(n);
    } else if (s.insieme != nullptr || !voci) {
        const std::string nome = s.insieme != nullptr ? s.insieme : "lettere";
        if (const auto fisso = riferimento::insieme_predefinito(nome)) {
            std::string minuscolo;
            for (const char c : nome)
                minuscolo.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
            caratteri = *fisso;
            radice = minuscolo;
            descrizione = minuscolo + " (" + *fisso + ")";
        } else {
            const riferimento::Insieme ins = riferimento::filtra_insieme_utf8(nome, s.estesa);
            if (!ins.ignorati.empty())
                avvisa("attenzione: nell'insieme ignoro i caratteri che il programma non "
                       "trasmette: %s",
                       ins.ignorati.c_str());
            if (ins.caratteri.empty()) {
                avvisa("l'insieme «%s» non ha alcun carattere che il programma trasmetta (/ 0-9 "
                       "A-Z, oppure lettere, cifre, misto)",
                       nome.c_str());
                return false;
            }
            caratteri = ins.caratteri;
            radice = radice_dell_insieme(ins.caratteri);
            descrizione =
                "insieme (" + diario::utf8_da_cp437(diario::con_prosegni(ins.caratteri)) + ")";
        }
    }
    if (voci)
        return prepara_voci(*cartella, s, caratteri, radice, descrizione, l);
    if (s.lunghezza_max && *s.lunghezza_max > *s.lunghezza) {
        const auto min = static_cast<std::size_t>(*s.lunghezza);
        const auto max = static_cast<std::size_t>(*s.lunghezza_max);
        l.lunghezza = *s.lunghezza_max;
        return prepara_gruppi(
            *cartella, radice + "-" + std::to_string(min) + "-" + std::to_string(max) + ".txt",
            caratteri, seme, descrizione, l, min, max);
    }
    return prepara_gruppi(*cartella, radice + ".txt", caratteri, seme, descrizione, l);
}

// The program: the one TASTO names; else, for this tool as the build made it, the program the
// same build made (in the build tree they are in folders of their own); else the one beside this
// tool (both installed in the same folder); else the one on the PATH. Where it was looked for,
// for the message when it cannot be started.
struct Programma {
    std::string percorso;
    bool da_variabile = false;
    std::vector<std::string> cercato;  // the places tried before it, that had none
};

Programma trova_tasto() {
    Programma p;
    if (const char* t = std::getenv("TASTO"); t != nullptr && t[0] != '\0') {
        p.percorso = t;
        p.da_variabile = true;
        return p;
    }
    const auto prova = [&](const fs::path& candidato) {
        if (::access(candidato.c_str(), X_OK) == 0) {
            p.percorso = candidato.string();
            return true;
        }
        p.cercato.push_back(candidato.string());
        return false;
    };
    std::error_code e;
    const fs::path io = fs::read_symlink("/proc/self/exe", e);
    if (!e) {
        std::error_code diverso;
        if (fs::equivalent(io, LEZIONE_COSTRUITA, diverso) && prova(TASTO_COSTRUITO))
            return p;
        if (prova(io.parent_path() / "tasto"))
            return p;
    }
    p.percorso = "tasto";
    return p;
}
// As a shell reads it back: quoted where a character would mean something to it.
std::string per_la_shell(const std::string& a) {
    const bool semplice =
        !a.empty() && a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789@%_+=:,./-") == std::string::npos;
    if (semplice)
        return a;
    std::string q = "'";
    for (const char c : a) {
        if (c == '\'')
            q += "'\\''";
        else
            q.push_back(c);
    }
    return q + "'";
}

std::string riga_di_comando(const std::vector<std::string>& argomenti, const std::string& tasti) {
    std::string riga;
    if (!tasti.empty())
        riga = "printf " + per_la_shell(tasti) + " | ";
    for (std::size_t i = 0; i < argomenti.size(); ++i) {
        if (i > 0)
            riga.push_back(' ');
        riga += per_la_shell(argomenti[i]);
    }
    return riga;
}

std::vector<char*> come_argv(std::vector<std::string>& v) {
    std::vector<char*> argv;
    for (std::string& a : v)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

void avvia(std::vector<std::string>& argomenti) {
    std::vector<char*> argv = come_argv(argomenti);
    if (argomenti[0].find('/') != std::string::npos)
        ::execv(argv[0], argv.data());
    else
        ::execvp(argv[0], argv.data());
}

void avviso_avvio(const Programma& p, int errore) {
    if (p.da_variabile) {
        avvisa("impossibile avviare «%s», indicato nella variabile TASTO: %s", p.percorso.c_str(),
               std::strerror(errore));
        return;
    }
    if (p.percorso.find('/') != std::string::npos) {
        avvisa("impossibile avviare «%s»: %s", p.percorso.c_str(), std::strerror(errore));
        return;
    }
    std::string dove;
    for (const std::string& c : p.cercato)
        dove += (dove.empty() ? "in «" : ", in «") + c + "»";
    avvisa("impossibile avviare tasto: cercato %s%snel PATH (%s); installa tasto, o indica il "
           "programma nella variabile TASTO",
           dove.c_str(), dove.empty() ? "" : " e ", std::strerror(errore));
}

// The recorded lesson: the program reads its keys from a pipe, and with no one to hear renders
// the lesson as fast as it can. Its status is the lesson's.
int registra(const Programma& p, std::vector<std::string>& argomenti, const std::string& tasti) {
    int tubo[2];
    if (::pipe(tubo) != 0) {
        avvisa("impossibile creare una pipe: %s", std::strerror(errno));
        return 1;
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        avvisa("impossibile avviare tasto: %s", std::strerror(errno));
        return 1;
    }
    if (pid == 0) {
        ::dup2(tubo[0], STDIN_FILENO);
        ::close(tubo[0]);
        ::close(tubo[1]);
        avvia(argomenti);
        avviso_avvio(p, errno);
        ::_exit(1);
    }
    ::close(tubo[0]);
    // Ctrl+C reaches the program too, which completes the recording and ends by it; this one
    // waits for that and then ends the same way.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGQUIT, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);  // the program may end before it reads every key
    if (!riferimento::scrivi_tutto(tubo[1], tasti) && errno != EPIPE)
        avvisa("errore di scrittura verso tasto: %s", std::strerror(errno));
    ::close(tubo[1]);
    int stato = 0;
    while (::waitpid(pid, &stato, 0) < 0) {
        if (errno != EINTR) {
            avvisa("errore nell'attesa di tasto: %s", std::strerror(errno));
            return 1;
        }
    }
    if (WIFSIGNALED(stato)) {
        std::signal(WTERMSIG(stato), SIG_DFL);
        std::raise(WTERMSIG(stato));
    }
    return WIFEXITED(stato) ? WEXITSTATUS(stato) : 1;
}

// How the learner has done in copy practice: a line a session from the log, and the characters
// most often missed in the last sessions.

struct Punteggio {
    std::size_t giusti = 0, contati = 0;
};

std::string percento(std::size_t giusti, std::size_t contati) {
    const int p = diario::percento(giusti, contati);
    return p < 0 ? "-" : std::to_string(p) + "%";
}

// s and spaces up to larghezza characters as they show, UTF-8 ones, on its right or its left;
// a longer s whole.
std::string colonna(const std::string& s, std::size_t larghezza, bool a_sinistra) {
    const auto caratteri = static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    const std::string spazi(larghezza > caratteri ? larghezza - caratteri : 0, ' ');
    return a_sinistra ? s + spazi : spazi + s;
}

// A line of the table, however long its file's name.
std::string riga_progressi(const std::string& data, const std::string& file, const std::string& vpm,
                           const std::string& effettiva, const std::string& durata,
                           const std::string& gruppi, const std::string& giusti) {
    return colonna(data, 16, true) + "  " + colonna(file, 14, true) + "  " +
           colonna(vpm, 5, false) + "  " + colonna(effettiva, 9, false) + "  " +
           colonna(durata, 6, false) + "  " + colonna(gruppi, 6, false) + "  " + giusti + "\n";
}

// Words a minute, to a tenth.
std::string vpm(double x) { return velocita::numero(std::round(x * 10) / 10); }

// The log, a piece at a time. Only a regular file: a FIFO would hold lezione up for ever.
bool leggi_diario(const std::string& file, std::vector<diario::Sessione>& sessioni) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
        avvisa("nessun esercizio di copia ancora: «%s» non c'è (prova «lezione --copia 20 10 "
               "--koch 1»)",
               file.c_str());
        return false;
    }
    if (fd < 0) {
        avvisa("impossibile leggere «%s»: %s", file.c_str(), std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        avvisa("«%s» non è un file: il diario della copia lo scrive tasto --copia", file.c_str());
        return false;
    }
    diario::Lettore lettore;
    char blocco[65536];
    for (;;) {
        const ssize_t n = ::read(fd, blocco, sizeof blocco);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int errore = errno;
            ::close(fd);
            avvisa("impossibile leggere «%s»: %s", file.c_str(), std::strerror(errore));
            return false;
        }
        if (n == 0)
            break;
        lettore.aggiungi(std::string_view(blocco, static_cast<std::size_t>(n)));
    }
    ::close(fd);
    sessioni = lettore.fine();
    return true;
}

// The progress of copy practice into out, and its chart into grafico if one is named; false,
// after a message, if there is none to show.
bool progressi_copia(const std::string& file, const char* grafico, std::string& out) {
    std::vector<diario::Sessione> sessioni;
    if (!leggi_diario(file, sessioni))
        return false;
    if (sessioni.empty()) {
        avvisa("in «%s» non c'è alcuna sessione di copia", file.c_str());
        return false;
    }

    out += "Progressi della copia, da " + file + ":\n\n";
    out += riga_progressi("data", "file", "vpm", "effettiva", "durata", "gruppi", "giusti");
    Punteggio tutto;
    std::size_t gruppi = 0;
    diario::PerCarattere recenti;
    for (std::size_t k = 0; k < sessioni.size(); ++k) {
        const diario::Sessione& s = sessioni[k];
        Punteggio p;
        for (const diario::Gruppo& g : s.gruppi) {
            const diario::Confronto c =
                diario::confronta_copia(g.trasmesso, g.copia, s.inizio.estesa);
            p.giusti += c.giusti;
            p.contati += c.contati();
            if (k + sessioni_recenti >= sessioni.size())
                recenti.aggiungi(g.trasmesso, c, s.inizio.estesa);
        }
        tutto.giusti += p.giusti;
        tutto.contati += p.contati;
        gruppi += s.gruppi.size();
        // The date without its seconds and zone: AAAA-MM-GG HH:MM.
        std::string data = s.inizio.data.substr(0, 16);
        if (data.size() > 10 && data[10] == 'T')
            data[10] = ' ';
        // The effective speed is Farnsworth's only with the characters' own gaps inside them.
        const bool standard = s.inizio.elementi == s.inizio.cpm && s.inizio.spaziatura > 0;
        const auto minuti = static_cast<long>(s.secondi) / 60;
        const auto secondi = static_cast<long>(s.secondi) % 60;
        char durata[32];
        std::snprintf(durata, sizeof durata, "%ld:%02ld%s", minuti, secondi, s.finita ? "" : "*");
        char giusti[48];
        std::snprintf(giusti, sizeof giusti, "%zu/%zu %s", p.giusti, p.contati,
                      percento(p.giusti, p.contati).c_str());
        out += riga_progressi(
            data, fs::path(s.inizio.file).filename().string(), vpm(s.inizio.cpm / 5),
            standard ? vpm(velocita::effettiva(s.inizio.cpm, s.inizio.spaziatura)) : "-", durata,
            std::to_string(s.gruppi.size()), giusti);
    }
    char riga[256];
    std::snprintf(riga, sizeof riga,
                  "\nIn tutto: %zu %s, %zu %s, %zu caratteri giusti su %zu (%s).\n",
                  sessioni.size(), sessioni.size() == 1 ? "sessione" : "sessioni", gruppi,
                  gruppi == 1 ? "gruppo" : "gruppi", tutto.giusti, tutto.contati,
                  percento(tutto.giusti, tutto.contati).c_str());
    out += riga;
    if (std::any_of(sessioni.begin(), sessioni.end(), [](const auto& s) { return !s.finita; }))
        out += "(* una sessione interrotta: la durata fino all'ultimo gruppo)\n";

    const std::vector<unsigned char> mancati = recenti.da_ripassare();
    const bool estesa_recenti = std::any_of(
        sessioni.end() - static_cast<std::ptrdiff_t>(std::min(sessioni.size(), sessioni_recenti)),
        sessioni.end(), [](const diario::Sessione& s) { return s.inizio.estesa; });
    const std::string quali =
        sessioni.size() <= sessioni_recenti
            ? std::string("in tutte le sessioni")
            : "nelle ultime " + std::to_string(sessioni_recenti) + " sessioni";
    const std::string extra = std::to_string(recenti.in_piu) +
                              (recenti.in_piu == 1 ? " carattere in più" : " caratteri in più");
    if (mancati.empty() && recenti.in_piu == 0) {
        out += "Nessun carattere sbagliato " + quali + ".\n";
    } else if (mancati.empty()) {
        out += "Nessun carattere trasmesso sbagliato " + quali + ", ma " + extra + ".\n";
    } else {
        out += "Da ripassare, " + quali + ":";
        for (std::size_t i = 0; i < mancati.size(); ++i) {
            const unsigned char k = mancati[i];
            out += std::string(i == 0 ? " " : ", ") + analisi::scritto(k, estesa_recenti) + " " +
                   percento(recenti.giusti[k], recenti.inviati[k]) + " (" +
                   std::to_string(recenti.giusti[k]) + "/" + std::to_string(recenti.inviati[k]) +
                   ")";
        }
        out += recenti.in_piu > 0 ? "; e " + extra + ".\n" : ".\n";
    }

    // Character by character: the trend, the pairs confused, and the Koch rule.
    const analisi::Analisi a = analisi::analizza(sessioni, sessioni_andamento, sessioni_recenti);
    out += "\n" + analisi::grafico(a, strumenti::uscita_utf8());
    out += analisi::testo_scambi(a);
    if (const std::optional<std::string> c = analisi::consiglio(sessioni))
        out += *c;
    if (grafico != nullptr) {
        const riferimento::Scrittura esito = riferimento::scrivi_file(grafico, analisi::svg(a));
        if (esito.passo != riferimento::Passo::fatto) {
            avvisa("impossibile scrivere «%s»: %s", grafico, std::strerror(esito.errore));
            return false;
        }
        out += "Il grafico è in «" + std::string(grafico) + "».\n";
    }
    return true;
}

// Copy practice's progress, and sending practice's below it when there is a log of it: either
// alone when the other has no log yet.
int progressi(const char* grafico) {
    const std::string file = diario::file_diario();
    if (file.empty()) {
        avvisa("non trovo la cartella di casa: indica una cartella in XDG_DATA_HOME");
        return 1;
    }
    const std::string file_invio = diario::file_diario_invio();
    const bool con_invio = ::access(file_invio.c_str(), F_OK) == 0;
    std::string out;
    if ((!con_invio || ::access(file.c_str(), F_OK) == 0) && !progressi_copia(file, grafico, out))
        return 1;
    if (con_invio) {
        std::vector<diario::SessioneInvio> sessioni;
        if (!progressi::leggi_invio(file_invio, sessioni))
            return 1;
        if (!sessioni.empty())
            out += (out.empty() ? "" : "\n") + progressi::tabella_invio(file_invio, sessioni);
        else if (out.empty()) {
            avvisa("in «%s» non c'è alcuna sessione di invio", file_invio.c_str());
            return 1;
        }
    }
    return strumenti::scrivi(std::move(out)) ? 0 : 1;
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
    if (s.grafico != nullptr && !s.progressi) {
        avvisa("--grafico vale solo con --progressi");
        return 1;
    }
    if (s.progressi) {
        // --grafico FILE is two arguments, --grafico=FILE one.
        int attesi = 2;
        for (int i = 1; i < argc && s.grafico != nullptr; ++i)
            if (std::strncmp(argv[i], "--grafico", 9) == 0)
                attesi += argv[i][9] == '=' ? 1 : 2;
        if (argc > attesi) {
            avvisa("--progressi va da solo, o con --grafico. Prova «%s --aiuto».", nome_programma);
            return 1;
        }
        return progressi(s.grafico);
    }
    Velocita v;
    if (!leggi_velocita(s, v) || !convalida(s))
        return 1;
    Lezione l;
    if (!prepara_lezione(s, l))
        return 1;

    // Wordsworth's spacing keeps the characters' own gaps and puts all the time the effective
    // speed leaves between the words.
    const velocita::Impostazioni imp =
        velocita::impostazioni(v.vpm, s.wordsworth ? v.vpm : v.effettiva);
    const velocita::Tempi t = s.wordsworth ? velocita::wordsworth(v.vpm, v.effettiva)
                                           : velocita::farnsworth(v.vpm, v.effettiva);
    // Between two groups the program keys the last character's gap and then its pause: the pause
    // that makes the two the spacing's word gap. In a recording that is the gap exactly; at the
    // keyboard, where the learner's key comes on top, the program's second stays wherever the
    // word gap would be shorter.
    const double pausa_s = t.tra_parole_s - t.tra_caratteri_s;
    const bool con_pausa = s.registra != nullptr || pausa_s > pausa_del_programma_s;
    const Programma programma = trova_tasto();
    std::vector<std::string> argomenti = {programma.percorso};
    argomenti.insert(argomenti.end(), s.per_tasto.begin(), s.per_tasto.end());
    std::string tasti;
    if (s.copia)
        argomenti.emplace_back("--copia");
    if (l.estesa)
        argomenti.emplace_back("--tabella-estesa");
    if (con_pausa)
        argomenti.push_back("--pausa=" + velocita::numero(pausa_s));
    if (s.minuti)
        argomenti.push_back("--minuti=" + std::to_string(*s.minuti));
    if (s.invio)
        argomenti.emplace_back("--invio");
    if (s.registra != nullptr) {
        argomenti.emplace_back("--muto");
        argomenti.push_back(std::string("--registra=") + s.registra);
        if (s.minuti) {
            // Keys enough for the minutes, each group a pause and a character at least: the
            // program ends the lesson when they are over.
            const double gruppo_s = pausa_s + t.unita_s + t.tra_caratteri_s;
            tasti = std::string(
                static_cast<std::size_t>(static_cast<double>(*s.minuti) * 60 / gruppo_s) + 2, 'a');
        } else {
            tasti =
                std::string(static_cast<std::size_t>(s.gruppi.value_or(gruppi_registrati)), 'a');
            tasti.push_back('n');
        }
    }
    if (!l.file.empty() && l.file[0] == '-')
        argomenti.emplace_back("--");
    // FREQ CPM SPACING SPEAKER N A D B ELEMENTS COUNT: the FM chip with a soft attack at full
    // volume, and the count the program chooses.
    for (const std::string& a :
         {l.file, std::to_string(s.nota.value_or(nota_hz)), std::to_string(imp.cpm),
          velocita::numero(imp.spaziatura), std::string("0"), std::to_string(l.lunghezza),
          std::string("3F"), std::string("F0"), std::string("0"), std::to_string(imp.elementi),
          std::string("0")})
        argomenti.push_back(a);

    char tempi[300];
    std::snprintf(tempi, sizeof tempi,
                  "caratteri a %d parole al minuto, testo a %s%s: un punto di %.0f ms, %.0f ms "
                  "dopo ogni carattere e %.0f ms tra i gruppi%s",
                  v.vpm, velocita::numero(v.effettiva).c_str(), s.wordsworth ? " (Wordsworth)" : "",
                  t.unita_s * 1000, t.tra_caratteri_s * 1000,
                  (t.tra_caratteri_s + (con_pausa ? pausa_s : pausa_del_programma_s)) * 1000,
                  s.registra != nullptr ? "" : " (più il tasto)");
    avvisa("%s; %s", l.descrizione.c_str(), tempi);
    // As it is, not in ASCII: it is to be run again.
    const std::string riga = strumenti::visibile(riga_di_comando(argomenti, tasti) + "\n");
    if (s.mostra)
        return riferimento::scrivi_tutto(STDOUT_FILENO, riga) ? 0 : 1;
    std::fputs(riga.c_str(), stderr);
    std::fflush(nullptr);
    if (s.registra != nullptr)
        return registra(programma, argomenti, tasti);
    avvia(argomenti);
    avviso_avvio(programma, errno);
    return 1;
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
