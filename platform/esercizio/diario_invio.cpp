/*
 * Turns sending sessions into tab-separated log lines and back. The writing side builds one line
 * at a time and returns it without touching the disk; the reading side takes text in pieces of
 * whatever size, cuts it at the line feeds and hands each whole line to a parser that fills the
 * list of sessions. A session line must come before its groups and its end, since those attach to
 * it by id. Fields are found by position, so the writers and the parser have to change together.
 */
#include "esercizio/diario_invio.h"

#include "esercizio/diario.h"

#include <charconv>
#include <cmath>
#include <map>

namespace diario {

namespace {

// These words are the format on disk: the writers put them down and the parser compares against
// them, so changing one makes the logs already written unreadable.
constexpr const char* nome_diario = "invio.tsv";
constexpr const char* tipo_inizio = "sessione";
constexpr const char* tipo_gruppo = "gruppo";
constexpr const char* tipo_fine = "fine";
constexpr const char* codifica_utf8 = "utf-8";
constexpr const char* ignoto = "-";
// A comma cannot clash with the decimals, which to_chars writes with a point in every locale.
constexpr char tra_tempi = ',';
// A group of a whole record has well under a thousand marks and gaps.
constexpr std::size_t max_tempi = 2048;

// The whole field must be the number: "12x" and an empty field are refused. from_chars accepts
// "nan" and "inf", hence the isfinite.
bool leggi(const std::string& s, double& x) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), x);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(x);
}

bool leggi(const std::string& s, long& x) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), x);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Every negative figure is written "-", and leggi_figura turns that into -1, so which negative
// value it was is not kept.
std::string figura(double x) { return x < 0 ? ignoto : numero_del_diario(x); }

// A negative number spelled out, such as "-3", is refused: only the lone dash stands for an
// unknown figure.
bool leggi_figura(const std::string& s, double& x) {
    if (s == ignoto) {
        x = -1;
        return true;
    }
    return leggi(s, x) && x >= 0;
}

bool secondi_validi(double x) { return x >= 0 && x <= max_secondi; }

}  // namespace

std::string file_diario_invio() {
    const std::string cartella = cartella_dati();
    return cartella.empty() ? "" : cartella + "/" + nome_diario;
}

// Thirteen fields, the encoding last at index 12, where the parser looks for it before it accepts
// the line.
std::string riga_inizio_invio(const InizioInvio& s) {
    return riga_di_campi({tipo_inizio, s.id, s.data, nome_del_diario(s.file),
                          numero_del_diario(s.freq), numero_del_diario(s.cpm),
                          numero_del_diario(s.spaziatura), numero_del_diario(s.elementi),
                          std::to_string(s.caratteri), s.manipolatore, nome_del_diario(s.ingresso),
                          numero_del_diario(s.inizio_s), codifica_utf8});
}

std::string riga_gruppo_invio(const std::string& id, const GruppoInvio& g) {
    std::string tempi;
    for (std::size_t i = 0; i < g.tempi_ms.size(); ++i) {
        if (i > 0)
            tempi.push_back(tra_tempi);
        char b[32];
        // Three fixed decimals, to the microsecond: 60 and 61.5 give "60.000,61.500". With no
        // times the field is empty but still written, so the line keeps the twelve fields the
        // parser asks for.
        const auto r = std::to_chars(b, b + sizeof b, g.tempi_ms[i], std::chars_format::fixed, 3);
        tempi.append(b, r.ptr);
    }
    // Controls out first: the conversion would keep them.
    auto campo = [](const std::string& s) {
        std::string out = s;
        for (char& c : out)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                c = '?';
        return utf8_da_cp437(out);
    };
    return riga_di_campi({tipo_gruppo, id, std::to_string(g.numero), campo(g.mostrato),
                          campo(g.inviato), numero_del_diario(g.secondi), figura(g.vpm),
                          figura(g.rapporto), figura(g.elementi_u), figura(g.caratteri_u),
                          figura(g.dispersione), tempi});
}

void LettoreInvio::aggiungi(std::string_view pezzo) {
    while (!pezzo.empty()) {
        const std::size_t a_capo = pezzo.find('\n');
        const std::string_view parte = pezzo.substr(0, a_capo);
        // The flag outlives the call: the rest of an overlong line is dropped, even over several
        // pieces, until its line feed clears it.
        if (!troppo_lunga_ && riga_.size() + parte.size() > max_riga) {
            troppo_lunga_ = true;
            riga_.clear();
        }
        if (!troppo_lunga_)
            riga_.append(parte);
        // The part without a line feed waits in riga_: "ab" and then "c\nde" parse "abc" and leave
        // "de" for the next piece.
        if (a_capo == std::string_view::npos)
            return;
        if (!troppo_lunga_)
            riga(riga_);
        riga_.clear();
        troppo_lunga_ = false;
        pezzo.remove_prefix(a_capo + 1);
    }
}

