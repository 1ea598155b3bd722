// The sound renderer's cost and precision, on a test clock (no device needed), and the latency
// of the audio path as this program and SDL set it up.
//
//   suono [secondi]      (default 60 s of Morse at 20 words a minute)
//
// Cost: CPU time to render that much sound, with the FM chip keyed and with the speaker keyed,
// in the pieces the render thread uses; the real-time factor is seconds of sound per CPU second.
// Placement: every key-on and key-off of the script, at random times between samples, found
// again in the output and compared with its time stamp plus the constant latency.
#include "suono/suono.h"
#include "macchina/decodifica.h"
#include "sinusoide.h"
#include "suono/renderer.h"
#include "voce_fm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

namespace pc = piattaforma::pc;
using piattaforma::Renderer;

namespace {

constexpr double rate = Renderer::rate_hz;

double cpu_s() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Elemento {
    uint64_t on_ns, off_ns;
};

// Dots and dashes at 60 ms units with gaps of one and three units, at random sub-sample times.
std::vector<Elemento> copione(double secondi, std::mt19937& g) {
    std::vector<Elemento> e;
    std::uniform_int_distribution<int> lunghezza(0, 1), pausa(0, 2), jitter(0, 20833);
    uint64_t t = 100'000'000;
    while (static_cast<double>(t) < (secondi - 0.5) * 1e9) {
        const uint64_t on = t + static_cast<uint64_t>(jitter(g));
        const uint64_t off =
            on + (lunghezza(g) ? 180'000'000u : 60'000'000u) + static_cast<uint64_t>(jitter(g));
        e.push_back({on, off});
        t = off + (pausa(g) == 0 ? 180'000'000u : 60'000'000u);
    }
    return e;
}

piattaforma::Decodificatore decodifica;  // as the door decodes the writes
void scrivi(Renderer& r, uint64_t t, uint16_t p, uint8_t v) {
    r.accesso(piattaforma::decodificato(decodifica, t, p, v));
}

void prepara_fm(Renderer& r) {
    prova::ScrittureFm voce = {{0x01, 0x20}};
    for (const auto& w : prova::voce_fm())
        voce.push_back(w);
    for (auto [reg, v] : voce) {
        scrivi(r, 1000, pc::fm_indice, static_cast<uint8_t>(reg));
        scrivi(r, 1000, pc::fm_dati, static_cast<uint8_t>(v));
    }
}

// Renders the script in pieces of 2 ms (96 samples), publishing each write shortly before it
// is due, as the program's thread would; returns the output and the CPU seconds it took.
std::vector<float> rendi(Renderer& r, const std::vector<Elemento>& el, bool fm, double secondi,
                         double& cpu) {
    std::vector<float> x(static_cast<std::size_t>(secondi * rate));
    std::size_t prossimo = 0;
    const double t0 = cpu_s();
    for (std::size_t fatti = 0; fatti < x.size();) {
        const double fino_ns = static_cast<double>(fatti + 96) / rate * 1e9;
        while (prossimo < el.size() && static_cast<double>(el[prossimo].on_ns) < fino_ns) {
            const Elemento& e = el[prossimo++];
            if (fm) {
                scrivi(r, e.on_ns, pc::fm_dati, 0x36);
                scrivi(r, e.off_ns, pc::fm_dati, 0x16);
            } else {
                scrivi(r, e.on_ns, pc::pit_controllo, 0xB6);
                scrivi(r, e.on_ns, pc::pit_canale_2, 0xD3);
                scrivi(r, e.on_ns, pc::pit_canale_2, 0x05);
                scrivi(r, e.on_ns, pc::sistema, 0x03);
                scrivi(r, e.off_ns, pc::sistema, 0x00);
            }
        }
        const std::size_t n = std::min<std::size_t>(96, x.size() - fatti);
        r.genera(x.data() + fatti, n);
        fatti += n;
    }
    cpu = cpu_s() - t0;
    return x;
}

// Speaker edges: where |x| crosses half the level, between samples: the first rise at a key-on,
// the last fall at a key-off (the square wave's own edges also pass through zero).
double incrocio(const std::vector<float>& x, double atteso, double soglia, bool salita) {
    const auto c = static_cast<std::size_t>(atteso);
    double trovato = NAN;
    for (std::size_t i = c - 8; i < c + 8; ++i) {
        const double a = std::fabs(static_cast<double>(x[i])),
                     b = std::fabs(static_cast<double>(x[i + 1]));
        if (salita ? (a <= soglia && b > soglia) : (a >= soglia && b < soglia)) {
            trovato = static_cast<double>(i) + (soglia - a) / (b - a);
            if (salita)
                break;
        }
    }
    return trovato;
}

// FM key-on: the zero phase of the sine fitted over the first 10 ms (the chip restarts its
// phase at key-on).
double inizio_fm(const std::vector<float>& x, double atteso) {
    const double f = 49716.0 * 527 / 32768;
    const auto da = static_cast<std::size_t>(atteso) + 48;
    const double zero = prova::adatta(x, da, da + 480, f, rate).fase_zero, periodo = rate / f;
    return zero + std::round((atteso - zero) / periodo) * periodo;
}

void riporta(const char* nome, double secondi, double cpu, const std::vector<double>& errori,
             uint64_t tardi) {
    std::vector<double> a;
    for (double e : errori)
        a.push_back(std::fabs(e));
    std::sort(a.begin(), a.end());
    std::printf("%-8s %5.0f s di suono in %.3f s di CPU: fattore %.0f (%.2f%% di un core)\n", nome,
                secondi, cpu, secondi / cpu, 100 * cpu / secondi);
    if (!a.empty())
        std::printf("         posizione di %zu fronti: mediana %.3f, massimo %.3f campioni; "
                    "scritture in ritardo %llu\n",
                    a.size(), a[a.size() / 2], a.back(), static_cast<unsigned long long>(tardi));
}

}  // namespace

