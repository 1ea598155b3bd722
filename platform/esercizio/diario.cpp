#include "esercizio/diario.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iconv.h>
#include <map>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace diario {

namespace {

constexpr char separatore = '\t';
constexpr const char* nome_diario = "copia.tsv";
constexpr const char* tipo_inizio = "sessione";
constexpr const char* tipo_gruppo = "gruppo";
constexpr const char* tipo_fine = "fine";
constexpr const char* codifica_utf8 = "utf-8";
constexpr const char* con_tabella_estesa = "estesa";

// A field as the log holds it: a tab or a line end inside would split the line.
std::string campo(const std::string& s) {
    std::string out = s;
    for (char& c : out) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F)
            c = '?';
    }
    return out;
}

// Numbers in the "C" form whatever the locale: the log is read back by a program that may run
// in an Italian one.
std::string numero(double x) {
    char testo[32];
    const auto r = std::to_chars(testo, testo + sizeof testo, x, std::chars_format::general, 9);
    return std::string(testo, r.ptr);
}

template <typename T> bool leggi_numero(const std::string& s, T& x) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), x);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// One iconv conversion, whole; a sequence it cannot take becomes '?' and it goes on after it.
std::string converti(std::string_view dentro, const char* verso, const char* da) {
    iconv_t cd = iconv_open(verso, da);
    if (cd == reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1)))
        return std::string(dentro);
    std::string out;
    char* in = const_cast<char*>(dentro.data());
    std::size_t resto = dentro.size();
    char blocco[1024];
    while (resto > 0) {
        char* p = blocco;
        std::size_t spazio = sizeof blocco;
        const std::size_t r = iconv(cd, &in, &resto, &p, &spazio);
        const int errore = errno;
        out.append(blocco, static_cast<std::size_t>(p - blocco));
        if (r != static_cast<std::size_t>(-1) || errore == E2BIG)
            continue;
        // A character the other side lacks, or bytes that are none: the whole of a UTF-8
        // character that is well made, one byte else.
        std::size_t n = 1;
        const auto c = static_cast<unsigned char>(*in);
        const std::size_t lungo = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (std::strcmp(da, "UTF-8") == 0 && lungo <= resto) {
            n = lungo;
            for (std::size_t k = 1; k < lungo; ++k)
                if ((static_cast<unsigned char>(in[k]) & 0xC0) != 0x80)
                    n = 1;
        }
        out.push_back('?');
        in += n;
        resto -= n;
    }
    iconv_close(cd);
    return out;
}

std::string unisci(const std::vector<std::string>& campi) {
    std::string riga;
    for (std::size_t i = 0; i < campi.size(); ++i) {
        if (i > 0)
            riga.push_back(separatore);
        riga += campo(campi[i]);
    }
    riga.push_back('\n');
    return riga;
}

std::vector<std::string> dividi(const std::string& riga) {
    std::vector<std::string> campi;
    std::size_t inizio = 0;
    for (;;) {
        const std::size_t fine = riga.find(separatore, inizio);
        campi.push_back(riga.substr(inizio, fine - inizio));
        if (fine == std::string::npos)
            return campi;
        inizio = fine + 1;
    }
}

bool crea_cartelle(const std::string& cartella) {
    for (std::size_t p = cartella.find('/', 1);; p = cartella.find('/', p + 1)) {
        const std::string parte = cartella.substr(0, p);
        if (mkdir(parte.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (p == std::string::npos)
            return true;
    }
}

}  // namespace

std::string cartella_dati() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
        return std::string(xdg) + "/tasto";
    const char* casa = std::getenv("HOME");
    if (casa == nullptr || casa[0] != '/') {
        const passwd* pw = getpwuid(getuid());
        casa = pw != nullptr ? pw->pw_dir : nullptr;
    }
    if (casa == nullptr || casa[0] != '/')
        return "";
    return std::string(casa) + "/.local/share/tasto";
}

