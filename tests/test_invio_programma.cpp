// Sending practice in the program, as a learner keys it: on a pseudo-terminal that speaks the
// progressive keyboard protocol, and on a serial port's lines stood in for beneath the program
// (linee_finte.cpp); the decoded text, the log, and the sidetone in the recording where the key
// went down.
#include "corsa.h"
#include "decodifica.h"
#include "esercizio/diario.h"
#include "esercizio/diario_invio.h"
#include "file_riferimento.h"
#include "morse_prova.h"
#include "processo.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <pty.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace prova {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string programma = TASTO_BIN;
constexpr double unita_s = 0.060;  // 20 words a minute, the settings below

const std::vector<std::string> impostazioni = {"800", "100", "100", "0",   "5",
                                               "3F",  "F0",  "0",   "100", "0"};

// A reference file whose every group is PARIS.
std::string riferimento_paris() {
    const std::string f = file_temporaneo("paris.txt");
    scrivi_file(f, dati_riferimento("", {record_di_voci({"PARIS", "PARIS", "PARIS", "PARIS"})}));
    return f;
}

// The marks and gaps of a text at standard spacing, in units: a mark first.
std::vector<double> tempi_in_unita(const std::string& testo) {
    std::vector<double> t;
    for (std::size_t i = 0; i < testo.size(); ++i) {
        if (i > 0)
            t.push_back(3);
        const std::string& codice = morse.at(testo[i]);
        for (std::size_t e = 0; e < codice.size(); ++e) {
            if (e > 0)
                t.push_back(1);
            t.push_back(codice[e] == '.' ? 1 : 3);
        }
    }
    return t;
}

// A run's log of sending practice, in its own data folder.
struct Dati {
    std::string cartella = cartella_temporanea();
    std::string variabile() const { return "XDG_DATA_HOME=" + cartella; }
    std::vector<diario::SessioneInvio> sessioni() const {
        return diario::leggi_invio(leggi_file(cartella + "/tasto/invio.tsv"));
    }
};

// The recording's tones against the log of the group they sent: every mark and gap as long as
// the log says, and the first mark where the log puts it on the run's time line (a recording's
// time), each within a millisecond.
void come_nel_diario(const std::string& registrazione, const diario::SessioneInvio& s) {
    ASSERT_EQ(s.gruppi.size(), 1u);
    const diario::GruppoInvio& g = s.gruppi[0];
    std::vector<Segmento> toni;
    ASSERT_TRUE(leggi_toni(registrazione, toni));
    ASSERT_EQ(2 * toni.size() - 1, g.tempi_ms.size());
    const double primo_s = s.inizio.inizio_s + g.secondi;
    EXPECT_NEAR(toni[0].inizio_s, primo_s, 0.001) << "il primo tono dove il tasto si abbassa";
    for (std::size_t i = 0; i < toni.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "tono " << i);
        EXPECT_NEAR((toni[i].fine_s - toni[i].inizio_s) * 1000, g.tempi_ms[2 * i], 1.0);
        if (i + 1 < toni.size()) {
            EXPECT_NEAR((toni[i + 1].inizio_s - toni[i].fine_s) * 1000, g.tempi_ms[2 * i + 1], 1.0);
        }
    }
}

// The terminal's side of the protocol: the program asks whether it has it, and turns it on.
void rispondi_al_terminale(Terminale& t, bool con_protocollo) {
    ASSERT_TRUE(t.attendi("\x1b[?u\x1b[c")) << t.uscita();
    t.scrivi(con_protocollo ? "\x1b[?0u\x1b[?62;22c" : "\x1b[?62;22c");
}

const std::string premi_spazio = "\x1b[32u";
const std::string lascia_spazio = "\x1b[32;1:3u";