int main(int argc, char** argv) {
    const double secondi = argc > 1 ? std::atof(argv[1]) : 60;
    std::mt19937 g(20261222);
    const std::vector<Elemento> el = copione(secondi, g);
    int fuori = 0;

    {
        Renderer r(true);
        prepara_fm(r);
        double cpu = 0;
        const std::vector<float> x = rendi(r, el, true, secondi, cpu);
        std::vector<double> errori;
        for (const Elemento& e : el)
            errori.push_back(inizio_fm(x, r.campione_di(e.on_ns)) - r.campione_di(e.on_ns));
        riporta("FM", secondi, cpu, errori, r.in_ritardo());
        fuori += secondi / cpu < 30;
        for (double e : errori)
            fuori += std::fabs(e) > 1;
    }
    {
        Renderer r(true);  // the FM card is there, as by default, but silent
        double cpu = 0;
        const std::vector<float> x = rendi(r, el, false, secondi, cpu);
        std::vector<double> errori;
        const double mezzo = Renderer::ampiezza_speaker / 2;
        for (const Elemento& e : el) {
            errori.push_back(incrocio(x, r.campione_di(e.on_ns), mezzo, true) -
                             r.campione_di(e.on_ns));
            errori.push_back(incrocio(x, r.campione_di(e.off_ns), mezzo, false) -
                             r.campione_di(e.off_ns));
        }
        riporta("speaker", secondi, cpu, errori, r.in_ritardo());
        fuori += secondi / cpu < 30;
        for (double e : errori)
            fuori += !(std::fabs(e) <= 1);
    }

    // The audio path as the program opens it, on SDL's dummy device unless told otherwise.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    piattaforma::OpzioniSuono o;
    if (piattaforma::suono_apri(o)) {
        const piattaforma::StatoSuono s = piattaforma::stato_suono();
        std::printf("latenza da scrittura a uscita del dispositivo (%s): %.1f ms "
                    "(il margine della macchina dopo un tasto + buffer di %d campioni a %d Hz)\n",
                    std::getenv("SDL_AUDIODRIVER"), s.latenza_ms, s.campioni_buffer, s.rate_hz);
        fuori += s.latenza_ms > 60;
        piattaforma::suono_chiudi();
    }
    std::printf(fuori ? "%d misure fuori dagli obiettivi\n" : "tutte le misure negli obiettivi\n",
                fuori);
    return fuori ? 2 : 0;
}
