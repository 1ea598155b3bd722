#include "file.h"

#include <sys/stat.h>

namespace piattaforma {

bool dimensione_file(const char* nome, uint64_t* dimensione) {
    struct stat st {};
    if (stat(nome, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *dimensione = static_cast<uint64_t>(st.st_size);
    return true;
}

InfoAperto info_file_aperto(std::FILE* f) {
    struct stat st {};
    if (fstat(fileno(f), &st) != 0)
        return {false, 0};
    return {S_ISDIR(st.st_mode), S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0};
}

}  // namespace piattaforma
