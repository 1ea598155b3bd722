// crea_riferimento: writes a reference file for the practice program, from the words of a text
// or as random groups over a set of characters. See crea_riferimento.1.

#include "contenuti.h"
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
// The bounds from here to max_seme are also written out as plain text in aiuto, so a change to one
// has to be made there too.
constexpr long long max_gruppi = 1'000'000;
// How many entries prepara_gruppi makes when --gruppi is not given. Despite the name it serves
// callsigns and QSO words as well as Koch groups.
constexpr long long gruppi_koch = 1000;
constexpr long long lunghezza_normale = 5;
// The largest value a uint32_t holds, so the cast of --seme in esegui loses nothing.
constexpr long long max_seme = 4'294'967'295LL;

using strumenti::ascii;
using strumenti::avvisa;

const char* const aiuto[] = {
    "Uso: crea_riferimento --parole FILE [--min L] [--max L] [--doppioni]",
    "                      [--mescola [--seme N]] [--estesa] [--titolo TESTO] -o USCITA",
    "     crea_riferimento --gruppi N [--insieme INSIEME] [--lunghezza L]",
    "                      [--seme N] [--estesa] [--titolo TESTO] -o USCITA",
    "     crea_riferimento --koch N [--ordine ORDINE] [--gruppi N] [--lunghezza L]",
    "                      [--seme N] [--estesa] [--titolo TESTO] -o USCITA",
    "     crea_riferimento --nominativi | --qso LINGUA [--koch N [--ordine ORDINE] |",
    "                      --insieme INSIEME] [--gruppi N] [--seme N] [--estesa] -o USCITA",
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
    "  --gruppi N         N gruppi casuali (da 1 a 1000000); con --koch, --nominativi e",
    "                     --qso le voci del file (normalmente 1000)",
    "  --insieme INSIEME  lettere, cifre, misto (lettere e cifre) o i caratteri di una",
    "                     lezione, come KMRSUAPTLOWI (normalmente lettere)",
    "  --koch N           i gruppi della lezione N del metodo Koch (da 1 a 36, 39 o 40",
    "                     con --estesa), con i primi N+1 caratteri dell'ordine",
    "  --ordine ORDINE    l'ordine dei caratteri di Koch: g4fon (il normale, del Koch",
    "                     trainer di G4FON: KMRSUAPTLOWI.NJEF0Y,VG5/Q9ZH38B?427C1D6X)",
    "                     o lcwo (del corso di LCWO:",
    "                     KMURESNAPTLWI.JZ=FOY,VG5/Q92H38B?47C1D60X); senza --estesa la",
    "                     punteggiatura resta fuori",
    "  --nominativi       nominativi italiani e stranieri (IK2ABC, IS0XYZ/P, DL1AB)",
    "  --qso LINGUA       le parole di QSO, con codici Q e abbreviazioni: italiano o",
    "                     internazionale",
    "  --lunghezza L      i caratteri di ogni gruppo (da 1 a 15; normalmente 5), o MIN-MAX",
    "                     per gruppi lunghi a caso tra MIN e MAX",
    "  --estesa           la tabella estesa di tasto (tasto --tabella-estesa): anche",
    "                     . , ? = + - ( ) ' \" @ !, le lettere à è é ò ù ç ñ, e i segni",
    "                     di procedura, scritti <AR> <BT> <KN> <SK> nel testo",
    "  --seme N           il valore iniziale del generatore casuale (da 0 a 4294967295),",
    "                     per rifare lo stesso file; normalmente uno a caso",
    "  --titolo TESTO     la descrizione nel record 0, che il programma non sceglie mai",
    "  -o, --uscita FILE  il file da scrivere (- per lo standard output)",
    "  -h, --aiuto, --help  mostra questo aiuto",
    "  --versione, --version  mostra la versione",
    "",
    "I caratteri trasmessi sono / 0-9 A-Z; le lettere accentate diventano la lettera",
    "semplice. I due punti separano le parole come la punteggiatura: nella tabella del",
    "programma sono un punto solo, il segno della taratura. Con --estesa le lettere",
    "accentate restano (nel file nel codice 437, come il programma le legge), la",
    "punteggiatura resta nelle parole, e ogni segno di procedura è un byte: { | } ~.",
};

