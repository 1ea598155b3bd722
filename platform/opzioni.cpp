/*
 * Turns the options at the head of the command line into an Opzioni, judges them together and
 * prints their help. One table, voci, drives both the parsing and the help, so a new option needs
 * a row there and a member in Opzioni to point at. separa_opzioni comes first and only sorts text
 * into members, without asking whether a value makes sense. giudica_opzioni then converts the
 * values into a Scelte and refuses bad combinations, stopping at the first objection, so one
 * message is printed per run.
 */
#include "opzioni.h"

#include "file.h"
#include "macchina/processore.h"
#include "registri/formati.h"
#include "tempo.h"
#include "terminale/testo.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <utility>

namespace piattaforma {

namespace {

// One row per option. The two member pointers say where the result goes, and exactly one is set:
// testo when valore is given, interruttore when valore is nullptr. separa_opzioni chooses between
// them by valore alone, so a row that breaks this pairing would write through a null member
// pointer.
struct Voce {
    const char* nome;
    const char* valore;  // name of the value in the help, nullptr for an option without one
    const char* aiuto;
    const char* Opzioni::*testo;
    bool Opzioni::*interruttore;
    const char* alias = nullptr;  // the English name every Linux user tries first
};

// The marks %s, %p and %m in the help texts are not printf conversions: stampa_aiuto_opzioni
// replaces them with the list of formats and the two limits. It replaces the first occurrence of
// each mark, so a text can use a given mark once.
constexpr Voce voci[] = {
    {"traccia", "FILE", "scrive in FILE ogni accesso alle porte (tempo in us, L/S, porta, valore)",
     &Opzioni::traccia, nullptr},
    {"senza-fm", nullptr, "la macchina emulata non ha la scheda FM: il suono va allo speaker",
     nullptr, &Opzioni::senza_fm},
    {"registra", "FILE", "registra il suono in FILE: %s, secondo l'estensione", &Opzioni::registra,
     nullptr},
    {"dispositivo", "NOME", "suona sul dispositivo audio NOME (--elenca-dispositivi li mostra)",
     &Opzioni::dispositivo, nullptr},
    {"muto", nullptr, "nessun dispositivo audio (la registrazione funziona lo stesso)", nullptr,
     &Opzioni::muto},
    {"elenca-dispositivi", nullptr, "elenca i dispositivi audio ed esce", nullptr,
     &Opzioni::elenca},
    {"porte-reali", nullptr,
     "usa le porte di I/O vere del PC (scheda FM e speaker): serve CAP_SYS_RAWIO, con sudo o "
     "setcap",
     nullptr, &Opzioni::porte_reali},
    {"processore", "VELOCITA",
     "la velocit\x85 del processore emulato: 386, p2 (il predefinito: 150000 d\x85 5 s di "
     "taratura) o le iterazioni al secondo del ciclo di attesa",
     &Opzioni::processore, nullptr},
    {"processore-reale", nullptr,
     "usa il processore vero: i tempi dai cicli di attesa attiva, come in DOS (senza "
     "emulazione del tempo)",
     nullptr, &Opzioni::processore_ospite},
    {"ora", "DATA",
     "l'ora del PC alla partenza (secondi dal 1970 o AAAA-MM-GGTHH:MM:SS, UTC): la stessa ora "
     "e gli stessi tasti danno gli stessi gruppi",
     &Opzioni::ora, nullptr},
    {"copia", nullptr,
     "esercizio di copia: il gruppo si vede dopo averlo sentito, accanto a quello che hai "
     "scritto, con gli errori segnati e il punteggio; le sessioni vanno nel diario "
     "(lezione --progressi)",
     nullptr, &Opzioni::copia},
    {"tabella-estesa", nullptr,
     "la tabella estesa: anche . , ? = + - ( ) ' \" @ !, i segni di procedura AR BT KN SK "
     "(nel file { | } ~, sullo schermo <AR> <BT> <KN> <SK>) e \x85 \x8A \x90 \x95 \x97 "
     "\x80 \xA5",
     nullptr, &Opzioni::tabella_estesa},
    {"pausa", "SECONDI",
     "la pausa prima di ogni gruppo, in secondi (da 0 a %p, anche decimali), invece di un "
     "secondo",
     &Opzioni::pausa, nullptr},
    {"minuti", "MINUTI",
     "la sessione dura MINUTI minuti (da 1 a %m) dal primo tasto: il primo gruppo chiesto dopo "
     "la termina",
     &Opzioni::minuti, nullptr},
    {"invio", nullptr,
     "esercizio di invio: mandi tu il gruppo, con la tastiera o con un tasto sulla porta "
     "seriale; lo senti, lo vedi decodificato, con il punteggio e la misura dei tempi; le "
     "sessioni vanno nel diario (lezione --progressi)",
     nullptr, &Opzioni::invio},
    {"seriale", "DISPOSITIVO",
     "con --invio, il tasto sulle linee di modem di una porta seriale (/dev/ttyUSB0): il tasto "
     "verticale su CTS, DSR o DCD, la paletta con il punto su DSR e la linea su CTS",
     &Opzioni::seriale, nullptr},
    {"manipolatore", "TIPO",
     "con --invio, verticale (il predefinito), iambico-a o iambico-b: una paletta a due leve "
     "con la memoria del punto e della linea",
     &Opzioni::manipolatore, nullptr},
    {"disegno", "FILE",
     "con --invio, il disegno dei tempi di ogni gruppo, ideali e inviati, in FILE (.svg o .png)",
     &Opzioni::disegno, nullptr},
    {"aiuto", nullptr, "mostra gli argomenti e queste opzioni ed esce", nullptr, &Opzioni::aiuto,
     "help"},
    {"versione", nullptr, "mostra la versione ed esce", nullptr, &Opzioni::versione, "version"},
};

// The picture's format goes by the name's ending, in either case.
bool nome_di_disegno(const char* nome) {
    const std::size_t n = std::strlen(nome);
    // The length test comes first because n - 4 would wrap round for a shorter name. It also
    // refuses a bare ".svg", which has four characters and nothing before the ending.
    return n > 4 &&
           (strcasecmp(nome + n - 4, ".svg") == 0 || strcasecmp(nome + n - 4, ".png") == 0);
}

// nome is not terminated at lun when "=VALUE" follows it, hence the explicit length. Equal lengths
// are required, so "processore" does not match "processore-reale" and abbreviations are not
// accepted. A nullptr nome_voce, as in rows without an alias, matches nothing.
bool stesso_nome(const char* nome_voce, const char* nome, std::size_t lun) {
    return nome_voce != nullptr && std::strlen(nome_voce) == lun &&
           std::strncmp(nome_voce, nome, lun) == 0;
}

const Voce* cerca(const char* nome, std::size_t lun) {
    for (const Voce& v : voci)
        if (stesso_nome(v.nome, nome, lun) || stesso_nome(v.alias, nome, lun))
            return &v;
    return nullptr;
}

// Seconds as --pausa gives them: digits, and at most nine more after a point, exactly in
// nanoseconds; up to max_pausa_s.
bool leggi_pausa(const char* testo, uint64_t& ns) {
    constexpr uint64_t ns_al_secondo = 1'000'000'000;
    const char* p = testo;
    uint64_t secondi = 0;
    bool cifre = false;
    for (; *p >= '0' && *p <= '9'; ++p, cifre = true) {
        // The limit is checked at every digit, not at the end: secondi is at most 60 before a
        // digit is added, so it never exceeds 609 and a long row of digits cannot overflow it.
        secondi = secondi * 10 + static_cast<uint64_t>(*p - '0');
        if (secondi > max_pausa_s)
            return false;
    }
    uint64_t frazione = 0;
    uint64_t peso = ns_al_secondo;
    if (*p == '.') {
        for (++p; *p >= '0' && *p <= '9'; ++p, cifre = true) {
            // peso is the worth of the last digit read, in nanoseconds. After nine decimals it has
            // come down to 1, so a tenth digit is refused rather than rounded away. For "0.87" the
            // 8 adds 800000000 and the 7 adds 70000000, which gives 870000000 ns.
            if (peso == 1)
                return false;
            peso /= 10;
            frazione += static_cast<uint64_t>(*p - '0') * peso;
        }
    }
    ns = secondi * ns_al_secondo + frazione;
    // cifre asks for at least one digit on either side of the point, so "5." and ".5" pass while
    // "." and an empty text do not. The last test is for the fraction: "60.5" gets past the check
    // on whole seconds and is refused here. ns has been written even when the answer is false.
    return cifre && *p == '\0' && ns <= max_pausa_s * ns_al_secondo;
}

// Whole minutes only, from 1 to max_minuti, turned into nanoseconds: "2" gives 120000000000. Zero
// is refused, which leaves a duration of 0 free to mean that no length was asked for.
bool leggi_minuti(const char* testo, uint64_t& ns) {
    uint64_t minuti = 0;
    const char* p = testo;
    for (; *p >= '0' && *p <= '9'; ++p) {
        minuti = minuti * 10 + static_cast<uint64_t>(*p - '0');
        if (minuti > max_minuti)
            return false;
    }
    ns = minuti * 60 * 1'000'000'000ULL;
    return p != testo && *p == '\0' && minuti >= 1;
}

}  // namespace

int separa_opzioni(int argc, char** argv, Opzioni& o) {
    int i = 1;
    // The first argument that does not begin with "--" ends the options, so one placed after the
    // program's own arguments is left to them.
    while (i < argc && std::strncmp(argv[i], "--", 2) == 0) {
        const char* arg = argv[i++];
        if (arg[2] == '\0')
            break;  // "--": what follows are the program's own arguments
        const char* nome = arg + 2;
        // The first '=' splits name from value, so a value may itself contain one:
        // "--traccia=a=b.txt" names the file "a=b.txt".
        const char* uguale = std::strchr(nome, '=');
        const auto lun = uguale ? static_cast<std::size_t>(uguale - nome) : std::strlen(nome);
        const Voce* v = cerca(nome, lun);
        if (v == nullptr) {
            avvisa("Opzione sconosciuta: %s (--aiuto le elenca)\n", esterno(arg).c_str());
            return -1;
        }
        if (v->valore == nullptr) {
            if (uguale != nullptr) {
                avvisa("L'opzione --%s non vuole un valore\n", v->nome);
                return -1;
            }
            o.*(v->interruttore) = true;
            continue;
        }
        // Never the next argument: in "--traccia lettere5.txt 800 ..." with the value forgotten,
        // that is the reference file, and the record would overwrite it.
        if (uguale == nullptr) {
            avvisa("L'opzione --%s vuole il valore nello stesso argomento, dopo un '=': "
                   "--%s=%s\n",
                   v->nome, v->nome, v->valore);
            return -1;
        }
        const char* valore = uguale + 1;
        if (*valore == '\0') {
            avvisa("L'opzione --%s vuole un valore: --%s=%s\n", v->nome, v->nome, v->valore);
            return -1;
        }
        // The pointer goes into argv's own text, so argv must outlive the Opzioni. When an option
        // is repeated, the last value wins.
        o.*(v->testo) = valore;
    }
    // i stands on the first argument not taken, and argv[0] is not counted. For "prog --muto -- x"
    // the loop leaves with i at 3 and the result is 2, the "--" included.
    return i - 1;
}

bool giudica_opzioni(const Opzioni& o, const char* riferimento, Scelte& s) {
    // The default goes in before the reading, so it stands when --processore is absent.
    s.velocita = iterazioni_p2;
    if (o.processore != nullptr && o.processore_ospite) {
        avvisa("--processore e --processore-reale non vanno insieme.\n");
        return false;
    }
    if (o.processore != nullptr && !leggi_velocita(o.processore, s.velocita)) {
        avvisa("Velocit\x85 del processore non valida: %s (386, p2 o le iterazioni al secondo, "
               "da %llu a %llu)\n",
               o.processore, static_cast<unsigned long long>(velocita_minima),
               static_cast<unsigned long long>(velocita_massima));
        return false;
    }
    if (o.processore_ospite)
        s.velocita = 0;
    // A flag of its own, because 0 is a valid time (the start of 1970) and could not also mean
    // that --ora is absent. con_pausa below does the same for --pausa=0.
    s.con_ora = o.ora != nullptr;
    if (s.con_ora && !leggi_ora_del_giorno(o.ora, s.ora)) {
        avvisa("Ora non valida: %s (secondi dal 1970 o AAAA-MM-GGTHH:MM:SS)\n", o.ora);
        return false;
    }
    s.con_pausa = o.pausa != nullptr;
    if (s.con_pausa && !leggi_pausa(o.pausa, s.pausa_ns)) {
        avvisa("Pausa non valida: %s (secondi, da 0 a %u, come 0.87)\n", esterno(o.pausa).c_str(),
               max_pausa_s);
        return false;
    }
    // Without --minuti durata_ns is left as it came, so s must arrive freshly initialised for 0 to
    // mean no limit.
    if (o.minuti != nullptr && !leggi_minuti(o.minuti, s.durata_ns)) {
        avvisa("Durata non valida: %s (minuti, da 1 a %u)\n", esterno(o.minuti).c_str(),
               max_minuti);
        return false;
    }
    if (!o.invio && (o.seriale != nullptr || o.manipolatore != nullptr || o.disegno != nullptr)) {
        avvisa("--seriale, --manipolatore e --disegno valgono solo con --invio.\n");
        return false;
    }
    // A key on a serial port does not need standard input, so the terminal is required only when
    // the keyboard is the key.
    if (o.invio && o.seriale == nullptr && !isatty(STDIN_FILENO)) {
        avvisa("L'esercizio di invio vuole un tasto: la tastiera di un terminale, o un tasto su "
               "una porta seriale (--seriale=DISPOSITIVO).\n");
        return false;
    }
    if (o.invio && o.copia) {
        avvisa("--invio e --copia non vanno insieme: scegli un esercizio.\n");
        return false;
    }
    // Only the validity matters here: m is thrown away and Scelte does not carry the mode. An
    // absent option passes, since leggi_manipolatore takes nullptr as the straight key.
    if (invio::Modo m{}; !leggi_manipolatore(o.manipolatore, m)) {
        avvisa("Manipolatore non valido: %s (verticale, iambico-a o iambico-b)\n",
               esterno(o.manipolatore).c_str());
        return false;
    }
    if (o.disegno != nullptr && !nome_di_disegno(o.disegno)) {
        avvisa_impossibile("scrivere il disegno", o.disegno,
                           "il formato va dall'estensione: .svg o .png");
        return false;
    }
    if (o.porte_reali && (o.registra != nullptr || o.dispositivo != nullptr || o.senza_fm)) {
        avvisa("Con --porte-reali suona l'hardware vero: --registra, --dispositivo e --senza-fm "
               "non si possono usare.\n");
        return false;
    }
    Formato f{};
    if (o.registra != nullptr && !formato_di(o.registra, f)) {
        avvisa_impossibile("creare la registrazione", o.registra, formato_sconosciuto());
        return false;
    }
    // Three files may be written, which makes three pairs to keep apart: this one here, and the
    // picture against each of the other two in the last loop. The loop between them keeps all
    // three off the reference file, when there is one.
    if (o.registra != nullptr && o.traccia != nullptr && stesso_file(o.registra, o.traccia)) {
        avvisa("--registra e --traccia nominano lo stesso file: %s\n", esterno(o.traccia).c_str());
        return false;
    }
    for (const auto& [opzione, nome] :
         {std::pair{"--registra", o.registra}, std::pair{"--traccia", o.traccia},
          std::pair{"--disegno", o.disegno}}) {
        if (nome != nullptr && riferimento != nullptr && stesso_file(nome, riferimento)) {
            avvisa("%s nomina il file di riferimento: %s\n", opzione, esterno(nome).c_str());
            return false;
        }
    }
    for (const char* altro : {o.registra, o.traccia}) {
        // altro is one of the two pointers from the list, so comparing it with o.registra tells
        // which option to name in the message.
        if (o.disegno != nullptr && altro != nullptr && stesso_file(o.disegno, altro)) {
            avvisa("--disegno nomina lo stesso file di %s: %s\n",
                   altro == o.registra ? "--registra" : "--traccia", esterno(o.disegno).c_str());
            return false;
        }
    }
    return true;
}

// The match is exact and in lower case. On false modo is left untouched.
bool leggi_manipolatore(const char* testo, invio::Modo& modo) {
    if (testo == nullptr || std::strcmp(testo, "verticale") == 0)
        modo = invio::Modo::verticale;
    else if (std::strcmp(testo, "iambico-a") == 0)
        modo = invio::Modo::iambico_a;
    else if (std::strcmp(testo, "iambico-b") == 0)
        modo = invio::Modo::iambico_b;
    else
        return false;
    return true;
}

void stampa_aiuto_opzioni() {
    stampa("Opzioni (prima degli 11 argomenti; -- le termina):\n");
    for (const Voce& v : voci) {
        char nome[64];
        // The longest names, such as "--seriale=DISPOSITIVO", take 21 characters, which fits both
        // the buffer and the 22-column field below. A longer one would push its text out of line.
        std::snprintf(nome, sizeof nome, "--%s%s%s%s%s", v.nome, v.valore ? "=" : "",
                      v.valore ? v.valore : "", v.alias ? ", --" : "", v.alias ? v.alias : "");
        // A help text may name the recording's formats, from their one list, and the limits.
        std::string aiuto = v.aiuto;
        // Each mark is two characters long, which is the 2 given to replace. The finished text is
        // then printed as an argument of "%s", so a percent sign left in it is not read as a
        // conversion.
        for (const auto& [segno, testo] :
             {std::pair<const char*, std::string>{"%s", elenco_formati()},
              {"%p", std::to_string(max_pausa_s)},
              {"%m", std::to_string(max_minuti)}})
            if (const auto p = aiuto.find(segno); p != std::string::npos)
                aiuto.replace(p, 2, testo);
        stampa("  %-22s %s\n", nome, aiuto.c_str());
    }
}

}  // namespace piattaforma
