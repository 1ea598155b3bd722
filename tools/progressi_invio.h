// lezione --progressi for sending practice: a line a session of the log beside the copy
// practice's (diario_invio.h), with the speed the learner kept, the score, a dash against a dot
// and the spread of the elements, and the characters most often sent wrong in the last sessions.
#pragma once

#include "esercizio/diario_invio.h"

#include <string>
#include <vector>

namespace progressi {

// Reads the log file (a regular file only: a FIFO would hold lezione up); false, after a message,
// if it cannot be read.
bool leggi_invio(const std::string& file, std::vector<diario::SessioneInvio>& sessioni);

// The table of the sessions, under its heading that names the file.
std::string tabella_invio(const std::string& file, const std::vector<diario::SessioneInvio>& s);

}  // namespace progressi
