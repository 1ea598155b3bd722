// What a key costs through a real sound server: runs the program on a pseudo-terminal on a
// PulseAudio server of its own (a null sink, whose monitor is captured with parecord), presses a
// key and finds the tone in what the server played.
//
//   latenza [SESSIONI]      (default 15)
//
// For each session: the time from the key to the tone's start in the server's output (the
// second's pause before every group included: 1 s plus the path's latency), and whether the
// captured sound decodes as printed. Then five sessions on the FM chip on one processor shared
// with a busy process (taskset, stress-ng --cpu 1): the sound the server played must be what the
// program recorded, tone for tone: no run of exact-zero samples inside a tone (a dropout), every
// tone's start and end within 1 ms of the recording's, decoded as printed; and the underruns the
// program said.
#include "decodifica.h"
#include "file_riferimento.h"
#include "processo.h"
#include "server_audio.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sndfile.h>
#include <sstream>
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
        std::vector<std::string> amb = server.ambiente();
        processo_ = std::make_unique<Sfondo>(
            std::vector<std::string>{PARECORD_BIN, "-d", "nulla.monitor", "--rate=48000",
                                     "--channels=1", "--format=s16le", "--file-format=wav",
                                     "--latency-msec=5", wav},
            amb);
    }
    // Samples the file's growth, for as long as s.
    void osserva(double s) {
        const double fine = adesso_s() + s;
        while (adesso_s() < fine) {
            const long d = dimensione(wav_);
            if (d > 44) {
                const double t = adesso_s() - static_cast<double>(d - 44) / 2 / 48000;
                inizio_ = std::min(inizio_, t);
            }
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

std::vector<std::string> comando(const std::string& rif, const std::string& wav) {
    std::vector<std::string> v = {TASTO_BIN};
    if (!wav.empty())
        v.push_back("--registra=" + wav);
    v.push_back(rif);
    for (const char* a : {"800", "100", "100", "0", "5", "3F", "F0", "0", "100", "150000"})
        v.push_back(a);
    return v;
}

// Runs of two or more exact-zero samples inside the tones of a recording (an 800 Hz tone passes
// zero between two samples, never on two in a row): what a dropout leaves.
int zeri_nei_toni(const std::string& wav, const std::vector<Segmento>& toni, double& zeri_ms) {
    SF_INFO info{};
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
    zeri_ms = 0;
    if (f == nullptr)
        return -1;
    std::vector<short> x(static_cast<std::size_t>(info.frames) * info.channels);
    sf_readf_short(f, x.data(), info.frames);
    sf_close(f);
    int corse = 0;
    for (const Segmento& t : toni) {
        // A millisecond in from each end, where the tone is full.
        const auto da = static_cast<std::size_t>((t.inizio_s + 0.001) * info.samplerate);
        const auto a = static_cast<std::size_t>((t.fine_s - 0.001) * info.samplerate);
        std::size_t fila = 0;
        for (std::size_t i = da; i < a && i < x.size(); ++i) {
            fila = x[i * info.channels] == 0 ? fila + 1 : 0;
            if (fila == 2)
                ++corse;
            if (fila >= 2)
                zeri_ms += (fila == 2 ? 2.0 : 1.0) * 1000.0 / info.samplerate;
        }
    }
    return corse;
}

long sottoflussi_detti(const std::string& err) {
    const std::string segno = "ha trovato vuoto il suo anello ";
    const auto p = err.find(segno);
    return p == std::string::npos ? 0 : std::atol(err.c_str() + p + segno.size());
}

std::vector<std::string> gruppi_di(const std::string& out) {
    std::vector<std::string> g;
    std::size_t p = 0;
    while ((p = out.find("\n0", p)) != std::string::npos) {
        const auto fine = out.find_first_of("\r\n", p + 1);
        const std::string riga = out.substr(p + 1, fine - p - 1);
        if (riga.size() > 4 && riga[3] == ' ')
            g.push_back(riga.substr(4));
        ++p;
    }
    return g;
}

}  // namespace

int main(int argc, char** argv) {
    const int sessioni = argc > 1 ? std::atoi(argv[1]) : 15;
    const std::string rif = file_temporaneo("latenza.txt");
    scrivi_file(rif, dati_riferimento("", {record_di_voci({"PARIS", "TEST", "MORSE", "QRZ"})}));

    Server server(PULSEAUDIO_BIN);
    if (!server.pronto()) {
        std::fprintf(stderr, "PulseAudio non parte\n");
        return 1;
    }
    std::vector<double> ritardi;
    int lette = 0;
    for (int i = 0; i < sessioni; ++i) {
        const std::string cattura = file_temporaneo("cattura.wav");
        Cattura c(server, cattura);
        c.osserva(0.5);
        Terminale t(comando(rif, ""), server.ambiente());
        if (!t.attendi("n  per terminare.", std::chrono::seconds(30))) {
            std::fprintf(stderr, "sessione %d: nessun invito\n", i + 1);
            continue;
        }
        // The null sink takes a first buffer and then two seconds before it asks for more (a
        // sound card does not): the key comes after that, at any moment, in step with nothing.
        c.osserva(2.5 + 0.1 * (i % 7));
        const double tasto = adesso_s();
        t.scrivi("a");
        c.osserva(4.5);
        t.scrivi("n");
        t.attendi_fine(std::chrono::seconds(30));
        c.osserva(0.2);
        c.ferma();
        std::vector<Segmento> toni;
        if (!leggi_toni(cattura, toni) || toni.empty()) {
            std::printf("sessione %2d: nessun tono catturato\n", i + 1);
            continue;
        }
        const double ritardo = c.inizio_s() + toni[0].inizio_s - tasto;
        const std::vector<std::string> stampati = gruppi_di(t.uscita());
        const bool letta = decodifica(toni, 0.060).gruppi == stampati;
        lette += letta;
        ritardi.push_back(ritardo);
        std::printf("sessione %2d: dal tasto al tono %.3f s (1 s + %.1f ms); %s\n", i + 1, ritardo,
                    (ritardo - 1) * 1000, letta ? "si legge come stampato" : "NON si legge");
        std::fflush(stdout);
    }
    if (!ritardi.empty()) {
        std::sort(ritardi.begin(), ritardi.end());
        std::printf("dal tasto al tono: mediana 1 s + %.1f ms, massimo 1 s + %.1f ms, su %zu; "
                    "%d lette come stampate\n",
                    (ritardi[ritardi.size() / 2] - 1) * 1000, (ritardi.back() - 1) * 1000,
                    ritardi.size(), lette);
    }

    // One processor, shared with a process that wants all of it, five times.
    int pulite = 0;
    for (int volta = 0; volta < 5; ++volta) {
        const std::string cattura = file_temporaneo("cattura_carico.wav");
        const std::string registrata = file_temporaneo("registrata.wav");
        const Sfondo carico({TASKSET_BIN, "-c", "0", STRESS_NG_BIN, "--cpu", "1", "--quiet"});
        Cattura c(server, cattura);
        c.osserva(0.5);
        // The keys after the null sink's two seconds of start, as in the sessions above.
        std::string linea = "(sleep 3; printf aaan) | exec " + std::string(TASKSET_BIN) + " -c 0";
        for (const std::string& a : comando(rif, registrata))
            linea += " '" + a + "'";
        const Uscite u =
            esegui({"/bin/sh", "-c", linea}, "", server.ambiente(), std::chrono::seconds(120));
        c.osserva(0.5);
        c.ferma();
        std::vector<Segmento> sentiti, registrati;
        leggi_toni(cattura, sentiti);
        leggi_toni(registrata, registrati);
        std::vector<std::string> stampati;
        std::istringstream in(u.out);
        for (std::string riga; std::getline(in, riga);)
            if (riga.size() > 4 && riga[3] == ' ' && riga[0] == '0')
                stampati.push_back(riga.substr(4));
        // The two time lines side by side from the first tone: each tone's start and end.
        double scarto = 0;
        const bool stessi = sentiti.size() == registrati.size() && !sentiti.empty();
        for (std::size_t i = 0; stessi && i < sentiti.size(); ++i) {
            const double d0 = sentiti[0].inizio_s - registrati[0].inizio_s;
            scarto = std::max({scarto, std::fabs(sentiti[i].inizio_s - registrati[i].inizio_s - d0),
                               std::fabs(sentiti[i].fine_s - registrati[i].fine_s - d0)});
        }
        double zeri_ms = 0;
        const int buchi = zeri_nei_toni(cattura, sentiti, zeri_ms);
        const bool come_stampato = decodifica(sentiti, 0.060).gruppi == stampati;
        std::printf(
            "un processore con stress-ng --cpu 1, chip FM: %zu toni sentiti, %zu registrati; "
            "inizi e fini a %.2f ms al massimo; %d buchi nei toni (%.1f ms); sentito %s, "
            "registrato %s; sottoflussi %ld\n",
            sentiti.size(), registrati.size(), stessi ? scarto * 1000 : -1.0, buchi, zeri_ms,
            come_stampato ? "come stampato" : "NON come stampato",
            decodifica(registrati, 0.060).gruppi == stampati ? "come stampato"
                                                             : "NON come stampato",
            sottoflussi_detti(u.err));
        std::fflush(stdout);
        pulite += stessi && scarto <= 0.001 && buchi == 0 && come_stampato;
    }
    std::printf("sul processore condiviso: %d sessioni di 5 come la registrazione\n", pulite);
    return 0;
}
