#include "terminale/testo.h"

#include "filtro/filtro.h"
#include "macchina/processore.h"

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
// esterno() puts its bytes between these two, which no text of the program holds and esterno()
// itself never lets through, so that the output can tell them from the code page 437 around them.
constexpr char inizio_esterno = '\x01';
constexpr char fine_esterno = '\x02';
char buffer_stdout[blocco_non_terminale];
bool converti = false;
bool su_terminale = false;
bool errore_segnalato = false;

// glibc's IBM437 table covers all 256 bytes, so the conversion never meets an invalid input.
std::size_t converti_con_iconv(const char* in, std::size_t n, char* out, std::size_t spazio) {
    // A conversion descriptor keeps state between calls: one caller at a time.
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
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
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return static_cast<std::size_t>(pout - out);
}

void scrivi_formattato(std::FILE* f, const char* formato, va_list ap) {
    char locale_buf[1024];
    va_list copia;
    va_copy(copia, ap);
    const int n = std::vsnprintf(locale_buf, sizeof locale_buf, formato, copia);
    va_end(copia);
    if (n < 0)
        return;
    std::vector<char> grande;
    const char* testo = locale_buf;
    const auto lun = static_cast<std::size_t>(n);
    if (lun >= sizeof locale_buf) {
        grande.resize(lun + 1);
        std::vsnprintf(grande.data(), grande.size(), formato, ap);
        testo = grande.data();
    }
    // Converted piece by piece, the marked ones left as they are: one write for the whole.
    std::vector<char> uscita(3 * lun + 1);
    std::size_t m = 0;
    bool fuori = false;
    for (std::size_t i = 0; i < lun;) {
        const char cerca = fuori ? fine_esterno : inizio_esterno;
        const auto* fine = static_cast<const char*>(std::memchr(testo + i, cerca, lun - i));
        const std::size_t j = fine ? static_cast<std::size_t>(fine - testo) : lun;
        if (fuori || !converti) {
            std::memcpy(uscita.data() + m, testo + i, j - i);
            m += j - i;
        } else {
            m += converti_con_iconv(testo + i, j - i, uscita.data() + m, uscita.size() - m);
        }
        i = j + 1;
        fuori = !fuori;
    }
    std::fwrite(uscita.data(), 1, m, f);
}

}  // namespace

void testo_prepara() {
    // Only the character type: the number conversions of the arguments stay those of "C".
    std::setlocale(LC_CTYPE, "");
    const char* cs = nl_langinfo(CODESET);
    converti = cs != nullptr && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
    su_terminale = isatty(STDOUT_FILENO) != 0;
    if (su_terminale)
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    else
        std::setvbuf(stdout, buffer_stdout, _IOFBF, sizeof buffer_stdout);
}

void stampa(const char* formato, ...) {
    // On the screen a line appears as what came before it is heard, as on the PC, where the next
    // key was read only when the sending had ended.
    if (su_terminale)
        processore().attendi_il_presente();
    va_list ap;
    va_start(ap, formato);
    scrivi_formattato(stdout, formato, ap);
    va_end(ap);
}

void stampa_adesso(const char* formato, ...) {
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

void avvisa_impossibile(const char* cosa, const char* nome, const std::string& perche) {
    avvisa("Impossibile %s %s: %s\n", cosa, esterno(nome).c_str(), esterno(perche.c_str()).c_str());
}

std::string esterno(const char* s) {
    std::string out(1, inizio_esterno);
    if (s != nullptr)
        out += filtro::visibile(s, converti);
    out.push_back(fine_esterno);
    return out;
}

bool c1_come_comandi() { return su_terminale && !converti; }

bool testo_chiudi() {
    const bool ok = std::fflush(stdout) == 0 && !std::ferror(stdout);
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
