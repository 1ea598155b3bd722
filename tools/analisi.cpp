/*
 * Turns logged copying sessions into tallies for each character, and those into a terminal chart,
 * an SVG picture, a list of confusions, lesson weights and Koch advice. analizza runs
 * aggiungi_sessione over two windows that both end at the newest session: one map a session for
 * the trend, one merged map for the recent totals. The charts, the confusion list and the weights
 * then only read the resulting Analisi, and dal_piu_debole gives both charts the same order.
 * consiglio and the Koch name functions stand apart: they start from the sessions' file names, and
 * consiglio compares the copies again for itself.
 */
#include "analisi.h"

#include "esercizio/confronto.h"
#include "riferimento.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>

namespace analisi {

namespace {

constexpr char spazio = ' ';
// The Koch method's rule: a lesson is learnt at 90% copied right.
constexpr int soglia_koch = 90;
// The sessions of one lesson it is judged on, the last ones.
constexpr std::size_t sessioni_consiglio = 3;

// A negative percentage stands for no figure at all and is shown as a dash, so that it can't be
// mistaken for 0%.
std::string percento(std::size_t giusti, std::size_t contati) {
    const int p = diario::percento(giusti, contati);
    return p < 0 ? "-" : std::to_string(p) + "%";
}

// Seconds to a tenth, with the decimal comma.
std::string secondi(double s) {
    char testo[32];
    std::snprintf(testo, sizeof testo, "%.1f s", s);
    std::string t = testo;
    // The unit holds no point, so only the decimal mark is changed: 2.04 comes out as "2,0 s".
    std::replace(t.begin(), t.end(), '.', ',');
    return t;
}

// The mean over the timed groups, 4.5 s over 3 groups giving 1.5. The -1 means never timed;
// callers test r >= 0, since 0 is a real reaction.
double reazione(const Carattere& c) {
    return c.con_reazione > 0 ? c.reazione_s / static_cast<double>(c.con_reazione) : -1;
}

// Adds to dove without clearing it, so one map can hold a single session or the sum of several.
// The last three pointers may be null; somma_reazioni and reazioni go together, because only the
// first is tested before both are used.
void aggiungi_sessione(const diario::Sessione& s, std::map<unsigned char, Carattere>& dove,
                       std::vector<unsigned char>& ordine,
                       std::map<std::pair<unsigned char, unsigned char>, std::size_t>* scambi,
                       double* somma_reazioni, std::size_t* reazioni) {
    // Keeps ordine free of duplicates and in order of first appearance, which later decides ties
    // in the stable sorts.
    const auto visto = [&](unsigned char k) {
        if (std::find(ordine.begin(), ordine.end(), k) == ordine.end())
            ordine.push_back(k);
    };
    for (const diario::Gruppo& g : s.gruppi) {
        const bool estesa = s.inizio.estesa;
        // The whole group is compared at once, and segni_gruppo is then read at the same index as
        // trasmesso: a blank there means that the character was copied right.
        const diario::Confronto c = diario::confronta_copia(g.trasmesso, g.copia, estesa);
        // A set, so that a character repeated in a group takes the group's reaction once. For KKM
        // answered in 1.2 s, K gains two in inviati but only 1.2 s and one in con_reazione.
        std::set<unsigned char> nel_gruppo;
        for (std::size_t i = 0; i < g.trasmesso.size(); ++i) {
            if (g.trasmesso[i] == spazio)
                continue;
            const unsigned char k = diario::base(g.trasmesso[i], estesa);
            visto(k);
            ++dove[k].inviati;
            if (c.segni_gruppo[i] == spazio)
                ++dove[k].giusti;
            nel_gruppo.insert(k);
        }
        // A negative reaction marks a group without one. Its characters still count as sent and
        // right above, but stay out of the averages.
        if (g.reazione >= 0) {
            for (const unsigned char k : nel_gruppo) {
                dove[k].reazione_s += g.reazione;
                ++dove[k].con_reazione;
            }
            // Here the group counts once, however many characters it has, so the overall mean is
            // over groups and long groups weigh no more than short ones.
            if (somma_reazioni != nullptr) {
                *somma_reazioni += g.reazione;
                ++*reazioni;
            }
        }
        // Both sides of a swap are tallied. The written one may never have been sent, and then it
        // gets an entry with inviati at 0: whoever divides by inviati must check it first.
        for (const auto& [inviato, scritto] : c.scambi) {
            visto(scritto);
            ++dove[inviato].scambi;
            ++dove[scritto].scambi;
            if (scambi != nullptr)
                ++(*scambi)[{inviato, scritto}];
        }
    }
}

// The characters the weakest first: by their share right in the recent sessions, then the most
// often sent; those not sent there last.
std::vector<unsigned char> dal_piu_debole(const Analisi& a) {
    std::vector<unsigned char> v = a.caratteri;
    // Looks up with find because a is const; a character seen only in the trend window gets an
    // empty tally and so ranks among those not sent.
    const auto di = [&](unsigned char k) {
        const auto t = a.recenti.find(k);
        return t == a.recenti.end() ? Carattere{} : t->second;
    };
    std::stable_sort(v.begin(), v.end(), [&](unsigned char x, unsigned char y) {
        const Carattere p = di(x), q = di(y);
        // This test must come before the products: an unsent character has 0 on both sides, would
        // tie with every share, and the order would no longer be consistent as a sort requires.
        if ((p.inviati == 0) != (q.inviati == 0))
            return q.inviati == 0;
        // Compares the two shares by cross multiplication, without dividing. For 3 of 4 against 5
        // of 8 it compares 3*8 = 24 with 5*4 = 20, so the second, with the lower share, goes
        // first.
        const std::size_t sx = p.giusti * q.inviati, sy = q.giusti * p.inviati;
        return sx != sy ? sx < sy : p.inviati > q.inviati;
    });
    return v;
}

// Escapes in one pass over the input, so the ampersands it writes are not escaped again. Prosigns
// need it: <AR> becomes &lt;AR&gt;, where a bare one would read as a tag. Bytes of UTF-8
// characters pass through unchanged.
std::string xml(const std::string& s) {
    std::string out;
    for (const char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

// Prosigns are put in while the text is still in CP437, and the conversion to UTF-8 comes last.
// The result can be several bytes long, so its size is not its width on screen.
std::string scritto(unsigned char c, bool estesa) {
    const std::string s(1, static_cast<char>(c));
    return diario::utf8_da_cp437(estesa ? diario::con_prosegni(s) : s);
}

Analisi analizza(const std::vector<diario::Sessione>& sessioni, std::size_t andamento,
                 std::size_t recenti) {
    Analisi a;
    const std::size_t n = sessioni.size();
    double somma = 0;
    std::size_t quante = 0;
    // The comparison comes before the subtraction because the sizes are unsigned: with fewer
    // sessions than asked for, n - andamento would wrap to a huge number. Of 10 sessions with
    // andamento 8, the loop starts at index 2.
    for (std::size_t k = n > andamento ? n - andamento : 0; k < n; ++k) {
        const diario::Sessione& s = sessioni[k];
        // Each session gets a map even when it has no groups, which keeps per_sessione and date in
        // step, index by index.
        a.per_sessione.emplace_back();
        // The null pointers leave confusions and overall reactions to the second loop; the windows
        // overlap, and collecting them here too would count sessions twice.
        aggiungi_sessione(s, a.per_sessione.back(), a.caratteri, nullptr, nullptr, nullptr);
        a.date.push_back(s.inizio.data.substr(0, 10));
        a.estesa = a.estesa || s.inizio.estesa;
    }
    for (std::size_t k = n > recenti ? n - recenti : 0; k < n; ++k) {
        // The merged map fills across the whole window, while a.caratteri goes on from the first
        // loop, so it covers both windows.
        aggiungi_sessione(sessioni[k], a.recenti, a.caratteri, &a.scambi, &somma, &quante);
        a.estesa = a.estesa || sessioni[k].inizio.estesa;
    }
    // With no timed group the mean stays at -1, which pesi_ripasso takes as no pace to compare
    // with.
    if (quante > 0)
        a.reazione_media_s = somma / static_cast<double>(quante);
    return a;
}

std::string grafico(const Analisi& a, bool utf8) {
    if (a.caratteri.empty() || a.per_sessione.empty())
        return "";
    // Nine heights, from nothing to a full cell; a blank where the character was not sent.
    static const char* const blocchi[] = {"\xe2\x96\x81", "\xe2\x96\x82", "\xe2\x96\x83",
                                          "\xe2\x96\x84", "\xe2\x96\x85", "\xe2\x96\x86",
                                          "\xe2\x96\x87", "\xe2\x96\x88"};
    static const char* const ascii[] = {".", ":", "-", "=", "+", "*", "#", "@"};
    // Maps a share from 0 to 1 onto eight marks by rounding to sevenths: 0.5 gives 3.5, rounded to
    // 4, the fifth mark. A share of 0 still draws the lowest mark, which tells it from the blank
    // of a character not sent.
    const auto segno = [&](double x) {
        const int i = std::clamp(static_cast<int>(std::lround(x * 7)), 0, 7);
        return std::string(utf8 ? blocchi[i] : ascii[i]);
    };
    // The slowest mean of any character in any session sets the full height, so the rows can be
    // compared with one another. It stays 0 when nothing was timed, and the reaction marks are
    // then blank instead of a division by zero.
    double piu_lenta = 0;
    for (const auto& s : a.per_sessione)
        for (const auto& [k, c] : s)
            piu_lenta = std::max(piu_lenta, reazione(c));
    std::string out = std::string("Per carattere, ") +
                      (a.per_sessione.size() == 1
                           ? "nell'ultima sessione"
                           : "nelle ultime " + std::to_string(a.per_sessione.size()) +
                                 " sessioni (una colonna a sessione, dalla pi\xc3\xb9 vecchia)") +
                      ": quanto \xc3\xa8 giusto, quanto \xc3\xa8 lenta la risposta.\n";
    for (const unsigned char k : dal_piu_debole(a)) {
        std::string giusto, lento;
        for (const auto& s : a.per_sessione) {
            const auto t = s.find(k);
            // Having an entry is not enough: a character that was only written for another has one
            // with inviati at 0.
            const bool inviato = t != s.end() && t->second.inviati > 0;
            giusto += inviato ? segno(static_cast<double>(t->second.giusti) /
                                      static_cast<double>(t->second.inviati))
                              : " ";
            const double r = t != s.end() ? reazione(t->second) : -1;
            lento += r >= 0 && piu_lenta > 0 ? segno(r / piu_lenta) : " ";
        }
        std::string nome = scritto(k, a.estesa);
        // Padding goes by columns, not bytes. A prosign is plain ASCII, so its size is its width:
        // <AR> fills the 4 columns. Anything else counts as one column, even if UTF-8 takes more
        // bytes for it, and gets three blanks.
        const std::size_t colonne = nome.size() > 1 && nome[0] == '<' ? nome.size() : 1;
        nome.append(colonne < 4 ? 4 - colonne : 0, ' ');
        // The figures at the end of the row come from the recent window, the marks from the trend
        // window, so the two need not agree.
        const auto t = a.recenti.find(k);
        const Carattere c = t == a.recenti.end() ? Carattere{} : t->second;
        const double r = reazione(c);
        out += "  " + nome + " " + giusto + "  " + lento + "  " +
               (c.inviati == 0 ? std::string("mai trasmesso, solo scritto")
                               : percento(c.giusti, c.inviati) + " (" + std::to_string(c.giusti) +
                                     "/" + std::to_string(c.inviati) + ")") +
               (r >= 0 ? ", " + secondi(r) : "") + "\n";
    }
    return out;
}

std::string testo_scambi(const Analisi& a) {
    if (a.scambi.empty())
        return "";
    // A map can't be sorted by its values, so the pairs are copied out. The stable sort leaves
    // equal counts in the map's order, by sent and then written character.
    std::vector<std::pair<std::pair<unsigned char, unsigned char>, std::size_t>> v(a.scambi.begin(),
                                                                                   a.scambi.end());
    std::stable_sort(v.begin(), v.end(),
                     [](const auto& x, const auto& y) { return x.second > y.second; });
    // Pairs past the eighth are left out, with nothing in the text to say so.
    constexpr std::size_t al_piu = 8;
    std::string out = "Scambiati:";
    for (std::size_t i = 0; i < v.size() && i < al_piu; ++i) {
        const auto& [coppia, volte] = v[i];
        out += std::string(i == 0 ? " " : ", ") + scritto(coppia.first, a.estesa) +
               " copiato come " + scritto(coppia.second, a.estesa) + " " + std::to_string(volte) +
               (volte == 1 ? " volta" : " volte");
    }
    return out + ".\n";
}

std::string svg(const Analisi& a) {
    constexpr int colonne = 6, larghezza = 150, altezza = 90, margine = 10, testa = 40;
    const std::vector<unsigned char> v = dal_piu_debole(a);
    // Division rounded up: 13 characters in 6 columns make 18 / 6 = 3 rows, and a picture of 920
    // by 320. With no characters, h still allows for one row.
    const int righe = (static_cast<int>(v.size()) + colonne - 1) / colonne;
    const int w = colonne * larghezza + 2 * margine;
    const int h = testa + std::max(righe, 1) * altezza + margine;
    double piu_lenta = 0;
    for (const auto& s : a.per_sessione)
        for (const auto& [k, c] : s)
            piu_lenta = std::max(piu_lenta, reazione(c));
    // One buffer for all the formatted pieces, each appended to a string before the next
    // overwrites it. Lists of points grow with the sessions, so they are gathered in strings and
    // never formatted through it whole.
    char riga[512];
    std::string out;
    std::snprintf(riga, sizeof riga,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                  "viewBox=\"0 0 %d %d\" font-family=\"sans-serif\">\n",
                  w, h, w, h);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += riga;
    out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    std::snprintf(riga, sizeof riga,
                  "<text x=\"%d\" y=\"18\" font-size=\"14\">Progressi della copia, per carattere, "
                  "nelle ultime %zu sessioni</text>\n"
                  "<text x=\"%d\" y=\"34\" font-size=\"11\"><tspan fill=\"#1f77b4\">giusti "
                  "(0-100%%)</tspan>  <tspan fill=\"#ff7f0e\">reazione (fino a %.1f s)</tspan>"
                  "</text>\n",
                  margine, a.per_sessione.size(), margine, piu_lenta);
    out += riga;
    const std::size_t n = a.per_sessione.size();
    for (std::size_t i = 0; i < v.size(); ++i) {
        const int x0 = margine + static_cast<int>(i % colonne) * larghezza;
        const int y0 = testa + static_cast<int>(i / colonne) * altezza;
        // The plot area inside the cell, 130 by 58, leaving room above for the character's name.
        const int gx = x0 + 8, gy = y0 + 20, gw = larghezza - 20, gh = altezza - 32;
        std::snprintf(riga, sizeof riga,
                      "<g><text x=\"%d\" y=\"%d\" font-size=\"13\" font-weight=\"bold\">%s</text>"
                      "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"none\" "
                      "stroke=\"#bbb\"/>\n",
                      x0 + 4, y0 + 14, xml(scritto(v[i], a.estesa)).c_str(), gx, gy, gw, gh);
        out += riga;
        std::string giusti, lenti;
        for (std::size_t s = 0; s < n; ++s) {
            // Spreads the sessions over the full width: three fall at 0, 65 and 130 from the left
            // edge. A single one goes in the middle, as n - 1 would be a division by zero.
            const double x = gx + (n > 1 ? static_cast<double>(gw) * static_cast<double>(s) /
                                               static_cast<double>(n - 1)
                                         : gw / 2.0);
            const auto t = a.per_sessione[s].find(v[i]);
            // No point is added for this session, so the line runs straight from the session
            // before to the one after.
            if (t == a.per_sessione[s].end())
                continue;
            if (t->second.inviati > 0) {
                const double p =
                    static_cast<double>(t->second.giusti) / static_cast<double>(t->second.inviati);
                // SVG's y grows downwards, hence 1 - p: a share of 0.75 lies 14.5 below the top of
                // the 58 high plot.
                std::snprintf(riga, sizeof riga, "%.1f,%.1f ", x, gy + gh * (1 - p));
                giusti += riga;
            }
            const double r = reazione(t->second);
            if (r >= 0 && piu_lenta > 0) {
                std::snprintf(riga, sizeof riga, "%.1f,%.1f ", x, gy + gh * (1 - r / piu_lenta));
                lenti += riga;
            }
        }
        // Drawn in this order, the reaction line lies over the share line where they cross.
        for (const auto& [punti, colore] :
             {std::pair{giusti, "#1f77b4"}, std::pair{lenti, "#ff7f0e"}}) {
            if (punti.empty())
                continue;
            std::snprintf(riga, sizeof riga,
                          "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"2\" "
                          "points=\"",
                          colore);
            out += riga + punti + "\"/>\n";
        }
        out += "</g>\n";
    }
    out += "</svg>\n";
    return out;
}

std::vector<Peso> pesi_ripasso(const Analisi& a) {
    // A pair weighs on both its characters as often as the one sent was copied as the other:
    // the one written for it is as much to go over, sent or not.
    std::map<unsigned char, double> confusi;
    for (const auto& [coppia, volte] : a.scambi) {
        const auto t = a.recenti.find(coppia.first);
        const std::size_t inviati = t == a.recenti.end() ? 0 : t->second.inviati;
        // T sent 10 times and copied as N 3 times adds 0.3 to both, however often N itself was
        // sent. The divisor is at least 1, against a sent character without a tally.
        const double quota =
            static_cast<double>(volte) / static_cast<double>(std::max<std::size_t>(inviati, 1));
        confusi[coppia.first] += quota;
        confusi[coppia.second] += quota;
    }
    std::vector<Peso> v;
    for (const unsigned char k : a.caratteri) {
        const auto t = a.recenti.find(k);
        // A character seen only in the older trend sessions gets no weight, and so is missing from
        // the result.
        if (t == a.recenti.end())
            continue;
        const Carattere& c = t->second;
        if (c.inviati == 0 && c.scambi == 0)
            continue;
        // One only written for others has no share of its own; its weight then comes from the
        // confusions alone.
        const double sbagliato =
            c.inviati > 0 ? 1 - static_cast<double>(c.giusti) / static_cast<double>(c.inviati) : 0;
        // Quotas from several pairs add up and can pass 1, so they are capped to keep the weight
        // within its range.
        const double confuso = std::min(1.0, confusi[k]);
        // Slow only on a few answers at least, and against the learner's own pace.
        constexpr std::size_t risposte_minime = 3;
        const double r = reazione(c);
        // Measures the excess over the average: with a mean of 2 s, 3 s gives 0.5, and 4 s or more
        // gives 1. Faster than average gives 0, never a discount.
        const double lento = c.con_reazione >= risposte_minime && a.reazione_media_s > 0
                                 ? std::clamp(r / a.reazione_media_s - 1, 0.0, 1.0)
                                 : 0;
        // The larger of the two, not their sum, since a sent character copied as another is
        // already among the missed. Missed 0.2, confused 0.3 and slow 0.5 give 1 + 1.2 + 1 = 3.2;
        // the range is 1 to 7.
        v.push_back({k, 1 + 4 * std::max(sbagliato, confuso) + 2 * lento});
    }
    std::stable_sort(v.begin(), v.end(),
                     [](const Peso& x, const Peso& y) { return x.peso > y.peso; });
    return v;
}

std::string nome_koch(const LezioneKoch& l) {
    char numero[8];
    std::snprintf(numero, sizeof numero, "%02d", l.numero);
    return "koch" + (l.ordine.empty() ? "" : "-" + l.ordine) + numero + (l.estesa ? "-estesa" : "");
}

std::optional<LezioneKoch> lezione_koch_di(const std::string& file) {
    // Static, so the expression is compiled once. In koch-lcwo05.txt the order's group first takes
    // lcwo05, then gives back the two digits that the lesson number needs. The length after the
    // name is matched but not captured.
    static const std::regex nome(R"(koch(?:-([a-z0-9]+))?(\d\d)(-estesa)?(?:-\d+-\d+)?\.txt)");
    std::smatch m;
    const std::string base = std::filesystem::path(file).filename().string();
    if (!std::regex_match(base, m, nome))
        return std::nullopt;
    LezioneKoch l;
    l.ordine = m[1].str();
    l.numero = std::stoi(m[2].str());
    l.estesa = m[3].matched;
    // The name's shape alone proves little: the order must be known, and the highest lesson
    // depends on both the order and the table. An empty order means the first of ordini_koch.
    const riferimento::OrdineKoch* o =
        riferimento::ordine_koch_di(l.ordine.empty() ? riferimento::ordini_koch[0].nome : l.ordine);
    if (o == nullptr || l.numero < 1 || l.numero > riferimento::ultima_lezione(*o, l.estesa))
        return std::nullopt;
    return l;
}

std::optional<std::string> consiglio(const std::vector<diario::Sessione>& sessioni) {
    if (sessioni.empty())
        return std::nullopt;
    const std::string file = sessioni.back().inizio.file;
    const std::optional<LezioneKoch> l = lezione_koch_di(file);
    if (!l)
        return std::nullopt;
    std::size_t giusti = 0, contati = 0, quante = 0;
    // Walks back from the newest session. Those of other files are skipped without counting
    // towards the limit, so the sessions judged need not be consecutive. Only the file name is
    // compared, not its directory, and koch05.txt and koch05-3-7.txt count as different.
    for (auto s = sessioni.rbegin(); s != sessioni.rend() && quante < sessioni_consiglio; ++s) {
        if (std::filesystem::path(s->inizio.file).filename() !=
            std::filesystem::path(file).filename())
            continue;
        ++quante;
        for (const diario::Gruppo& g : s->gruppi) {
            const diario::Confronto c =
                diario::confronta_copia(g.trasmesso, g.copia, s->inizio.estesa);
            // Characters are pooled, so longer sessions weigh more: 45 of 50 and 10 of 20 are
            // judged as 55 of 70, not as the mean of 90% and 50%.
            giusti += c.giusti;
            contati += c.contati();
        }
    }
    const int p = diario::percento(giusti, contati);
    if (p < 0)
        return std::nullopt;
    // Dereferenced without a test because lezione_koch_di has already found this same order, and
    // returns nothing for an unknown one.
    const riferimento::OrdineKoch& o = *riferimento::ordine_koch_di(
        l->ordine.empty() ? riferimento::ordini_koch[0].nome : l->ordine);
    const std::string dove = "Koch " + std::to_string(l->numero) + ": " + std::to_string(p) + "% " +
                             (quante == 1 ? "nell'ultima sessione"
                                          : "nelle ultime " + std::to_string(quante) + " sessioni");
    if (p < soglia_koch)
        return dove + "; si passa alla lezione " + std::to_string(l->numero + 1) + " dal " +
               std::to_string(soglia_koch) + "%.\n";
    // Comes after the threshold, so the last lesson too must be learnt before the course is called
    // finished, and before the final message, which names a next lesson that must exist.
    if (l->numero >= riferimento::ultima_lezione(o, l->estesa))
        return dove + ": hai finito le lezioni.\n";
    return dove + ": passa alla lezione " + std::to_string(l->numero + 1) + " (--koch " +
           std::to_string(l->numero + 1) + (l->ordine.empty() ? "" : " --ordine " + l->ordine) +
           (l->estesa ? " --estesa" : "") + ").\n";
}

}  // namespace analisi
