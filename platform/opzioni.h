// The platform's own options. They come first on the command line, each as --name or, for the
// ones that take a value, --name=value in one argument; "--" ends them. They are taken off before
// the program counts its arguments, and nothing after them is touched.
#pragma once

#include "invio/manipolatore.h"

#include <cstdint>

namespace piattaforma {

struct Opzioni {
    const char* traccia = nullptr;  // --traccia=FILE: the record of every port access
    bool senza_fm = false;  // --senza-fm: the emulated machine has no FM card
    bool muto = false;  // --muto: no audio device
    const char* dispositivo = nullptr;  // --dispositivo=NOME: the audio device to use
    bool elenca = false;  // --elenca-dispositivi: list the audio devices and stop
    const char* registra = nullptr;  // --registra=FILE: record the sound
    bool porte_reali = false;  // --porte-reali: the PC's own I/O ports, not the emulation
    const char* processore = nullptr;  // --processore=386|p2|N: the emulated processor's speed
    bool processore_ospite = false;  // --processore-reale: the host's own, busy-waiting
    const char* ora = nullptr;  // --ora=DATA: the emulated PC's time of day at the start
    bool copia = false;  // --copia: copy practice, the group shown after it is heard
    bool tabella_estesa = false;  // --tabella-estesa: punctuation, prosigns, accented letters
    const char* pausa = nullptr;  // --pausa=SECONDI: the pause before a group
    const char* minuti = nullptr;  // --minuti=MINUTI: the session's length
    bool invio = false;  // --invio: sending practice, the learner keys the group shown
    const char* seriale = nullptr;  // --seriale=DISPOSITIVO: the key on a serial port's lines
    const char* manipolatore = nullptr;  // --manipolatore=verticale|iambico-a|iambico-b
    const char* disegno = nullptr;  // --disegno=FILE: the picture of the sending, SVG or PNG
    bool aiuto = false;  // --aiuto (--help): the settings and the options, and stop
    bool versione = false;  // --versione (--version): the version, and stop
};

// The longest pause before a group (--pausa) and the longest session (--minuti).
constexpr unsigned max_pausa_s = 60;
constexpr unsigned max_minuti = 600;

// Reads the leading options of argv into o. Returns how many arguments after argv[0] they took,
// or -1 after a message on standard error for an option that is unknown or malformed.
int separa_opzioni(int argc, char** argv, Opzioni& o);

// What the options say once they have been judged together.
struct Scelte {
    uint64_t velocita = 0;  // the emulated processor's, in iterations a second; 0: the host's own
    bool con_ora = false;  // --ora: the emulated PC's time of day at the start
    int64_t ora = 0;  // seconds since 1970
    bool con_pausa = false;  // --pausa: the pause before a group, in place of the second
    uint64_t pausa_ns = 0;
    uint64_t durata_ns = 0;  // --minuti: the session's length; 0 for none
};

// Judges the options of a practice run on the reference file riferimento together, before
// anything is set up or any file touched: values that do not read, options that do not go
// together, the files to write (a format the recording does not know, the record, the recording
// and the reference file, two of them one file). False after a message on standard error.
bool giudica_opzioni(const Opzioni& o, const char* riferimento, Scelte& s);

// Reads the keyer as --manipolatore gives it (nullptr: the straight key). False for anything else.
bool leggi_manipolatore(const char* testo, invio::Modo& modo);

// The list that --aiuto prints.
void stampa_aiuto_opzioni();

}  // namespace piattaforma
