// The file system as the program uses it: the directory lookup of a file's size, without opening
// it, and the creation of the files it writes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace piattaforma {

// True, with the size, for an ordinary file; a directory, a device, a FIFO or a name that does
// not exist is not found.
bool dimensione_file(const char* nome, uint64_t* dimensione);

// What the lookup cannot tell of a file that is already open.
struct InfoAperto {
    bool directory;
    uint64_t dimensione;  // 0 for what is not an ordinary file
};
InfoAperto info_file_aperto(std::FILE* f);

// Creates (or empties) a file to write, and returns its descriptor; -1, with the reason in
// errore, when it cannot be had. A FIFO that nobody reads is refused at once rather than waited
// for; the writes that follow block as usual.
int crea_file(const char* nome, std::string& errore);

}  // namespace piattaforma
