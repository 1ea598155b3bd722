#include "invio/misura.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace invio {

namespace {

constexpr std::size_t n_tipi = 5;
// The degree of the trend: a cubic from 30 elements on, a line from 10, a constant below.
constexpr std::size_t elementi_per_cubica = 30;
constexpr std::size_t elementi_per_retta = 10;
constexpr std::size_t grado_massimo = 3;
// PARIS: ten dots, four dashes, nine gaps inside its characters, four between them, and the gap
// of a word; with standard spacing the 50 units by which speeds are counted.
constexpr double punti_paris = 10, linee_paris = 4, spazi_paris = 9, caratteri_paris = 4;
constexpr double unita_paris = 50;
constexpr double ns_per_vpm = 1.2e9;  // a unit of 1.2 s / wpm

std::size_t indice(Tipo t) { return static_cast<std::size_t>(t); }

// Solves a x = b in place (a: n x n, row by row) by elimination with partial pivoting; a
// singular system leaves the unknowns it cannot tell at 0.
std::vector<double> risolvi(std::vector<double> a, std::vector<double> b, std::size_t n) {
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t p = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::fabs(a[r * n + c]) > std::fabs(a[p * n + c]))
                p = r;
        if (std::fabs(a[p * n + c]) < 1e-300)
            continue;
        if (p != c) {
            for (std::size_t k = 0; k < n; ++k)
                std::swap(a[p * n + k], a[c * n + k]);
            std::swap(b[p], b[c]);
        }
        for (std::size_t r = 0; r < n; ++r) {
            if (r == c)
                continue;
            const double f = a[r * n + c] / a[c * n + c];
            if (f == 0)
                continue;
            for (std::size_t k = c; k < n; ++k)
                a[r * n + k] -= f * a[c * n + k];
            b[r] -= f * b[c];
        }
    }
    std::vector<double> x(n, 0.0);
    for (std::size_t c = 0; c < n; ++c)
        if (std::fabs(a[c * n + c]) >= 1e-300)
            x[c] = b[c] / a[c * n + c];
    return x;
}

double polinomio(const std::vector<double>& c, double tau) {
    double y = 0;
    for (std::size_t d = c.size(); d-- > 0;)
        y = y * tau + c[d];
    return y * tau;  // no constant term: the kinds' levels hold it
}

}  // namespace

double Misura::unita_ns(uint64_t t_ns) const {
    const double tau = (static_cast<double>(t_ns) - t0_ns) / durata_ns;
    return scala * std::exp(polinomio(coefficienti, tau));
}

const Classe& Misura::di(Tipo t) const {
    switch (t) {
    case Tipo::punto:
        return punto;
    case Tipo::linea:
        return linea;
    case Tipo::tra_elementi:
        return tra_elementi;
    case Tipo::tra_caratteri:
        return tra_caratteri;
    case Tipo::tra_parole:
        break;
    }
    return tra_parole;
}

