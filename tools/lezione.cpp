// lezione: the practice program with speeds in words a minute. Works out the eleven settings
// with the standard Farnsworth timing, makes the reference file of a Koch lesson, of a set of
// characters or of the words of a text, prints the command line and runs it: at the keyboard,
// or straight into a recorded lesson. See lezione.1.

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
    "Uso: lezione [--koch N | --insieme INSIEME | --parole FILE | --riferimento FILE]",
    "             [--lunghezza L] [--nota HZ] [--registra FILE [--gruppi N] | --copia |",
    "             --invio]",
    "             [--mostra] VPM [EFFETTIVA] [-- OPZIONI DI TASTO]",
    "       lezione --progressi",
    "",
    "Avvia tasto con le velocità in parole al minuto: i caratteri a VPM (da 1 a 100),",
    "il testo a EFFETTIVA (da 1 a VPM; normalmente VPM), con la spaziatura Farnsworth",
    "standard. Scrive la riga di comando che esegue, con le undici impostazioni.",
    "",
    "  --koch N           la lezione N del metodo Koch (da 1 a 36): i primi N+1 caratteri",
    "                     di KMRSUAPTLOWINJEF0YVG5/Q9ZH38B427C1D6X",
    "  --insieme INSIEME  gruppi di lettere (il valore normale), cifre, misto (lettere e",
    "                     cifre) o dei caratteri dati, come KMRSUA",
    "  --parole FILE      le parole di un testo o di un elenco in UTF-8",
    "  --riferimento FILE un file di riferimento pronto, così com'è",
    "  --lunghezza L      i caratteri di un gruppo, o al più di una parola (da 1 a 15;",
    "                     normalmente 5, 8 con --parole)",
    "  --nota HZ          l'altezza della nota, da " TESTO(MIN_FREQ_FM) " a " TESTO(
        MAX_FREQ_FM) " (normalmente 800)",
    "  --registra FILE    niente suono: una lezione registrata nel FILE (.wav, .flac,",
    "                     .ogg, .opus, .mp3), più in fretta del tempo reale",
    "  --gruppi N         i gruppi della lezione registrata (da 1 a 999; normalmente 20)",
    "  --copia            esercizio di copia: scrivi ogni gruppo dopo averlo sentito, poi",
    "                     lo vedi accanto, con gli errori segnati e il punteggio",
    "  --invio            esercizio di invio: mandi tu ogni gruppo, con la tastiera o con",
    "                     un tasto sulla porta seriale (-- --seriale=DISPOSITIVO), e lo",
    "                     vedi decodificato, con il punteggio e la misura dei tempi",
    "  --progressi        i progressi degli esercizi di copia e di invio, sessione per",
    "                     sessione",
    "  --mostra           scrive la riga di comando senza eseguirla",
    "  -h, --aiuto, --help  mostra questo aiuto",
    "  --versione, --version  mostra la versione",
    "",
    "Le opzioni dopo -- vanno a tasto (per esempio --processore=386). I file delle",
    "lezioni sono scritti in $XDG_DATA_HOME/tasto/lezioni (normalmente",
    "~/.local/share/tasto/lezioni), i diari della copia e dell'invio sono copia.tsv e",
    "invio.tsv accanto. Il programma è quello indicato nella variabile TASTO;",
    "altrimenti, per il lezione della cartella di compilazione, il tasto compilato con",
    "lui; altrimenti il tasto accanto a lezione, altrimenti quello del PATH.",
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
    {"aiuto", no_argument, nullptr, 'h'},
    {"help", no_argument, nullptr, 'h'},
    {"versione", no_argument, nullptr, o_versione},
    {"version", no_argument, nullptr, o_versione},
    {nullptr, 0, nullptr, 0},
};

std::string nome_opzione(int codice) { return strumenti::nome_opzione(lunghe, codice); }

