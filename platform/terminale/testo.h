// Text output. The program's texts, and the reference files it cuts groups from, are in code page
// 437. When the locale's character set is UTF-8 they are converted on the way out, so that
// "velocità" reads right on a modern terminal; otherwise the bytes go out as they are. Names that
// come from outside (a file name, an argument) are not the program's texts: esterno() marks them.
//
// Standard output is unbuffered on a terminal, so every line is on the screen the moment it is
// printed, and written in blocks of 512 bytes otherwise.
#pragma once

#include <cstddef>
#include <string>

namespace piattaforma {

// Reads the locale's character set and sets up standard output. Call once, before any output.
void testo_prepara();

// printf to standard output, converted from code page 437.
void stampa(const char* formato, ...) __attribute__((format(printf, 1, 2)));
// The same at once, without waiting for what was keyed to be heard: for sending practice, where
// the learner keys and the screen answers as the keying goes.
void stampa_adesso(const char* formato, ...) __attribute__((format(printf, 1, 2)));
// The same to standard error, for the platform's own messages and warnings.
void avvisa(const char* formato, ...) __attribute__((format(printf, 1, 2)));

// The one way a file or a device that cannot be had is told: "Impossibile <cosa> <nome>: <perche>"
// on standard error, the name as the bytes it is (esterno), the reason as the system or the
// library gave it.
void avvisa_impossibile(const char* cosa, const char* nome, const std::string& perche);

// Bytes from outside the program (a file name, an argument, an environment variable), for a %s
// of stampa or avvisa: they go out as the bytes they are, never converted from code page 437,
// with every control of the terminal, C0 or C1 (filtro.h), shown as '?' so that none reaches it
// as a command.
std::string esterno(const char* s);

// True when bytes 0x80 to 0x9F printed now would reach a terminal as the C1 controls of an 8-bit
// terminal: standard output is a terminal and the bytes go out as they are, not converted to
// UTF-8. To a file or a pipe they are code page 437's letters like the bytes above them.
bool c1_come_comandi();

// Flushes standard output; false (with a message on standard error) if something written to it
// was lost.
bool testo_chiudi();

// Code page 437 to UTF-8: what testo_prepara's conversion does, for the tests. Returns the number
// of bytes written to out, which must hold 3 * n bytes.
std::size_t cp437_in_utf8(const char* in, std::size_t n, char* out);

}  // namespace piattaforma
