/*
 * Turns a log of sending practice into a printed table. leggi_invio feeds the file in blocks to
 * the log reader and hands back the sessions. tabella_invio then goes through them once, comparing
 * the groups shown with the groups sent, and builds the rows, the grand totals and the list of
 * characters to practise from that one pass. The small helpers above format the figures, where a
 * negative value stands for "no figure" and prints as a dash.
 */
#include "progressi_invio.h"

#include "esercizio/confronto.h"
#include "esercizio/diario.h"
#include "riga_di_comando.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace progressi {

namespace {

// The characters to practise are counted over the last five sessions, as for copying.
constexpr std::size_t sessioni_recenti = 5;

std::string percento(std::size_t giusti, std::size_t contati) {
    const int p = diario::percento(giusti, contati);
    return p < 0 ? "-" : std::to_string(p) + "%";
}

// A figure to a tenth, with the decimal comma; "-" for none.
std::string decimi(double x) {
    // Written as a negation so that NaN prints as a dash too, along with the -1 that media gives
    // for no figures.
    if (!(x >= 0))
        return "-";
    char b[32];
    // Rounding before printing sends halves upward: 12.25 becomes 122.5, then 123, and prints as
    // 12.3, where "%.1f" alone would give 12.2.
    std::snprintf(b, sizeof b, "%.1f", std::round(x * 10) / 10);
    std::string s = b;
    std::replace(s.begin(), s.end(), '.', ',');
    // A whole figure loses its decimal: "18,0" becomes "18".
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ",0") == 0)
        s.resize(s.size() - 2);
    return s;
}

// Pads to a width in characters, not bytes. UTF-8 continuation bytes (10xxxxxx) are left out of
// the count, so "è", two bytes long, takes one column. Text wider than the column is kept whole
// and pushes the rest of the row to the right.
std::string colonna(const std::string& s, std::size_t larghezza, bool a_sinistra) {
    const auto caratteri = static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    const std::string spazi(larghezza > caratteri ? larghezza - caratteri : 0, ' ');
    return a_sinistra ? s + spazi : spazi + s;
}

// The heading and the session rows both pass through here, which keeps their columns aligned; a
// width changed here changes for both.
std::string riga(const std::string& data, const std::string& file, const std::string& tasto,
                 const std::string& vpm, const std::string& inviati, const std::string& gruppi,
                 const std::string& giusti, const std::string& linea, const std::string& scarto) {
    return colonna(data, 16, true) + "  " + colonna(file, 14, true) + "  " +
           colonna(tasto, 9, true) + "  " + colonna(vpm, 4, false) + "  " +
           colonna(inviati, 7, false) + "  " + colonna(gruppi, 6, false) + "  " +
           colonna(giusti, 11, true) + "  " + colonna(linea, 5, false) + "  " +
           colonna(scarto, 6, false) + "\n";
}

// The mean of the figures a session's groups could tell; -1 with none.
template <typename F> double media(const diario::SessioneInvio& s, F figura) {
    double somma = 0;
    std::size_t n = 0;
    for (const diario::GruppoInvio& g : s.gruppi)
        if (const double x = figura(g); x >= 0) {
            somma += x;
            ++n;
        }
    return n > 0 ? somma / static_cast<double>(n) : -1;
}

}  // namespace

// The caller's vector is replaced only on success; on a false return it is as it was.
bool leggi_invio(const std::string& file, std::vector<diario::SessioneInvio>& sessioni) {
    // With O_NONBLOCK, opening a FIFO returns at once instead of waiting for a writer, so the
    // check of the file type below gets its turn.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        strumenti::avvisa("impossibile leggere «%s»: %s", file.c_str(), std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        strumenti::avvisa("«%s» non è un file: il diario dell'invio lo scrive tasto --invio",
                          file.c_str());
        return false;
    }
    diario::LettoreInvio lettore;
    char blocco[65536];
    for (;;) {
        const ssize_t n = ::read(fd, blocco, sizeof blocco);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close may change errno, so the cause of the failed read is kept for the message.
            const int errore = errno;
            ::close(fd);
            strumenti::avvisa("impossibile leggere «%s»: %s", file.c_str(), std::strerror(errore));
            return false;
        }
        if (n == 0)
            break;
        // A block ends wherever read stopped, which may be in the middle of a line; the reader is
        // told of the end by fine, after the last block.
        lettore.aggiungi(std::string_view(blocco, static_cast<std::size_t>(n)));
    }
    ::close(fd);
    sessioni = lettore.fine();
    return true;
}