TEST(InvioDallaTastiera, ITastiRilasciatiSiLeggonoComeInviati) {
    const std::string rif = riferimento_paris();
    const std::string wav = file_temporaneo("invio.wav");
    const Dati dati;
    const std::string svg = file_temporaneo("invio.svg");
    std::vector<std::string> comando = {programma,           "--invio",          "--muto",
                                        "--registra=" + wav, "--disegno=" + svg, rif};
    comando.insert(comando.end(), impostazioni.begin(), impostazioni.end());
    Terminale t(comando, {"LC_ALL=C", "SDL_AUDIODRIVER=dummy", dati.variabile()});
    rispondi_al_terminale(t, true);
    ASSERT_TRUE(t.attendi("\x1b[>11u")) << t.uscita();
    ASSERT_TRUE(t.attendi("n termina.")) << t.uscita();
    // The space bar brings the group, as a key does between groups; then PARIS, keyed on it.
    t.scrivi(premi_spazio);
    t.scrivi(lascia_spazio);
    ASSERT_TRUE(t.attendi("001 PARIS")) << t.uscita();
    std::this_thread::sleep_for(300ms);
    const std::vector<double> piano = tempi_in_unita("PARIS");
    auto quando = std::chrono::steady_clock::now();
    std::vector<std::chrono::steady_clock::time_point> scritti;
    for (std::size_t i = 0; i < piano.size(); ++i) {
        t.scrivi(i % 2 == 0 ? premi_spazio : lascia_spazio);
        scritti.push_back(std::chrono::steady_clock::now());
        quando += std::chrono::microseconds(std::lround(piano[i] * unita_s * 1e6));
        std::this_thread::sleep_until(quando);
    }
    t.scrivi(lascia_spazio);
    // Decoded as it comes, then judged once two seconds of silence have ended it.
    ASSERT_TRUE(t.attendi("    PARIS  PARIS  5/5  in tutto 5/5 (100%)")) << t.uscita();
    t.scrivi("\x1b[110u");
    const Esito e = t.attendi_fine();
    EXPECT_TRUE(e.finito);
    EXPECT_EQ(e.stato, 0) << t.uscita();
    // The protocol given back at the end.
    EXPECT_NE(t.uscita().find("\x1b[<u"), std::string::npos);

    const std::vector<diario::SessioneInvio> s = dati.sessioni();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].inizio.manipolatore, "verticale");
    EXPECT_EQ(s[0].inizio.ingresso, "tastiera");
    ASSERT_EQ(s[0].gruppi.size(), 1u);
    EXPECT_EQ(s[0].gruppi[0].inviato, "PARIS");
    EXPECT_NEAR(s[0].gruppi[0].vpm, 20, 1);
    // The times logged are those the keys came at, as near as this test's own writes keep them.
    const std::vector<double>& tempi = s[0].gruppi[0].tempi_ms;
    ASSERT_EQ(tempi.size(), piano.size());
    for (std::size_t i = 0; i + 1 < scritti.size(); ++i) {
        const std::chrono::duration<double, std::milli> scritto = scritti[i + 1] - scritti[i];
        EXPECT_NEAR(tempi[i], scritto.count(), 5.0) << i;
    }
    come_nel_diario(wav, s[0]);
    // The picture: the group's ideal and its sending, a mark of each element each.
    const std::string disegno = leggi_file(svg);
    EXPECT_EQ(disegno.rfind("<?xml", 0), 0u);
    EXPECT_NE(disegno.find("001  PARIS: PARIS, "), std::string::npos) << disegno;
    EXPECT_EQ(quante_volte(disegno, "fill=\"#1f3a5f\""), 14u) << disegno;
    EXPECT_FALSE(fs::exists(svg + ".nuovo"));
}

