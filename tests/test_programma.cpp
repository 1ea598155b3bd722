// The built program, run as a user runs it: on a pseudo-terminal, or with pipes.
#include "corsa.h"
#include "file_riferimento.h"
#include "morse_prova.h"
#include "voce_fm.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace prova {
namespace {

const std::string programma = TASTO_BIN;
// The Pentium II's count of the usage text: 5 s of the emulated processor's time.
const std::string conteggio = "150000";

const std::vector<std::string> righe_uso = {
    "Devi inserire:",
    " 1) il file Vok v.4 di riferimento;",
    " 2) la frequenza della nota;",
    " 3) la velocit\x85 dei caratteri;",
    " 4) la velocit\x85 di spaziatura tra i caratteri;",
    " 5) se 1 forza il suono in speaker.0 altrimenti;",
    " 6) n. dei caratteri da trasmettere; max 12;",
    " 7) un valore tra: 20 30 38 3C 3E 3F per ottenere",
    "    un suono che passa da duro a morbido;",
    " 8) un valore tra: F0 FF per ottenere un suono",
    "    che passa da secco a morbido;",
    " 9) un valore tra 0 e FF per abbassare il volume;",
    "10) la velocit\x85 fra gli elementi di un carattere;",
    "11) un valore che dipende dalla velocit\x85 del processore",
    "    in modo che la pausa alla partenza del programma duri",
    "    almeno 5 secondi: per un 386 puoi provare con 4500",
    "    e con un P2 con 150000.",
    "Prova ancora.",
};

std::string testo_uso() {
    std::string s;
    for (const std::string& r : righe_uso)
        s += r + "\n";
    return s;
}

// A reference file: record 0 a header that must never come up, then records of four words.
struct Riferimento {
    std::string nome;
    std::set<std::string> parole;  // what a group may be
};

Riferimento crea_riferimento(int record, const std::string& nome = "rif.txt") {
    Riferimento r{file_temporaneo(nome), {}};
    std::vector<std::string> dati;
    for (int k = 1; k <= record; ++k) {
        std::vector<std::string> voci;
        for (char f : std::string("ABCD"))
            voci.push_back("R" + std::to_string(k) + f);
        r.parole.insert(voci.begin(), voci.end());
        dati.push_back(record_di_voci(voci));
    }
    scrivi_file(r.nome,
                dati_riferimento(record_di_voci({"ZERO", "MAI", "SCELTO", "RECORD0"}), dati));
    return r;
}

// The eleven settings, fast: 1200 characters a minute, so a unit is 10 ms.
std::vector<std::string> riga_di_comando(const std::string& file, const std::string& forza = "1",
                                         const std::vector<std::string>& opzioni = {},
                                         const std::string& freq = "800") {
    std::vector<std::string> v = {programma};
    v.insert(v.end(), opzioni.begin(), opzioni.end());
    for (const std::string& a :
         {file, freq, std::string("1200"), std::string("1200"), forza, std::string("12"),
          std::string("3F"), std::string("F0"), std::string("0"), std::string("1200"), conteggio})
        v.push_back(a);
    return v;
}

TEST(Uso, DieciODodiciArgomenti) {
    for (int n : {0, 10, 12}) {
        SCOPED_TRACE(n);
        std::vector<std::string> v = {programma};
        for (int i = 0; i < n; ++i)
            v.push_back("1");
        const Tracciata c = esegui_tracciato(v);
        EXPECT_TRUE(c.u.esito.finito);
        EXPECT_EQ(c.u.esito.stato, 0);
        EXPECT_EQ(c.u.out, testo_uso());
        EXPECT_EQ(c.u.err, "");
        ASSERT_TRUE(c.letta);
        EXPECT_TRUE(c.righe.empty()) << "a port was touched";
    }
}

TEST(Uso, InUtf8LaLetteraAccentata) {
    const Uscite u = esegui({programma}, "", {"LC_ALL=C.UTF-8"});
    EXPECT_NE(u.out.find(" 3) la velocit\xC3\xA0 dei caratteri;\n"), std::string::npos) << u.out;
    EXPECT_EQ(u.out.find('\x85'), std::string::npos);
}

TEST(Sessione, GruppiNumeratiRipetiEFine) {
    const Riferimento rif = crea_riferimento(9);
    const TracciaPorte traccia;
    Terminale t(riga_di_comando(rif.nome, "1", {traccia.opzione()}));
    ASSERT_TRUE(t.attendi("n  per terminare.\r\n")) << t.uscita();

    // Waiting for a key: raw mode, no echo, Ctrl+C no signal.
    const termios raw = t.impostazioni();
    EXPECT_FALSE(raw.c_lflag & ECHO);
    EXPECT_FALSE(raw.c_lflag & ICANON);
    EXPECT_FALSE(raw.c_lflag & ISIG);

    // Keys typed while a group is sent wait their turn, as in a keyboard buffer. Ctrl+C (3) is a
    // key like any other, and so are N and R.
    t.scrivi("a");
    ASSERT_TRUE(t.attendi("001 "));
    t.scrivi(std::string("r\x03NRn"));
    const Esito e = t.attendi_fine(60s);
    ASSERT_TRUE(e.finito);
    EXPECT_EQ(e.stato, 0);
    EXPECT_TRUE(stessi_termios(t.impostazioni(), t.iniziali())) << "terminal not restored";

    const std::vector<std::string> gruppi = gruppi_stampati(t.uscita());
    ASSERT_EQ(gruppi.size(), 4u) << t.uscita();
    for (const std::string& g : gruppi)
        EXPECT_TRUE(rif.parole.count(g)) << "not a field of records 1 to 9: " << g;

    // On the speaker every element is one tone: the first group twice ('r'), then the others.
    std::vector<Riga> righe;
    ASSERT_TRUE(traccia.leggi(righe));
    const std::string attesi = elementi(gruppi[0]) + elementi(gruppi[0]) + elementi(gruppi[1]) +
                               elementi(gruppi[2]) + elementi(gruppi[3]);
    EXPECT_EQ(toni_speaker(righe).size(), attesi.size());
}

TEST(Sessione, OgniElementoSulloSpeakerComeLaPortaVuole) {
    const Riferimento rif = crea_riferimento(3);
    const Tracciata c = esegui_tracciato(riga_di_comando(rif.nome, "1"), "x");
    const Uscite& u = c.u;
    ASSERT_EQ(u.esito.stato, 0) << u.err;
    ASSERT_TRUE(c.letta);
    const std::vector<Riga>& righe = c.righe;
    // With the speaker forced, detection touches no port: the first access is the voice's.
    ASSERT_FALSE(righe.empty());
    EXPECT_EQ(righe[0].porta, 0x388u);
    EXPECT_EQ(righe[0].valore, static_cast<unsigned>(voce_fm()[0].first));

    std::size_t accensioni = 0;
    for (std::size_t i = 0; i < righe.size(); ++i) {
        if (!(righe[i].scrittura && righe[i].porta == 0x43))
            continue;
        ASSERT_LT(i + 4, righe.size());
        SCOPED_TRACE(i);
        EXPECT_EQ(righe[i].valore, 0xB6u);
        EXPECT_TRUE(righe[i + 1].scrittura && righe[i + 1].porta == 0x42 &&
                    righe[i + 1].valore == 0xD3);
        EXPECT_TRUE(righe[i + 2].scrittura && righe[i + 2].porta == 0x42 &&
                    righe[i + 2].valore == 0x05);
        EXPECT_TRUE(!righe[i + 3].scrittura && righe[i + 3].porta == 0x61);
        EXPECT_TRUE(righe[i + 4].scrittura && righe[i + 4].porta == 0x61 &&
                    righe[i + 4].valore == (righe[i + 3].valore | 3));
        ++accensioni;
    }
    const auto p = u.out.find("001 ");
    ASSERT_NE(p, std::string::npos) << u.out;
    const std::string gruppo = u.out.substr(p + 4, u.out.find('\n', p) - p - 4);
    EXPECT_EQ(accensioni, elementi(gruppo).size());
    for (const Riga& r : righe) {
        if (r.scrittura && r.porta == 0x61) {
            EXPECT_TRUE((r.valore & 3) == 3 || (r.valore & 3) == 0) << r.valore;
        }
    }
}

TEST(Sessione, TerminaleRipristinatoAncheDopoUnErrore) {
    // The file goes missing: the message comes after the calibration, in raw mode, and the
    // terminal must still be given back.
    Terminale t(riga_di_comando(file_temporaneo("manca.txt")));
    ASSERT_TRUE(t.attendi("Impossibile aprire il file")) << t.uscita();
    const Esito e = t.attendi_fine();
    EXPECT_EQ(e.stato, 1);
    EXPECT_TRUE(stessi_termios(t.impostazioni(), t.iniziali()));
}

TEST(Sessione, FineDellInputComeN) {
    const Riferimento rif = crea_riferimento(2);
    const Uscite u = esegui(riga_di_comando(rif.nome), "ab");
    EXPECT_EQ(u.esito.stato, 0) << u.err;
    EXPECT_NE(u.out.find("001 "), std::string::npos);
    EXPECT_NE(u.out.find("002 "), std::string::npos);
    EXPECT_EQ(u.out.find("003 "), std::string::npos);
}

TEST(Sessione, TastiFunzioneSonoDueCodici) {
    const Riferimento rif = crea_riferimento(2);
    Terminale t(riga_di_comando(rif.nome));
    ASSERT_TRUE(t.attendi("n  per terminare.\r\n"));
    t.scrivi("\x1b[A");  // cursor up: 0, then 0x48
    ASSERT_TRUE(t.attendi("002 ", 20s)) << t.uscita();
    t.scrivi("n");
    const Esito e = t.attendi_fine();
    EXPECT_EQ(e.stato, 0);
    EXPECT_EQ(gruppi_stampati(t.uscita()).size(), 2u);
}

TEST(Sessione, RPrimaDiOgniGruppoNonInviaNulla) {
    const Riferimento rif = crea_riferimento(2);
    const Tracciata c = esegui_tracciato(riga_di_comando(rif.nome, "1"), "rrn");
    EXPECT_EQ(c.u.esito.stato, 0);
    EXPECT_EQ(c.u.out, prompt);
    ASSERT_TRUE(c.letta);
    EXPECT_TRUE(toni_speaker(c.righe).empty());
}

TEST(FileDiRiferimento, UnRecordSoltanto) {
    // 160 bytes: record 1 is the only one, and record 0 never comes up.
    const Riferimento rif = crea_riferimento(1);
    const Uscite u = esegui(riga_di_comando(rif.nome), "abcdef");
    EXPECT_EQ(u.esito.stato, 0) << u.err;
    std::istringstream in(u.out.substr(prompt.size()));
    std::string riga;
    int n = 0;
    while (std::getline(in, riga)) {
        ++n;
        EXPECT_TRUE(rif.parole.count(riga.substr(4))) << riga;
    }
    EXPECT_EQ(n, 6);
}

TEST(FileDiRiferimento, PiuCortoDiDueRecord) {
    // 100 bytes: record 1 has 20 bytes. Every group reports the short read and is cut from those
    // 20 bytes alone: nothing of the key or of an earlier read.
    const std::string nome = file_temporaneo("corto.txt");
    scrivi_file(nome, record_pieno('Z') + "ABCDEFGHIJKLMNOPQRST");
    const Uscite u = esegui(riga_di_comando(nome), "abcdefgh");
    EXPECT_EQ(u.esito.stato, 0) << u.err;
    std::istringstream in(u.out.substr(prompt.size()));
    std::string riga;
    int gruppi = 0;
    while (std::getline(in, riga)) {
        EXPECT_EQ(riga, "Raggiunta la fine del file");
        ASSERT_TRUE(std::getline(in, riga));
        ++gruppi;
        const std::string g = riga.substr(4);
        EXPECT_TRUE(g == "ABCDEFGHIJKL" || g == "QRST" || g.empty()) << riga;
    }
    EXPECT_EQ(gruppi, 8);
}

TEST(FileDiRiferimento, ByteDiControlloNonArrivanoAlTerminale) {
    // An escape sequence in a record would be a command to the terminal: it shows as '?'.
    const std::string nome = file_temporaneo("controllo.txt");
    const std::string cancella = "\x1b[2J";
    scrivi_file(nome,
                dati_riferimento("", {record_di_voci({cancella, cancella, cancella, cancella})}));
    const Uscite u = esegui(riga_di_comando(nome), "a");
    EXPECT_EQ(u.esito.stato, 0) << u.err;
    EXPECT_EQ(u.out, prompt + "001 ?[2J\n");
}

TEST(FileDiRiferimento, IntrovabileDopoIlPrompt) {
    const std::string mancante = file_temporaneo("mancante.txt");
    const std::string cartella = file_temporaneo("cartella");
    mkdir(cartella.c_str(), 0700);
    for (const std::string& nome : {mancante, cartella}) {
        SCOPED_TRACE(nome);
        const Tracciata c = esegui_tracciato(riga_di_comando(nome, "1"), "a");
        EXPECT_EQ(c.u.esito.stato, 1);
        EXPECT_EQ(c.u.out, prompt + "Impossibile aprire il file\n");
        // ... after the calibration, which switches the tone off 300 times.
        ASSERT_TRUE(c.letta);
        int spegnimenti = 0;
        for (const Riga& r : c.righe)
            spegnimenti += r.scrittura && r.porta == 0x61;
        EXPECT_EQ(spegnimenti, 300);
    }
}

TEST(Impostazioni, RifiutatePrimaDellaTaratura) {
    const Riferimento rif = crea_riferimento(2);
    struct Caso {
        int posizione;  // 1 to 11
        const char* valore;
        const char* messaggio;
        std::vector<std::string> opzioni;
    };
    const Caso casi[] = {
        {3, "0", "argomento 3", {}},
        {3, "abc", "argomento 3", {}},
        {3, "0.5", "argomento 3", {}},
        {3, "-60", "argomento 3", {}},
        {4, "0", "argomento 4", {}},
        {4, "nan", "argomento 4", {}},
        {4, "inf", "argomento 4", {}},
        {10, "0", "argomento 10", {}},
        {2, "18", "argomento 2", {}},  // no 16-bit divisor on the speaker
        {2, "0", "argomento 2", {}},
        {2, "40000", "argomento 2", {}},
        {2, "4187", "argomento 2", {"--senza-fm=no"}},  // malformed option: refused too
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(testing::Message() << "argomento " << c.posizione << " = " << c.valore);
        std::vector<std::string> v = riga_di_comando(rif.nome, "1", c.opzioni);
        v[v.size() - 11 + static_cast<std::size_t>(c.posizione - 1)] = c.valore;
        const Tracciata t = esegui_tracciato(v, "a");
        EXPECT_EQ(t.u.esito.stato, 1);
        EXPECT_EQ(t.u.out, "");
        if (c.opzioni.empty()) {
            EXPECT_NE(t.u.err.find(c.messaggio), std::string::npos) << t.u.err;
            ASSERT_TRUE(t.letta);
            for (const Riga& r : t.righe)
                ASSERT_NE(r.porta, 0x61u) << "the calibration ran";
        }
    }
}

TEST(Impostazioni, TaraturaTroppoBreve) {
    const Riferimento rif = crea_riferimento(2);
    std::vector<std::string> v = riga_di_comando(rif.nome);
    v.back() = "1";
    const Uscite u = esegui(v, "a");
    EXPECT_EQ(u.esito.stato, 1);
    EXPECT_EQ(u.out, "");
    EXPECT_NE(u.err.find("argomento 11"), std::string::npos) << u.err;
}

TEST(Impostazioni, ConteggiCheNonStannoIn32Bit) {
    // On the emulated processor a 32-bit delay lasts over two minutes at its usual speed: only a
    // far faster processor, or gaps of hours, leave the counts without room.
    const Riferimento rif = crea_riferimento(2);
    struct Caso {
        std::vector<std::string> opzioni;
        int posizione;
        const char* valore;
        const char* messaggio;
    };
    const Caso casi[] = {
        {{"--processore=10000000000"}, 3, "1", "argomento 3"},  // a unit of 60e9 iterations
        {{}, 4, "0.01", "argomenti 4 e 10"},
        {{}, 10, "0.002", "argomenti 4 e 10"},
        {{}, 4, "-0.001", "argomenti 4 e 10"},  // a negative gap far below what 32 bits hold
        {{}, 10, "-0.0005", "argomenti 4 e 10"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(testing::Message() << "argomento " << c.posizione << " = " << c.valore);
        std::vector<std::string> v = riga_di_comando(rif.nome, "1", c.opzioni);
        v[v.size() - 11 + static_cast<std::size_t>(c.posizione - 1)] = c.valore;
        v.back() = "0";  // a count for 5 s on whichever processor
        const Uscite u = esegui(v, "a");
        EXPECT_EQ(u.esito.stato, 1);
        EXPECT_EQ(u.out, "");
        EXPECT_NE(u.err.find("32 bit"), std::string::npos) << u.err;
        EXPECT_NE(u.err.find(c.messaggio), std::string::npos) << u.err;
        // The refusal alone: nothing before it tells of a run that then does not come.
        EXPECT_EQ(u.err.find("non ci sar"), std::string::npos) << u.err;
    }
}

// One dot of the record, in microseconds: the unit's iterations at 15 million a second, and the
// bus cycles from the write that keys it on to the one that keys it off (the speaker's tone-off
// reads port 0x61 first).
double punto_us(double vel, bool fm) { return vel / 15.0 + (fm ? 1 : 2); }

TEST(Processore, TaraturaDiCinqueSecondiEGliStessiTempiInOgniCorsa) {
    // 150000 on the emulated Pentium II: 500 units of 10 ms, 91 ticks, and at 100 characters a
    // minute a unit of 899999 iterations (the design's constant lies just below 54600).
    const Riferimento rif = crea_riferimento(3);
    std::vector<Tracciata> corse;
    for (int corsa = 0; corsa < 2; ++corsa) {
        std::vector<std::string> v = riga_di_comando(rif.nome, "1", {"--ora=1767603600"});
        for (std::size_t i : {3u, 4u, 10u})  // arguments 3, 4 and 10
            v[v.size() - 12 + i] = "100";
        corse.push_back(esegui_tracciato(v, "abn"));
        ASSERT_EQ(corse.back().u.esito.stato, 0) << corse.back().u.err;
        EXPECT_EQ(corse.back().u.err, "");
    }
    EXPECT_EQ(corse[0].testo, corse[1].testo) << "two runs with the same keys and time of day";

    ASSERT_TRUE(corse[0].letta);
    const std::vector<Riga>& righe = corse[0].righe;
    std::vector<double> spegnimenti;
    for (const Riga& r : righe)
        if (r.scrittura && r.porta == 0x61 && spegnimenti.size() < 300)
            spegnimenti.push_back(r.us);
    ASSERT_EQ(spegnimenti.size(), 300u);
    // From the first of the calibration's 300 tone-offs to the last: 497 of its 500 units, and
    // the two bus cycles of each tone-off between.
    EXPECT_NEAR(spegnimenti.back() - spegnimenti.front(), 497 * 10000.0 + 299 * 2, 0.002);
    const std::vector<Tono> toni = toni_speaker(righe);
    ASSERT_FALSE(toni.empty());
    int punti = 0, linee = 0;
    for (const Tono& t : toni) {
        const double d = t.fine_us - t.inizio_us;
        if (d < 100000) {
            ++punti;
            EXPECT_NEAR(d, punto_us(899999, false), 0.002);
        } else {
            ++linee;
            EXPECT_NEAR(d, punto_us(3 * 899999, false), 0.002);
        }
    }
    EXPECT_GT(punti + linee, 0);
}

TEST(Processore, ConteggioAutomaticoPerOgniVelocita) {
    // Argument 11 of 0: the count that gives the 91 ticks of 5 s on the processor in use, told
    // as what the program chose, since 0 asks it to; a negative count, which nothing documents,
    // is taken as 0 with a warning.
    const Riferimento rif = crea_riferimento(2);
    struct Caso {
        const char* opzione;
        const char* conteggio;
        const char* atteso;
    };
    const Caso casi[] = {{"", "0", ": 150000,"},
                         {"--processore=p2", "0", ": 150000,"},
                         {"--processore=386", "0", ": 4500,"},
                         {"--processore=1234567", "0", ": 12346,"},
                         {"", "-5", ": 150000,"}};
    for (const Caso& c : casi) {
        SCOPED_TRACE(testing::Message() << c.opzione << " " << c.conteggio);
        std::vector<std::string> opzioni;
        if (*c.opzione)
            opzioni.push_back(c.opzione);
        std::vector<std::string> v = riga_di_comando(rif.nome, "1", opzioni);
        v.back() = c.conteggio;
        const Uscite u = esegui_tracciato(v, "a").u;
        ASSERT_EQ(u.esito.stato, 0) << u.err;
        const std::string scelto = "Conteggio della taratura scelto dal programma";
        EXPECT_EQ(quante_volte(u.err, scelto + c.atteso), 1u) << u.err;
        const bool zero = std::string(c.conteggio) == "0";
        EXPECT_EQ(u.err.find("Attenzione") == std::string::npos, zero) << u.err;
        if (zero) {
            // What was done as the documents say is not called wrong.
            EXPECT_EQ(u.err.find("non positivo"), std::string::npos) << u.err;
        }
    }
}

TEST(Processore, OpzioniNonValide) {
    const Riferimento rif = crea_riferimento(2);
    for (const std::vector<std::string>& opzioni :
         std::vector<std::vector<std::string>>{{"--processore=486"},
                                               {"--processore=999"},
                                               {"--processore=12x"},
                                               {"--processore=p2", "--processore-reale"},
                                               {"--ora=ieri"}}) {
        SCOPED_TRACE(opzioni[0]);
        const Uscite u = esegui(riga_di_comando(rif.nome, "1", opzioni), "a");
        EXPECT_EQ(u.esito.stato, 1);
        EXPECT_EQ(u.out, "");
        EXPECT_NE(u.err, "");
    }
}

TEST(Processore, QuelloRealeComeInDos) {
    // The host's own processor: the calibration times the host's busy-wait, the session goes as
    // it always went (only its timing is the host's).
    const Riferimento rif = crea_riferimento(3);
    std::vector<std::string> v = riga_di_comando(rif.nome, "1", {"--processore-reale"});
    v.back() = "0";
    const Tracciata c = esegui_tracciato(v, "ab");
    ASSERT_EQ(c.u.esito.stato, 0) << c.u.err;
    EXPECT_NE(c.u.err.find("5.5 s"), std::string::npos) << c.u.err;
    ASSERT_TRUE(c.letta);
    const std::vector<std::string> stampati = gruppi_stampati(c.u.out);
    ASSERT_EQ(stampati.size(), 2u);
    EXPECT_EQ(toni_speaker(c.righe).size(),
              elementi(stampati[0]).size() + elementi(stampati[1]).size());
}

// The register writes of the record (register, value), and the status reads, in order.
struct RegistriFm {
    std::vector<std::pair<int, int>> scritture;
    std::vector<unsigned> stati;
};
RegistriFm registri_fm(const std::vector<Riga>& righe) {
    RegistriFm r;
    for (const Riga& x : righe) {
        if (x.scrittura && x.porta == 0x389)
            r.scritture.emplace_back(x.registro, static_cast<int>(x.valore));
        if (!x.scrittura && x.porta == 0x388)
            r.stati.push_back(x.valore);
    }
    return r;
}

TEST(ChipFm, AvvioRilevamentoAzzeramentoEVoce) {
    const Riferimento rif = crea_riferimento(3);
    const Tracciata c = esegui_tracciato(riga_di_comando(rif.nome, "0"), "x");
    const Uscite& u = c.u;
    ASSERT_EQ(u.esito.stato, 0) << u.err;
    ASSERT_TRUE(c.letta);
    const std::vector<Riga>& righe = c.righe;
    const RegistriFm fm = registri_fm(righe);

    const ScrittureFm attese = avvio_fm(true);
    ASSERT_GE(fm.scritture.size(), attese.size());
    const ScrittureFm avvio(fm.scritture.begin(),
                            fm.scritture.begin() + static_cast<long>(attese.size()));
    EXPECT_EQ(avvio, attese);
    // The two readings that decide: 0x00 before the timer wait, 0xC0 after, once ANDed with 0xE0.
    ASSERT_GT(fm.stati.size(), 265u);
    EXPECT_EQ(fm.stati[82] & 0xE0, 0x00u);
    EXPECT_EQ(fm.stati[265] & 0xE0, 0xC0u);

    // Then every element is one data write with key-on and one without, and no index write
    // comes after the voice's last one.
    std::size_t ultima_voce = 0;
    for (std::size_t i = 0; i < righe.size(); ++i)
        if (righe[i].scrittura && righe[i].porta == 0x388)
            ultima_voce = i;
    ASSERT_EQ(righe[ultima_voce].valore, 0xB0u);
    std::vector<unsigned> chiavi;
    for (std::size_t i = ultima_voce + 1; i < righe.size(); ++i) {
        if (righe[i].scrittura) {
            ASSERT_EQ(righe[i].porta, 0x389u) << "only the data port is written while keying";
            chiavi.push_back(righe[i].valore);
        }
    }
    const auto p = u.out.find("001 ");
    ASSERT_NE(p, std::string::npos);
    const std::string gruppo = u.out.substr(p + 4, u.out.find('\n', p) - p - 4);
    // The calibration's 300 tone-offs come first: 0x16 each.
    ASSERT_GE(chiavi.size(), 300u);
    for (std::size_t i = 0; i < 300; ++i)
        ASSERT_EQ(chiavi[i], 0x16u);
    std::size_t on = 0;
    for (std::size_t i = 300; i < chiavi.size(); ++i) {
        EXPECT_TRUE(chiavi[i] == 0x36 || chiavi[i] == 0x16) << chiavi[i];
        if (chiavi[i] == 0x36) {
            ++on;
            ASSERT_LT(i + 1, chiavi.size());
            EXPECT_EQ(chiavi[i + 1], 0x16u) << "key-on not followed by key-off";
        }
    }
    EXPECT_EQ(on, elementi(gruppo).size());
    EXPECT_EQ(toni_speaker(righe).size(), 0u);
}

TEST(ChipFm, SenzaSchedaSiUsaLoSpeaker) {
    const Riferimento rif = crea_riferimento(3);
    const Tracciata c = esegui_tracciato(riga_di_comando(rif.nome, "0", {"--senza-fm"}), "x");
    ASSERT_EQ(c.u.esito.stato, 0) << c.u.err;
    ASSERT_TRUE(c.letta);
    const RegistriFm fm = registri_fm(c.righe);
    EXPECT_EQ(fm.scritture, avvio_fm(false));  // the detection, then the voice all the same
    for (unsigned s : fm.stati)
        ASSERT_EQ(s, 0xFFu);
    EXPECT_FALSE(toni_speaker(c.righe).empty());
}

TEST(ChipFm, FrequenzeFuoriPortataRifiutatePrimaDellaTaratura) {
    const Riferimento rif = crea_riferimento(2);
    struct Caso {
        const char* freq;
        const char* forza;
        std::vector<std::string> opzioni;
        int stato;
    };
    const Caso casi[] = {
        {"4187", "0", {}, 1},
        {"16", "0", {}, 1},
        {"40000", "0", {}, 1},
        {"17", "0", {}, 0},
        {"4186", "0", {}, 0},
        {"4187", "1", {}, 0},
        {"4187", "0", {"--senza-fm"}, 0},  // on the speaker it sounds
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(testing::Message() << c.freq << " Hz, argomento 5 = " << c.forza);
        const Tracciata t =
            esegui_tracciato(riga_di_comando(rif.nome, c.forza, c.opzioni, c.freq), "n");
        EXPECT_EQ(t.u.esito.stato, c.stato) << t.u.err;
        if (c.stato == 1) {
            EXPECT_NE(t.u.err.find("argomento 2"), std::string::npos) << t.u.err;
            EXPECT_EQ(t.u.out, "");
            ASSERT_TRUE(t.letta);
            // The detection found the chip and cleared it, and the voice was never programmed.
            EXPECT_EQ(registri_fm(t.righe).scritture, rilevamento_fm(true));
        }
    }
}

TEST(PorteReali, RifiutateConUnMessaggioEStato1) {
    // As a user without CAP_SYS_RAWIO (nobody, when the tests run as root): refused whether the
    // kernel has ioperm (EPERM) or not (ENOSYS).
    const Riferimento rif = crea_riferimento(2);
    const CopiaPerTutti copia(programma);
    ASSERT_FALSE(copia.programma_copiato().empty());
    std::vector<std::string> comando = riga_di_comando(rif.nome, "0", {"--porte-reali"});
    comando[0] = copia.programma_copiato();
    utente = 65534;
    const Uscite u = esegui(comando, "a");
    utente = -1;
    EXPECT_EQ(u.esito.stato, 1);
    EXPECT_EQ(u.out, "");
    EXPECT_EQ(u.err.rfind("Porte reali non disponibili: ", 0), 0u) << u.err;
    EXPECT_EQ(std::count(u.err.begin(), u.err.end(), '\n'), 1)
        << "one message and nothing else: " << u.err;
    EXPECT_TRUE(u.err.find("sudo") != std::string::npos ||
                u.err.find("ioperm") != std::string::npos)
        << u.err;
}

class Segnale : public ::testing::TestWithParam<int> {};

TEST_P(Segnale, TerminaleRipristinatoETracciaCompleta) {
    const Riferimento rif = crea_riferimento(2);
    const TracciaPorte traccia;
    Terminale t(riga_di_comando(rif.nome, "1", {traccia.opzione()}));
    ASSERT_TRUE(t.attendi("n  per terminare.\r\n"));
    t.scrivi("a");
    ASSERT_TRUE(t.attendi("001 "));
    usleep(1'200'000);  // past the pause, into the sending
    t.segnala(GetParam());
    const Esito e = t.attendi_fine();
    ASSERT_TRUE(e.finito);
    EXPECT_EQ(e.segnale, GetParam());
    EXPECT_TRUE(stessi_termios(t.impostazioni(), t.iniziali())) << "terminal not restored";
    std::vector<Riga> righe;
    ASSERT_TRUE(traccia.leggi(righe));
    const std::string testo = traccia.testo();
    ASSERT_FALSE(testo.empty());
    EXPECT_EQ(testo.back(), '\n');
    EXPECT_FALSE(toni_speaker(righe).empty()) << "the record stops before the sending";
}

INSTANTIATE_TEST_SUITE_P(DaFuori, Segnale, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const auto& s) { return std::string(sigabbrev_np(s.param)); });

}  // namespace
}  // namespace prova