std::string file_diario() {
    const std::string cartella = cartella_dati();
    return cartella.empty() ? "" : cartella + "/" + nome_diario;
}

bool aggiungi(const std::string& file, const std::string& riga) {
    const auto barra = file.rfind('/');
    if (barra != std::string::npos && barra > 0 && !crea_cartelle(file.substr(0, barra)))
        return false;
    const int fd = open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
        return false;
    // A line torn short (a full disk, a crash) would swallow this one: it starts a line of its
    // own, and the reader skips the torn one.
    std::string testo;
    struct stat st {};
    char ultimo = '\n';
    if (fstat(fd, &st) == 0 && st.st_size > 0 && pread(fd, &ultimo, 1, st.st_size - 1) == 1 &&
        ultimo != '\n')
        testo.push_back('\n');
    testo += riga;
    // One write a line: two sessions appending at once never mix their lines.
    const ssize_t n = write(fd, testo.data(), testo.size());
    const int e = errno;
    const bool chiuso = close(fd) == 0;
    if (n != static_cast<ssize_t>(testo.size())) {
        errno = n < 0 ? e : ENOSPC;
        return false;
    }
    return chiuso;
}

std::string utf8_da_cp437(std::string_view cp437) { return converti(cp437, "UTF-8", "CP437"); }
std::string cp437_da_utf8(std::string_view utf8) { return converti(utf8, "CP437", "UTF-8"); }

std::string nuovo_id(long long ora) {
    uint64_t caso = 0;
    if (getentropy(&caso, sizeof caso) != 0) {
        // No entropy from the kernel: the clock's nanoseconds and a count of the ids made, which
        // at least one process never repeats.
        static uint64_t fatti = 0;
        timespec t{};
        clock_gettime(CLOCK_REALTIME, &t);
        caso = (static_cast<uint64_t>(t.tv_sec) << 30) ^ static_cast<uint64_t>(t.tv_nsec) ^
               (++fatti << 48);
    }
    char coda[17];
    std::snprintf(coda, sizeof coda, "%016llx", static_cast<unsigned long long>(caso));
    return std::to_string(ora) + "-" + std::to_string(getpid()) + "-" + coda;
}

std::string riga_di_campi(const std::vector<std::string>& campi) { return unisci(campi); }
std::vector<std::string> campi_di_riga(const std::string& riga) { return dividi(riga); }
std::string numero_del_diario(double x) { return numero(x); }
std::string nome_del_diario(std::string_view file) { return converti(file, "UTF-8", "UTF-8"); }

std::string riga_inizio(const Inizio& s) {
    // The reference file's name as the bytes it is, but for those that are not UTF-8.
    std::vector<std::string> campi = {tipo_inizio,
                                      s.id,
                                      s.data,
                                      converti(s.file, "UTF-8", "UTF-8"),
                                      numero(s.freq),
                                      numero(s.cpm),
                                      numero(s.spaziatura),
                                      numero(s.elementi),
                                      std::to_string(s.caratteri),
                                      codifica_utf8};
    if (s.estesa)
        campi.emplace_back(con_tabella_estesa);
    return unisci(campi);
}

std::string riga_gruppo(const std::string& id, const Gruppo& g) {
    // The controls go before the conversion, which would keep them.
    std::vector<std::string> campi = {tipo_gruppo,
                                      id,
                                      std::to_string(g.numero),
                                      utf8_da_cp437(campo(g.trasmesso)),
                                      utf8_da_cp437(campo(g.copia)),
                                      std::to_string(g.volte),
                                      numero(g.secondi)};
    if (g.reazione >= 0)
        campi.push_back(numero(g.reazione));
    return unisci(campi);
}

std::string riga_fine(const std::string& id, double secondi) {
    return unisci({tipo_fine, id, numero(secondi)});
}

namespace {

bool secondi_validi(double x) { return std::isfinite(x) && x >= 0 && x <= max_secondi; }

}  // namespace