// The paddle on the keyboard, '-' and '.' squeezed from the dash and let go during the second
// dash: the keyer sends C in mode B, its elements on the machine's clock to the sample.
TEST(InvioDallaTastiera, LaPalettaIambicaB) {
    const std::string rif = riferimento_paris();
    const std::string wav = file_temporaneo("invio.wav");
    const Dati dati;
    const std::string png = file_temporaneo("invio.png");
    std::vector<std::string> comando = {programma, "--invio",           "--manipolatore=iambico-b",
                                        "--muto",  "--registra=" + wav, "--disegno=" + png,
                                        rif};
    comando.insert(comando.end(), impostazioni.begin(), impostazioni.end());
    Terminale t(comando, {"LC_ALL=C", "SDL_AUDIODRIVER=dummy", dati.variabile()});
    rispondi_al_terminale(t, true);
    ASSERT_TRUE(t.attendi("n termina.")) << t.uscita();
    t.scrivi("\x1b[13u");
    ASSERT_TRUE(t.attendi("001 PARIS")) << t.uscita();
    std::this_thread::sleep_for(300ms);
    // The dash at 0, the dot lever at half a unit; both up at 7.5 units, in the second dash.
    t.scrivi("\x1b[45u");
    std::this_thread::sleep_for(30ms);
    t.scrivi("\x1b[46u");
    std::this_thread::sleep_for(420ms);
    t.scrivi("\x1b[45;1:3u\x1b[46;1:3u");
    ASSERT_TRUE(t.attendi("    C      PARIS  0/5")) << t.uscita();
    t.scrivi("n");
    EXPECT_EQ(t.attendi_fine().stato, 0) << t.uscita();
    const std::vector<diario::SessioneInvio> s = dati.sessioni();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].inizio.manipolatore, "iambico-b");
    ASSERT_EQ(s[0].gruppi.size(), 1u);
    const std::vector<double> atteso{180, 60, 60, 60, 180, 60, 60};
    ASSERT_EQ(s[0].gruppi[0].tempi_ms.size(), atteso.size());
    for (std::size_t i = 0; i < atteso.size(); ++i)
        EXPECT_NEAR(s[0].gruppi[0].tempi_ms[i], atteso[i], 0.001) << i;
    come_nel_diario(wav, s[0]);
    EXPECT_EQ(leggi_file(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// A terminal that does not report releases: said in Italian, the run ends with status 1, and
// the terminal is left as it was.
TEST(InvioDallaTastiera, UnTerminaleSenzaIlProtocolloLoDice) {
    const std::string rif = riferimento_paris();
    const Dati dati;
    std::vector<std::string> comando = {programma, "--invio", "--muto", rif};
    comando.insert(comando.end(), impostazioni.begin(), impostazioni.end());
    Terminale t(comando, {"LC_ALL=C", "SDL_AUDIODRIVER=dummy", dati.variabile()});
    rispondi_al_terminale(t, false);
    const Esito e = t.attendi_fine();
    EXPECT_TRUE(e.finito);
    EXPECT_EQ(e.stato, 1);
    EXPECT_NE(t.uscita().find("Questo terminale non dice quando un tasto viene rilasciato"),
              std::string::npos)
        << t.uscita();
    EXPECT_NE(t.uscita().find("--seriale=DISPOSITIVO"), std::string::npos);
    EXPECT_EQ(t.uscita().find("\x1b[>11u"), std::string::npos);
    EXPECT_TRUE(stessi_termios(t.impostazioni(), t.iniziali()));
}

// The options of sending practice, judged with the rest of the command line before anything is
// set up: each refused with a word, no file made.
TEST(InvioOpzioni, RifiutateConUnaParola) {
    const std::string rif = riferimento_paris();
    const std::string cartella = cartella_temporanea();
    const std::string wav = cartella + "/l.wav";
    // Names of the picture's kind for the recording and the reference file (a recording's name
    // must be one of a sound's).
    const std::string come_wav = cartella + "/l.svg", come_rif = cartella + "/r.png";
    fs::create_symlink(wav, come_wav);
    fs::create_symlink(rif, come_rif);
    struct Caso {
        std::vector<std::string> opzioni;
        const char* messaggio;
    };
    const Caso casi[] = {
        {{"--seriale=/dev/ttyUSB0"}, "valgono solo con --invio"},
        {{"--manipolatore=iambico-a"}, "valgono solo con --invio"},
        {{"--disegno=" + cartella + "/d.svg"}, "valgono solo con --invio"},
        {{"--invio", "--copia", "--seriale=/dev/ttyUSB0"}, "--invio e --copia non vanno insieme"},
        {{"--invio", "--manipolatore=iambico", "--seriale=/dev/ttyUSB0"},
         "Manipolatore non valido: iambico"},
        {{"--invio", "--disegno=" + cartella + "/d.jpg", "--seriale=/dev/ttyUSB0"},
         "il formato va dall'estensione: .svg o .png"},
        {{"--invio", "--disegno=" + come_wav, "--registra=" + wav, "--seriale=/dev/ttyUSB0"},
         "--disegno nomina lo stesso file di --registra"},
        {{"--invio", "--disegno=" + come_rif, "--seriale=/dev/ttyUSB0"},
         "--disegno nomina il file di riferimento"},
        {{"--invio", "--muto", "--seriale=" + cartella + "/ttyUSB9"},
         "Impossibile usare la porta seriale"},
    };
    for (const Caso& c : casi) {
        std::vector<std::string> comando = {programma};
        comando.insert(comando.end(), c.opzioni.begin(), c.opzioni.end());
        comando.push_back(rif);
        comando.insert(comando.end(), impostazioni.begin(), impostazioni.end());
        SCOPED_TRACE(c.opzioni.front() + " " + c.opzioni.back());
        const Uscite u = esegui(comando, "an");
        EXPECT_EQ(u.esito.stato, 1);
        EXPECT_NE(u.err.find(c.messaggio), std::string::npos) << u.err;
        EXPECT_FALSE(fs::exists(cartella + "/d.svg"));
        EXPECT_FALSE(fs::exists(wav));
    }
}

// Standard input from a pipe and no serial key: nothing to key with, said before anything starts.
TEST(InvioDallaTastiera, SenzaTerminaleNeTastoLoDice) {
    const std::string rif = riferimento_paris();
    std::vector<std::string> comando = {programma, "--invio", "--muto", rif};
    comando.insert(comando.end(), impostazioni.begin(), impostazioni.end());
    const Uscite u = esegui(comando, "an");
    EXPECT_EQ(u.esito.stato, 1);
    EXPECT_NE(u.err.find("L'esercizio di invio vuole un tasto"), std::string::npos) << u.err;
    EXPECT_EQ(u.out, "");
}

// A serial port's device for a test: a pseudo-terminal's slave, which has no modem lines, and
// the stand-in beneath the program that gives it some, changing as the plan says (PARIS keyed on
// CTS, from half a second after the program's first wait for the lines).
struct PortaFinta {
    int master = -1, slave = -1;
    char nome[256] = "";
    std::string piano = file_temporaneo("piano.txt");
    std::string registro = file_temporaneo("registro.txt");
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";

    PortaFinta() {
        if (openpty(&master, &slave, nome, nullptr, nullptr) != 0)
            std::abort();
        std::string testo;
        double ms = 500;
        const std::vector<double> tempi = tempi_in_unita("PARIS");
        for (std::size_t i = 0; i < tempi.size(); ++i) {
            testo += std::to_string(std::lround(ms)) + (i % 2 == 0 ? " C\n" : " -\n");
            ms += tempi[i] * unita_s * 1000;
        }
        testo += std::to_string(std::lround(ms)) + " -\n";
        scrivi_file(piano, testo);
        // Beneath a program built with AddressSanitizer, the stand-in comes first all the same.
        setenv("ASAN_OPTIONS",
               (asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(), 1);
    }
    ~PortaFinta() {
        setenv("ASAN_OPTIONS", asan.c_str(), 1);
        close(master);
        close(slave);
    }
    std::vector<std::string> ambiente(const Dati& dati) const {
        return {"LC_ALL=C",
                "SDL_AUDIODRIVER=dummy",
                dati.variabile(),
                std::string("LD_PRELOAD=") + LINEE_FINTE_SO,
                std::string("LINEE_FINTE_DISPOSITIVO=") + nome,
                "LINEE_FINTE_PIANO=" + piano,
                "LINEE_FINTE_REGISTRO=" + registro};
    }
};

// The serial port: a pseudo-terminal's slave for its device, its lines stood in for beneath the
// program, PARIS keyed on CTS at known moments. The program's own path is run, its wait for the
// lines in TIOCMIWAIT included.
TEST(InvioDallaSeriale, LeLineeCheCambianoSiLeggonoComeInviate) {
    const PortaFinta porta;
    const std::vector<double> piano = tempi_in_unita("PARIS");
    const std::string rif = riferimento_paris();
    const std::string wav = file_temporaneo("invio.wav");
    const Dati dati;
    std::vector<std::string> comando = {
        programma, "--invio",           "--seriale=" + std::string(porta.nome),
        "--muto",  "--registra=" + wav, rif};
    comando.insert(comando.end(), impostazioni.begin(), impostazioni.end());
    const Uscite u = esegui(comando, "an", porta.ambiente(dati));
    EXPECT_EQ(u.esito.stato, 0) << u.err;
    EXPECT_NE(u.out.find(" Manda ogni gruppo con il tasto sulla porta seriale;"), std::string::npos)
        << u.out;
    EXPECT_NE(u.out.find("001 PARIS\n    PARIS  PARIS  5/5"), std::string::npos) << u.out;

    const std::vector<diario::SessioneInvio> s = dati.sessioni();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].inizio.ingresso, porta.nome);
    ASSERT_EQ(s[0].gruppi.size(), 1u);
    // Every mark and gap as long as the lines held it, to a millisecond: the moments the
    // stand-in's waits returned, mapped onto the machine's clock.
    std::vector<long long> ritorni;
    const std::string registro = leggi_file(porta.registro);
    for (std::size_t p = 0, q; (q = registro.find('\n', p)) != std::string::npos; p = q + 1)
        ritorni.push_back(std::stoll(registro.substr(p, q - p)));
    const std::vector<double>& tempi = s[0].gruppi[0].tempi_ms;
    ASSERT_EQ(tempi.size(), piano.size());
    ASSERT_GE(ritorni.size(), piano.size() + 1);
    for (std::size_t i = 0; i < tempi.size(); ++i)
        EXPECT_NEAR(tempi[i], static_cast<double>(ritorni[i + 1] - ritorni[i]) / 1e6, 1.0) << i;
    come_nel_diario(wav, s[0]);
}

// With the key on the serial port the keyboard still commands: Backspace in the middle of a group
// starts it again (nothing scored), n ends the session.
TEST(InvioDallaSeriale, LaTastieraComandaDuranteIlGruppo) {
    const PortaFinta porta;
    const std::string rif = riferimento_paris();
    const Dati dati;
    std::vector<std::string> comando = {programma, "--invio",
                                        "--seriale=" + std::string(porta.nome), "--muto", rif};
    comando.insert(comando.end(), impostazioni.begin(), impostazioni.end());
    Terminale t(comando, porta.ambiente(dati));
    ASSERT_TRUE(t.attendi("n termina.")) << t.uscita();
    t.scrivi("a");
    ASSERT_TRUE(t.attendi("001 PARIS\r\n    PARIS")) << t.uscita();
    t.scrivi("\x7f");
    ASSERT_TRUE(t.attendi("    PARIS\r\n    ")) << t.uscita();
    t.scrivi("n");
    const Esito e = t.attendi_fine();
    EXPECT_EQ(e.stato, 0) << t.uscita();
    EXPECT_EQ(t.uscita().find("5/5"), std::string::npos) << t.uscita();
    EXPECT_TRUE(dati.sessioni().empty());
}

}  // namespace
}  // namespace prova

