// The Morse table and the timing: the busy-wait unit delay and the speed calibration that turns
// the wanted speeds into loop counts.
#pragma once

#include "tempo.h"

#include <cstdint>

constexpr int n_simboli = 44;
constexpr char primo_simbolo = '/';  // simbolo[i] is the pattern of the character '/' + i

// Dots and dashes of every character from '/' to 'Z'.
extern const char* simbolo[n_simboli];
void carica_simboli();

// The unit delay: counts from 0 up to n. Every element and gap of the Morse code is made of them.
void ritardo(int32_t n);

// Times a silent sending of "PARIS:" ten times with the count vel and returns the count of one
// Morse unit at ve characters a minute. 0 when the calibration took no clock tick at all.
int32_t calcola_velocita(int16_t ve, int32_t vel);

// Ticks the last calibration took.
extern int32_t tick_taratura;

// The calibration text is ten 50-unit words of five characters each, 50 characters: sent in T
// ticks, it goes at 50 x 60 x tick_al_secondo / T = k_taratura / T characters a minute.
// k_taratura is 2^-24 below that 54600, as the program has always had it, so a result that would
// be a whole number comes out one lower.
constexpr double k_taratura =
    static_cast<double>(50 * 60 * piattaforma::tick_ogni_10_s / 10) - 0x1p-24;

// The arithmetic of the calibration, before truncation: the count of one unit at ve characters a
// minute for a calibration with count vel that took ticks clock ticks (ticks and ve non-zero).
long double unita_esatta(int16_t ve, int32_t vel, int32_t ticks);
// A gap count: (s3 / s) * vel, before truncation.
long double gap_esatto(long double s3, long double s, int32_t vel);
// A count as the program keeps it: truncated toward zero to 64 bits, of which the low 32 are kept.
int32_t tronca_conteggio(long double x);

// For the tests: called with n at the start of every unit delay; nullptr in the program.
extern void (*ritardo_osservato)(int32_t n);
