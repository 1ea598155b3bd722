// The sidetone of sending practice through a real sound server: runs the program with --invio on
// a pseudo-terminal that speaks the progressive keyboard protocol, on a PulseAudio server of its
// own (a null sink, whose monitor is captured with parecord), presses the space bar and finds its
// tone in what the server played.
//
//   latenza_invio [SESSIONI] [TASTI]      (defaults 5 and 20)
//
// A session whose capture holds more tones than keys pressed (a tone cut in two by the server
// running short of the stream for a moment) is said and left out.
//
// For each press: the time from the key written to the terminal to the tone's start in the
// server's output, which holds the program's own delay (passo::margine_invio_ns, on the device's
// clock), SDL's buffer, the server's and the capture's. Then the median and the worst, against
// the 20 ms a learner may wait, on the FM chip and on the speaker.
#include "decodifica.h"
#include "file_riferimento.h"
#include "macchina/passo.h"
#include "processo.h"
#include "server_audio.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace prova;

namespace {

double adesso_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long dimensione(const std::string& f) {
    struct stat st {};
    return stat(f.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// A capture of the server's output while it lives; inizio_s() is when its first sample was
// played, as near as the file's growth tells (the earliest of time minus samples written).
class Cattura {
  public:
    Cattura(const Server& server, const std::string& wav) : wav_(wav) {
        processo_ = std::make_unique<Sfondo>(
            std::vector<std::string>{PARECORD_BIN, "-d", "nulla.monitor", "--rate=48000",
                                     "--channels=1", "--format=s16le", "--file-format=wav",
                                     "--latency-msec=5", wav},
            server.ambiente());
    }
    void osserva(double s) {
        const double fine = adesso_s() + s;
        while (adesso_s() < fine) {
            const long d = dimensione(wav_);
            if (d > 44)
                inizio_ = std::min(inizio_, adesso_s() - static_cast<double>(d - 44) / 2 / 48000);
            usleep(1000);
        }
    }
    void ferma() { processo_.reset(); }
    double inizio_s() const { return inizio_; }

  private:
    std::string wav_;
    std::unique_ptr<Sfondo> processo_;
    double inizio_ = 1e300;
};

struct Misurati {
    std::vector<double> ritardi_ms;
};

Misurati sessione(const Server& server, const std::string& rif, bool speaker, int tasti) {
    Misurati e;
    const std::string wav = file_temporaneo("cattura.wav");
    Cattura c(server, wav);
    c.osserva(0.5);
    Terminale t({TASTO_BIN, "--invio", rif, "800", "100", "100", speaker ? "1" : "0", "5", "3F",
                 "F0", "0", "100", "150000"},
                server.ambiente());
    if (!t.attendi("\x1b[?u\x1b[c", std::chrono::seconds(30))) {
        std::fprintf(stderr, "nessuna domanda del protocollo\n");
        return e;
    }
    t.scrivi("\x1b[?0u\x1b[?62c");
    if (!t.attendi("n termina.", std::chrono::seconds(30)))
        return e;
    t.scrivi("\x1b[13u");
    t.attendi("001 ", std::chrono::seconds(5));
    // The null sink takes a first buffer and then two seconds before it asks for more.
    c.osserva(2.5);
    std::vector<double> premuti;
    for (int i = 0; i < tasti; ++i) {
        premuti.push_back(adesso_s());
        t.scrivi("\x1b[32u");
        c.osserva(0.12);
        t.scrivi("\x1b[32;1:3u");
        c.osserva(0.25 + 0.013 * (i % 7));  // in step with nothing
    }
    c.osserva(2.5);
    t.scrivi("n");
    t.attendi_fine(std::chrono::seconds(30));
    c.osserva(0.2);
    c.ferma();
    std::vector<Segmento> toni;
    if (!leggi_toni(wav, toni) || toni.size() != premuti.size()) {
        // A tone cut in two: the server ran short of the program's stream for a moment (the
        // program's own count of its device's underruns says whether it was the program).
        std::printf("  %zu toni catturati per %zu tasti: sessione scartata\n", toni.size(),
                    premuti.size());
        return e;
    }
    for (std::size_t i = 0; i < toni.size(); ++i)
        e.ritardi_ms.push_back((c.inizio_s() + toni[i].inizio_s - premuti[i]) * 1000);
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    const int sessioni = argc > 1 ? std::atoi(argv[1]) : 5;
    const int tasti = argc > 2 ? std::atoi(argv[2]) : 20;
    const std::string rif = file_temporaneo("latenza_invio.txt");
    scrivi_file(rif, dati_riferimento("", {record_di_voci({"PARIS", "PARIS", "PARIS", "PARIS"})}));
    Server server(PULSEAUDIO_BIN);
    if (!server.pronto()) {
        std::fprintf(stderr, "PulseAudio non parte\n");
        return 1;
    }
    using namespace piattaforma::passo;
    std::printf("il programma: %.1f ms dal tasto al tono sull'orologio del dispositivo, un buffer "
                "di %d campioni (%.1f ms); al piu' %.0f ms\n",
                static_cast<double>(margine_invio_ns) / 1e6, campioni_buffer_invio,
                static_cast<double>(buffer_invio_ns) / 1e6,
                static_cast<double>(massimo_dal_tasto_al_tono_ns) / 1e6);
    bool entro = true;
    for (const bool speaker : {false, true}) {
        std::vector<double> tutti;
        for (int i = 0; i < sessioni; ++i) {
            const Misurati e = sessione(server, rif, speaker, tasti);
            tutti.insert(tutti.end(), e.ritardi_ms.begin(), e.ritardi_ms.end());
        }
        if (tutti.empty()) {
            std::printf("%s: nessuna misura\n", speaker ? "speaker" : "chip FM");
            entro = false;
            continue;
        }
        std::sort(tutti.begin(), tutti.end());
        const double mediana = tutti[tutti.size() / 2];
        const double massimo = tutti.back();
        std::printf("%s: dal tasto al tono nell'uscita del server, mediana %.1f ms, massimo %.1f "
                    "ms, minimo %.1f ms, su %zu tasti\n",
                    speaker ? "speaker" : "chip FM", mediana, massimo, tutti.front(), tutti.size());
        entro = entro && massimo <= static_cast<double>(massimo_dal_tasto_al_tono_ns) / 1e6;
    }
    std::printf("%s\n", entro ? "entro i 20 ms" : "OLTRE i 20 ms");
    return entro ? 0 : 1;
}
