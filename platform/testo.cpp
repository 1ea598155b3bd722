/*
 * Formats each message in memory, converts it from code page 437 to UTF-8 when the locale calls
 * for it, and hands it to the stream in one fwrite. testo_prepara settles the conversion flag and
 * standard output's buffering, so it has to run before the first message. The printing functions
 * differ only in their stream, and testo_chiudi reports at the end whether standard output took
 * everything.
 */
#include "testo.h"

#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace piattaforma {

namespace {

constexpr std::size_t blocco_non_terminale = 512;
// Static because setvbuf keeps the pointer: the stream still uses it when it is flushed at exit.
char buffer_stdout[blocco_non_terminale];
bool converti = false;
bool errore_segnalato = false;

// glibc's IBM437 table covers all 256 bytes, so the conversion never meets an invalid input.
std::size_t converti_con_iconv(const char* in, std::size_t n, char* out, std::size_t spazio) {
    // A conversion descriptor keeps state between calls: one caller at a time.
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    // Opened on the first call and kept for later ones. If it cannot be opened, the bytes pass
    // through unconverted.
    static iconv_t cd = iconv_open("UTF-8", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        std::memcpy(out, in, n);
        return n;
    }
    char* pin = const_cast<char*>(in);
    char* pout = out;
    std::size_t resto_in = n;
    std::size_t resto_out = spazio;
    iconv(cd, &pin, &resto_in, &pout, &resto_out);
    // Puts the descriptor back in its initial state, so nothing carries over to the next text.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return static_cast<std::size_t>(pout - out);
}

void scrivi_formattato(std::FILE* f, const char* formato, va_list ap) {
    char locale_buf[1024];
    va_list copia;
    // The first vsnprintf uses up its argument list; ap must stay intact for a second pass over a
    // long text.
    va_copy(copia, ap);
    const int n = std::vsnprintf(locale_buf, sizeof locale_buf, formato, copia);
    va_end(copia);
    if (n < 0)
        return;
    std::vector<char> grande;
    const char* testo = locale_buf;
    const auto lun = static_cast<std::size_t>(n);
    // n leaves out the final zero: 1023 characters still fit, 1024 need the vector, of 1025 bytes.
    if (lun >= sizeof locale_buf) {
        grande.resize(lun + 1);
        std::vsnprintf(grande.data(), grande.size(), formato, ap);
        testo = grande.data();
    }
    if (!converti) {
        std::fwrite(testo, 1, lun, f);
        return;
    }
    // A byte becomes at most three in UTF-8: 0xC4, a horizontal line, gives E2 94 80. The extra
    // one keeps the vector from being empty for an empty text.
    std::vector<char> utf8(3 * lun + 1);
    const std::size_t m = converti_con_iconv(testo, lun, utf8.data(), utf8.size());
    std::fwrite(utf8.data(), 1, m, f);
}

}  // namespace

void testo_prepara() {
    // Only the character type: the number conversions of the arguments stay those of "C".
    std::setlocale(LC_CTYPE, "");
    const char* cs = nl_langinfo(CODESET);
    converti = cs != nullptr && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
    // setvbuf must come before any other operation on the stream.
    if (isatty(STDOUT_FILENO))
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    else
        std::setvbuf(stdout, buffer_stdout, _IOFBF, sizeof buffer_stdout);
}

void stampa(const char* formato, ...) {
    va_list ap;
    va_start(ap, formato);
    scrivi_formattato(stdout, formato, ap);
    va_end(ap);
}

void avvisa(const char* formato, ...) {
    va_list ap;
    va_start(ap, formato);
    scrivi_formattato(stderr, formato, ap);
    va_end(ap);
}

bool testo_convertito() { return converti; }

bool testo_chiudi() {
    const bool ok = std::fflush(stdout) == 0 && !std::ferror(stdout);
    // The message appears once, but a later call that finds the failure still returns false.
    if (!ok && !errore_segnalato) {
        errore_segnalato = true;
        const int e = errno;
        avvisa("Errore di scrittura sull'uscita standard: %s\n", std::strerror(e));
    }
    return ok;
}

std::size_t cp437_in_utf8(const char* in, std::size_t n, char* out) {
    return converti_con_iconv(in, n, out, 3 * n);
}

}  // namespace piattaforma
