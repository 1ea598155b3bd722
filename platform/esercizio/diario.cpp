#include "esercizio/diario.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace diario {

namespace {

constexpr char separatore = '\t';
constexpr const char* nome_diario = "copia.tsv";
constexpr const char* tipo_inizio = "sessione";
constexpr const char* tipo_gruppo = "gruppo";
constexpr const char* tipo_fine = "fine";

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
    const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
        return false;
    // One write a line: two sessions appending at once never mix their lines.
    const ssize_t n = write(fd, riga.data(), riga.size());
    const int e = errno;
    const bool chiuso = close(fd) == 0;
    if (n != static_cast<ssize_t>(riga.size())) {
        errno = n < 0 ? e : ENOSPC;
        return false;
    }
    return chiuso;
}

std::string riga_inizio(const Inizio& s) {
    return unisci({tipo_inizio, s.id, s.data, s.file, numero(s.freq), numero(s.cpm),
                   numero(s.spaziatura), numero(s.elementi), std::to_string(s.caratteri)});
}

std::string riga_gruppo(const std::string& id, const Gruppo& g) {
    return unisci({tipo_gruppo, id, std::to_string(g.numero), g.trasmesso, g.copia,
                   std::to_string(g.volte), numero(g.secondi)});
}

std::string riga_fine(const std::string& id, double secondi) {
    return unisci({tipo_fine, id, numero(secondi)});
}

std::vector<Sessione> leggi(const std::string& testo) {
    std::vector<Sessione> sessioni;
    std::map<std::string, std::size_t> dove;  // a session's id, and its place in sessioni
    std::istringstream in(testo);
    std::string riga;
    while (std::getline(in, riga)) {
        const std::vector<std::string> c = dividi(riga);
        if (c.size() < 2)
            continue;
        if (c[0] == tipo_inizio && c.size() >= 9) {
            Inizio s;
            s.id = c[1];
            s.data = c[2];
            s.file = c[3];
            if (dove.count(s.id) || !leggi_numero(c[4], s.freq) || !leggi_numero(c[5], s.cpm) ||
                !leggi_numero(c[6], s.spaziatura) || !leggi_numero(c[7], s.elementi) ||
                !leggi_numero(c[8], s.caratteri))
                continue;
            dove[s.id] = sessioni.size();
            sessioni.push_back(Sessione{s, {}, false, 0});
            continue;
        }
        const auto trovata = dove.find(c[1]);
        if (trovata == dove.end())
            continue;
        Sessione& s = sessioni[trovata->second];
        if (c[0] == tipo_gruppo && c.size() >= 7) {
            Gruppo g;
            g.trasmesso = c[3];
            g.copia = c[4];
            if (!leggi_numero(c[2], g.numero) || !leggi_numero(c[5], g.volte) ||
                !leggi_numero(c[6], g.secondi))
                continue;
            s.gruppi.push_back(g);
            if (!s.finita)
                s.secondi = g.secondi;
        } else if (c[0] == tipo_fine && c.size() >= 3) {
            double secondi = 0;
            if (!leggi_numero(c[2], secondi))
                continue;
            s.finita = true;
            s.secondi = secondi;
        }
    }
    return sessioni;
}

}  // namespace diario
