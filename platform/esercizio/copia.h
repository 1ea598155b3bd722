// Copy practice (--copia): each group is heard before it is seen. Once its last element has
// sounded the learner types what was copied, on a line of its own after the group's number, and
// the program shows the group beside it, marks the errors under both and keeps a running score
// in characters. Every session goes into the log of diario.h.
//
// At the copy line each key is echoed; Backspace takes the last character back, Ctrl+U the whole
// line, Enter ends it. Keys typed while the group sounds wait in the keyboard's buffer and appear
// once it has been heard. r or n alone, then Enter, send the group again or end the session, as
// those keys do between groups, and so do R and N alone (Caps Lock left on); a group ended that
// way is not scored.
#pragma once

#include <cstdint>
#include <string>

namespace piattaforma {

// Whether the practice is copy practice: chosen once, before it starts.
void copia_scegli(bool attiva);
bool copia_attiva();
// The groups are sent with the extended table: prosigns written <AR> on the screen and in the
// copy, the accented letters it sends letters of their own.
void copia_tabella_estesa(bool si);

// The session's settings, for the log.
struct ImpostazioniCopia {
    const char* file;
    double freq, cpm, spaziatura, elementi;  // settings 2, 3, 4 and 10
    long caratteri;  // setting 6
};
// The start of the session, after the prompt: the two lines that say how copying works.
void copia_inizia(const ImpostazioniCopia& imp);

enum class Copia { scritta, ripeti, fine };
// Reads the learner's copy into copia, echoing it: fine also at the end of the input, with the
// line unfinished.
Copia copia_leggi(std::string& copia);
// Shows the group (as printed: visible bytes) beside the copy, its errors marked, and the score;
// logs both, with the time from the group's last tone-off to the first key of the copy that
// copia_leggi read. numero is the group's number as printed; volte how often it was sent.
void copia_giudica(int16_t numero, const char* gruppo, const std::string& copia, long volte);

// The end of the session: its score and the characters most often missed, and the log's last
// line. False when the log could not be written in full (said once, when it happened).
bool copia_fine();

}  // namespace piattaforma
