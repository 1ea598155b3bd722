// The log of copy practice: every session appended to one file in the user's data folder, so
// that its progress can be read back over the sessions (lezione --progressi does).
//
// One fact a line, its fields separated by tabs, the first naming the kind of line and the
// second the session, so that two sessions written at once can be told apart:
//
//   sessione  ID  START  FILE  FREQ  CPM  SPACING  ELEMENTS  N  utf-8  [estesa]
//   gruppo    ID  NUMBER  GROUP  COPY  TIMES  SECONDS  [REACTION]
//   fine      ID  SECONDS
//
// START is the time of day at the start, as AAAA-MM-GGTHH:MM:SS+HHMM; the settings are the
// program's; "estesa" says the session sent with the extended table (--tabella-estesa); TIMES is
// how often the group was sent before it was copied; SECONDS are the machine's time since the
// session started; REACTION the machine's seconds from the group's last tone-off to the first
// key of its copy, left out for a copy of no character. The fields in brackets came later: a
// reader that does not know them reads the rest as before, and a line without them is read with
// none. A session cut short (a signal, a crash) has no
// "fine" line. Group and copy are in UTF-8, turned from the program's code page 437, so that the
// log reads as text; a session line without the last field is of an older log, whose group and
// copy are code page 437 bytes, and is read as it is. No field holds a tab or a control byte.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace diario {

// The user's data folder for the program, as the XDG base directories define it:
// $XDG_DATA_HOME/tasto when XDG_DATA_HOME is an absolute path, else ~/.local/share/tasto (the
// home from HOME, else from the user database). Empty when no home can be found.
std::string cartella_dati();
// The log, in that folder; empty with it.
std::string file_diario();

// Appends one line to the file, creating the folders that are missing (0700, as the XDG base
// directories want them), on a line of its own even after a line torn short. False, with errno
// set, when it cannot be written in full.
bool aggiungi(const std::string& file, const std::string& riga);

struct Inizio {
    std::string id;  // the start's seconds since 1970, the process's id and a random part
    std::string data;  // START
    std::string file;  // the reference file
    double freq = 0, cpm = 0, spaziatura = 0, elementi = 0;  // settings 2, 3, 4 and 10
    long caratteri = 0;  // setting 6
    bool utf8 = true;  // group and copy in UTF-8 in the log (false: an older log's)
    bool estesa = false;  // sent with the extended table
};

struct Gruppo {
    long numero = 0;  // as the program printed it
    std::string trasmesso, copia;  // code page 437, as the program has them, in the log or not
    long volte = 1;
    double secondi = 0;
    double reazione = -1;  // seconds; negative when the log has none
};

// Code page 437 to UTF-8, and back: a character that code page 437 lacks, or bytes that are not
// UTF-8, come back as '?'.
std::string utf8_da_cp437(std::string_view cp437);
std::string cp437_da_utf8(std::string_view utf8);

// A session's id: the time of day at its start (seconds since 1970), the process's id, and 64
// random bits, since neither of the first two is its own (--ora fixes the time, a PID namespace
// gives every process the same id).
std::string nuovo_id(long long ora);

// A line of fields, as every log of the program writes it (a field's tabs and controls shown as
// '?'), and back; a number as the logs write it, in the "C" form whatever the locale. For the
// log of sending practice beside this one.
std::string riga_di_campi(const std::vector<std::string>& campi);
std::vector<std::string> campi_di_riga(const std::string& riga);
std::string numero_del_diario(double x);
// The file's name as the bytes it is, but for those that are not UTF-8.
std::string nome_del_diario(std::string_view file);

std::string riga_inizio(const Inizio& s);
std::string riga_gruppo(const std::string& id, const Gruppo& g);
std::string riga_fine(const std::string& id, double secondi);

struct Sessione {
    Inizio inizio;
    std::vector<Gruppo> gruppi;
    bool finita = false;
    double secondi = 0;  // its length: the "fine" line's, else its last group's
};

// The longest group and copy the program logs: a whole record, as the program cuts its groups
// from one.
constexpr std::size_t max_caratteri = 80;
// The longest line it writes, a reference file's name of PATH_MAX included; and the longest
// session, or time of a group, that is no nonsense.
constexpr std::size_t max_riga = 8192;
constexpr double max_secondi = 1e8;

// The sessions of a log in the order they started, read a piece at a time: the work for a line
// is bounded, however long the log or the line. A line that is not one of the three, that names
// a session not begun, that is longer than max_riga, holds a group or a copy longer than
// max_caratteri, or numbers that are not (nan, inf, a time below 0 or past max_secondi), or that
// ends the text without a line feed (torn short) is skipped: a log cut short, spoilt, or written
// by a later version, still reads. Lines may end in CR LF.
class Lettore {
  public:
    void aggiungi(std::string_view pezzo);
    std::vector<Sessione> fine();

  private:
    void riga(std::string r);

    std::string riga_;
    bool troppo_lunga_ = false;
    std::vector<Sessione> sessioni_;
    std::map<std::string, std::size_t> dove_;  // a session's id, and its place in sessioni_
};

// The same, of a whole text.
std::vector<Sessione> leggi(const std::string& testo);

}  // namespace diario
