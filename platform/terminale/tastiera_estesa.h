// The keyboard as a key for sending practice: its keys' releases, through the progressive
// keyboard protocol that kitty defined and several terminals implement (kitty, foot, WezTerm,
// Ghostty, Alacritty, iTerm2, among others). A terminal speaks it only when asked, and a plain
// terminal never says when a key goes up: without it the keyboard cannot key.
//
// Whether the terminal has it: CSI ? u asks for its flags, and CSI c, the primary device
// attributes, follows, which every terminal answers; a terminal that answers the first before
// the second has the protocol. It is then asked for with CSI > 11 u, pushing the flags 1
// (escape codes without ambiguity), 2 (press, repeat and release reported) and 8 (every key as an
// escape code, so that the space bar and the Ctrl keys say when they go up too), and given back
// with CSI < u on every way out, and again after a stop from outside.
//
// A key then comes as CSI code[:alternates][;modifiers[:event][;text]] u, the cursor and function
// keys with their old finals (CSI 1;1:3 A); the event is 1 (the default) for a press, 2 a repeat,
// 3 a release; the modifiers 1 plus Shift 1, Alt 2, Ctrl 4 and others.
//
// The contacts: the space bar is the straight key, '.' and Left Ctrl the dot lever, '-' and Right
// Ctrl the dash lever (a keyer of the straight kind keys them all, a paddle's ignores the space).
#pragma once

#include "invio/manipolatore.h"
#include "terminale/tastiera.h"

#include <cstdint>

namespace piattaforma {

struct EventoTastiera {
    uint32_t codice = 0;  // the key's code point (0 for a cursor or function key of old form)
    int modificatori = 1;
    int evento = 1;  // 1 press, 2 repeat, 3 release
};

// The sequence (the bytes after ESC) read as a key event of the protocol; false if it is not one.
bool evento_esteso(const char* seq, EventoTastiera& e);

enum class Risposta { nessuna, protocollo, attributi };
// The sequence as one of the terminal's answers: CSI ? flags u (it has the protocol), CSI ? ... c
// (its attributes).
Risposta risposta_del_terminale(const char* seq);

// The contact a key is, if it is one.
bool contatto_di(uint32_t codice, invio::Leva& leva);

// A key event as the console's code for the practice (Enter 13, Backspace 0x7F, Ctrl with a
// letter its control code, Shift or Caps Lock with a letter the capital); -1 for a key with none.
int codice_console(const EventoTastiera& e);

// For the keyboard's reader: a sequence that the table of keys does not know. True if it was the
// protocol's: a contact goes to the learner's Ingresso, a key to the practice (b, with n 1) or
// nowhere, an answer of the terminal to the question below.
bool tastiera_estesa_sequenza(const char* seq, Battuta& b);

// The program's thread, with the terminal's reader running: asks the terminal whether it has the
// protocol, waiting at most attesa_ms for its answer, and if so turns it on. False if it has not.
bool tastiera_estesa_accendi(int attesa_ms);
// Gives the terminal its own flags back, if they were changed (tastiera_ripristina); after a stop
// from outside tastiera_estesa_riprendi asks for them again.
void tastiera_estesa_spegni();
void tastiera_estesa_riprendi();

}  // namespace piattaforma