namespace prova {
namespace {

const std::string fronte = LEZIONE_BIN;

// The log's lines read back as they were written: the figures a group cannot tell as "-", the
// group and what was sent in code page 437 through UTF-8, the times; a line spoilt is skipped.
TEST(DiarioDellInvio, LeRigheComeScritte) {
    diario::InizioInvio s;
    s.id = "X";
    s.data = "2026-01-05T09:00:00+0100";
    s.file = "koch03.txt";
    s.freq = 800;
    s.cpm = 100;
    s.spaziatura = 50;
    s.elementi = 100;
    s.caratteri = 5;
    s.manipolatore = "iambico-b";
    s.ingresso = "/dev/ttyUSB0";
    s.inizio_s = 5.055;
    diario::GruppoInvio g;
    g.numero = 7;
    g.mostrato = "PERCH\x90";
    g.inviato = "PERCHE*";
    g.secondi = 12.5;
    g.vpm = 19.75;
    g.rapporto = 3.25;
    g.elementi_u = 0.95;
    g.dispersione = 0.08;
    g.tempi_ms = {60.125, 60, 180.5};
    diario::GruppoInvio vuoto;
    vuoto.numero = 8;
    vuoto.mostrato = "KMRS";
    const std::string testo =
        diario::riga_inizio_invio(s) + diario::riga_gruppo_invio("X", g) +
        "gruppo\tX\t9\tKM\tKM\t1\tventi\t-\t-\t-\t-\t60\n" + diario::riga_gruppo_invio("X", vuoto) +
        "gruppo\tY\t1\tKM\tKM\t1\t-\t-\t-\t-\t-\t\n" + diario::riga_fine("X", 40);
    EXPECT_NE(testo.find("\tPERCH\xc3\x89\t"), std::string::npos) << testo;
    const std::vector<diario::SessioneInvio> l = diario::leggi_invio(testo);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].inizio.manipolatore, "iambico-b");
    EXPECT_EQ(l[0].inizio.ingresso, "/dev/ttyUSB0");
    EXPECT_DOUBLE_EQ(l[0].inizio.inizio_s, 5.055);
    EXPECT_DOUBLE_EQ(l[0].inizio.spaziatura, 50);
    ASSERT_EQ(l[0].gruppi.size(), 2u);
    const diario::GruppoInvio& a = l[0].gruppi[0];
    EXPECT_EQ(a.numero, 7);
    EXPECT_EQ(a.mostrato, "PERCH\x90");
    EXPECT_EQ(a.inviato, "PERCHE*");
    EXPECT_DOUBLE_EQ(a.vpm, 19.75);
    EXPECT_DOUBLE_EQ(a.rapporto, 3.25);
    EXPECT_DOUBLE_EQ(a.caratteri_u, -1);
    EXPECT_EQ(a.tempi_ms, (std::vector<double>{60.125, 60, 180.5}));
    const diario::GruppoInvio& b = l[0].gruppi[1];
    EXPECT_EQ(b.numero, 8);
    EXPECT_DOUBLE_EQ(b.vpm, -1);
    EXPECT_TRUE(b.tempi_ms.empty());
    EXPECT_TRUE(l[0].finita);
    EXPECT_DOUBLE_EQ(l[0].secondi, 40);
}

