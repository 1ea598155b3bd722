// The making of a reference file for the practice program: the words of a text, random groups
// over a set of characters, and the packing of either into the records the program cuts its
// groups from (formato/riferimento.h).
//
// Each field of a record holds one item left-aligned and padded with spaces, so that every start
// the program picks begins an item and the group stops at the space that follows it. After the
// last field come spaces and, as the record's last byte, a line feed: the program never reaches
// them, and the file reads as text, one record a line. Record 0, which the program never picks,
// is a line of description.
#pragma once

#include "formato/riferimento.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace riferimento {

// The layout in the sizes the tools count in.
constexpr std::size_t lun_record = formato::lun_record;
constexpr std::size_t lun_campo = formato::lun_campo;
constexpr std::size_t campi_per_record = formato::campi_per_record;
// One space at least must follow an item in its field, or a group of 16 characters or more
// would run into the next field.
constexpr std::size_t max_voce = lun_campo - 1;
constexpr std::size_t lun_intestazione = lun_record - 1;

// The characters a lesson can hold: those the Morse table of the program has a pattern for, '/',
// the digits and the capital letters. ':' is not among them: its pattern is a single dot, the
// calibration's mark, so "10:30" would be heard as "10E30". ';' to '@' sit in the same table with
// empty patterns.
bool trasmissibile(char c);
// The same with the extended table (formato/estesa.h) when estesa: also its punctuation, its
// prosigns' bytes and its accented letters.
bool trasmissibile(char c, bool estesa);

struct Traslitterato {
    std::string testo;  // ASCII only
    std::size_t non_validi = 0;  // bytes that were not UTF-8, each turned into a space
};

// UTF-8 to ASCII through iconv's transliteration, under C.UTF-8 whatever the caller's locale:
// "città" becomes "citta" on every system, where the C locale would give "citt?". What has no
// ASCII form becomes '?'. Empty when C.UTF-8 or the converter cannot be had.
std::optional<Traslitterato> traslittera(std::string_view utf8);
// For the extended table: the accented letters it sends (à è é ò ù ç ñ, in either case) become
// its bytes, <AR> <BT> <KN> <SK> (in either case) the prosigns' bytes, and the bytes that stand
// for prosigns in a reference file, written as themselves, a space; everything else as
// traslittera makes it.
std::optional<Traslitterato> traslittera_estesa(std::string_view utf8);

struct RegolaParole {
    std::size_t min = 1;
    std::size_t max = max_voce;
    bool doppioni = false;  // keep a word every time it comes, rather than the first time only
    bool estesa = false;  // the extended table's characters are a word's too, where they are
};

// The words of an ASCII text, in capitals and in the order they come. A word is a run of
// characters the program can send; '/' at its ends is punctuation of the text and goes. With
// r.estesa the text is traslittera_estesa's, and a word keeps its punctuation as it is written.
// Words shorter than r.min or longer than r.max are left out whole, not cut.
std::vector<std::string> estrai_parole(std::string_view testo, const RegolaParole& r);

// The Koch method's order, the one of the usual courses and trainers, without '.', ',' and '?':
// the program's table has no pattern for them, so a lesson would teach a silence. K and M come
// first, then one character more each lesson.
constexpr std::string_view ordine_koch = "KMRSUAPTLOWINJEF0YVG5/Q9ZH38B427C1D6X";
constexpr int max_lezione_koch = static_cast<int>(ordine_koch.size()) - 1;

// The characters of Koch lesson n, from 1 (K and M) to max_lezione_koch (all of them): the first
// n + 1 of the order. Empty for any other n.
std::string_view caratteri_koch(int lezione);

// The Koch orders a learner may follow, by name, whole, with their punctuation. The first is the
// one above, the order of G4FON's Koch trainer; the second LCWO's (lcwo.net), which differs from
// lesson 2 on and teaches '=' too.
struct OrdineKoch {
    std::string_view nome;
    std::string_view caratteri;
    std::string_view fonte;  // where it comes from, as the help says it
};
inline constexpr OrdineKoch ordini_koch[] = {
    {"g4fon", "KMRSUAPTLOWI.NJEF0Y,VG5/Q9ZH38B?427C1D6X", "il Koch trainer di G4FON"},
    {"lcwo", "KMURESNAPTLWI.JZ=FOY,VG5/Q92H38B?47C1D60X", "il corso Koch di LCWO"},
};
// The last lesson of the longest order, with its punctuation.
inline constexpr int lezione_koch_massima = [] {
    std::size_t n = 0;
    for (const OrdineKoch& o : ordini_koch)
        n = o.caratteri.size() > n ? o.caratteri.size() : n;
    return static_cast<int>(n) - 1;
}();
// nullptr for a name that is none of them.
const OrdineKoch* ordine_koch_di(std::string_view nome);
// An order as its lessons follow it: without the characters that the design's table leaves
// silent, unless estesa.
std::string sequenza_koch(const OrdineKoch& o, bool estesa);
int ultima_lezione(const OrdineKoch& o, bool estesa);
// The characters of lesson n of that order; empty for a lesson it does not have.
std::string caratteri_koch(const OrdineKoch& o, int lezione, bool estesa);