struct Scelte {
    std::optional<long long> koch, lunghezza, nota, gruppi;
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
            ok = leggi_intero(nome.c_str(), optarg, 1, riferimento::max_lezione_koch, s.koch);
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
            ok = leggi_intero(nome.c_str(), optarg, 1, lun, s.lunghezza);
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

bool convalida(Scelte& s) {
    if (!leggi_nota(s))
        return false;
    const int materie = (s.koch ? 1 : 0) + (s.insieme != nullptr ? 1 : 0) +
                        (s.parole != nullptr ? 1 : 0) + (s.riferimento != nullptr ? 1 : 0);
    if (materie > 1) {
        avvisa("--koch, --insieme, --parole e --riferimento non vanno insieme: scegline uno");
        return false;
    }
    if (s.gruppi && s.registra == nullptr) {
        avvisa("--gruppi vale solo con --registra");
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

// The lesson: its reference file, the sixth setting, and a line that says what it holds.
struct Lezione {
    std::string file;
    long long lunghezza = 0;
    std::string descrizione;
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
                    const std::vector<std::string>& voci) {
    const std::optional<std::string> dati = riferimento::componi_riferimento(intestazione, voci);
    if (!dati) {
        avvisa("errore interno: una voce non entra in un campo di 16 byte");
        return false;
    }
    return scrivi_lezione(file, *dati);
}

// Each lesson file is named by what it holds, so that a command line printed once keeps its
// meaning whatever lessons come after it. A set of characters by its characters, in their order
// ('/' as '_', which no set holds): insieme-KMR_.txt.
std::string nome_dell_insieme(const std::string& caratteri) {
    std::string nome = "insieme-";
    for (const char c : caratteri)
        nome.push_back(c == '/' ? '_' : c);
    return nome + ".txt";
}

// The words of a text by the text's name and a digest of the file made of them (64-bit FNV-1a):
// parole-racconto-0123456789abcdef.txt.
std::string nome_delle_parole(const char* testo, std::string_view dati) {
    std::uint64_t h = 14695981039346656037ULL;
    for (const char c : dati) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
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
// lesson is the same file every time, and a command line printed once stays good.
bool prepara_gruppi(const fs::path& cartella, const std::string& nome, std::string_view caratteri,
                    uint32_t seme, const std::string& descrizione, Lezione& l) {
    std::mt19937 gen(seme);
    const auto voci = riferimento::genera_gruppi(caratteri, lunghezza_file, gruppi_file, gen);
    l.file = (cartella / nome).string();
    l.descrizione = descrizione;
    return scrivi_lezione(l.file,
                          "lezione: " + descrizione + ", " + std::to_string(gruppi_file) +
                              " gruppi di " + std::to_string(lunghezza_file) + ", semente " +
                              std::to_string(seme),
                          voci);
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

bool prepara_lezione(const Scelte& s, Lezione& l) {
    l.lunghezza = s.lunghezza.value_or(s.parole != nullptr ? lunghezza_parole : lunghezza_gruppi);
    if (s.riferimento != nullptr) {
        l.file = s.riferimento;
        l.descrizione = std::string("il file «") + s.riferimento + "»";
        avvisa_se_tagliato(s.riferimento, l.lunghezza);
        return true;
    }
    const std::optional<fs::path> cartella = cartella_lezioni();
    if (!cartella)
        return false;
    if (s.koch) {
        const auto n = static_cast<int>(*s.koch);
        const std::string caratteri(riferimento::caratteri_koch(n));
        char nome[16];
        std::snprintf(nome, sizeof nome, "koch%02d.txt", n);
        return prepara_gruppi(*cartella, nome, caratteri, static_cast<uint32_t>(n),
                              "Koch " + std::to_string(n) + " (" + caratteri + ")", l);
    }
    if (s.parole != nullptr) {
        std::string dati;
        if (!leggi_testo(s.parole, dati))
            return false;
        const auto testo = riferimento::traslittera(dati);
        if (!testo) {
            avvisa("impossibile convertire il testo: manca la localizzazione C.UTF-8");
            return false;
        }
        riferimento::RegolaParole r;
        r.max = static_cast<std::size_t>(l.lunghezza);
        const auto voci = riferimento::estrai_parole(testo->testo, r);
        if (voci.empty()) {
            avvisa("in «%s» non c'è alcuna parola di al più %lld caratteri fatta di / 0-9 A-Z",
                   s.parole, l.lunghezza);
            return false;
        }
        l.descrizione = std::to_string(voci.size()) + " parole di «" +
                        fs::path(s.parole).filename().string() + "»";
        const std::optional<std::string> dati_lezione =
            riferimento::componi_riferimento("lezione: " + ascii(l.descrizione), voci);
        if (!dati_lezione) {
            avvisa("errore interno: una voce non entra in un campo di 16 byte");
            return false;
        }
        l.file = (*cartella / nome_delle_parole(s.parole, *dati_lezione)).string();
        return scrivi_lezione(l.file, *dati_lezione);
    }
    const std::string nome = s.insieme != nullptr ? s.insieme : "lettere";
    if (const auto fisso = riferimento::insieme_predefinito(nome)) {
        std::string minuscolo;
        for (const char c : nome)
            minuscolo.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        return prepara_gruppi(*cartella, minuscolo + ".txt", *fisso, 1,
                              minuscolo + " (" + *fisso + ")", l);
    }
    const riferimento::Insieme ins = riferimento::filtra_insieme_utf8(nome);
    if (!ins.ignorati.empty())
        avvisa("attenzione: nell'insieme ignoro i caratteri che il programma non trasmette: %s",
               ins.ignorati.c_str());
    if (ins.caratteri.empty()) {
        avvisa("l'insieme «%s» non ha alcun carattere che il programma trasmetta (/ 0-9 A-Z, "
               "oppure lettere, cifre, misto)",
               nome.c_str());
        return false;
    }
    return prepara_gruppi(*cartella, nome_dell_insieme(ins.caratteri), ins.caratteri, 1,
                          "insieme (" + ins.caratteri + ")", l);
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
constexpr std::size_t sessioni_recenti = 5;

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

// The progress of copy practice into out; false, after a message, if there is none to show.
bool progressi_copia(const std::string& file, std::string& out) {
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
            const diario::Confronto c = diario::confronta(g.trasmesso, g.copia);
            p.giusti += c.giusti;
            p.contati += c.contati();
            if (k + sessioni_recenti >= sessioni.size())
                recenti.aggiungi(g.trasmesso, c);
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
            out += std::string(i == 0 ? " " : ", ") +
                   diario::utf8_da_cp437(std::string(1, static_cast<char>(k))) + " " +
                   percento(recenti.giusti[k], recenti.inviati[k]) + " (" +
                   std::to_string(recenti.giusti[k]) + "/" + std::to_string(recenti.inviati[k]) +
                   ")";
        }
        out += recenti.in_piu > 0 ? "; e " + extra + ".\n" : ".\n";
    }
    return true;
}

// Copy practice's progress, and sending practice's below it when there is a log of it: either
// alone when the other has no log yet.
int progressi() {
    const std::string file = diario::file_diario();
    if (file.empty()) {
        avvisa("non trovo la cartella di casa: indica una cartella in XDG_DATA_HOME");
        return 1;
    }
    const std::string file_invio = diario::file_diario_invio();
    const bool con_invio = ::access(file_invio.c_str(), F_OK) == 0;
    std::string out;
    if ((!con_invio || ::access(file.c_str(), F_OK) == 0) && !progressi_copia(file, out))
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
    if (s.progressi) {
        if (argc > 2) {
            avvisa("--progressi va da solo. Prova «%s --aiuto».", nome_programma);
            return 1;
        }
        return progressi();
    }
    Velocita v;
    if (!leggi_velocita(s, v) || !convalida(s))
        return 1;
    Lezione l;
    if (!prepara_lezione(s, l))
        return 1;

    const velocita::Impostazioni imp = velocita::impostazioni(v.vpm, v.effettiva);
    const velocita::Tempi t = velocita::farnsworth(v.vpm, v.effettiva);
    const Programma programma = trova_tasto();
    std::vector<std::string> argomenti = {programma.percorso};
    argomenti.insert(argomenti.end(), s.per_tasto.begin(), s.per_tasto.end());
    std::string tasti;
    if (s.copia)
        argomenti.emplace_back("--copia");
    if (s.invio)
        argomenti.emplace_back("--invio");
    if (s.registra != nullptr) {
        argomenti.emplace_back("--muto");
        argomenti.push_back(std::string("--registra=") + s.registra);
        tasti = std::string(static_cast<std::size_t>(s.gruppi.value_or(gruppi_registrati)), 'a');
        tasti.push_back('n');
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

    char tempi[200];
    std::snprintf(tempi, sizeof tempi,
                  "caratteri a %d parole al minuto, testo a %s: un punto di %.0f ms, %.0f ms "
                  "dopo ogni carattere",
                  v.vpm, velocita::numero(v.effettiva).c_str(), t.unita_s * 1000,
                  t.tra_caratteri_s * 1000);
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
