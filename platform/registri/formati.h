// The formats a recording is written in, one a file extension: the one list that the recording,
// the help and the messages take them from.
#pragma once

#include <string>

namespace piattaforma {

enum class Formato { wav, flac, ogg, opus, mp3 };

struct VoceFormato {
    const char* estensione;  // without the dot, lower case
    Formato formato;
};

inline constexpr VoceFormato formati_registrazione[] = {
    {"wav", Formato::wav},   {"flac", Formato::flac}, {"ogg", Formato::ogg},
    {"opus", Formato::opus}, {"mp3", Formato::mp3},
};

// The format a file's name asks for by its extension, in any case; false if none.
bool formato_di(const std::string& nome, Formato& formato);
// The extensions as a sentence says them: ".wav, .flac, .ogg, .opus o .mp3".
std::string elenco_formati();
// Why formato_di finds no format in a name.
std::string formato_sconosciuto();

}  // namespace piattaforma
