// Sending practice's core on its own: the keyer's element sequences, and synthetic keyings of a
// known text decoded and measured against the figures planted in them.
#include "invio/decodificatore.h"
#include "invio/disegno.h"
#include "invio/manipolatore.h"
#include "invio/misura.h"
#include "invio/morse.h"

#include <array>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using namespace invio;

namespace {

constexpr double ms = 1e6;
constexpr uint64_t unita = 1000;  // the keyer's unit in the table of cases, in nanoseconds

// ---- The keyer ----

struct Mossa {
    double t_u;  // in units
    Leva leva;
    bool chiuso;
};

struct CasoIambico {
    const char* nome;
    std::vector<Mossa> mosse;
    const char* modo_a;  // the elements sent, in mode A and in mode B
    const char* modo_b;
};

// The tone's edges made elements, with every element and the gap after it on the unit grid: a
// keyer that sends a dot of another length, or leaves a gap other than one unit inside a run of
// elements, fails here.
std::string elementi_di(const std::vector<Fronte>& f, std::string& difetti) {
    std::string s;
    for (std::size_t i = 0; i + 1 < f.size(); i += 2) {
        if (!f[i].giu || f[i + 1].giu) {
            difetti += "fronti non alterni; ";
            break;
        }
        const uint64_t d = f[i + 1].t_ns - f[i].t_ns;
        if (d == unita)
            s += '.';
        else if (d == 3 * unita)
            s += '-';
        else
            difetti += "un elemento di " + std::to_string(d) + " ns; ";
        if (i + 2 < f.size() && f[i + 2].t_ns - f[i + 1].t_ns < unita)
            difetti += "uno spazio corto; ";
    }
    if (f.size() % 2 != 0)
        difetti += "il tono resta acceso; ";
    return s;
}

std::vector<Fronte> manipola(Modo modo, const std::vector<Mossa>& mosse) {
    Manipolatore m(modo, unita);
    std::vector<Fronte> f;
    for (const Mossa& x : mosse)
        m.contatto({static_cast<uint64_t>(x.t_u * unita), x.leva, x.chiuso}, f);
    m.avanza(1000 * unita, f);
    EXPECT_TRUE(m.a_riposo());
    return f;
}

constexpr Leva P = Leva::punto;
constexpr Leva L = Leva::linea;

const CasoIambico casi_iambici[] = {
    {"punto tenuto", {{0, P, true}, {5.5, P, false}}, "...", "..."},
    {"linea tenuta", {{0, L, true}, {7.5, L, false}}, "--", "--"},
    // Squeezed, the dot first; both released during the dash.
    {"stretta dal punto, lasciata nella linea",
     {{0, P, true}, {0.5, L, true}, {3, P, false}, {3, L, false}},
     ".-",
     ".-."},
    // C: squeezed, the dash first, released during its second dot.
    {"stretta dalla linea, lasciata nel secondo punto",
     {{0, L, true}, {1, P, true}, {10.5, L, false}, {10.5, P, false}},
     "-.-.",
     "-.-.-"},
    // Released in the silence after the dash: mode B has remembered the squeeze all the same.
    {"stretta lasciata nel silenzio dopo la linea",
     {{0, P, true}, {0.5, L, true}, {5.5, P, false}, {5.5, L, false}},
     ".-",
     ".-."},
    {"stretta tenuta alterna",
     {{0, P, true}, {0, L, true}, {11.5, P, false}, {11.5, L, false}},
     ".-.-",
     ".-.-."},
    // A dot tapped during a dash, the dash held: the dot follows the dash, then the dashes again.
    {"memoria del punto",
     {{0, L, true}, {1, P, true}, {1.5, P, false}, {7.5, L, false}},
     "-.-",
     "-.-"},
    // A dash tapped during a dot, released before the dot ends.
    {"memoria della linea",
     {{0, P, true}, {0.2, L, true}, {0.4, L, false}, {3.5, P, false}},
     ".-",
     ".-"},
    // One lever at a time: the dash pressed in the silence after the dot and released at once.
    {"linea premuta nel silenzio",
     {{0, P, true}, {0.5, P, false}, {1.5, L, true}, {2.5, L, false}},
     ".-",
     ".-"},
    // Pressed in the silence and released before its end: no memory of the same element.
    {"secondo punto battuto nel silenzio",
     {{0, P, true}, {0.5, P, false}, {1.2, P, true}, {1.6, P, false}},
     ".",
     "."},
    // At rest the lever starts an element at once, not on a grid of its own.
    {"da fermo parte subito", {{10.25, L, true}, {11, L, false}}, "-", "-"},
};

TEST(Manipolatore, IambicoAEBComeLeLoroDefinizioni) {
    for (const CasoIambico& c : casi_iambici) {
        for (const Modo modo : {Modo::iambico_a, Modo::iambico_b}) {
            SCOPED_TRACE(std::string(c.nome) + (modo == Modo::iambico_a ? ", modo A" : ", modo B"));
            const std::vector<Fronte> f = manipola(modo, c.mosse);
            std::string difetti;
            EXPECT_EQ(elementi_di(f, difetti), modo == Modo::iambico_a ? c.modo_a : c.modo_b);
            EXPECT_EQ(difetti, "");
            ASSERT_FALSE(f.empty());
            EXPECT_EQ(f.front().t_ns, static_cast<uint64_t>(c.mosse.front().t_u * unita));
        }
    }
}

// The straight key is what its contacts are: two of them held over each other are one mark,
// a contact opened twice changes nothing more.
TEST(Manipolatore, IlTastoVerticaleSegueISuoiContatti) {
    Manipolatore m(Modo::verticale, unita);
    std::vector<Fronte> f;
    for (const Contatto& c : std::vector<Contatto>{{100, Leva::tasto, true},
                                                   {250, Leva::tasto, false},
                                                   {400, Leva::punto, true},
                                                   {450, Leva::tasto, true},
                                                   {500, Leva::punto, false},
                                                   {700, Leva::tasto, false},
                                                   {800, Leva::tasto, false}})
        m.contatto(c, f);
    const std::vector<std::pair<uint64_t, bool>> attesi = {
        {100, true}, {250, false}, {400, true}, {700, false}};
    ASSERT_EQ(f.size(), attesi.size());
    for (std::size_t i = 0; i < f.size(); ++i) {
        EXPECT_EQ(f[i].t_ns, attesi[i].first);
        EXPECT_EQ(f[i].giu, attesi[i].second);
    }
    EXPECT_EQ(m.prossimo_ns(), mai);
}

// ---- The decoder and the measure ----

// A keying planted element by element: its edges, and for every element its kind and its
// length in units of the moment's speed, as planted.
struct Pianificata {
    std::vector<Fronte> fronti;
    std::array<std::vector<double>, 5> unita;  // by kind (Tipo), in units
    double vpm_inizio = 0, vpm_fine = 0;
};

struct Ricetta {
    double vpm_inizio = 20, vpm_fine = 20;  // the speed, from the first element to the last
    double linea = 3, tra_caratteri = 3, tra_parole = 7;  // in units
    double rumore = 0;  // each element off by up to this much either way, uniformly
};

std::size_t elementi_del_testo(const std::string& testo) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < testo.size(); ++i) {
        if (testo[i] == ' ')
            continue;
        n += 2 * codice_morse(testo[i]).size() - 1 + (i > 0 ? 1 : 0);
    }
    return n;
}