// The long options without a short form start at 256, above every character code, so none can be
// taken for the 'o' and 'h' of the short options or for the ':' and '?' that getopt uses for
// errors.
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
    o_ordine,
    o_nominativi,
    o_qso,
    o_estesa,
    o_versione,
};

// The null flag makes getopt_long return the code in the last column, so spellings that share a
// code (aiuto and help, versione and version) need no case of their own. The row of zeros ends the
// table: getopt_long would read past the array without it.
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
    {"ordine", required_argument, nullptr, o_ordine},
    {"nominativi", no_argument, nullptr, o_nominativi},
    {"qso", required_argument, nullptr, o_qso},
    {"estesa", no_argument, nullptr, o_estesa},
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

// What the command line asked for, before defaults. The pointers are null and the optionals empty
// when an option was not given; convalida relies on that to refuse options that do not belong
// together, so defaults are filled in later, with value_or, and not here. The strings belong to
// argv and are not copied.
struct Scelte {
    const char* parole = nullptr;
    const char* insieme = nullptr;
    const char* titolo = nullptr;
    const char* uscita = nullptr;
    const char* ordine = nullptr;
    const char* qso = nullptr;
    // lunghezza and lunghezza_max come from the same option, which takes one length or MIN-MAX.
    std::optional<long long> gruppi, lunghezza, lunghezza_max, min, max, seme, koch;
    bool nominativi = false;
    bool estesa = false;
    bool mescola = false;
    bool doppioni = false;
    bool aiuto = false;
    bool versione = false;
};

// Adds to leggi_intero the name of the option as the user knows it, found from its code.
bool leggi_numero(int codice, const char* s, long long min, long long max,
                  std::optional<long long>& n) {
    return strumenti::leggi_intero(nome_opzione(codice), s, min, max, n);
}

