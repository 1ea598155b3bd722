// The log of sending practice, beside the copy practice's (invio.tsv in the same folder): every
// session appended to it, so that lezione --progressi shows the sending too. The same kind of
// file as copia.tsv (diario.h), a fact a line, tab-separated, the session's id second:
//
//   sessione  ID  START  FILE  FREQ  CPM  SPACING  ELEMENTS  N  KEYER  INPUT  RUN_S  utf-8
//   gruppo    ID  NUMBER  GROUP  SENT  SECONDS  WPM  RATIO  ELEMENT_U  CHARACTER_U  SPREAD  TIMES
//   fine      ID  SECONDS
//
// KEYER is verticale, iambico-a or iambico-b; INPUT tastiera or the serial port's device; RUN_S
// where the session starts on the run's time line (the second of a recording it starts at).
// GROUP is the group shown, SENT what the learner's sending decoded to; SECONDS the group's first
// key-down, in the machine's time since the session started. The measure: the speed in words a
// minute, a dash over a dot, the gaps inside and between characters in units, the spread of the
// elements (a fraction), "-" for a figure the group cannot tell; TIMES the marks and gaps as
// sent, in milliseconds, a mark first, separated by commas.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace diario {

// The log, beside the copy practice's; empty with no home.
std::string file_diario_invio();

struct InizioInvio {
    std::string id, data, file;
    double freq = 0, cpm = 0, spaziatura = 0, elementi = 0;
    long caratteri = 0;
    std::string manipolatore, ingresso;
    double inizio_s = 0;
};

struct GruppoInvio {
    long numero = 0;
    std::string mostrato, inviato;  // code page 437, as the program has them
    double secondi = 0;
    // The measure; a figure below 0 is one the group cannot tell.
    double vpm = -1, rapporto = -1, elementi_u = -1, caratteri_u = -1, dispersione = -1;
    std::vector<double> tempi_ms;
};

std::string riga_inizio_invio(const InizioInvio& s);
std::string riga_gruppo_invio(const std::string& id, const GruppoInvio& g);

struct SessioneInvio {
    InizioInvio inizio;
    std::vector<GruppoInvio> gruppi;
    bool finita = false;
    double secondi = 0;  // the "fine" line's, else its last group's
};

// The sessions of a log, read a piece at a time as the copy practice's are (diario::Lettore):
// a line that is not one of the three, too long, or whose numbers are none, is skipped.
class LettoreInvio {
  public:
    void aggiungi(std::string_view pezzo);
    std::vector<SessioneInvio> fine();

  private:
    void riga(std::string r);

    std::string riga_;
    bool troppo_lunga_ = false;
    std::vector<SessioneInvio> sessioni_;
};

std::vector<SessioneInvio> leggi_invio(const std::string& testo);

}  // namespace diario