Pianificata pianifica(const std::string& testo, const Ricetta& r, unsigned seme) {
    std::mt19937 caso(seme);
    std::uniform_real_distribution<double> scarto(-r.rumore, r.rumore);
    const std::size_t n = elementi_del_testo(testo);
    Pianificata p;
    p.vpm_inizio = r.vpm_inizio;
    p.vpm_fine = r.vpm_fine;
    std::size_t k = 0;
    double t = 1000 * ms;
    // One element of a kind, nominally units long at the speed of its place in the text.
    auto elemento = [&](Tipo tipo, double nominali) {
        const double vpm = r.vpm_inizio + (r.vpm_fine - r.vpm_inizio) * static_cast<double>(k++) /
                                              static_cast<double>(n - 1);
        const double u = nominali * (1 + (r.rumore > 0 ? scarto(caso) : 0));
        p.unita[static_cast<std::size_t>(tipo)].push_back(u);
        return u * 1.2e9 / vpm;
    };
    for (std::size_t i = 0; i < testo.size(); ++i) {
        if (testo[i] == ' ')
            continue;
        if (i > 0)
            t += testo[i - 1] == ' ' ? elemento(Tipo::tra_parole, r.tra_parole)
                                     : elemento(Tipo::tra_caratteri, r.tra_caratteri);
        const std::string_view codice = codice_morse(testo[i]);
        for (std::size_t e = 0; e < codice.size(); ++e) {
            if (e > 0)
                t += elemento(Tipo::tra_elementi, 1);
            p.fronti.push_back({static_cast<uint64_t>(std::llround(t)), true});
            t += codice[e] == '.' ? elemento(Tipo::punto, 1) : elemento(Tipo::linea, r.linea);
            p.fronti.push_back({static_cast<uint64_t>(std::llround(t)), false});
        }
    }
    return p;
}

