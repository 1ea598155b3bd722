// The practice program: the command line, the start-up, the practice loop that picks random
// groups out of the reference file, and the keying of a group in Morse code.
#pragma once

#include <cstdint>

// The pitches each output sounds, in Hz; others are refused before the calibration.
constexpr uint16_t min_freq_fm = 17;  // block 0
constexpr uint16_t max_freq_fm = 4186;  // block 7, F-number 690
constexpr uint16_t min_freq_speaker = 19;  // 1193181 / 19 is the last divisor within 16 bits
constexpr uint16_t max_freq_speaker = 32767;

// The calibration: 500 units (ten 50-unit words) that should last at least 91 ticks, the 5 s of
// the usage text. On the host's own processor the count chosen is for about 5.5 s.
constexpr int unita_taratura = 500;
constexpr int32_t tick_minimi = 91;
constexpr double durata_automatica_s = 5.5;

// The count (argument 11) that makes the calibration last the 91 ticks, a whole number of them,
// on an emulated processor of that many iterations a second.
int32_t conteggio_automatico(uint64_t iterazioni_al_secondo);

// The eleven settings as the command line gives them.
struct Impostazioni {
    const char* file = nullptr;  // 1: the reference file
    uint16_t freq = 0;  // 2: pitch, Hz
    int16_t ve = 0;  // 3: character speed as a whole number, for the calibration
    long double s3 = 0;  // 3: the same as a real number, for the gap ratios
    long double s4 = 0;  // 4: speed of the gaps between characters
    uint16_t forza = 0;  // 5: non-zero forces the PC speaker
    uint16_t n_car = 0;  // 6: longest group
    uint16_t a = 0;  // 7: modulator level (hexadecimal)
    uint16_t d = 0;  // 8: modulator attack and decay (hexadecimal)
    uint16_t b = 0;  // 9: carrier level, the volume (hexadecimal)
    long double s10 = 0;  // 10: speed of the gaps between the elements of a character
    int32_t conteggio = 0;  // 11: calibration loop count
};

// argv holds the program's path and the eleven arguments.
Impostazioni leggi_impostazioni(char* const* argv);

// The random generator of the practice loop: values from 0 to 32767.
void inizia_caso(uint16_t seme);
int16_t numero_casuale();

// The highest record number that a file of that size lets the loop choose.
int32_t settori_da_dimensione(uint64_t dimensione);
// A record from 1 to max_settori (always 1 when max_settori is below 1).
int32_t scegli_settore(int32_t max_settori);
// Where in the record the group starts: 0, 16, 32 or 48.
int scegli_posizione();
// The group in buf (one 80-byte record) from inizio up to a space, n characters or the end of
// the record, into nom_scelto (81 characters: a whole record and its NUL).
void ritaglia_gruppo(const char* buf, int inizio, uint16_t n, char* nom_scelto);

// Sends one group: the pause of about a second, then every character in Morse code.
void trasmetti_gruppo(const char* nom_scelto, uint16_t freq, int32_t vel, int32_t vels,
                      int32_t velse);

// The settings that the program cannot use, judged before anything is set up: false, after a
// message naming the argument. With the wrong number of arguments there is nothing to judge:
// avvia prints the usage text.
bool argomenti_accettati(int argc, char* const* argv);

// The eleven settings, briefly, as --aiuto explains them before the platform's options.
void stampa_aiuto_impostazioni();

// The whole program; argc and argv as main gets them once the platform's options are gone and
// argomenti_accettati has accepted them. Returns the exit status.
int avvia(int argc, char* const* argv);