// Fills s from the command line, one option at a time, judging each value alone; what depends on
// several options is left to convalida, because they can come in any order. On false esegui stops
// with status 1 and adds no message.
bool leggi_opzioni(int argc, char** argv, Scelte& s) {
    // The length options are bounded by the longest entry the file can hold, so no accepted length
    // can ask for a group or word that is too long for its field.
    constexpr long long lun = static_cast<long long>(max_voce);
    std::set<int> date;
    for (;;) {
        // In getopt's notation the leading colon stops getopt from printing its own messages and
        // tells a missing value from an unknown option; "h" takes no value and "o:" needs one.
        const int c = strumenti::prossima_opzione(argc, argv, ":ho:", lunghe, date, nome_opzione);
        if (c == -1)
            break;
        // No row of lunghe has a flag to set or a code of zero, so zero is not an option here: it
        // is a failure, and the reading stops.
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
            ok = strumenti::leggi_lunghezze(nome_opzione(c), optarg, 1, lun, s.lunghezza,
                                            s.lunghezza_max);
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
            // This bound holds whatever the order and the table, since --ordine and --estesa may
            // still follow on the command line. convalida narrows it to the last lesson of the
            // order actually chosen.
            ok = leggi_numero(c, optarg, 1, riferimento::lezione_koch_massima, s.koch);
            break;
        case o_ordine:
            s.ordine = optarg;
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
    // getopt_long leaves in argv, from optind on, what is not an option. The program takes no such
    // arguments: an input file named without --parole ends here.
    if (optind < argc) {
        avvisa("argomento inatteso: «%s». Prova «%s --aiuto».", argv[optind], nome_programma);
        return false;
    }
    return true;
}

// An option that does nothing in the chosen mode is refused: left to be ignored, it would let
// the user believe it had shaped the file.
bool convalida(const Scelte& s) {
    // The two kinds of content that come from contenuti. They may go with --gruppi, which then
    // counts entries instead of random groups, and with --koch or --insieme, which limit their
    // characters.
    const bool voci = s.nominativi || s.qso != nullptr;
    if (s.parole == nullptr && !s.gruppi && !s.koch && !voci) {
        avvisa("scegli cosa mettere nel file: --parole FILE, --gruppi N, --koch N, --nominativi "
               "oppure --qso LINGUA");
        return false;
    }
    // The words of a text exclude every other source, so past this point a non-null s.parole means
    // that nothing else was chosen. esegui picks between prepara_parole and prepara_gruppi on that
    // pointer alone.
    if (s.parole != nullptr && (s.gruppi || s.koch || voci)) {
        avvisa("--parole e %s non vanno insieme: scegline uno", s.gruppi ? "--gruppi"
                                                                : s.koch ? "--koch"
                                                                : voci   ? "--nominativi e --qso"
                                                                         : "");
        return false;
    }
    if (s.nominativi && s.qso != nullptr) {
        avvisa("--nominativi e --qso non vanno insieme: scegline uno");
        return false;
    }
    // prepara_gruppi dereferences the result of lingua_di without testing it, and can do so only
    // because an unknown language is refused here.
    if (s.qso != nullptr && !contenuti::lingua_di(s.qso)) {
        avvisa("valore non valido per --qso: «%s» (italiano o internazionale)", s.qso);
        return false;
    }
    if (s.koch && s.insieme != nullptr) {
        avvisa("--koch e --insieme non vanno insieme: la lezione sceglie già i caratteri");
        return false;
    }
    if (s.ordine != nullptr && !s.koch) {
        avvisa("--ordine vale solo con --koch");
        return false;
    }
    // It must come before the lesson check below, which dereferences the pointer for the same
    // name, as scegli_caratteri does later.
    if (s.ordine != nullptr && riferimento::ordine_koch_di(s.ordine) == nullptr) {
        avvisa("valore non valido per --ordine: «%s» (g4fon o lcwo)", s.ordine);
        return false;
    }
    if (s.koch) {
        // Without --ordine the first entry of ordini_koch is the default. scegli_caratteri makes
        // the same choice, and the two have to agree, or the lesson would be checked against one
        // order and built from another.
        const riferimento::OrdineKoch& o = s.ordine != nullptr
                                               ? *riferimento::ordine_koch_di(s.ordine)
                                               : riferimento::ordini_koch[0];
        const int ultima = riferimento::ultima_lezione(o, s.estesa);
        // Lesson N uses the first N+1 characters. The g4fon order in the help has 40, so it ends
        // at lesson 39 with --estesa; without it the three signs . , ? drop out, 37 characters are
        // left and the last lesson is 36.
        if (*s.koch > ultima) {
            // The name is a view, so it is printed with its length instead of relying on a closing
            // zero. The hint about --estesa is added only when the extended table would really
            // give this order more lessons.
            avvisa("valore non valido per --koch: «%lld» (le lezioni dell'ordine %.*s vanno da 1 "
                   "a %d%s)",
                   *s.koch, static_cast<int>(o.nome.size()), o.nome.data(), ultima,
                   s.estesa || ultima == riferimento::ultima_lezione(o, true)
                       ? ""
                       : "; con --estesa, con la punteggiatura, di più");
            return false;
        }
    }
    if (s.uscita == nullptr) {
        avvisa("manca il file da scrivere: -o FILE (oppure -o - per lo standard output)");
        return false;
    }
    if (s.parole != nullptr && (s.insieme != nullptr || s.lunghezza)) {
        avvisa("--insieme e --lunghezza valgono solo con --gruppi o --koch");
        return false;
    }
    if (voci && s.lunghezza) {
        avvisa("--lunghezza vale solo con i gruppi casuali: i nominativi e le parole hanno la "
               "loro");
        return false;
    }
    if ((s.gruppi || s.koch || voci) && (s.min || s.max || s.mescola || s.doppioni)) {
        avvisa("--min, --max, --mescola e --doppioni valgono solo con --parole");
        return false;
    }
    // Words taken in the order of the text use no random numbers, so with --parole a seed has an
    // effect only together with --mescola.
    if (s.seme && !s.gruppi && !s.koch && !voci && !s.mescola) {
        avvisa("--seme vale solo con --gruppi, --koch, --nominativi, --qso o --mescola");
        return false;
    }
    // It is enough to compare them when both are given: a missing one takes the end of the range,
    // 1 or max_voce, and the other was already held within it.
    if (s.min && s.max && *s.min > *s.max) {
        avvisa("--min (%lld) è maggiore di --max (%lld)", *s.min, *s.max);
        return false;
    }
    return true;
}

// Owns a file descriptor and closes it when the scope ends. A negative one, from an open that
// failed, is accepted and left alone, so the caller can test fd() afterwards. Copying is forbidden
// because two owners would close the same number twice, and by then it might belong to another
// file.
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

// The name for messages: a file is put in quotation marks, while "-" becomes standard input
// without them, as it is not a file name.
std::string nome_ingresso(const char* nome) {
    return std::strcmp(nome, "-") == 0 ? "standard input" : std::string("«") + nome + "»";
}

// Reads the whole input into dati and reports any failure itself, so the caller only has to stop
// on false.
bool leggi_ingresso(const char* nome, std::string& dati) {
    using riferimento::Lettura;
    // Starting from errore lets a failed open, where leggi_tutto is not called, end in the same
    // message as a failed read.
    Lettura esito = Lettura::errore;
    int errore = 0;
    if (std::strcmp(nome, "-") == 0) {
        // Standard input is not given to a Descrittore, which would close it on leaving the scope.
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
    // The shift by 20 turns bytes into MiB: 1 MiB is 1048576 bytes.
    if (esito == Lettura::troppo)
        avvisa("%s è più lungo di %zu MiB: troppo per un testo da cui prendere le parole",
               nome_ingresso(nome).c_str(), riferimento::max_testo >> 20);
    return esito == Lettura::fatta;
}

// Writes the finished file and turns the step at which scrivi_file stopped into a message of its
// own. The same errno means different things at different steps, so the step is looked at first.
bool scrivi_uscita(const char* nome, std::string_view dati) {
    if (std::strcmp(nome, "-") == 0) {
        if (!riferimento::scrivi_tutto(STDOUT_FILENO, dati)) {
            avvisa("errore di scrittura sullo standard output: %s", std::strerror(errno));
            return false;
        }
        return true;
    }
    const riferimento::Scrittura esito = riferimento::scrivi_file(nome, dati);
    // strerror may reuse its buffer, so this text has to be used before any other call to
    // strerror. It means nothing when the step is fatto.
    const char* errore = std::strerror(esito.errore);
    switch (esito.passo) {
    case riferimento::Passo::fatto:
        return true;
    case riferimento::Passo::collegamento:
        // ENOENT at this step means the link exists but its target does not; the plain system text
        // would seem to deny the link the user can see.
        if (esito.errore == ENOENT)
            avvisa("impossibile scrivere «%s»: è un collegamento a un file che non c'è", nome);
        else
            avvisa("impossibile seguire il collegamento «%s»: %s", nome, errore);
        break;
    case riferimento::Passo::apertura:
        // Opening a FIFO for writing without blocking gives ENXIO when no process has it open for
        // reading, and the system's text for that code speaks of a missing device.
        if (esito.errore == ENXIO)
            avvisa("impossibile scrivere «%s»: nessuno la legge", nome);
        else
            avvisa("impossibile aprire «%s»: %s", nome, errore);
        break;
    // This step and rinomina concern a new file beside the target that then takes its name. It can
    // therefore fail for want of permission on the directory even where the target itself is
    // writable.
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

// A seed for runs without --seme. random_device throws when it has no source to draw from; the
// time mixed with the process number then takes its place, so that two runs started in the same
// second still tend to differ.
uint32_t semente_casuale() {
    try {
        std::random_device rd;
        return static_cast<uint32_t>(rd());
    } catch (const std::exception&) {
        return static_cast<uint32_t>(std::time(nullptr)) ^ static_cast<uint32_t>(::getpid());
    }
}

// Fills voci with the words of the text and intestazione with their description; both are to be
// used only on true. Every failure has already been reported on return. gen is drawn from only
// with --mescola.
bool prepara_parole(const Scelte& s, std::mt19937& gen, uint32_t semente,
                    std::vector<std::string>& voci, std::string& intestazione) {
    std::string dati;
    if (!leggi_ingresso(s.parole, dati))
        return false;
    // The same s.estesa has to steer the conversion here, the extraction below and
    // componi_riferimento in esegui: the extended table keeps accented letters and punctuation
    // that the plain one turns into simple letters or separators.
    const std::optional<riferimento::Traslitterato> t =
        s.estesa ? riferimento::traslittera_estesa(dati) : riferimento::traslittera(dati);
    if (!t) {
        avvisa("impossibile convertire il testo: manca la localizzazione C.UTF-8 (%s)",
               std::strerror(errno));
        return false;
    }
    // Only a warning: the bad bytes act as separators and the remaining words are still used.
    if (t->non_validi > 0)
        avvisa("attenzione: %zu byte di %s non sono UTF-8 e separano le parole (converti prima "
               "il testo, per esempio con iconv)",
               t->non_validi, nome_ingresso(s.parole).c_str());
    riferimento::RegolaParole r;
    r.min = static_cast<std::size_t>(s.min.value_or(1));
    r.max = static_cast<std::size_t>(s.max.value_or(static_cast<long long>(max_voce)));
    r.doppioni = s.doppioni;
    r.estesa = s.estesa;
    voci = riferimento::estrai_parole(t->testo, r);
    if (voci.empty()) {
        avvisa("in %s non c'è alcuna parola da %zu a %zu caratteri fatta di / 0-9 A-Z%s",
               nome_ingresso(s.parole).c_str(), r.min, r.max,
               s.estesa ? " e dei caratteri della tabella estesa" : "");
        return false;
    }
    // Shuffling comes after the extraction, so the seed changes the order of the words but not
    // which ones are in the file.
    if (s.mescola)
        riferimento::mescola_voci(voci, gen);

    // Only the last part of the path goes into the description: for testi/brano.txt it is
    // brano.txt.
    const std::string fonte = std::strcmp(s.parole, "-") == 0
                                  ? std::string("standard input")
                                  : std::filesystem::path(s.parole).filename().string();
    // What can be long goes last, where the cut to one record takes it rather than the rest.
    char testa[128];
    std::snprintf(testa, sizeof testa, "crea_riferimento: %zu parole di %zu-%zu caratteri",
                  voci.size(), r.min, r.max);
    intestazione = testa;
    // The seed is recorded only when it had a part in the result, so that the same order can be
    // had again with --seme.
    if (s.mescola) {
        std::snprintf(testa, sizeof testa, ", mescolate, semente %u", semente);
        intestazione += testa;
    }
    intestazione += ", da " + ascii(fonte);
    return true;
}

// The characters the file is made of, and what to call them: a Koch lesson's, a set's, or (with
// neither, for callsigns and QSO words) none to limit them.
bool scegli_caratteri(const Scelte& s, std::string& caratteri, std::string& descrizione) {
    if (s.koch) {
        // The pointer cannot be null here, since convalida has refused every name that
        // ordine_koch_di does not know.
        const riferimento::OrdineKoch& o = s.ordine != nullptr
                                               ? *riferimento::ordine_koch_di(s.ordine)
                                               : riferimento::ordini_koch[0];
        const auto lezione = static_cast<int>(*s.koch);
        caratteri = riferimento::caratteri_koch(o, lezione, s.estesa);
        // With --koch 1 this gives "Koch 1, KM"; the order is named only if the user named it, as
        // in "Koch 1 (lcwo), KM".
        descrizione = "Koch " + std::to_string(lezione) +
                      (s.ordine != nullptr ? " (" + std::string(o.nome) + ")" : "") + ", " +
                      caratteri;
        return true;
    }
    const bool voci = s.nominativi || s.qso != nullptr;
    // Both strings stay empty, and prepara_gruppi reads that as no limit on the characters and
    // nothing to add to the description.
    if (voci && s.insieme == nullptr)
        return true;
    const std::string nome = s.insieme != nullptr ? s.insieme : "lettere";
    // The fixed names are tried before the value is taken as a list of characters, so "misto"
    // means letters and digits, not the letters M, I, S, T and O.
    if (const auto fisso = riferimento::insieme_predefinito(nome)) {
        caratteri = *fisso;
        descrizione = nome;
        return true;
    }
    // Characters that cannot be sent are dropped with a warning; the run fails only when none is
    // left.
    const riferimento::Insieme ins = riferimento::filtra_insieme_utf8(nome, s.estesa);
    if (!ins.ignorati.empty())
        avvisa("attenzione: nell'insieme ignoro i caratteri che il programma non trasmette: %s",
               ins.ignorati.c_str());
    if (ins.caratteri.empty()) {
        avvisa("l'insieme «%s» non ha alcun carattere che il programma trasmetta (/ 0-9 "
               "A-Z, oppure lettere, cifre, misto)",
               nome.c_str());
        return false;
    }
    caratteri = ins.caratteri;
    // The description shows the set after the filter, which may differ from what the user typed.
    descrizione = ins.caratteri;
    return true;
}

// Makes the entries for every mode but --parole: callsigns or QSO words first, random groups
// otherwise. As in prepara_parole, false means the reason has been printed and the two outputs are
// not to be used.
bool prepara_gruppi(const Scelte& s, std::mt19937& gen, uint32_t semente,
                    std::vector<std::string>& voci, std::string& intestazione) {
    std::string caratteri, descrizione;
    if (!scegli_caratteri(s, caratteri, descrizione))
        return false;
    const auto conta = static_cast<std::size_t>(s.gruppi.value_or(gruppi_koch));
    // Only text of limited length is formatted in here. The description, which can be longer, is
    // joined afterwards as a string, so the buffer does not cut it.
    char testa[128];
    if (s.nominativi || s.qso != nullptr) {
        const char* cosa = s.nominativi ? "nominativi" : "parole di QSO";
        // The two functions treat an empty set differently: parole_qso takes it as every
        // character, while nominativi finds nothing to spell with, so without a limit it is given
        // the whole plain set.
        voci = s.nominativi
                   ? contenuti::nominativi(caratteri.empty()
                                               ? std::string_view("/0123456789ABCDEFGHIJKLM"
                                                                  "NOPQRSTUVWXYZ")
                                               : std::string_view(caratteri),
                                           conta, gen)
                   : contenuti::parole_qso(*contenuti::lingua_di(s.qso), conta, caratteri, s.estesa,
                                           gen);
        // A small set may not be enough: --nominativi --koch 5 in the g4fon order allows K, M, R,
        // S, U and A, with no digit among them, and a callsign needs one.
        if (voci.empty()) {
            avvisa(s.nominativi ? "con i caratteri %s non si scrive alcun nominativo: ne servono "
                                  "almeno una cifra e delle lettere"
                                : "con i caratteri %s non si scrive alcuna parola di QSO",
                   descrizione.c_str());
            return false;
        }
        // The count is that of the entries obtained, not the one asked for, because parole_qso may
        // return fewer than conta. With --qso italiano and seed 7 the text can be
        // "crea_riferimento: 1000 parole di QSO italiano, semente 7".
        std::snprintf(testa, sizeof testa, "crea_riferimento: %zu %s%s%s, semente %u", voci.size(),
                      cosa, s.qso != nullptr ? " " : "", s.qso != nullptr ? s.qso : "", semente);
        intestazione = testa + (descrizione.empty() ? "" : ": " + descrizione);
        return true;
    }
    const auto lunghezza = static_cast<std::size_t>(s.lunghezza.value_or(lunghezza_normale));
    // With a single length both ends are the same: no --lunghezza gives 5 and 5, while --lunghezza
    // 3-6 gives 3 and 6 and the description then shows the range.
    const auto lunghezza_max =
        static_cast<std::size_t>(s.lunghezza_max.value_or(static_cast<long long>(lunghezza)));
    voci = riferimento::genera_gruppi(caratteri, lunghezza, lunghezza_max, conta, gen);
    if (lunghezza_max > lunghezza)
        std::snprintf(testa, sizeof testa,
                      "crea_riferimento: %zu gruppi di %zu-%zu caratteri, semente %u: ", conta,
                      lunghezza, lunghezza_max, semente);
    else
        std::snprintf(testa, sizeof testa,
                      "crea_riferimento: %zu gruppi di %zu caratteri, semente %u: ", conta,
                      lunghezza, semente);
    intestazione = testa + descrizione;
    return true;
}

// Runs the program from the options to the written file and returns the exit status, 0 only when
// the output was written in full. Each step that fails ends the run before the next one starts.
int esegui(int argc, char** argv) {
    // It comes before anything is printed, because the system's error texts from strerror follow
    // the locale of the environment.
    std::setlocale(LC_ALL, "");
    strumenti::prepara(nome_programma);

    Scelte s;
    if (!leggi_opzioni(argc, argv, s))
        return 1;
    // Help and version are answered before convalida, which would otherwise refuse them for lack
    // of a content and of -o. A command line that could not be read has already failed above.
    if (s.aiuto)
        return strumenti::scrivi_righe(aiuto) ? 0 : 1;
    if (s.versione)
        return strumenti::scrivi_versione() ? 0 : 1;
    if (!convalida(s))
        return 1;

    // The test is on whether the option was given, not on its value, so --seme 0 is a seed like
    // the others.
    const uint32_t semente = s.seme ? static_cast<uint32_t>(*s.seme) : semente_casuale();
    // One generator, passed by reference, serves the whole run. Adding, removing or reordering
    // draws from it changes the file a given seed produces.
    std::mt19937 gen(semente);
    std::vector<std::string> voci;
    std::string intestazione;
    const bool pronto = s.parole != nullptr ? prepara_parole(s, gen, semente, voci, intestazione)
                                            : prepara_gruppi(s, gen, semente, voci, intestazione);
    if (!pronto)
        return 1;
    // The title replaces the whole description, including the seed, so with --titolo a seed chosen
    // at random is not recorded in the file.
    if (s.titolo != nullptr)
        intestazione = ascii(s.titolo);

    // The file is composed in memory before the output is touched, so a failure up to here leaves
    // an existing file as it was.
    const std::optional<std::string> file =
        riferimento::componi_riferimento(intestazione, voci, s.estesa);
    if (!file) {
        avvisa("errore interno: una voce non entra in un campo di 16 byte");
        return 1;
    }
    return scrivi_uscita(s.uscita, *file) ? 0 : 1;
}

}  // namespace

// Keeps exceptions from leaving the program: each becomes a message and status 1, the same as an
// ordinary failure.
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