class ProgressiDellInvio : public ::testing::Test {
  protected:
    std::string dati = cartella_temporanea();
    std::vector<std::string> ambiente() const { return {"LC_ALL=C", "XDG_DATA_HOME=" + dati}; }
    void scrivi_diario(const std::string& nome, const std::string& testo) {
        fs::create_directories(dati + "/tasto");
        scrivi_file(dati + "/tasto/" + nome, testo);
    }
};

const std::string due_sessioni =
    "sessione\tA\t2026-01-05T09:00:00+0100\t/x/koch03.txt\t800\t100\t100\t100\t5\tverticale\t"
    "tastiera\t5.05\tutf-8\n"
    "gruppo\tA\t1\tKMRS\tKMRS\t1.5\t19.5\t3.1\t0.95\t2.8\t0.08\t60,60,180\n"
    "gruppo\tA\t2\tKMRS\tKMRT\t9.5\t20.5\t2.9\t1.05\t3.2\t0.1\t60,60,180\n"
    "fine\tA\t30\n"
    "sessione\tB\t2026-01-06T09:05:00+0100\t/x/koch03.txt\t800\t125\t125\t125\t5\tiambico-b\t"
    "/dev/ttyUSB0\t5.05\tutf-8\n"
    "gruppo\tB\t1\tKMRS\tKM\t1.5\t24.25\t-\t1\t3\t0.12\t60,60,180\n";

