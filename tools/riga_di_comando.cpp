/*
 * Turns command-line text into checked values and sends messages and output in a form the
 * terminal's character set can show. Call prepara first: the name and the UTF-8 flag it stores
 * shape every later warning and output. Option parsing and number reading report their own errors
 * through avvisa, so a caller only has to stop on failure.
 */
#include "riga_di_comando.h"

#include "filtro/filtro.h"
#include "riferimento.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <unistd.h>

namespace strumenti {

namespace {
const char* programma = "";
bool utf8 = true;
}  // namespace

// Keeps the pointer, not a copy, so nome must outlive every later message. The codeset is that of
// the current locale, so setlocale has to come before this call.
void prepara(const char* nome) {
    programma = nome;
    const char* cs = nl_langinfo(CODESET);
    utf8 = cs != nullptr && std::strcmp(cs, "UTF-8") == 0;
}

const char* nome_programma() { return programma; }
bool uscita_utf8() { return utf8; }

// If the conversion fails, the text comes back unchanged.
std::string ascii(std::string testo) {
    if (auto t = riferimento::traslittera(testo))
        return std::move(t->testo);
    return testo;
}

std::string visibile(std::string_view testo) {
    // Line by line: the line feeds are the text's own.
    std::string out;
    // With "a\nb" the pieces are "a" and "b"; the last has no line feed to put back. The <= gives
    // an empty text one harmless pass.
    for (std::size_t i = 0; i <= testo.size();) {
        const std::size_t fine = std::min(testo.find('\n', i), testo.size());
        out += filtro::visibile(testo.substr(i, fine - i), utf8);
        if (fine < testo.size())
            out.push_back('\n');
        i = fine + 1;
    }
    return out;
}

void avvisa(const char* formato, ...) {
    va_list ap;
    va_start(ap, formato);
    // Measuring the message consumes a va_list, so the first pass works on a copy and the second
    // on ap.
    va_list copia;
    va_copy(copia, ap);
    const int n = std::vsnprintf(nullptr, 0, formato, copia);
    va_end(copia);
    std::string testo(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(testo.data(), testo.size() + 1, formato, ap);
    va_end(ap);
    std::fprintf(stderr, "%s: %s\n", programma,
                 visibile(utf8 ? testo : ascii(std::move(testo))).c_str());
}

bool scrivi(std::string testo) {
    if (!utf8)
        testo = ascii(std::move(testo));
    return riferimento::scrivi_tutto(STDOUT_FILENO, visibile(testo));
}

bool scrivi_versione() { return scrivi(std::string(programma) + " " + TASTO_VERSIONE + "\n"); }

// The first long name with this code wins, then the short letter. The table must end with an entry
// whose name is null.
std::string nome_opzione(const option* lunghe, int codice) {
    for (const option* o = lunghe; o->name != nullptr; ++o)
        if (o->val == codice)
            return std::string("--") + o->name;
    if (codice > 0 && codice < 128)
        return std::string("-") + static_cast<char>(codice);
    return "?";
}

bool leggi_intero(const std::string& nome, const char* s, long long min, long long max,
                  std::optional<long long>& n) {
    // strtoll sets errno on overflow but never clears it.
    errno = 0;
    char* fine = nullptr;
    const long long v = std::strtoll(s, &fine, 10);
    // strtoll would also accept leading spaces and '+'; this refuses them. On failure n keeps its
    // old value.
    const bool cifra = (s[0] >= '0' && s[0] <= '9') || s[0] == '-';
    if (!cifra || fine == s || *fine != '\0' || errno == ERANGE || v < min || v > max) {
        avvisa("valore non valido per %s: «%s» (serve un numero intero da %lld a %lld)",
               nome.c_str(), s, min, max);
        return false;
    }
    n = v;
    return true;
}

bool leggi_lunghezze(const std::string& nome, const char* s, long long min, long long max,
                     std::optional<long long>& da, std::optional<long long>& a) {
    const char* trattino = std::strchr(s, '-');
    // A leading '-' is a sign, so "-3" is read as one number; "3-5" splits into 3 and 5.
    if (trattino == nullptr || trattino == s) {
        if (!leggi_intero(nome, s, min, max, da))
            return false;
        a = da;
        return true;
    }
    const std::string primo(s, trattino);
    // Read into temporaries, so a bad second number leaves da and a untouched.
    std::optional<long long> x, y;
    if (!leggi_intero(nome, primo.c_str(), min, max, x) ||
        !leggi_intero(nome, trattino + 1, min, max, y))
        return false;
    if (*x > *y) {
        avvisa("valore non valido per %s: «%s» (il primo numero non può superare il secondo)",
               nome.c_str(), s);
        return false;
    }
    da = x;
    a = y;
    return true;
}

// Returns -1 at the end and 0 once an error has been reported, so no option may have code 0. The
// caller passes the same date set each time.
int prossima_opzione(int argc, char** argv, const char* brevi, const option* lunghe,
                     std::set<int>& date, std::string (*nome)(int codice)) {
    opterr = 0;
    const int c = getopt_long(argc, argv, brevi, lunghe, nullptr);
    if (c == -1)
        return -1;
    if (c == '?') {
        if (optopt != 0)
            avvisa("opzione sconosciuta: «-%c». Prova «%s --aiuto».", optopt, programma);
        else
            avvisa("opzione sconosciuta o ambigua: «%s». Prova «%s --aiuto».", argv[optind - 1],
                   programma);
        return 0;
    }
    if (c == ':') {
        avvisa("all'opzione «%s» manca il valore", argv[optind - 1]);
        return 0;
    }
    // Codes are compared, not spellings: a short and a long form sharing a code count as a repeat.
    if (!date.insert(c).second) {
        avvisa("l'opzione %s è data più di una volta", nome(c).c_str());
        return 0;
    }
    return c;
}

}  // namespace strumenti
