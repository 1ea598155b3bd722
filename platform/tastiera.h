// One key at a time, without echo, as the PC's console gives them.
//
// On a terminal the keyboard is put in raw mode (no echo, no line editing, no signals from the
// keys: Ctrl+C is the code 3) until it is given back. The escape sequences of the function and
// cursor keys come out as the console's two codes: 0, then the key's scan code. When standard
// input is not a terminal its bytes are the keys, as they come.
#pragma once

namespace piattaforma {

// Raw mode on standard input, when it is a terminal. Returns false if the terminal refused it.
bool tastiera_prepara();
// Puts the terminal back exactly as tastiera_prepara found it. Safe to call more than once.
void tastiera_ripristina();

// The next key code, 0 to 255; -1 at the end of the input.
int leggi_tasto();

// Translates one escape sequence, the bytes after ESC (e.g. "[A", "OP", "[15~"), to the scan
// code of its key; 0 when the sequence is not one of the known keys.
int codice_di_sequenza(const char* seq);

}  // namespace piattaforma