double media(const std::vector<double>& v) {
    double s = 0;
    for (const double x : v)
        s += x;
    return v.empty() ? 0 : s / static_cast<double>(v.size());
}

double dispersione(const std::vector<double>& v) {
    const double m = media(v);
    double s = 0;
    for (const double x : v)
        s += (x / m - 1) * (x / m - 1);
    return v.empty() ? 0 : std::sqrt(s / static_cast<double>(v.size()));
}

const std::string pangramma =
    "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 CQ DE IK1ABC/P PARIS";

std::string ripetuto(const std::string& s, int volte) {
    std::string r = s;
    for (int i = 1; i < volte; ++i)
        r += " " + s;
    return r;
}

struct Sending {
    const char* nome;
    std::string testo;
    Ricetta ricetta;
    Attesa attesa;  // what the decoder is told to expect
};

// Farnsworth at 20 and 10 words a minute: 4.14 s of spacing a word, 3/19 of it after each
// character and 7/19 after each word, in units of 60 ms.
constexpr double farnsworth_c = 4.14 * 3 / 19 / 0.060;
constexpr double farnsworth_p = 4.14 * 7 / 19 / 0.060;

const Sending keyings[] = {
    {"ideale", pangramma, {}, {60 * ms, 1, 3, 7}},
    {"20% a caso", ripetuto(pangramma, 10), {20, 20, 3, 3, 7, 0.2}, {60 * ms, 1, 3, 7}},
    {"pesata 1:3,5", pangramma, {20, 20, 3.5, 3, 7, 0}, {60 * ms, 1, 3, 7}},
    // Told 17 words a minute, it follows the sender from 15 up to 25.
    {"da 15 a 25 parole al minuto",
     ripetuto(pangramma, 3),
     {15, 25, 3, 3, 7, 0},
     {70 * ms, 1, 3, 7}},
    // Told nothing of the spacing: the first gap between characters sets it.
    {"Farnsworth, 20 e 10",
     pangramma,
     {20, 20, 3, farnsworth_c, farnsworth_p, 0},
     {60 * ms, 1, 0, 0}},
    // Told the speed asked for while the learner sends at 12 words a minute.
    {"a 12 chiedendo 20", pangramma, {12, 12, 3, 3, 7, 0}, {60 * ms, 1, 3, 7}},
};

// A figure of the report against the one planted: within 1%; a spread, itself a fraction, within
// 1% of itself and two thousandths (a speed that changes all along leaves a trace of that much).
void vicino(const char* cosa, double misurato, double piantato) {
    EXPECT_NEAR(misurato, piantato, std::fabs(piantato) * 0.01) << cosa;
}
void vicina_dispersione(const char* cosa, double misurata, double piantata) {
    EXPECT_NEAR(misurata, piantata, piantata * 0.01 + 0.002) << cosa;
}

TEST(Decodificatore, InvioSinteticiLettiEMisuratiComePiantati) {
    for (const Sending& s : keyings) {
        SCOPED_TRACE(s.nome);
        const Pianificata p = pianifica(s.testo, s.ricetta, 21);
        Decodificatore d(s.attesa);
        for (const Fronte& f : p.fronti) {
            d.avanza(f.t_ns);
            d.fronte(f);
        }
        d.chiudi();
        EXPECT_EQ(d.testo(), s.testo);
        const Misura m = misura(d.elementi());

        // The planted figures, in units of the planted unit: the mean of a dot and of a gap
        // inside a character (1 but for the random keying, which plants them as it draws).
        const auto& u = p.unita;
        const double scala = (media(u[0]) + media(u[2])) / 2;
        vicino("la velocita all'inizio", m.vpm_inizio, p.vpm_inizio / scala);
        vicino("la velocita alla fine", m.vpm_fine, p.vpm_fine / scala);
        vicino("la linea sul punto", m.rapporto, media(u[1]) / media(u[0]));
        vicino("il punto", m.punto.media_u, media(u[0]) / scala);
        vicino("tra gli elementi", m.tra_elementi.media_u, media(u[2]) / scala);
        vicino("tra i caratteri", m.tra_caratteri.media_u, media(u[3]) / scala);
        vicino("tra le parole", m.tra_parole.media_u, media(u[4]) / scala);
        const double paris =
            10 * media(u[0]) + 4 * media(u[1]) + 9 * media(u[2]) + 4 * media(u[3]) + media(u[4]);
        if (s.ricetta.vpm_inizio == s.ricetta.vpm_fine)
            vicino("la velocita effettiva", m.vpm_effettiva, p.vpm_inizio * 50 / paris);
        const std::array<const Classe*, 5> classi = {&m.punto, &m.linea, &m.tra_elementi,
                                                     &m.tra_caratteri, &m.tra_parole};
        const char* nomi[] = {"punti", "linee", "spazi", "tra caratteri", "tra parole"};
        for (std::size_t k = 0; k < 5; ++k) {
            EXPECT_EQ(classi[k]->quanti, u[k].size()) << nomi[k];
            vicina_dispersione(nomi[k], classi[k]->dispersione, dispersione(u[k]));
        }
    }
}

