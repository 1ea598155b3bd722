#include "esercizio/immagine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace piattaforma {

namespace {

bool finisce_con(const char* s, const char* coda) {
    const std::size_t n = std::strlen(s), m = std::strlen(coda);
    return n > m && strcasecmp(s + n - m, coda) == 0;
}

bool scrivi_svg(const invio::Disegno& d, const std::string& file, std::string& errore) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr) {
        errore = std::strerror(errno);
        return false;
    }
    const std::string testo = invio::svg(d);
    const bool scritto = std::fwrite(testo.data(), 1, testo.size(), f) == testo.size();
    const int e = errno;
    const bool chiuso = std::fclose(f) == 0;
    if (!scritto || !chiuso) {
        errore = std::strerror(scritto ? errno : e);
        return false;
    }
    return true;
}

}  // namespace

bool formato_disegno_noto(const char* file) {
    return finisce_con(file, ".svg") || finisce_con(file, ".png");
}

bool scrivi_disegno(const invio::Disegno& d, const std::string& file, std::string& errore) {
    const std::string accanto = file + ".nuovo";
    errno = 0;
    const bool ok = finisce_con(file.c_str(), ".png") ? scrivi_png(d, accanto, errore)
                                                      : scrivi_svg(d, accanto, errore);
    if (!ok) {
        unlink(accanto.c_str());
        return false;
    }
    if (std::rename(accanto.c_str(), file.c_str()) != 0) {
        errore = std::strerror(errno);
        unlink(accanto.c_str());
        return false;
    }
    return true;
}

}  // namespace piattaforma
