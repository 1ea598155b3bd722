// Judges one run of the program inside the virtual PC from what avvia_guest.sh gathered: the
// guest's files (the program's output, its port record, its /proc status at the first key, port
// 0x61 after it had gone), the guest's console, and what the AdLib card and the PC speaker played.
//
//   verifica_qemu CASE OUT        CASE: fm-n fm-eof fm-term speaker-n speaker-eof speaker-term
//
// Every check prints one line; the exit status is 1 if any failed.
#include "decodifica.h"
#include "lettura_traccia.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sndfile.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using prova::Segmento;

int falliti = 0;

void esito(bool ok, const std::string& cosa, const std::string& dettagli = "") {
    std::printf("%s %s", ok ? "ok      " : "FALLITO ", cosa.c_str());
    if (!ok && !dettagli.empty())
        std::printf("\n         %s", dettagli.c_str());
    std::printf("\n");
    if (!ok)
        ++falliti;
}

bool leggi(const std::string& nome, std::string& testo) {
    std::ifstream f(nome, std::ios::binary);
    if (!f)
        return false;
    std::ostringstream s;
    s << f.rdbuf();
    testo = s.str();
    return true;
}

std::string senza_a_capo(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

std::vector<std::string> righe(const std::string& testo) {
    std::vector<std::string> v;
    std::istringstream in(testo);
    for (std::string r; std::getline(in, r);)
        v.push_back(r);
    return v;
}

// "tasto-qemu: WHAT UPTIME" lines of the guest's console.
std::map<std::string, double> momenti(const std::string& console) {
    std::map<std::string, double> m;
    for (const std::string& r : righe(console)) {
        char cosa[32];
        double t = 0;
        if (std::sscanf(r.c_str(), "tasto-qemu: %31s %lf", cosa, &t) == 2)
            m[cosa] = t;
    }
    return m;
}

// A /proc/PID/status field, as its text after the tab.
std::string campo(const std::string& status, const std::string& nome) {
    for (const std::string& r : righe(status))
        if (r.rfind(nome + ":", 0) == 0) {
            std::string v = r.substr(nome.size() + 1);
            v.erase(0, v.find_first_not_of(" \t"));
            while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
                v.pop_back();
            return v;
        }
    return "(assente)";
}

struct Registrazione {
    std::vector<double> x;
    double rate = 0;
    double durata() const { return rate > 0 ? static_cast<double>(x.size()) / rate : 0; }
    // The loudest sample in [da, a) seconds.
    double picco(double da, double a) const {
        const auto i0 = static_cast<std::size_t>(std::clamp(da, 0.0, durata()) * rate);
        const auto i1 = static_cast<std::size_t>(std::clamp(a, 0.0, durata()) * rate);
        double m = 0;
        for (std::size_t i = i0; i < i1; ++i)
            m = std::max(m, std::abs(x[i]));
        return m;
    }
    // The pitch of [da, a) from its zero crossings.
    double frequenza(double da, double a) const {
        const auto i0 = static_cast<std::size_t>(da * rate);
        const auto i1 = std::min(x.size(), static_cast<std::size_t>(a * rate));
        double primo = -1, ultimo = -1;
        int passaggi = 0;
        for (std::size_t i = i0 + 1; i < i1; ++i)
            if (x[i - 1] < 0 && x[i] >= 0) {
                const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
                if (primo < 0)
                    primo = t;
                ultimo = t;
                ++passaggi;
            }
        return passaggi > 1 ? (passaggi - 1) * rate / (ultimo - primo) : 0;
    }
};

bool carica(const std::string& nome, Registrazione& r, std::string& errore) {
    SF_INFO info{};
    SNDFILE* f = sf_open(nome.c_str(), SFM_READ, &info);
    if (f == nullptr) {
        errore = sf_strerror(nullptr);
        return false;
    }
    std::vector<double> tutti(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_double(f, tutti.data(), info.frames);
    sf_close(f);
    r.rate = info.samplerate;
    r.x.assign(static_cast<std::size_t>(info.frames), 0.0);
    for (std::size_t i = 0; i < r.x.size(); ++i)
        for (int c = 0; c < info.channels; ++c)
            r.x[i] +=
                tutti[i * static_cast<std::size_t>(info.channels) + static_cast<std::size_t>(c)] /
                info.channels;
    return true;
}

std::string elenco(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& g : v)
        s += (s.empty() ? "" : " ") + g;
    return "[" + s + "]";
}

std::string num(double v, int decimali = 3) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimali, v);
    return b;
}

std::string esa(unsigned v) {
    char b[16];
    std::snprintf(b, sizeof b, "%02X", v);
    return b;
}

