// The creation of the files the run writes: the port record and the recording.
#pragma once

#include <string>

namespace piattaforma {

// Creates (or empties) a file to write, and returns its descriptor; -1, with the reason in
// errore, when it cannot be had. A FIFO that nobody reads is refused at once rather than waited
// for; the writes that follow block as usual.
int crea_file(const char* nome, std::string& errore);

}  // namespace piattaforma
