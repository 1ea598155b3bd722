// The file system as the program uses it: the directory lookup of a file's size, without opening
// it, and what can be told of a file already open.
#pragma once

#include <cstdint>
#include <cstdio>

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

// Whether two names are one file: the same inode, or, for files not there yet, the same name in
// the same folder, once symbolic links are followed.
bool stesso_file(const char* a, const char* b);

}  // namespace piattaforma