void Lettore::aggiungi(std::string_view pezzo) {
    while (!pezzo.empty()) {
        const std::size_t a_capo = pezzo.find('\n');
        const std::string_view parte = pezzo.substr(0, a_capo);
        // A line longer than any the program writes is no line of its: it is skipped, and none
        // of it is kept past max_riga.
        if (!troppo_lunga_ && riga_.size() + parte.size() > max_riga) {
            troppo_lunga_ = true;
            riga_.clear();
        }
        if (!troppo_lunga_)
            riga_.append(parte);
        if (a_capo == std::string_view::npos)
            return;
        if (!troppo_lunga_)
            riga(riga_);
        riga_.clear();
        troppo_lunga_ = false;
        pezzo.remove_prefix(a_capo + 1);
    }
}

std::vector<Sessione> Lettore::fine() {
    // The last line without its line feed is torn, or still being written.
    riga_.clear();
    troppo_lunga_ = false;
    dove_.clear();
    return std::move(sessioni_);
}

void Lettore::riga(std::string r) {
    if (!r.empty() && r.back() == '\r')
        r.pop_back();  // a log that went through an editor of CRLF lines
    const std::vector<std::string> c = dividi(r);
    if (c.size() < 2)
        return;
    if (c[0] == tipo_inizio && c.size() >= 9) {
        Inizio s;
        s.id = c[1];
        s.data = c[2];
        s.file = c[3];
        s.utf8 = c.size() >= 10 && c[9] == codifica_utf8;
        s.estesa = s.utf8 && c.size() >= 11 && c[10] == con_tabella_estesa;
        if (!leggi_numero(c[4], s.freq) || !leggi_numero(c[5], s.cpm) ||
            !leggi_numero(c[6], s.spaziatura) || !leggi_numero(c[7], s.elementi) ||
            !leggi_numero(c[8], s.caratteri) || !std::isfinite(s.freq) || !std::isfinite(s.cpm) ||
            !std::isfinite(s.spaziatura) || !std::isfinite(s.elementi) || s.cpm <= 0 ||
            s.caratteri < 0)
            return;
        // An id seen before (an older log's, made of the time and the process's id only) starts
        // a session all the same: the lines after it are the new one's.
        dove_[s.id] = sessioni_.size();
        sessioni_.push_back(Sessione{s, {}, false, 0});
        return;
    }
    const auto trovata = dove_.find(c[1]);
    if (trovata == dove_.end())
        return;
    Sessione& s = sessioni_[trovata->second];
    if (c[0] == tipo_gruppo && c.size() >= 7) {
        Gruppo g;
        g.trasmesso = s.inizio.utf8 ? cp437_da_utf8(c[3]) : c[3];
        g.copia = s.inizio.utf8 ? cp437_da_utf8(c[4]) : c[4];
        if (g.trasmesso.size() > max_caratteri || g.copia.size() > max_caratteri ||
            !leggi_numero(c[2], g.numero) || !leggi_numero(c[5], g.volte) || g.volte < 1 ||
            !leggi_numero(c[6], g.secondi) || !secondi_validi(g.secondi))
            return;
        // A reaction that is no time is left out, not the group.
        if (c.size() >= 8 && (!leggi_numero(c[7], g.reazione) || !secondi_validi(g.reazione)))
            g.reazione = -1;
        s.gruppi.push_back(g);
        if (!s.finita)
            s.secondi = g.secondi;
    } else if (c[0] == tipo_fine && c.size() >= 3) {
        double secondi = 0;
        if (!leggi_numero(c[2], secondi) || !secondi_validi(secondi))
            return;
        s.finita = true;
        s.secondi = secondi;
    }
}

std::vector<Sessione> leggi(const std::string& testo) {
    Lettore l;
    l.aggiungi(testo);
    return l.fine();
}

}  // namespace diario
