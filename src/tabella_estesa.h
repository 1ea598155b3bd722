// The extended table, for --tabella-estesa: punctuation, the prosigns and the accented letters of
// formato/estesa.h, beside the design's table, which it leaves as it is. Empty until it is
// filled: without the option every character sends what the design's table gives it.
#pragma once

#include <string>

// The pattern of every byte the extended table adds, by the byte; nullptr for the others.
extern const char* simbolo_esteso[256];
void carica_simboli_estesi();

// A group as the screen shows it: with the extended table filled, a prosign's byte as <AR>;
// otherwise the group as it is.
std::string come_si_legge(const char* gruppo);