// Alone in the folder, the sending's log makes the whole of --progressi: a line a session with
// the speed asked and kept, the score, a dash against a dot and the spread.
TEST_F(ProgressiDellInvio, UnaRigaASessione) {
    scrivi_diario("invio.tsv", due_sessioni);
    const Uscite u = esegui({fronte, "--progressi"}, "", ambiente());
    EXPECT_EQ(u.esito.stato, 0) << u.err;
    EXPECT_EQ(u.out.find("Progressi della copia"), std::string::npos) << u.out;
    EXPECT_NE(u.out.find("Progressi dell'invio, da " + dati +
                         "/tasto/invio.tsv:\n\n"
                         "data              file            tasto       vpm  inviati  gruppi  "
                         "giusti       linea  scarto\n"
                         "2026-01-05 09:00  koch03.txt      verticale    20       20       2  "
                         "7/8 88%          3      9%\n"
                         "2026-01-06 09:05  koch03.txt      iambico-b    25     24,3       1  "
                         "2/4 50%          -     12%\n\n"
                         "In tutto: 2 sessioni, 3 gruppi, 9 caratteri giusti su 12 (75%).\n"
                         "Da ripassare, in tutte le sessioni: S 33% (1/3), R 67% (2/3)."),
              std::string::npos)
        << u.out;
}

