// What a session costs the processor through a real sound server, beside the other Morse trainers
// that Debian packages: this program on the FM chip and on the PC speaker, qrq, morse and cw (of
// unixcw), one after the other on one PulseAudio server of the benchmark's own (a null sink).
//
//   costo [CORSE] [SECONDI_INVIO] [SECONDI_ATTESA] [--nucleo=N] [--tasto=PROGRAMMA] [--solo-tasto]
//         (default 3 runs, 50 s sending, 20 s waiting; --tasto: another build of this program;
//         --solo-tasto: without the other trainers)
//
// Each program sends at 20 words a minute without a break for SECONDI_INVIO (this program with
// its keys typed ahead, the others with what keeps them sending), and in a run of its own waits
// at its prompt for SECONDI_ATTESA after it has sent something. For both: the processor time of
// the whole process (every thread, user and system) over the wall time, and the server's over the
// same time; the medians of the runs, and the lowest and the highest. For this program also the
// underruns it said on standard error. With --nucleo=N every program runs on core N alone, shared
// with stress-ng --cpu 1 there.
#include "file_riferimento.h"
#include "processo.h"
#include "server_audio.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace prova;

namespace {

double adesso_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Processor time of a process so far, every thread, user and system, in seconds.
double cpu_s(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto chiusa = s.rfind(')');
    if (chiusa == std::string::npos)
        return 0;
    std::istringstream campi(s.substr(chiusa + 2));
    std::string c;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && campi >> c; ++i) {
        if (i == 14)
            utime = std::stoul(c);
        if (i == 15)
            stime = std::stoul(c);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Misura {
    double programma = 0, server = 0;  // percent of a core
    long sottoflussi = -1;  // said by the program; -1 where it says nothing of them
};

// Measures pid and the server over secondi of wall time, calling ogni_secondo meanwhile.
template <typename F> Misura misura(pid_t pid, pid_t server, double secondi, F ogni_secondo) {
    const double p0 = cpu_s(pid), s0 = cpu_s(server), t0 = adesso_s();
    while (adesso_s() < t0 + secondi) {
        usleep(200'000);
        ogni_secondo(adesso_s() - t0);
    }
    const double t = adesso_s() - t0;
    return {100 * (cpu_s(pid) - p0) / t, 100 * (cpu_s(server) - s0) / t};
}

long sottoflussi_detti(const std::string& uscita) {
    const std::string segno = "ha trovato vuoto il suo anello ";
    const auto p = uscita.find(segno);
    return p == std::string::npos ? 0 : std::atol(uscita.c_str() + p + segno.size());
}

struct Impostazione {
    std::string programma = TASTO_BIN;
    const Server* server;
    std::vector<std::string> ambiente;
    std::string riferimento;
    std::string casa;  // a HOME of the benchmark's own, for qrq's files
    int nucleo = -1;
};

std::vector<std::string> sul_nucleo(const Impostazione& imp, std::vector<std::string> v) {
    if (imp.nucleo < 0)
        return v;
    v.insert(v.begin(), {TASKSET_BIN, "-c", std::to_string(imp.nucleo)});
    return v;
}

// This program: sending with fifteen keys typed ahead (a group about every 4.5 s, each after its
// second's pause, as a learner who keeps typing), waiting after one group.
Misura tasto(const Impostazione& imp, bool speaker, bool invio, double secondi) {
    std::vector<std::string> v = {imp.programma, imp.riferimento};
    for (const char* a :
         {"800", "100", "100", speaker ? "1" : "0", "5", "3F", "F0", "0", "100", "150000"})
        v.push_back(a);
    Terminale t(sul_nucleo(imp, v), imp.ambiente);
    if (!t.attendi("n  per terminare.", std::chrono::seconds(30)))
        return {};
    std::this_thread::sleep_for(std::chrono::seconds(2));
    t.scrivi(invio ? std::string(15, 'a') : "a");
    std::this_thread::sleep_for(std::chrono::seconds(invio ? 3 : 8));
    Misura m = misura(t.pid(), imp.server->pid(), secondi, [](double) {});
    t.segnala(SIGTERM);
    t.attendi_fine(std::chrono::seconds(10));
    m.sottoflussi = sottoflussi_detti(t.uscita());
    return m;
}

// qrq: a callsign is sent, an answer typed, the next sent; at fixed speed, with no end.
Misura qrq(const Impostazione& imp, bool invio, double secondi) {
    const std::string cartella = imp.casa + "/.qrq";
    mkdir(cartella.c_str(), 0700);
    for (const char* f : {"callbase.qcb", "toplist"}) {
        std::ifstream da(std::string(QRQ_DATI) + "/" + f, std::ios::binary);
        std::ofstream a(cartella + "/" + f, std::ios::binary);
        a << da.rdbuf();
    }
    scrivi_file(cartella + "/qrqrc", "callsign=PROVA\ninitialspeed=100\nmincharspeed=100\n"
                                     "ctonefreq=800\nfixspeed=1\nunlimitedattempt=1\n");
    std::vector<std::string> amb = imp.ambiente;
    amb.push_back("HOME=" + imp.casa);
    amb.push_back("TERM=xterm");
    Terminale t(sul_nucleo(imp, {QRQ_BIN}), amb);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    t.scrivi("\n");  // the callsign asked for: the one in qrqrc
    std::this_thread::sleep_for(std::chrono::seconds(invio ? 3 : 8));
    double ultimo = 0;
    Misura m = misura(t.pid(), imp.server->pid(), secondi, [&](double s) {
        if (invio && s - ultimo >= 1.5) {
            t.scrivi("X\n");
            ultimo = s;
        }
    });
    t.segnala(SIGKILL);
    t.attendi_fine(std::chrono::seconds(10));
    return m;
}

// morse: random groups of five at 20 words a minute, with no end; waiting, it has sent a character
// and waits for it to be typed (-s).
Misura morse(const Impostazione& imp, bool invio, double secondi) {
    std::vector<std::string> v = {MORSE_BIN, "-w", "20", "-f", "800", "-e", "-r", "-n", "5"};
    if (!invio)
        v.push_back("-s");
    Terminale t(sul_nucleo(imp, v), imp.ambiente);
    std::this_thread::sleep_for(std::chrono::seconds(invio ? 3 : 5));
    Misura m = misura(t.pid(), imp.server->pid(), secondi, [](double) {});
    t.segnala(SIGKILL);
    t.attendi_fine(std::chrono::seconds(10));
    return m;
}

// cw: a text on its standard input, sent at 20 words a minute as it reads it.
Misura cw(const Impostazione& imp, bool invio, double secondi) {
    Terminale t(sul_nucleo(imp, {CW_BIN, "-s", "p", "-w", "20", "-t", "800"}), imp.ambiente);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::string testo;
    for (int i = 0; i < 60; ++i)
        testo += "PARIS ";
    t.scrivi(invio ? testo + "\n" : "E\n");
    std::this_thread::sleep_for(std::chrono::seconds(invio ? 3 : 6));
    Misura m = misura(t.pid(), imp.server->pid(), secondi, [](double) {});
    t.segnala(SIGKILL);
    t.attendi_fine(std::chrono::seconds(10));
    return m;
}

double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string cella(const std::vector<double>& v) {
    if (v.empty())
        return "-";
    char b[64];
    std::snprintf(b, sizeof b, "%.2f%% (%.2f-%.2f)", mediana(v),
                  *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    int corse = 3;
    double invio_s = 50, attesa_s = 20;
    int nucleo = -1;
    std::string programma = TASTO_BIN;
    bool solo_tasto = false;
    int posizionale = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--nucleo=", 9) == 0) {
            nucleo = std::atoi(argv[i] + 9);
            continue;
        }
        if (std::strncmp(argv[i], "--tasto=", 8) == 0) {
            programma = argv[i] + 8;
            continue;
        }
        if (std::strcmp(argv[i], "--solo-tasto") == 0) {
            solo_tasto = true;
            continue;
        }
        switch (posizionale++) {
        case 0:
            corse = std::atoi(argv[i]);
            break;
        case 1:
            invio_s = std::atof(argv[i]);
            break;
        default:
            attesa_s = std::atof(argv[i]);
        }
    }
    Server server(PULSEAUDIO_BIN);
    if (!server.pronto()) {
        std::fprintf(stderr, "PulseAudio non parte\n");
        return 1;
    }
    Impostazione imp;
    imp.programma = programma;
    imp.server = &server;
    imp.ambiente = server.ambiente();
    imp.riferimento = file_temporaneo("costo.txt");
    scrivi_file(imp.riferimento,
                dati_riferimento("", {record_di_voci({"PARIS", "TEST", "MORSE", "QRZ"})}));
    imp.casa = cartella_temporanea();
    imp.nucleo = nucleo;
    std::unique_ptr<Sfondo> carico;
    if (nucleo >= 0)
        carico = std::make_unique<Sfondo>(std::vector<std::string>{
            TASKSET_BIN, "-c", std::to_string(nucleo), STRESS_NG_BIN, "--cpu", "1", "--quiet"});

    struct Riga {
        const char* nome;
        bool disponibile;
        Misura (*corsa)(const Impostazione&, bool, double);
        std::vector<double> invio{}, invio_server{}, attesa{}, attesa_server{};
        std::vector<long> sottoflussi{};
    };
    Riga righe[] = {
        {"questo programma, chip FM", true,
         [](const Impostazione& i, bool inv, double s) { return tasto(i, false, inv, s); }},
        {"questo programma, PC speaker", true,
         [](const Impostazione& i, bool inv, double s) { return tasto(i, true, inv, s); }},
        {"qrq", !solo_tasto && access(QRQ_BIN, X_OK) == 0, qrq},
        {"morse", !solo_tasto && access(MORSE_BIN, X_OK) == 0, morse},
        {"cw (unixcw)", !solo_tasto && access(CW_BIN, X_OK) == 0, cw},
    };
    // Row by row within each run, so that whatever else the machine does falls on all of them.
    for (int c = 0; c < corse; ++c) {
        for (Riga& r : righe) {
            if (!r.disponibile)
                continue;
            const Misura i = r.corsa(imp, true, invio_s);
            const Misura a = r.corsa(imp, false, attesa_s);
            r.invio.push_back(i.programma);
            r.invio_server.push_back(i.server);
            r.attesa.push_back(a.programma);
            r.attesa_server.push_back(a.server);
            if (i.sottoflussi >= 0)
                r.sottoflussi.push_back(i.sottoflussi);
            if (a.sottoflussi >= 0)
                r.sottoflussi.push_back(a.sottoflussi);
            std::fprintf(stderr,
                         "corsa %d, %s: invio %.2f%% (server %.2f%%), attesa %.2f%% "
                         "(server %.2f%%)\n",
                         c + 1, r.nome, i.programma, i.server, a.programma, a.server);
        }
    }
    std::printf(
        "Processore in %% di un core, mediana (minimo-massimo) di %d corse; invio %.0f s "
        "a 20 parole al minuto, attesa %.0f s; %s\n\n",
        corse, invio_s, attesa_s,
        nucleo >= 0
            ? ("tutto sul core " + std::to_string(nucleo) + " con stress-ng --cpu 1").c_str()
            : "a riposo");
    std::printf("| | invio | server, invio | attesa | server, attesa | sottoflussi per corsa |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const Riga& r : righe) {
        if (!r.disponibile) {
            if (!solo_tasto)
                std::printf("| %s | non installato | | | | |\n", r.nome);
            continue;
        }
        std::string sotto = "-";
        if (!r.sottoflussi.empty()) {
            sotto.clear();
            for (long s : r.sottoflussi)
                sotto += (sotto.empty() ? "" : " ") + std::to_string(s);
        }
        std::printf("| %s | %s | %s | %s | %s | %s |\n", r.nome, cella(r.invio).c_str(),
                    cella(r.invio_server).c_str(), cella(r.attesa).c_str(),
                    cella(r.attesa_server).c_str(), sotto.c_str());
    }
    return 0;
}