// "lettere", "cifre" and "misto" (letters and digits), in any case; empty for any other name.
std::optional<std::string> insieme_predefinito(std::string_view nome);

struct Insieme {
    std::string caratteri;  // distinct, in capitals, in the order they first come
    std::string ignorati;  // distinct characters the program cannot send, spaces apart
};
// The characters of a lesson as the user types them (ASCII, any case).
Insieme filtra_insieme(std::string_view testo, bool estesa = false);
// The same in UTF-8, a character at a time: an accented letter is its base letter (à is A), and a
// character whose ASCII form is more than one (€ is EUR, ß is ss) is ignored as one, not taken
// for the letters of its name; ignorati then holds it as it was typed.
Insieme filtra_insieme_utf8(std::string_view utf8, bool estesa = false);

// A number from 0 to n - 1 (n at least 1), every one equally likely. Only the engine's output
// is standardised, not std::uniform_int_distribution's, so the same starting value of the
// generator gives the same file with every standard library.
uint32_t estrai_numero(std::mt19937& gen, uint32_t n);

// conta groups of lunghezza characters drawn from insieme (not empty).
std::vector<std::string> genera_gruppi(std::string_view insieme, std::size_t lunghezza,
                                       std::size_t conta, std::mt19937& gen);
// The same, each group of a length drawn from min to max (min up to max).
std::vector<std::string> genera_gruppi(std::string_view insieme, std::size_t min, std::size_t max,
                                       std::size_t conta, std::mt19937& gen);
// The same with the characters drawn by their weights (as many as insieme has, not all zero).
std::vector<std::string> genera_gruppi_pesati(std::string_view insieme,
                                              const std::vector<double>& pesi,
                                              std::size_t lunghezza, std::size_t conta,
                                              std::mt19937& gen);

// Fisher and Yates with estrai_numero, for the same reason.
void mescola_voci(std::vector<std::string>& voci, std::mt19937& gen);

// True for 1 to max_voce characters that the program can send (with the extended table when
// estesa).
bool voce_valida(std::string_view voce, bool estesa = false);

// The whole file: the description (printable ASCII, cut to lun_intestazione characters) in record
// 0, then the items four to a record. The fields of the last record that the items do not fill
// take the first items again, so that every field the program can pick holds an item. Empty when
// there is no item or one is not voce_valida.
std::optional<std::string> componi_riferimento(std::string_view intestazione,
                                               const std::vector<std::string>& voci,
                                               bool estesa = false);

// The longest group the program can cut out of a reference file's records with no limit of its
// own: from each start it picks (0, 16, 32, 48) of each record from 1 up to the first space or
// the record's end. A sixth setting below it cuts those items short.
std::size_t voce_piu_lunga(std::string_view file);

// Writes dati to the file nome, beside it under a hidden name first and renamed once complete:
// the practice program never finds a file cut short, and an error leaves an earlier file as it
// was. The file gets the permissions of any new file. A symbolic link to a regular file stays a
// link: the file it leads to is the one written. What is not a regular file (a device, a FIFO,
// /dev/stdout on a pipe) is written through, as it is, never replaced; a FIFO that nobody reads
// is refused (ENXIO) rather than waited for. On failure, the step that failed and its errno.
enum class Passo { fatto, collegamento, apertura, creazione, scrittura, rinomina };
struct Scrittura {
    Passo passo = Passo::fatto;
    int errore = 0;
};
Scrittura scrivi_file(const std::string& nome, std::string_view dati);

// All of dati to the descriptor, through short writes and interruptions; false with errno set.
bool scrivi_tutto(int fd, std::string_view dati);

// The most of a text that the words are taken from: a word list or a book is a few megabytes,
// and a device that never ends (/dev/zero) must not take all the memory there is.
constexpr std::size_t max_testo = std::size_t{16} << 20;
// The descriptor read to its end, into dati, through interruptions; troppo (and nothing more
// read) past max bytes, errore with errno set.
enum class Lettura { fatta, errore, troppo };
Lettura leggi_tutto(int fd, std::string& dati, std::size_t max = max_testo);

}  // namespace riferimento