// Beside the copy's: both, the copy's first.
TEST_F(ProgressiDellInvio, AccantoAllaCopia) {
    scrivi_diario("invio.tsv", due_sessioni);
    scrivi_diario("copia.tsv", "sessione\tC\t2026-01-04T09:00:00+0100\tk.txt\t800\t100\t100\t100\t"
                               "5\tutf-8\ngruppo\tC\t1\tKMRS\tKMRS\t1\t3.5\nfine\tC\t10\n");
    const Uscite u = esegui({fronte, "--progressi"}, "", ambiente());
    EXPECT_EQ(u.esito.stato, 0) << u.err;
    const auto copia = u.out.find("Progressi della copia");
    const auto invio = u.out.find("Progressi dell'invio");
    ASSERT_NE(copia, std::string::npos) << u.out;
    ASSERT_NE(invio, std::string::npos) << u.out;
    EXPECT_LT(copia, invio);
    EXPECT_NE(u.out.find("In tutto: 1 sessione, 1 gruppo, 4 caratteri giusti su 4 (100%)."),
              std::string::npos)
        << u.out;
}

// lezione --invio runs the program with --invio; not with a recorded lesson, nor with copying.
TEST_F(ProgressiDellInvio, LezioneLoPassaATasto) {
    const Uscite u = esegui({fronte, "--mostra", "--invio", "--koch", "2", "20"}, "", ambiente());
    EXPECT_EQ(u.esito.stato, 0) << u.err;
    EXPECT_NE(u.out.find(" --invio "), std::string::npos) << u.out;
    for (const std::vector<std::string>& v :
         {std::vector<std::string>{fronte, "--invio", "--copia", "20"},
          std::vector<std::string>{fronte, "--invio", "--registra", dati + "/l.wav", "20"}}) {
        const Uscite r = esegui(v, "", ambiente());
        EXPECT_EQ(r.esito.stato, 1);
        EXPECT_NE(r.err.find("--invio non va con"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace prova