Misura misura(const std::vector<Elemento>& elementi) {
    Misura m;
    const std::size_t n = elementi.size();
    if (n == 0)
        return m;
    // Each element at its middle, on a time line from 0 to 1 over the sending.
    std::vector<double> tau(n), lx(n);
    const double primo = static_cast<double>(elementi.front().inizio_ns);
    const double ultimo =
        static_cast<double>(elementi.back().inizio_ns + elementi.back().durata_ns);
    m.t0_ns = primo;
    m.durata_ns = std::max(ultimo - primo, 1.0);
    std::array<bool, n_tipi> presente{};
    for (std::size_t j = 0; j < n; ++j) {
        const Elemento& e = elementi[j];
        const double centro =
            static_cast<double>(e.inizio_ns) + static_cast<double>(e.durata_ns) / 2;
        tau[j] = (centro - m.t0_ns) / m.durata_ns;
        lx[j] = std::log(std::max(static_cast<double>(e.durata_ns), 1.0));
        presente[indice(e.tipo)] = true;
    }

    // log x = level of its kind + trend(tau): the kinds' levels, then the trend's powers of tau.
    const std::size_t grado = n >= elementi_per_cubica  ? grado_massimo
                              : n >= elementi_per_retta ? 1
                                                        : 0;
    const std::size_t incognite = n_tipi + grado;
    std::vector<double> a(incognite * incognite, 0.0), b(incognite, 0.0);
    std::vector<double> riga(incognite);
    for (std::size_t j = 0; j < n; ++j) {
        std::fill(riga.begin(), riga.end(), 0.0);
        riga[indice(elementi[j].tipo)] = 1;
        double p = 1;
        for (std::size_t d = 0; d < grado; ++d) {
            p *= tau[j];
            riga[n_tipi + d] = p;
        }
        for (std::size_t r = 0; r < incognite; ++r) {
            if (riga[r] == 0)
                continue;
            b[r] += riga[r] * lx[j];
            for (std::size_t c = 0; c < incognite; ++c)
                a[r * incognite + c] += riga[r] * riga[c];
        }
    }
    const std::vector<double> x = risolvi(a, b, incognite);
    m.coefficienti.assign(x.begin() + static_cast<std::ptrdiff_t>(n_tipi), x.end());

    // The kinds' levels about the trend, as plain means; the unit from a dot and a gap.
    std::array<double, n_tipi> livello{};
    std::array<std::size_t, n_tipi> quanti{};
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t k = indice(elementi[j].tipo);
        livello[k] += static_cast<double>(elementi[j].durata_ns) /
                      std::exp(polinomio(m.coefficienti, tau[j]));
        ++quanti[k];
    }
    for (std::size_t k = 0; k < n_tipi; ++k)
        if (quanti[k] > 0)
            livello[k] /= static_cast<double>(quanti[k]);
    const std::size_t p = indice(Tipo::punto), s = indice(Tipo::tra_elementi);
    if (presente[p] && presente[s])
        m.scala = (livello[p] + livello[s]) / 2;
    else if (presente[p] || presente[s])
        m.scala = presente[p] ? livello[p] : livello[s];
    else if (presente[indice(Tipo::linea)])
        m.scala = livello[indice(Tipo::linea)] / 3;
    else
        m.scala = livello[indice(elementi.front().tipo)];

    // Every element in units of its moment's speed, and each kind's mean and spread.
    m.in_unita.resize(n);
    std::array<double, n_tipi> somma{}, somma2{};
    double vpm = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const double u = m.scala * std::exp(polinomio(m.coefficienti, tau[j]));
        const double v = static_cast<double>(elementi[j].durata_ns) / u;
        m.in_unita[j] = v;
        const std::size_t k = indice(elementi[j].tipo);
        somma[k] += v;
        vpm += ns_per_vpm / u;
    }
    m.vpm = vpm / static_cast<double>(n);
    m.vpm_inizio = ns_per_vpm / m.unita_ns(static_cast<uint64_t>(primo));
    m.vpm_fine = ns_per_vpm / m.unita_ns(static_cast<uint64_t>(ultimo));
    std::array<Classe*, n_tipi> classi = {&m.punto, &m.linea, &m.tra_elementi, &m.tra_caratteri,
                                          &m.tra_parole};
    for (std::size_t k = 0; k < n_tipi; ++k)
        if (quanti[k] > 0) {
            classi[k]->quanti = quanti[k];
            classi[k]->media_u = somma[k] / static_cast<double>(quanti[k]);
        }
    double scarti = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t k = indice(elementi[j].tipo);
        const double r = m.in_unita[j] / classi[k]->media_u - 1;
        somma2[k] += r * r;
        scarti += r * r;
    }
    for (std::size_t k = 0; k < n_tipi; ++k)
        if (quanti[k] > 0)
            classi[k]->dispersione = std::sqrt(somma2[k] / static_cast<double>(quanti[k]));
    m.dispersione = std::sqrt(scarti / static_cast<double>(n));

    if (m.punto.quanti > 0 && m.linea.quanti > 0)
        m.rapporto = m.linea.media_u / m.punto.media_u;
    if (m.tra_caratteri.quanti > 0) {
        // What this sender's PARIS lasts; a kind never sent is taken as the ideal.
        const double punto = m.punto.quanti ? m.punto.media_u : 1;
        const double linea = m.linea.quanti ? m.linea.media_u : 3 * punto;
        const double spazio = m.tra_elementi.quanti ? m.tra_elementi.media_u : 1;
        const double carattere = m.tra_caratteri.media_u;
        const double parola = m.tra_parole.quanti ? m.tra_parole.media_u : carattere * 7 / 3;
        const double paris = punti_paris * punto + linee_paris * linea + spazi_paris * spazio +
                             caratteri_paris * carattere + parola;
        m.vpm_effettiva = m.vpm * unita_paris / paris;
    }
    return m;
}

}  // namespace invio
