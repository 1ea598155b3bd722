// How close the sending comes to its time, and what it costs: runs the real program on a
// pseudo-terminal with SDL's dummy audio device (which takes its samples in real time, as a
// sound card does), records it, and reads the recording back.
//
//   tempi [SECONDI]      (default 4: how long each run waits at the prompt and then sends)
//
// For 12, 20, 25 and 40 words a minute, on the FM chip and on the speaker, with the host quiet
// and with twice as many busy workers (stress-ng) as it has processors, and for the emulated
// processor and the host's own side by side, it prints: the time from the start to the prompt;
// the process's processor use waiting at the prompt and while sending; the unit measured from
// the recording against 1200 / wpm ms, and the worst element (dot, dash, either gap) against its
// length in units. A unit is 6 / CPM seconds; dots are one, dashes three, gaps one and three.
#include "decodifica.h"
#include "file_riferimento.h"
#include "processo.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace prova;

namespace {

double cpu_s(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto p = s.rfind(')');
    if (p == std::string::npos)
        return NAN;
    std::istringstream in(s.substr(p + 2));
    std::string campo;
    double utente = 0, sistema = 0;
    for (int i = 3; i <= 15 && in >> campo; ++i) {
        if (i == 14)
            utente = std::stod(campo);
        if (i == 15)
            sistema = std::stod(campo);
    }
    return (utente + sistema) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double adesso_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Misura {
    double prompt_s = NAN, cpu_attesa = NAN, cpu_invio = NAN;
    double errore_unita = NAN, peggiore = NAN;  // relative to the unit
    std::size_t toni = 0;
};

// The recording's tones against their nominal lengths, in units of u. The FM carrier's release
// makes every tone's end a little late, always by the same: each element is taken from its start
// to the next one's, element and gap together, and a tone's own length after the median of the
// differences; the worst of both, and the unit as the starts measure it.
void misura(const std::vector<Segmento>& toni, double u, Misura& e) {
    std::vector<double> unita, scarti_durata;
    double peggiore = 0;
    for (std::size_t i = 0; i < toni.size(); ++i) {
        const double on = toni[i].fine_s - toni[i].inizio_s;
        const double unita_on = on < 2 * u ? 1 : 3;
        scarti_durata.push_back(on - unita_on * u);
        if (i + 1 == toni.size())
            break;
        const double passo = toni[i + 1].inizio_s - toni[i].inizio_s;
        const double unita_off = passo - unita_on * u < 2 * u ? 1 : 3;
        if (passo - unita_on * u > 5 * u)
            continue;  // the second's pause before a group
        unita.push_back(passo / (unita_on + unita_off));
        peggiore = std::max(peggiore, std::fabs(passo - (unita_on + unita_off) * u) / u);
    }
    if (unita.empty())
        return;
    std::sort(unita.begin(), unita.end());
    std::sort(scarti_durata.begin(), scarti_durata.end());
    const double coda = scarti_durata[scarti_durata.size() / 2];
    for (double d : scarti_durata)
        peggiore = std::max(peggiore, std::fabs(d - coda) / u);
    e.errore_unita = unita[unita.size() / 2] / u - 1;
    e.peggiore = peggiore;
    e.toni = toni.size();
}

std::vector<std::string> comando(const std::string& rif, int wpm, bool fm, bool ospite,
                                 const std::string& wav) {
    const std::string cpm = std::to_string(5 * wpm);
    std::vector<std::string> v = {TASTO_BIN};
    if (!wav.empty())
        v.push_back("--registra=" + wav);
    if (ospite)
        v.push_back("--processore-reale");
    for (const std::string& a :
         {rif, std::string("800"), cpm, cpm, std::string(fm ? "0" : "1"), std::string("5"),
          std::string("3F"), std::string("F0"), std::string("0"), cpm, std::string("0")})
        v.push_back(a);
    return v;
}

Misura una_corsa(const std::string& rif, int wpm, bool fm, bool ospite, double secondi) {
    const std::vector<std::string> ambiente = {"LC_ALL=C", "SDL_AUDIODRIVER=dummy"};
    Misura e;
    // A session as a user has it, on a terminal: the start, the wait for a key, the sending.
    {
        const double t0 = adesso_s();
        Terminale t(comando(rif, wpm, fm, ospite, ""), ambiente);
        if (!t.attendi("n  per terminare.", std::chrono::seconds(60)))
            return e;
        e.prompt_s = adesso_s() - t0;
        usleep(500'000);
        double c0 = cpu_s(t.pid()), w0 = adesso_s();
        usleep(static_cast<useconds_t>(secondi * 1e6));
        e.cpu_attesa = (cpu_s(t.pid()) - c0) / (adesso_s() - w0);
        // Keys enough to keep it sending all the while, typed at once; the last group's line
        // comes at its key, its sound (at most 50 units and the second's pause) after.
        const double u = 1.2 / wpm;
        const int gruppi = std::max(1, static_cast<int>(std::ceil(secondi / (1 + 45 * u))));
        c0 = cpu_s(t.pid());
        w0 = adesso_s();
        t.scrivi(std::string(static_cast<std::size_t>(gruppi), 'a'));
        char numero[16];
        std::snprintf(numero, sizeof numero, "%03d ", gruppi);
        t.attendi(numero, std::chrono::seconds(120));
        usleep(static_cast<useconds_t>((1 + 50 * u) * 1e6));
        e.cpu_invio = (cpu_s(t.pid()) - c0) / (adesso_s() - w0);
        t.scrivi("n");
        t.attendi_fine(std::chrono::seconds(60));
    }
    // What it sounded like: three groups, recorded, keys from a pipe.
    const std::string wav = file_temporaneo("tempi.wav");
    esegui(comando(rif, wpm, fm, ospite, wav), "aaan", ambiente, std::chrono::minutes(5));
    std::vector<Segmento> toni;
    if (leggi_toni(wav, toni))
        misura(toni, 1.2 / wpm, e);
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    const double secondi = argc > 1 ? std::atof(argv[1]) : 4;
    // Groups with every kind of piece: dots, dashes, both gaps.
    const std::string rif = file_temporaneo("tempi.txt");
    scrivi_file(rif, dati_riferimento("", {record_di_voci({"PARIS", "TEST", "MORSE", "CQ"}),
                                           record_di_voci({"ABC", "0519", "KRZ", "ETA"})}));
    const long nuclei = sysconf(_SC_NPROCESSORS_ONLN);

    std::printf("processore  carico  uscita   wpm  avvio(s)  cpu attesa  cpu invio  errore unita'  "
                "peggior elemento  toni\n");
    for (bool carico : {false, true}) {
        std::unique_ptr<Sfondo> stress;
        if (carico) {
            stress = std::make_unique<Sfondo>(std::vector<std::string>{
                STRESS_NG_BIN, "--cpu", std::to_string(2 * nuclei), "--quiet"});
            usleep(500'000);
            if (!stress->vivo()) {
                std::fprintf(stderr, "stress-ng non parte: solo le misure a riposo\n");
                break;
            }
        }
        for (int wpm : {12, 20, 25, 40})
            for (bool fm : {true, false})
                for (bool ospite : {false, true}) {
                    const Misura e = una_corsa(rif, wpm, fm, ospite, secondi);
                    std::printf("%-10s  %-6s  %-7s  %3d  %8.2f  %9.2f%%  %8.2f%%  %+12.4f%%  "
                                "%15.2f%%  %4zu\n",
                                ospite ? "reale" : "emulato", carico ? "si" : "no",
                                fm ? "FM" : "speaker", wpm, e.prompt_s, 100 * e.cpu_attesa,
                                100 * e.cpu_invio, 100 * e.errore_unita, 100 * e.peggiore, e.toni);
                    std::fflush(stdout);
                }
    }
    return 0;
}
