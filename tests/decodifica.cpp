/*
 * Turns a recording into the start and end of each tone, and such tones back into groups of
 * characters. The first step compares a sliding mean of the power with half its steady level. The
 * second cuts the tones at long pauses, then tells dots from dashes and element gaps from letter
 * gaps by a unit length that it keeps adjusting as it goes. It works on any list of segments, so
 * tones from another source can be decoded too.
 */
#include "decodifica.h"

#include "morse_prova.h"

#include <algorithm>
#include <cmath>
#include <sndfile.h>

namespace prova {

bool leggi_toni(const std::string& file, std::vector<Segmento>& toni, double* durata_s,
                std::string* errore, double frequenza_hz) {
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (f == nullptr) {
        if (errore)
            *errore = sf_strerror(nullptr);
        return false;
    }
    std::vector<double> x(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_double(f, x.data(), info.frames);
    sf_close(f);
    const double rate = info.samplerate;
    if (durata_s)
        *durata_s = static_cast<double>(info.frames) / rate;
    // Power over a centred window of one period of the tone: a steady tone's power is then flat,
    // and a tone switched on or off at t crosses half its steady power at t itself.
    const auto w = static_cast<std::size_t>(std::lround(rate / frequenza_hz));
    std::vector<double> p(x.size(), 0.0);
    double somma = 0, massimo = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        somma += x[i] * x[i];
        if (i >= w)
            somma -= x[i - w] * x[i - w];
        const double media = somma / static_cast<double>(w);
        // The window ending at i is filed under its middle: with w = 48, the mean of samples 0 to
        // 47 goes to p[24]. Entries without a whole window stay 0.
        if (i + 1 >= w)
            p[i + 1 - (w + 1) / 2] = media;
        massimo = std::max(massimo, media);
    }
    // The steady level: the median of what is clearly a tone.
    std::vector<double> pieni;
    for (double v : p)
        if (v > massimo * 0.3)
            pieni.push_back(v);
    // In a wholly silent recording no value passes the test above; the level and the threshold are
    // then 0, and no tone is found.
    double piena = massimo;
    if (!pieni.empty()) {
        std::nth_element(pieni.begin(),
                         pieni.begin() + static_cast<std::ptrdiff_t>(pieni.size() / 2),
                         pieni.end());
        piena = pieni[pieni.size() / 2];
    }
    const double soglia = piena / 2;
    bool acceso = false;
    for (std::size_t i = 1; i < p.size(); ++i) {
        if (!acceso && p[i] > soglia) {
            acceso = true;
            // The crossing is interpolated between two samples: with a threshold of 0.5, going
            // from 0.2 to 0.6 puts the start 0.75 of a sample after i - 1.
            const double t = static_cast<double>(i - 1) + (soglia - p[i - 1]) / (p[i] - p[i - 1]);
            toni.push_back({t / rate, 0});
        } else if (acceso && p[i] < soglia) {
            acceso = false;
            const double t = static_cast<double>(i - 1) + (p[i - 1] - soglia) / (p[i - 1] - p[i]);
            toni.back().fine_s = t / rate;
        }
    }
    // A tone still sounding when the samples run out ends with the recording.
    if (acceso)
        toni.back().fine_s = static_cast<double>(p.size()) / rate;

    return true;
}

Decodifica decodifica(const std::vector<Segmento>& toni, double u_attesa, bool estesa,
                      double tra_gruppi_s) {
    Decodifica d;
    double somma_unita = 0;
    int n_unita = 0;
    // Groups first: the pause between them is longer than any gap inside one.
    std::vector<std::vector<Segmento>> gruppi;
    for (std::size_t i = 0; i < toni.size(); ++i) {
        // The first tone opens a group whatever comes before it, so back() below has one to add
        // to.
        if (i == 0 || toni[i].inizio_s - toni[i - 1].fine_s > tra_gruppi_s)
            gruppi.emplace_back();
        gruppi.back().push_back(toni[i]);
    }
    for (const std::vector<Segmento>& g : gruppi) {
        // The shortest quarter of tones and gaps are dots and element gaps: one unit.
        std::vector<double> durate;
        for (std::size_t i = 0; i < g.size(); ++i) {
            durate.push_back(g[i].fine_s - g[i].inizio_s);
            if (i + 1 < g.size())
                durate.push_back(g[i + 1].inizio_s - g[i].fine_s);
        }
        std::sort(durate.begin(), durate.end());
        // For R (.-.) the sorted lengths are 1, 1, 1, 1, 3 units and the entry at 5 / 4 = 1 is one
        // unit. Under four lengths are too few, and the expected unit serves.
        double u = durate.size() >= 4 ? durate[durate.size() / 4] : u_attesa;
        if (u > 2 * u_attesa || u < u_attesa / 2.5)
            u = durate.size() >= 4 ? u : u_attesa;
        std::string gruppo, lettera;
        auto chiudi_lettera = [&] {
            if (lettera.empty())
                return;
            char c = '?';
            for (const auto& [k, v] : morse)
                if (v == lettera && k != ':')  // ':' and 'E' share the single dot
                    c = k;
            // This runs after the plain table, so with estesa a pattern found in both gives the
            // extended character. A pattern in neither stays '?'.
            for (const auto& [k, v] : morse_esteso)
                if (estesa && v == lettera)
                    c = come_suona(static_cast<char>(k));
            gruppo += c;
            lettera.clear();
        };
        for (std::size_t i = 0; i < g.size(); ++i) {
            const double durata = g[i].fine_s - g[i].inizio_s;
            // Two units lie midway between a dot (1) and a dash (3). With u at 0.060 s, a tone of
            // 0.171 s is a dash; its third, 0.057 s, moves u to 0.0591 s.
            const bool linea = durata > 2 * u;
            lettera += linea ? '-' : '.';
            const double unita = linea ? durata / 3 : durata;
            somma_unita += unita;
            ++n_unita;
            u = 0.7 * u + 0.3 * unita;
            if (i + 1 == g.size())
                break;
            const double pausa = g[i + 1].inizio_s - g[i].fine_s;
            if (pausa < 2 * u) {
                somma_unita += pausa;
                ++n_unita;
                u = 0.7 * u + 0.3 * pausa;
            } else {
                // A letter gap counts as three units in adjusting u but stays out of the average
                // returned, which comes from tones and element gaps alone.
                chiudi_lettera();
                u = 0.7 * u + 0.3 * pausa / 3;
            }
        }
        // The last tone leaves the loop before any gap is looked at, so its letter is closed here.
        chiudi_lettera();
        d.gruppi.push_back(gruppo);
    }
    d.unita_s = n_unita ? somma_unita / n_unita : 0;
    return d;
}

}  // namespace prova