std::string tabella_invio(const std::string& file, const std::vector<diario::SessioneInvio>& s) {
    std::string out = "Progressi dell'invio, da " + file + ":\n\n";
    out += riga("data", "file", "tasto", "vpm", "inviati", "gruppi", "giusti", "linea", "scarto");
    std::size_t giusti = 0, contati = 0, gruppi = 0;
    diario::PerCarattere recenti;
    for (std::size_t k = 0; k < s.size(); ++k) {
        std::size_t g_giusti = 0, g_contati = 0;
        for (const diario::GruppoInvio& g : s[k].gruppi) {
            const diario::Confronto c = diario::confronta(g.mostrato, g.inviato);
            g_giusti += c.giusti;
            g_contati += c.contati();
            // True for the last five sessions: with eight, from k = 3 to k = 7. The sum avoids
            // s.size() - 5, which would wrap round with fewer than five.
            if (k + sessioni_recenti >= s.size())
                recenti.aggiungi(g.mostrato, c);
        }
        giusti += g_giusti;
        contati += g_contati;
        gruppi += s[k].gruppi.size();
        // Sixteen characters hold an ISO date and time down to the minute; the T between them
        // becomes a space, if the text is long enough to have one.
        std::string data = s[k].inizio.data.substr(0, 16);
        if (data.size() > 10 && data[10] == 'T')
            data[10] = ' ';
        const double scarto = media(s[k], [](const auto& g) { return g.dispersione; });
        // The speed set is kept in characters a minute and shown in words of five: 60 gives 12.
        // The next figure is the mean speed of the groups sent, so the two can be compared side by
        // side.
        out += riga(data, std::filesystem::path(s[k].inizio.file).filename().string(),
                    s[k].inizio.manipolatore, decimi(s[k].inizio.cpm / 5),
                    decimi(media(s[k], [](const auto& g) { return g.vpm; })),
                    std::to_string(s[k].gruppi.size()),
                    std::to_string(g_giusti) + "/" + std::to_string(g_contati) + " " +
                        percento(g_giusti, g_contati),
                    decimi(media(s[k], [](const auto& g) { return g.rapporto; })),
                    scarto < 0 ? "-" : std::to_string(std::lround(scarto * 100)) + "%");
    }
    char totale[256];
    std::snprintf(
        totale, sizeof totale, "\nIn tutto: %zu %s, %zu %s, %zu caratteri giusti su %zu (%s).\n",
        s.size(), s.size() == 1 ? "sessione" : "sessioni", gruppi,
        gruppi == 1 ? "gruppo" : "gruppi", giusti, contati, percento(giusti, contati).c_str());
    out += totale;
    const std::vector<unsigned char> mancati = recenti.da_ripassare();
    // With five sessions or fewer the recent ones are all of them, and the wording says so.
    const std::string quali =
        s.size() <= sessioni_recenti
            ? std::string("in tutte le sessioni")
            : "nelle ultime " + std::to_string(sessioni_recenti) + " sessioni";
    if (mancati.empty()) {
        out += "Nessun carattere inviato sbagliato " + quali + ".\n";
    } else {
        out += "Da ripassare, " + quali + ":";
        for (std::size_t i = 0; i < mancati.size(); ++i) {
            // The code page 437 byte is the index into both counts, so it stays unsigned: an
            // accented letter lies above 0x7F and would be negative in a signed char. It is turned
            // into UTF-8 only for printing.
            const unsigned char k = mancati[i];
            out += std::string(i == 0 ? " " : ", ") +
                   diario::utf8_da_cp437(std::string(1, static_cast<char>(k))) + " " +
                   percento(recenti.giusti[k], recenti.inviati[k]) + " (" +
                   std::to_string(recenti.giusti[k]) + "/" + std::to_string(recenti.inviati[k]) +
                   ")";
        }
        out += ".\n";
    }
    return out;
}

}  // namespace progressi