// The decoded text comes as it is sent: each character within two units of its last element's
// end, when the silence after it has told it from a gap inside a character, not at the next
// character's start.
TEST(Decodificatore, OgniCarattereArrivaAppenaFinito) {
    const Pianificata p = pianifica("PARIS MORSE", {}, 1);
    Decodificatore d({60 * ms, 1, 3, 7});
    std::size_t visti = 0;
    for (std::size_t i = 0; i < p.fronti.size(); ++i) {
        const Fronte& f = p.fronti[i];
        d.avanza(f.t_ns);
        d.fronte(f);
        if (f.giu)
            continue;
        // The silence up to the next edge, at every moment the decoder asks to look again.
        const uint64_t dopo = i + 1 < p.fronti.size() ? p.fronti[i + 1].t_ns : mai;
        for (int volte = 0; d.prossimo_ns() < dopo && volte < 10; ++volte) {
            const uint64_t t = d.prossimo_ns();
            d.avanza(t);
            if (d.testo().size() > visti) {
                EXPECT_LE(t - f.t_ns, static_cast<uint64_t>(2.01 * 60 * ms)) << d.testo();
                visti = d.testo().size();
            }
        }
    }
    EXPECT_EQ(d.testo(), "PARIS MORSE");
    EXPECT_EQ(visti, d.testo().size());
}

// A contact that bounces (a few milliseconds of chatter at each edge of a real key) reads as the
// marks it keys.
TEST(Decodificatore, IRimbalziNonSonoElementi) {
    const Pianificata p = pianifica("KM", {}, 1);
    std::vector<Fronte> con_rimbalzi;
    for (const Fronte& f : p.fronti) {
        con_rimbalzi.push_back(f);
        con_rimbalzi.push_back({f.t_ns + 1'000'000, !f.giu});
        con_rimbalzi.push_back({f.t_ns + 2'000'000, f.giu});
    }
    Decodificatore d({60 * ms, 1, 3, 7});
    for (const Fronte& f : con_rimbalzi) {
        d.avanza(f.t_ns);
        d.fronte(f);
    }
    d.chiudi();
    EXPECT_EQ(d.testo(), "KM");
    const Misura m = misura(d.elementi());
    EXPECT_NEAR(m.vpm, 20, 0.2);
}

// ---- The picture ----

// The picture holds, for each character, its ideal and its marks as sent, and a mark far off
// its ideal stands out.
TEST(Disegno, IdealeEInviatoCarattereperCarattere) {
    Ricetta r;
    Pianificata p = pianifica("KM", r, 1);
    // The second dash of M sent at twice its length.
    p.fronti[p.fronti.size() - 1].t_ns += 180'000'000;
    Decodificatore d({60 * ms, 1, 3, 7});
    for (const Fronte& f : p.fronti)
        d.fronte(f);
    d.chiudi();
    ASSERT_EQ(d.testo(), "KM");
    const Misura m = misura(d.elementi());
    const Disegno disegno = disegna(d.elementi(), m, d.testo(), {"KM <prova>", 3, 7});
    std::size_t grigi = 0, scuri = 0, rossi = 0;
    for (const Rettangolo& x : disegno.rettangoli) {
        const std::string c = x.colore;
        grigi += c == "#9aa5b1";
        scuri += c == "#1f3a5f";
        rossi += c == "#c0392b";
    }
    // Five ideal marks and the gap after K; five marks sent, one of them off.
    EXPECT_EQ(grigi, 6u);
    EXPECT_EQ(scuri + rossi, 5u);
    EXPECT_EQ(rossi, 1u);
    const std::string s = svg(disegno);
    EXPECT_EQ(s.rfind("<?xml", 0), 0u);
    EXPECT_NE(s.find("KM &lt;prova&gt;"), std::string::npos);
    EXPECT_NE(s.find(">K</text>"), std::string::npos);
    EXPECT_NE(s.find(">M</text>"), std::string::npos);
    EXPECT_EQ(s.find("nan"), std::string::npos);
}

}  // namespace
