// One run of the program on this platform: what has to be set up before the first port access or
// key read, and undone on every way out (the end of the program, an error exit, or SIGTERM,
// SIGHUP or SIGINT from outside), so that the terminal is left as it was found and nothing that
// was written is lost.
#pragma once

#include "opzioni.h"

namespace piattaforma {

// First thing, before any file is opened: the privileges the run does not need are given up (see
// reale/privilegi.h). Only a practice run with --porte-reali keeps them, until the ports are
// granted. False, after a message on standard error, if they could not be given up.
bool sessione_privilegi(const Opzioni& o, bool esercizio);

// Sets everything up. esercizio says that the practice will run: then the terminal goes into
// raw mode for the key reads and the sound starts; without it (only the usage text is printed)
// nothing is set up and no file is touched. Returns false, after a message on standard error,
// if the run cannot go ahead.
// riferimento is the reference file the practice will read, which no file the run writes may be.
bool sessione_apri(const Opzioni& o, bool esercizio, const char* riferimento);

// The audio devices there are, for --elenca-dispositivi: on standard output, one a line. False if
// there is no audio.
bool sessione_elenca_dispositivi();

// Undoes it all; runs once, whoever calls it first. False if output or a record was lost.
bool sessione_chiudi();

}  // namespace piattaforma