// A last line with no line feed is dropped, as it may be cut short. Call it once, after the last
// piece: the sessions are moved out.
std::vector<SessioneInvio> LettoreInvio::fine() {
    riga_.clear();
    troppo_lunga_ = false;
    return std::move(sessioni_);
}

void LettoreInvio::riga(std::string r) {
    if (!r.empty() && r.back() == '\r')
        r.pop_back();
    const std::vector<std::string> c = campi_di_riga(r);
    if (c.size() < 2)
        return;
    // At least thirteen, not exactly: fields added after the encoding are ignored and the line
    // still reads.
    if (c[0] == tipo_inizio && c.size() >= 13 && c[12] == codifica_utf8) {
        InizioInvio s;
        s.id = c[1];
        s.data = c[2];
        s.file = c[3];
        s.manipolatore = c[9];
        s.ingresso = c[10];
        if (!leggi(c[4], s.freq) || !leggi(c[5], s.cpm) || !leggi(c[6], s.spaziatura) ||
            !leggi(c[7], s.elementi) || !leggi(c[8], s.caratteri) || !leggi(c[11], s.inizio_s) ||
            s.cpm <= 0 || s.caratteri < 0 || !secondi_validi(s.inizio_s))
            return;
        sessioni_.push_back(SessioneInvio{s, {}, false, 0});
        return;
    }
    // The latest session of that id: an id seen again starts one of its own.
    SessioneInvio* s = nullptr;
    // The pointer stays good for the rest of the call because nothing below adds to sessioni_.
    for (auto i = sessioni_.rbegin(); i != sessioni_.rend() && s == nullptr; ++i)
        if (i->inizio.id == c[1])
            s = &*i;
    if (s == nullptr)
        return;
    if (c[0] == tipo_gruppo && c.size() >= 12) {
        GruppoInvio g;
        // Converted before the length check, since max_caratteri counts code page 437 bytes, one a
        // character, while an accented letter takes two in the log.
        g.mostrato = cp437_da_utf8(c[3]);
        g.inviato = cp437_da_utf8(c[4]);
        if (g.mostrato.size() > max_caratteri || g.inviato.size() > max_caratteri ||
            !leggi(c[2], g.numero) || !leggi(c[5], g.secondi) || !secondi_validi(g.secondi) ||
            !leggi_figura(c[6], g.vpm) || !leggi_figura(c[7], g.rapporto) ||
            !leggi_figura(c[8], g.elementi_u) || !leggi_figura(c[9], g.caratteri_u) ||
            !leggi_figura(c[10], g.dispersione))
            return;
        std::size_t inizio = 0;
        // From "60.000,61.500" the first turn takes 60 and moves inizio to 7; the second finds no
        // comma, takes the rest as 61.5 and stops. One bad or negative time drops the whole group,
        // which joins the session only after the loop; times past max_tempi are left unread.
        while (!c[11].empty() && g.tempi_ms.size() < max_tempi) {
            const std::size_t fine = c[11].find(tra_tempi, inizio);
            double t = 0;
            if (!leggi(c[11].substr(inizio, fine - inizio), t) || t < 0)
                return;
            g.tempi_ms.push_back(t);
            if (fine == std::string::npos)
                break;
            inizio = fine + 1;
        }
        s->gruppi.push_back(std::move(g));
        // Until an end line is read the session lasts as long as its latest group says; after it,
        // a group is still added but the length stays.
        if (!s->finita)
            s->secondi = s->gruppi.back().secondi;
    } else if (c[0] == tipo_fine && c.size() >= 3) {
        // Read into a local first, so that a bad number leaves the session unfinished and its
        // length as it was.
        double secondi = 0;
        if (!leggi(c[2], secondi) || !secondi_validi(secondi))
            return;
        s->finita = true;
        s->secondi = secondi;
    }
}

std::vector<SessioneInvio> leggi_invio(const std::string& testo) {
    LettoreInvio l;
    l.aggiungi(testo);
    return l.fine();
}

}  // namespace diario
