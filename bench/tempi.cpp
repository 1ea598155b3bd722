// How close the keying comes to the wanted speed: runs the real program at a few speeds with a
// calibration of about 5.5 s, reads the port record back and compares every dot, dash and gap
// with its ideal length (1200 / wpm ms a unit, five characters to a word).
//
//   tempi [CPM...]       (default 60 100 150)
//
// Prints, for each piece, the median of measured / wanted and the spread (5th to 95th
// percentile). A busy-wait program on a shared machine is at the mercy of the scheduler: the
// median says what the calibration achieved, the spread what the machine took away.
#include "lettura_traccia.h"
#include "processo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace prova;

namespace {

struct Misure {
    std::vector<double> punti, linee, gap_elementi, gap_caratteri;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const double pos = p * static_cast<double>(v.size() - 1);
    const auto i = static_cast<std::size_t>(pos);
    const double f = pos - static_cast<double>(i);
    return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
}

void riporta(const char* nome, const std::vector<double>& rapporti, int& fuori) {
    const double med = percentile(rapporti, 0.5);
    std::printf("  %-22s n=%-4zu mediana %.4f  (p5 %.4f, p95 %.4f)  errore mediano %+.2f%%\n", nome,
                rapporti.size(), med, percentile(rapporti, 0.05), percentile(rapporti, 0.95),
                (med - 1) * 100);
    if (!(std::fabs(med - 1) <= 0.03))
        ++fuori;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> velocita;
    for (int i = 1; i < argc; ++i)
        velocita.push_back(std::atoi(argv[i]));
    if (velocita.empty())
        velocita = {60, 100, 150};

    // A file whose groups hold every kind of piece: dots, dashes, both gaps.
    const std::string rif = file_temporaneo("tempi.txt");
    std::string dati(80, ' ');
    for (const char* rec : {"PARIS           TEST            MORSE           CQ",
                            "ABC             0519            KRZ             ETA"}) {
        std::string r = rec;
        r.resize(80, ' ');
        dati += r;
    }
    scrivi_file(rif, dati);

    int fuori = 0;
    for (int cpm : velocita) {
        const std::string traccia = file_temporaneo("traccia.txt");
        const std::string s = std::to_string(cpm);
        const Uscite u = esegui({TASTO_BIN, "--muto", "--traccia=" + traccia, rif, "800", s, s, "1",
                                 "12", "3F", "F0", "0", s, "0"},
                                "abcdefn", {"LC_ALL=C"}, std::chrono::minutes(10));
        if (u.esito.stato != 0) {
            std::fprintf(stderr, "il programma a %d cpm ha dato %d: %s\n", cpm, u.esito.stato,
                         u.err.c_str());
            return 1;
        }
        std::vector<Riga> righe;
        leggi_traccia(leggi_file(traccia), righe);
        const std::vector<Tono> toni = toni_speaker(righe);
        const double unita_ms = 6000.0 / cpm;
        Misure m;
        for (std::size_t i = 0; i < toni.size(); ++i) {
            const double on = (toni[i].fine_us - toni[i].inizio_us) / 1000;
            (on < 2 * unita_ms ? m.punti : m.linee)
                .push_back(on / (on < 2 * unita_ms ? unita_ms : 3 * unita_ms));
            if (i + 1 < toni.size()) {
                const double off = (toni[i + 1].inizio_us - toni[i].fine_us) / 1000;
                if (off < 2 * unita_ms)
                    m.gap_elementi.push_back(off / unita_ms);
                else if (off < 5 * unita_ms)
                    m.gap_caratteri.push_back(off / (3 * unita_ms));
                // longer: the pause before the next group
            }
        }
        std::printf("%d caratteri al minuto (%.1f parole), unita' %.1f ms; %s", cpm, cpm / 5.0,
                    unita_ms, u.err.c_str());
        riporta("punto", m.punti, fuori);
        riporta("linea", m.linee, fuori);
        riporta("pausa tra elementi", m.gap_elementi, fuori);
        riporta("pausa tra caratteri", m.gap_caratteri, fuori);
    }
    std::printf(fuori ? "%d mediane oltre il 3%%\n" : "tutte le mediane entro il 3%%\n", fuori);
    return fuori ? 2 : 0;
}
