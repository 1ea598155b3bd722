// One key at a time, without echo, as the PC's console gives them.
//
// On a terminal the keyboard is put in raw mode (no echo, no line editing, no signals from the
// keys: Ctrl+C is the code 3) until it is given back, and a thread of the keyboard's own reads it
// all the time, as the PC's keyboard interrupt does, into a buffer of 15 keys like the BIOS's:
// keys typed while the program is busy wait there, and a key that finds the buffer full is lost.
// The terminal's characters are decoded by the locale (LC_CTYPE) and arrive as their code page
// 437 codes. The function and cursor keys, alone or with Shift, Ctrl or Alt, and Alt with a letter
// or a digit, come out as the console's two codes: 0, then the key's scan code.
//
// When standard input is not a terminal its bytes are the keys, as they come, and none is lost.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace piattaforma {

// Raw mode on standard input, and its reader, when it is a terminal. Returns false if the terminal
// refused it.
bool tastiera_prepara();
// Stops the reader and puts the terminal back exactly as tastiera_prepara found it. Safe to call
// more than once, and from any thread.
void tastiera_ripristina();

// The next key code, 0 to 255; -1 at the end of the input.
int leggi_tasto();
// A key that comes from elsewhere than the terminal's bytes (sending practice's key, between
// groups), into the keyboard's buffer as if typed; nothing when standard input is not a terminal.
void tastiera_inserisci(int codice);
// Whether the program has asked for a key yet: the practice has begun. Safe from any thread.
bool tasto_chiesto();
// A line of text is being typed (BufferTasti::attendi_posto): from the copy line's opening to its
// Enter, nothing typed or pasted is lost.
void tastiera_riga_aperta(bool aperta);

// A session of that much machine time from its first key (--minuti): once it is over, the next
// key asked for with no copy line open, or one that comes after it, is the end of the input,
// said once.
void tastiera_durata(uint64_t ns);

// Translates one escape sequence, the bytes after ESC (e.g. "[A", "OP", "[15~", "[1;5D"), to the
// scan code of its key with the modifiers the sequence carries; 0 when the sequence is not one of
// the known keys.
int codice_di_sequenza(const char* seq);

// One keystroke as the console gives it: one code, or 0 and a scan code. n is 0 at the end of the
// input.
struct Battuta {
    int n = 0;
    uint8_t codici[2] = {0, 0};
};

// Where the decoder takes the terminal's bytes from: the next byte, waiting at most attesa_ms
// (negative: for ever); fine_byte at the end of the input, scaduto when nothing came in time.
using FonteByte = std::function<int(int attesa_ms)>;
constexpr int fine_byte = -1;
constexpr int scaduto = -2;

// A sequence that the table of keys does not know (the bytes after ESC), for whoever may know it:
// true if it was theirs, with a keystroke in b (n 1 or 2) or none (n 0).
using SequenzeEstese = std::function<bool(const char* seq, Battuta& b)>;

// The terminal's bytes made keystrokes: escape sequences, Alt as an ESC before the key, and
// characters of the locale. A byte sequence that could be the start of more is judged by what
// follows within 40 ms: terminals send a key's bytes all at once, so a lone Esc is told from the
// start of a sequence by the pause after it.
class DecodificaTasti {
  public:
    explicit DecodificaTasti(FonteByte fonte, SequenzeEstese estese = nullptr)
        : fonte_(std::move(fonte)), estese_(std::move(estese)) {}
    Battuta prossima();

  private:
    int byte(int attesa_ms);
    void rimanda(int b);
    Battuta dopo_esc();
    Battuta sequenza(int introduttore, bool alt);
    Battuta carattere(int primo);

    FonteByte fonte_;
    SequenzeEstese estese_;
    int rimandati_[2] = {0, 0};  // bytes (and pauses) read ahead, given again before the source's
    int n_rimandati_ = 0;
};

// The keys waiting for the program, as in the BIOS's keyboard buffer: 15 keystrokes, an extended
// key (0 and its scan code) taking one place like any other; a key that finds it full is lost.
class BufferTasti {
  public:
    static constexpr std::size_t posti = 15;

    // False when the buffer is full and the key is lost; while keys are to wait for room
    // (attendi_posto), it waits for the program to take one instead.
    bool metti(const Battuta& b);
    // While a line of text is typed (the copy of a group), a paste longer than the buffer must
    // arrive whole, its Enter too: a key that finds the buffer full waits for room, and the
    // terminal holds what follows it. Off, as the BIOS has it, a key that finds it full is lost
    // (and one waiting now is).
    void attendi_posto(bool si);
    // The input has ended: once what waits has been taken, prendi gives -1.
    void chiudi();
    // The next code, waiting for one; the scan code of an extended key comes on the call after
    // its 0, as the console gives it, and its place is free as soon as the 0 is taken.
    int prendi();

  private:
    std::mutex mutex_;
    std::condition_variable arrivata_;
    std::condition_variable posto_;
    bool attendi_posto_ = false;
    Battuta battute_[posti];
    std::size_t prima_ = 0;
    std::size_t quante_ = 0;
    bool chiuso_ = false;
    int scan_ = -1;  // the scan code still to give, after a 0
};

}  // namespace piattaforma
