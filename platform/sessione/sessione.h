// One run of the program on this platform: what has to be set up before the first port access or
// key read, and undone on every way out (the end of the program, an error exit, or SIGTERM,
// SIGHUP or SIGINT from outside), so that the terminal is left as it was found and nothing that
// was written is lost.
#pragma once

#include "opzioni.h"

namespace piattaforma {

// Sets everything up. esercizio says that the practice will run: then the terminal goes into
// raw mode for the key reads and the sound starts; without it (only the usage text is printed)
// nothing is set up and no file is touched. Returns false, after a message on standard error,
// if the run cannot go ahead.
bool sessione_apri(const Opzioni& o, bool esercizio);

// The audio devices there are, for --elenca-dispositivi: on standard output, one a line. False if
// there is no audio.
bool sessione_elenca_dispositivi();

// Undoes it all; runs once, whoever calls it first. False if output or a record was lost.
bool sessione_chiudi();

}  // namespace piattaforma
