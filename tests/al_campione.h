// The sound against the port record, tone by tone, to the sample: for a recording of the program
// and for what a page played.
#pragma once

#include "decodifica.h"
#include "lettura_traccia.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <vector>

namespace prova {

// The tones as the port record has them, on the output the program used.
inline std::vector<Segmento> toni_della_traccia(const std::vector<Riga>& righe, bool fm) {
    std::vector<Segmento> s;
    for (const Tono& t : fm ? toni_fm(righe) : toni_speaker(righe))
        s.push_back({t.inizio_us / 1e6, t.fine_us / 1e6});
    return s;
}

inline double mediana(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Every tone of the recording against the port record's, on the machine's time line, where a
// sample is 1/48000 s of machine time. The tone finder sees a tone's start and end each a little
// late, by the same amount for every tone (the shape of the output's onset, the FM carrier's
// fast release): those two delays must be small, and then every tone's start and end within a
// sample of the record's, and so every length and gap, on the speaker. The FM chip takes its
// writes on its own clock of 49716 Hz, as the YM3812 does, each within half a chip sample of its
// time, and its release steps on its envelope's own pattern, which the finder sees as an end up
// to a sample and a half early or late: there every start within a sample, every end, length
// and gap within two and a half (52 us).
inline void toni_al_campione(const std::vector<Segmento>& sentiti,
                             const std::vector<Segmento>& battuti, bool fm) {
    ASSERT_FALSE(battuti.empty());
    ASSERT_EQ(sentiti.size(), battuti.size());
    std::vector<double> inizi, fini;
    for (std::size_t i = 0; i < sentiti.size(); ++i) {
        inizi.push_back((sentiti[i].inizio_s - battuti[i].inizio_s) * 48000);
        fini.push_back((sentiti[i].fine_s - battuti[i].fine_s) * 48000);
    }
    const double ritardo_inizio = mediana(inizi), ritardo_fine = mediana(fini);
    EXPECT_GE(ritardo_inizio, -0.5);
    EXPECT_LE(ritardo_inizio, 2);
    EXPECT_GE(ritardo_fine, -0.5);
    EXPECT_LE(ritardo_fine, fm ? 48000 / 1000 : 2);
    int sbagliati = 0;
    double peggiori[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < sentiti.size() && sbagliati < 5; ++i) {
        const double inizio = inizi[i] - ritardo_inizio;
        const double fine = fini[i] - ritardo_fine;
        const double pausa = i + 1 < sentiti.size() ? inizi[i + 1] - ritardo_inizio - fine : 0;
        const double misure[4] = {inizio, fine, fine - inizio, pausa};
        for (int k = 0; k < 4; ++k)
            peggiori[k] = std::max(peggiori[k], std::fabs(misure[k]));
        const double fini_fm = fm ? 2.5 : 1;
        if (std::fabs(inizio) > 1 || std::fabs(fine) > fini_fm ||
            std::fabs(fine - inizio) > fini_fm || std::fabs(pausa) > fini_fm) {
            ++sbagliati;
            ADD_FAILURE() << "tono " << i << " a " << battuti[i].inizio_s << " s, in campioni: "
                          << "inizio " << inizio << ", fine " << fine << ", durata "
                          << fine - inizio << ", pausa dopo " << pausa;
        }
    }
    std::printf("%zu toni; ritardi %.2f e %.2f campioni; scarti massimi: inizio %.2f, fine %.2f, "
                "durata %.2f, pausa %.2f\n",
                sentiti.size(), ritardo_inizio, ritardo_fine, peggiori[0], peggiori[1], peggiori[2],
                peggiori[3]);
}

}  // namespace prova
