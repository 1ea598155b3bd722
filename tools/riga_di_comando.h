// What the tools (crea_riferimento, lezione) share on their command line: their messages on
// standard error, the reading of whole numbers, and the options as getopt_long gives them, with
// one wording for an option that is unknown, lacks its value or comes twice.
#pragma once

#include <cstddef>
#include <getopt.h>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace strumenti {

// The tool's name, for its messages, and whether the terminal takes UTF-8 (from the locale's
// character set: otherwise the messages go out in plain ASCII, "modalita" for "modalità").
void prepara(const char* nome_programma);
const char* nome_programma();
bool uscita_utf8();

// Accented letters as plain ASCII.
std::string ascii(std::string testo);
// Text as the terminal may be given it: every control but the line feeds shown as '?' (the one
// filter of filtro.h, for the terminal's character set). Whatever the tools print goes through
// it, since the names and fields they print come from outside.
std::string visibile(std::string_view testo);
// "<tool>: <message>" on standard error.
void avvisa(const char* formato, ...) __attribute__((format(printf, 1, 2)));

// Text on standard output, in plain ASCII where the terminal takes no UTF-8; false if it could
// not all be written.
bool scrivi(std::string testo);
// Lines of text (the help), each with its line feed.
template <std::size_t N> bool scrivi_righe(const char* const (&righe)[N]) {
    std::string testo;
    for (const char* riga : righe)
        testo.append(riga).push_back('\n');
    return scrivi(std::move(testo));
}

// "<tool> <version>" on standard output, for --versione; false if it could not be written.
bool scrivi_versione();

// "--name" of an option by its code; "-c" for a short one that has no long name.
std::string nome_opzione(const option* lunghe, int codice);

// A whole number from min to max, nothing before or after it (strtoll alone would take " 5",
// "+5" and "5x" as 5, and an overflow as its limit); false after a message naming the option.
bool leggi_intero(const std::string& nome, const char* s, long long min, long long max,
                  std::optional<long long>& n);

// A length as --lunghezza gives it: L, or MIN-MAX for lengths drawn between the two, each from
// min to max and MIN up to MAX; false after a message naming the option.
bool leggi_lunghezze(const std::string& nome, const char* s, long long min, long long max,
                     std::optional<long long>& da, std::optional<long long>& a);

// The next option, as getopt_long gives it on argv[0..argc): its code, -1 at the end, 0 after a
// message (an unknown option, a value missing, one given twice, as date remembers; nome says
// what to call it).
int prossima_opzione(int argc, char** argv, const char* brevi, const option* lunghe,
                     std::set<int>& date, std::string (*nome)(int codice));

}  // namespace strumenti
