/*
 * Answers questions about files from stat and fstat, without reading their contents; a failed
 * lookup gives false or zeros.
 */
#include "file.h"

#include "registri/file_in_uscita.h"

#include <string>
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

bool stesso_file(const char* nome_a, const char* nome_b) {
    // A link to a file not there yet names that file.
    const std::string a = percorso_finale(nome_a);
    const std::string b = percorso_finale(nome_b);
    struct stat sa {};
    struct stat sb {};
    const bool ca = stat(a.c_str(), &sa) == 0;
    const bool cb = stat(b.c_str(), &sb) == 0;
    // If only one exists they are two files. If both do, device and inode must agree, since an
    // inode number is unique only within its device.
    if (ca || cb)
        return ca && cb && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
    const auto cartella = [](const std::string& p) {
        const auto k = p.rfind('/');
        return k == std::string::npos ? std::string(".") : k == 0 ? "/" : p.substr(0, k);
    };
    // Without a slash npos + 1 is 0, which keeps the whole name.
    const auto nome = [](const std::string& p) { return p.substr(p.rfind('/') + 1); };
    return nome(a) == nome(b) && stat(cartella(a).c_str(), &sa) == 0 &&
           stat(cartella(b).c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace piattaforma