constexpr double silenzio = 0.01;  // full scale is 1: the tones peak around 0.5
constexpr double frequenza_nota = 800;  // the second argument

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "uso: verifica_qemu CASO USCITA\n");
        return 2;
    }
    const std::string caso = argv[1];
    const std::string dir = argv[2];
    const std::string dispositivo = caso.substr(0, caso.find('-'));
    const std::string fine = caso.substr(caso.find('-') + 1);
    if ((dispositivo != "fm" && dispositivo != "speaker") ||
        (fine != "n" && fine != "eof" && fine != "term" && fine != "sosta")) {
        std::fprintf(stderr, "verifica_qemu: caso sconosciuto %s\n", caso.c_str());
        return 2;
    }
    const bool fm = dispositivo == "fm";
    const bool segnale = fine == "term";
    const bool sosta = fine == "sosta";
    const bool con_traccia = fine != "eof";  // as the guest's init runs it

    std::string console;
    leggi(dir + "/console.txt", console);
    const auto t = momenti(console);
    if (!t.count("fine")) {
        esito(false, "il guest ha finito il suo lavoro", "la console dice:\n" + console);
        return 1;
    }
    const std::string g = dir + "/guest/";
    std::string out, err, stato, porta, porta_prima, status, testo_traccia;
    leggi(g + "out.txt", out);
    leggi(g + "err.txt", err);
    leggi(g + "stato", stato);
    leggi(g + "porta61.txt", porta);
    leggi(g + "porta61_prima.txt", porta_prima);
    std::printf("stderr del programma:\n%s", err.c_str());

    // --- The run ---------------------------------------------------------------------------------
    esito(senza_a_capo(stato) == (segnale ? "143" : "0"),
          std::string("stato di uscita ") + (segnale ? "143 (terminato da SIGTERM)" : "0"),
          "stato " + senza_a_capo(stato));
    // With the ports granted the program has nothing to say but its calibration count.
    bool solo_taratura = true;
    for (const std::string& r : righe(err))
        if (r.rfind("Conteggio della taratura scelto dal programma: ", 0) != 0 &&
            !(con_traccia && r.rfind("Attenzione: la taratura", 0) == 0))
            solo_taratura = false;
    esito(solo_taratura, "su stderr solo il conteggio della taratura", "stderr:\n" + err);
    std::vector<std::string> stampati;
    for (const std::string& r : righe(out)) {
        char n[4], gruppo[81];
        if (std::sscanf(r.c_str(), "%3[0-9] %80s", n, gruppo) == 2 && r.size() > 4 && r[3] == ' ')
            stampati.push_back(gruppo);
    }
    const std::size_t gruppi_attesi = segnale || sosta ? 1 : 3;
    esito(stampati.size() == gruppi_attesi && out.find("Premi un tasto") != std::string::npos,
          "il programma ha stampato l'invito e " + std::to_string(gruppi_attesi) +
              (gruppi_attesi == 1 ? " gruppo" : " gruppi"),
          "uscita standard:\n" + out);

    // --- Who held the ports ----------------------------------------------------------------------
    const bool ha_status = leggi(g + "status.txt", status);
    esito(ha_status, "il programma è arrivato ad aspettare il primo tasto");
    if (ha_status) {
        const std::string uid = campo(status, "Uid"), gid = campo(status, "Gid");
        const std::string gruppi = campo(status, "Groups");
        esito(uid == "1000\t1000\t1000\t1000" && gid == "1000\t1000\t1000\t1000",
              std::string("in attesa del tasto gira come l'utente 1000 (") +
                  (fm ? "avviato da root con SUDO_UID/SUDO_GID" : "con la capacità del file") + ")",
              "Uid: " + uid + "  Gid: " + gid);
        esito(gruppi == "1000", "nessun gruppo di root", "Groups: " + gruppi);
        const std::string eff = campo(status, "CapEff"), prm = campo(status, "CapPrm");
        const std::string amb = campo(status, "CapAmb");
        const std::string zero = "0000000000000000";
        esito(eff == zero && prm == zero && amb == zero,
              "nessuna capacità rimasta (CapEff, CapPrm, CapAmb a zero)",
              "CapEff " + eff + "  CapPrm " + prm + "  CapAmb " + amb);
    }

    // --- What the program read and wrote ---------------------------------------------------------
    std::vector<prova::Riga> traccia;
    if (con_traccia) {
        const bool traccia_letta = leggi(g + "traccia.txt", testo_traccia) &&
                                   prova::leggi_traccia(testo_traccia, traccia) && !traccia.empty();
        esito(traccia_letta,
              "la traccia delle porte è intera (" + std::to_string(traccia.size()) + " accessi)");
    }
    if (con_traccia && fm) {
        // The detection: the status read with the timers reset, then once timer 1 had time to
        // expire. Those values come from the chip itself.
        bool azzerato = false, scaduto = false;
        int controllo = -1;
        for (const prova::Riga& r : traccia) {
            if (r.scrittura && r.porta == 0x389 && r.registro == 0x04)
                controllo = static_cast<int>(r.valore);
            if (!r.scrittura && r.porta == 0x388) {
                azzerato = azzerato || (controllo == 0x80 && (r.valore & 0xE0) == 0x00);
                scaduto = scaduto || (azzerato && controllo == 0x21 && (r.valore & 0xE0) == 0xC0);
            }
        }
        esito(azzerato && scaduto,
              "rilevamento: il chip risponde (stato 0x00 a timer azzerati, 0xC0 dopo il timer 1)");
        // The voice as it stood at the first key-on.
        std::map<int, unsigned> voce;
        for (const prova::Riga& r : traccia) {
            if (!r.scrittura || r.porta != 0x389)
                continue;
            if (r.registro == 0xB0 && (r.valore & 0x20))
                break;
            voce[r.registro] = r.valore;
        }
        esito(voce.count(0x40) && voce[0x40] == 0x3F && voce.count(0x60) && voce[0x60] == 0xF0 &&
                  voce.count(0x43) && voce[0x43] == 0x00,
              "voce programmata dagli argomenti 7-9 (0x40=3F, 0x60=F0, 0x43=00)",
              "0x40=" + esa(voce[0x40]) + " 0x60=" + esa(voce[0x60]) + " 0x43=" + esa(voce[0x43]));
    }

    // --- What the two devices played -------------------------------------------------------------
    Registrazione sonora, muta;
    std::string errore;
    const std::string nome_sonora = dir + (fm ? "/fm.wav" : "/speaker.wav");
    const std::string nome_muta = dir + (fm ? "/speaker.wav" : "/fm.wav");
    if (!carica(nome_sonora, sonora, errore) || !carica(nome_muta, muta, errore)) {
        esito(false, "registrazioni leggibili", errore);
        std::printf("%d controlli falliti\n", falliti);
        return 1;
    }
    const double durata = sonora.durata();
    // Guest uptimes on the recordings' time line, whose end is the power-off: "fine" is printed
    // just before it, so events land a few milliseconds late, never early.
    auto sul_nastro = [&](double uptime) { return durata - (t.at("fine") - uptime); };
    const double uscita = t.count("uscita") ? sul_nastro(t.at("uscita")) : durata;
    std::printf("registrazioni: %.3f s; uscita del programma a %.3f s\n", durata, uscita);

    std::vector<Segmento> toni;
    prova::leggi_toni(nome_sonora, toni);
    std::vector<Segmento> prima, dopo;
    for (const Segmento& s : toni)
        (s.inizio_s < uscita ? prima : dopo).push_back(s);

    const std::string sul_chip = fm ? "sul chip FM" : "sullo speaker";
    esito(muta.picco(0, muta.durata()) < silenzio,
          std::string("nulla suona ") + (fm ? "sullo speaker" : "sul chip FM"),
          "picco " + num(muta.picco(0, muta.durata())));

    if (sosta) {
        // Stopped in the middle of the dash: the tone was on, the hardware silent while the
        // process was stopped, and nothing left on once it had ended.
        const bool segnato = t.count("sosta") != 0 && t.count("ripresa") != 0;
        const double da = segnato ? sul_nastro(t.at("sosta")) : 0;
        const double a = segnato ? sul_nastro(t.at("ripresa")) : 0;
        const bool acceso = !prima.empty() && prima[0].inizio_s < da - 0.3;
        esito(segnato && acceso, "la sosta è arrivata a tono acceso " + sul_chip,
              std::to_string(prima.size()) + " toni" + (segnato ? "" : ", nessuna sosta segnata"));
        const double picco_fermo = std::max(sonora.picco(da + 0.1, a), muta.picco(da + 0.1, a));
        esito(segnato && picco_fermo < silenzio,
              "fermato, l'hardware tace (" + num(a - da, 1) + " s di sosta)",
              "picco " + num(picco_fermo) + " tra " + num(da) + " e " + num(a) + " s");
    } else if (!segnale) {
        const prova::Decodifica d = prova::decodifica(prima, 0.020);
        esito(d.gruppi == stampati,
              "i gruppi suonano " + sul_chip + ": la registrazione si decodifica in " +
                  elenco(stampati),
              "decodificati " + elenco(d.gruppi) + " da " + std::to_string(prima.size()) + " toni");
        // Without the port record the guest's one processor is the program's alone: the
        // calibration must give the speed asked for.
        if (con_traccia)
            std::printf("unità misurata %.1f ms (attesa 20)\n", d.unita_s * 1000);
        else
            esito(std::abs(d.unita_s - 0.020) < 0.020 * 0.05,
                  "velocità: unità di " + num(d.unita_s * 1000, 1) + " ms (attesa 20)");
    } else {
        // One dash, and the signal in its middle: the tone must end there, not run on to the
        // dash's own end nor past the exit.
        const bool arrivato = t.count("segnale") != 0;
        const double arrivo = arrivato ? sul_nastro(t.at("segnale")) : 0;
        const bool uno = prima.size() == 1;
        esito(arrivato && uno && arrivo - prima[0].inizio_s > 0.3,
              "il segnale è arrivato a tono acceso " + sul_chip + " (" +
                  (uno ? num(arrivo - prima[0].inizio_s, 2) : std::string("?")) +
                  " s dopo il suo inizio)",
              std::to_string(prima.size()) + " toni prima dell'uscita" +
                  (arrivato ? "" : ", nessun segnale mandato"));
        if (uno && arrivato)
            esito(std::abs(prima[0].fine_s - arrivo) < 0.1,
                  "il tono finisce al segnale (" + num((prima[0].fine_s - arrivo) * 1000, 0) +
                      " ms di scarto)",
                  "finisce a " + num(prima[0].fine_s) + " s, il segnale a " + num(arrivo) +
                      " s, dopo " + num(prima[0].fine_s - prima[0].inizio_s) + " s di tono");
    }

    // The pitch, in the middle of each tone long enough to measure: the voice (or the PIT's
    // divisor) reached the device.
    double peggiore = frequenza_nota;
    for (const Segmento& s : prima)
        if (s.fine_s - s.inizio_s > 0.015) {
            const double f = sonora.frequenza(s.inizio_s + 0.004, s.fine_s - 0.004);
            if (std::abs(f - frequenza_nota) > std::abs(peggiore - frequenza_nota))
                peggiore = f;
        }
    esito(!prima.empty() && std::abs(peggiore - frequenza_nota) < frequenza_nota * 0.02,
          "la nota è di 800 Hz (la più lontana: " + num(peggiore, 1) + " Hz)",
          prima.empty() ? "nessun tono registrato" : "");

    // The program's record against the sound: every tone it keyed, as long on the device (a
    // stop from outside cuts a tone short on the device only).
    if (con_traccia && !sosta) {
        const std::vector<prova::Tono> battuti =
            fm ? prova::toni_fm(traccia) : prova::toni_speaker(traccia);
        double scarto = 0;
        for (std::size_t i = 0; i < std::min(prima.size(), battuti.size()); ++i) {
            const double dt = (battuti[i].fine_us - battuti[i].inizio_us) / 1e6;
            scarto = std::max(scarto, std::abs((prima[i].fine_s - prima[i].inizio_s) - dt));
        }
        esito(!prima.empty() && battuti.size() == prima.size() && scarto < 0.004,
              "ogni tono della traccia suona, altrettanto lungo (scarto massimo " +
                  num(scarto * 1000, 1) + " ms)",
              std::to_string(battuti.size()) + " toni nella traccia, " +
                  std::to_string(prima.size()) + " nella registrazione");
    }

    // --- What was left behind --------------------------------------------------------------------
    // A second and a half at least recorded after the exit, or the silence would prove nothing.
    const double coda = durata - uscita;
    const double picco_dopo =
        std::max(sonora.picco(uscita + 0.1, durata), muta.picco(uscita + 0.1, durata));
    esito(coda > 1.5 && dopo.empty() && picco_dopo < silenzio,
          "dopo l'uscita tutto tace (" + num(coda, 1) + " s registrati): key-on e speaker spenti",
          "picco " + num(picco_dopo) + ", " + std::to_string(dopo.size()) +
              " toni cominciati dopo l'uscita");
    unsigned v61 = 0x100;
    std::sscanf(porta.c_str(), "%x", &v61);
    esito(v61 <= 0xFF && (v61 & 3) == 0,
          "porta 0x61 dopo l'uscita: " + senza_a_capo(porta) + " (prima dell'avvio " +
              senza_a_capo(porta_prima) + "), bit 0 e 1 a zero",
          "porta61 dice: " + porta);

    std::printf("%d controlli falliti\n", falliti);
    return falliti == 0 ? 0 : 1;
}
