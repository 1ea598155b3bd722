// One run of the program on this platform: what has to be set up before the first port access or
// key read, and undone on every way out (the end of the program, an error exit, or SIGTERM,
// SIGHUP or SIGINT from outside), so that the terminal is left as it was found and nothing that
// was written is lost.
#pragma once

#include "opzioni.h"

namespace piattaforma {

// Sets everything up; con_tastiera puts the terminal in raw mode for the key reads. Returns
// false, after a message on standard error, if the run cannot go ahead.
bool sessione_apri(const Opzioni& o, bool con_tastiera);

// Undoes it all; runs once, whoever calls it first. False if output or a record was lost.
bool sessione_chiudi();

} // namespace piattaforma
