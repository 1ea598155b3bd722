// The program in a web page, in a real browser: Debian's Chromium, headless, driven by the page's
// own driver (web/prova/pagina.cjs) against the page that scripts/web.sh built and its server.
// What the page showed, played and wrote is held up against its port record, the tests' decoder
// and the terminal program itself.
#include "al_campione.h"
#include "corsa.h"
#include "decodifica.h"
#include "file_riferimento.h"
#include "processo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sndfile.h>
#include <sstream>
#include <string>
#include <vector>

namespace prova {
namespace {

constexpr double rate = 48000;

// What a scenario of the driver saw: riassunto.txt's names, each with its values, and the files
// beside it.
struct Visto {
    Uscite u;
    std::string cartella;
    std::map<std::string, std::vector<std::string>> valori;

    const std::string& uno(const std::string& nome) const {
        static const std::string niente;
        const auto it = valori.find(nome);
        return it == valori.end() || it->second.empty() ? niente : it->second.front();
    }
    double numero(const std::string& nome) const { return std::stod("0" + uno(nome)); }
    std::string file(const std::string& nome) const { return cartella + "/" + nome; }
    // A text the driver gave: of more lines in its own file, of one line among the values.
    std::string testo(const std::string& nome) const {
        return std::filesystem::exists(file(nome + ".txt")) ? leggi_file(file(nome + ".txt"))
                                                            : uno(nome);
    }
};

Visto guarda(const std::string& scenario, const std::string& opzioni = "{}") {
    Visto v;
    v.cartella = cartella_temporanea();
    v.u = esegui({NODE_BIN, PAGINA_CJS, scenario, SITO_WEB, v.cartella, opzioni}, "",
                 {"NODE_PATH=" NODE_MODULI, "CHROMIUM=" CHROMIUM_BIN, "HOME=" + v.cartella},
                 std::chrono::minutes(20));
    std::istringstream righe(leggi_file(v.file("riassunto.txt")));
    std::string riga;
    while (std::getline(righe, riga)) {
        const auto spazio = riga.find(' ');
        v.valori[riga.substr(0, spazio)].push_back(
            spazio == std::string::npos ? "" : riga.substr(spazio + 1));
    }
    return v;
}

::testing::AssertionResult riuscito(const Visto& v) {
    if (v.u.esito.finito && v.u.esito.stato == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "il driver della pagina non ha finito bene (stato " << v.u.esito.stato << "):\n"
           << v.u.err;
}

std::vector<double> campioni(const std::string& wav) {
    SF_INFO info{};
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << wav;
    if (f == nullptr)
        return {};
    std::vector<double> x(static_cast<std::size_t>(info.frames));
    sf_readf_double(f, x.data(), info.frames);
    sf_close(f);
    return x;
}

std::vector<Segmento> toni(const std::string& wav) {
    std::vector<Segmento> t;
    std::string errore;
    EXPECT_TRUE(leggi_toni(wav, t, nullptr, &errore)) << wav << ": " << errore;
    return t;
}

// The page as a learner opens it: the program's prompt, the first time and from the cache, and
// again with no network at all, from the service worker. How soon it comes is bench/pagina.sh's
// to say (a shared machine's load is no fault of the page); here it comes at all.
TEST(Pagina, IlPromptAncheFuoriLinea) {
    Visto v = guarda("carica");
    ASSERT_TRUE(riuscito(v));
    EXPECT_EQ(v.uno("isolata"), "1");
    ASSERT_EQ(v.valori.at("tempi_ms").size(), 3u);
    for (const std::string& t : v.valori.at("tempi_ms"))
        std::printf("dal caricamento al prompt: %s ms\n", t.c_str());
    EXPECT_GT(v.numero("fuori_linea_ms"), 0) << "la pagina non si apre senza rete";
    EXPECT_NE(leggi_file(v.file("schermo_fuori_linea.txt")).find(prompt.substr(1, 28)),
              std::string::npos);
}

// A lesson at the keyboard: every group typed for is printed, and heard as printed in what the
// worklet played, which is the recording sample for sample from the first key on, so with no
// underrun and nothing out of its place; the recording keeps to the port record as the terminal's
// does; a key starts its group's first tone the second's pause and at most 60 ms later, on the
// AudioContext's clock (the frames it renders: the output device's own latency, which the
// context reports as outputLatency, comes after, as a sound server's does natively).
// gruppi 0: as many as were typed in the time the options give; al_tasto: the key's latency
// held to its bound, not only printed.
void lezione_alla_tastiera(const std::string& chip, const std::string& opzioni, std::size_t gruppi,
                           bool al_tasto) {
    Visto v = guarda("sessione", R"({"chip": ")" + chip + R"(", )" + opzioni + "}");
    ASSERT_TRUE(riuscito(v));
    const bool fm = chip == "fm";
    EXPECT_EQ(v.uno("stato"), "0");
    EXPECT_EQ(v.uno("sottoflussi"), "0");
    EXPECT_EQ(v.uno("salti"), "0") << "quanti che il thread audio non ha reso";
    EXPECT_EQ(v.valori["corte"].size(), 0u)
        << "chiamate del worklet che hanno trovato l'anello corto";
    EXPECT_EQ(v.valori["errori"].size(), 0u);
    std::printf("%s gruppi in %.0f s; la pagina ha usato %.1f ms di CPU al secondo\n",
                v.uno("gruppi_battuti").c_str(), v.numero("secondi"),
                v.numero("cpu_ms_al_secondo"));
    const std::vector<std::string>& stampati = v.valori["stampati"];
    ASSERT_EQ(stampati.size(),
              gruppi != 0 ? gruppi : static_cast<std::size_t>(v.numero("gruppi_battuti")));
    ASSERT_FALSE(stampati.empty());

    // The recording against the port record.
    std::vector<Riga> righe;
    ASSERT_TRUE(leggi_traccia(leggi_file(v.file("traccia.txt")), righe));
    const std::vector<Segmento> battuti = toni_della_traccia(righe, fm);
    const std::vector<Segmento> registrati = toni(v.file("sessione.wav"));
    toni_al_campione(registrati, battuti, fm);

    // What the page played: the recording's samples, one for one, from where the first tone
    // puts them (within the recording's 16 bits).
    const std::vector<Segmento> sentiti = toni(v.file("ascolto.wav"));
    ASSERT_EQ(sentiti.size(), registrati.size());
    const auto scarto =
        static_cast<long>(std::lround((registrati[0].inizio_s - sentiti[0].inizio_s) * rate));
    const std::vector<double> suonato = campioni(v.file("ascolto.wav"));
    const std::vector<double> registrato = campioni(v.file("sessione.wav"));
    ASSERT_GT(scarto, 0);
    // Both go on after the last tone: the recording to the end of the run, the worklet until
    // the page was asked for what it played.
    const auto k = static_cast<std::size_t>(scarto);
    const std::size_t insieme =
        std::min(suonato.size(), registrato.size() - std::min(k, registrato.size()));
    EXPECT_GT(static_cast<double>(insieme) / rate, sentiti.back().fine_s + 0.1);
    std::size_t diversi = 0, primo = 0;
    for (std::size_t j = 0; j < insieme; ++j)
        if (std::fabs(suonato[j] - registrato[j + k]) > 2.0 / 32768 && diversi++ == 0)
            primo = j;
    EXPECT_EQ(diversi, 0u) << "il primo diverso: " << primo << " campioni dopo il primo tasto";
    // Between the groups, once the last tone has died away, digital silence: every sample 0.
    for (std::size_t i = 0; i + 1 < sentiti.size(); ++i) {
        if (sentiti[i + 1].inizio_s - sentiti[i].fine_s < 1)
            continue;
        const auto da = static_cast<std::size_t>((sentiti[i].fine_s + 0.200) * rate);
        const auto a = static_cast<std::size_t>((sentiti[i + 1].inizio_s - 0.015) * rate);
        std::size_t non_zero = 0;
        for (std::size_t j = da; j < a && j < suonato.size(); ++j)
            non_zero += suonato[j] != 0.0 ? 1 : 0;
        EXPECT_EQ(non_zero, 0u) << "dopo il tono " << i;
    }
    EXPECT_EQ(decodifica(sentiti, 0.06).gruppi, stampati);

    // From each key to its group's first tone, on the context's clock. The keys' times are what
    // the context was playing out when they came; less the output's latency, what it rendered.
    const std::vector<std::string>& tasti = v.valori["tasti_contesto"];
    const double uscita = v.numero("audio_uscita");
    ASSERT_EQ(tasti.size(), stampati.size());
    const double primo_frame = v.numero("ascolto_primo_frame");
    std::size_t tono = 0;
    for (std::size_t g = 0; g < tasti.size(); ++g) {
        const double tasto = std::stod(tasti[g]);
        while (tono < sentiti.size() && primo_frame / rate + sentiti[tono].inizio_s < tasto)
            ++tono;
        ASSERT_LT(tono, sentiti.size());
        const double sentito = primo_frame / rate + sentiti[tono].inizio_s - tasto;
        const double ritardo = sentito - uscita;
        std::printf("gruppo %zu: dal tasto al tono %.1f ms, con la latenza d'uscita %.1f ms\n",
                    g + 1, ritardo * 1000, sentito * 1000);
        // The first key ties the machine's clock to what the context plays, so its tone comes
        // the second after it exactly: the key's time as getOutputTimestamp gives it may put it
        // a millisecond or two early.
        if (al_tasto) {
            EXPECT_GE(ritardo, 1.0 - 0.005);
            EXPECT_LE(ritardo, 1.060);
        }
    }
}

TEST(Pagina, UnaLezioneAllaTastieraSulChipFm) {
    lezione_alla_tastiera("fm", R"("gruppi": 5)", 5, true);
}
TEST(Pagina, UnaLezioneAllaTastieraSullAltoparlante) {
    lezione_alla_tastiera("altoparlante", R"("gruppi": 5)", 5, true);
}

// Five minutes of groups at 20 words a minute with the page's processor four times slower (the
// DevTools' CPU throttling): no underrun, nothing out of its place. For bench/pagina.sh, not for
// the test command: --gtest_also_run_disabled_tests.
TEST(PaginaLunga, DISABLED_CinqueMinutiConLaCpuQuattroVolteLenta) {
    lezione_alla_tastiera("fm", R"("secondi": 300, "rallenta": 4)", 0, false);
}

// Sessions with a fixed time of day and the keys from a pipe: the page's port record is the
// terminal program's, byte for byte, and so are the groups on its screen; the trainer's options
// too, the extended table on a file of its characters with a pause before each group, and a
// timed session of copy practice.
TEST(Pagina, LaStessaTracciaDelTerminale) {
    const std::vector<std::string> impostazioni = {"800", "100", "100", "0",   "5",
                                                   "3F",  "F0",  "0",   "100", "0"};
    const std::string estesa = dati_riferimento(
        record_pieno('Z'), {record_di_voci({"PERCH\x90?", "\x8A", "ORA.", "{|}~"}),
                            record_di_voci({".,?=+-()'\"@!", "\x85\x8A\x90\x82\x95\x97"})});
    std::string copiati;
    for (int i = 0; i < 200; ++i)
        copiati += "akmrs\r";
    struct Caso {
        std::string nome;
        std::vector<std::string> opzioni;
        std::string tasti;
        std::string dati;  // the reference file's, or lettere5.txt of the examples
        std::string sullo_schermo;
    };
    for (const Caso& c : std::vector<Caso>{
             {"lettere5.txt", {}, "aaarn", "", ""},
             {"la tabella estesa e la pausa",
              {"--tabella-estesa", "--pausa=1.5"},
              "aaaaaan",
              estesa,
              "<AR><BT><KN><SK>"},
             {"la copia a tempo",
              {"--copia", "--minuti=1"},
              copiati,
              "",
              "Tempo finito: 1 minuto."},
         }) {
        SCOPED_TRACE(c.nome);
        const std::string nella_pagina_rif =
            c.dati.empty() ? "esempi/lettere5.txt" : "/file/rif.txt";
        std::string argomenti =
            R"(["--muto", "--ora=2026-01-05T09:00:00", "--traccia=/uscite/t.txt")";
        for (const std::string& o : c.opzioni)
            argomenti += R"(, ")" + o + '"';
        argomenti += R"(, ")" + nella_pagina_rif + '"';
        for (const std::string& a : impostazioni)
            argomenti += R"(, ")" + a + '"';
        std::string carica;
        for (const char b : c.dati)
            carica += (carica.empty() ? "" : ", ") + std::to_string(static_cast<unsigned char>(b));
        std::string tasti;
        for (const char t : c.tasti)
            tasti += t == '\r' ? std::string("\\r") : std::string(1, t);
        Visto v = guarda("tubo", R"({"esempi": ["lettere5.txt"], "file": ["/uscite/t.txt"],
            "carica": {"/file/rif.txt": [)" +
                                     carica + R"(]}, "tasti": ")" + tasti + R"(", "argomenti": )" +
                                     argomenti + "]}");
        ASSERT_TRUE(riuscito(v));
        EXPECT_EQ(v.uno("stato"), "0");

        // The terminal program, with the same reference file.
        const std::string cartella = cartella_temporanea();
        std::string riferimento = cartella + "/rif.txt";
        if (c.dati.empty())
            riferimento = ESEMPI "/lettere5.txt";
        else
            scrivi_file(riferimento, c.dati);
        const TracciaPorte traccia;
        std::vector<std::string> comando = {TASTO_BIN, "--muto", "--ora=2026-01-05T09:00:00",
                                            traccia.opzione()};
        comando.insert(comando.end(), c.opzioni.begin(), c.opzioni.end());
        comando.push_back(riferimento);
        comando.insert(comando.end(), impostazioni.begin(), impostazioni.end());
        const Uscite u = esegui(
            comando, c.tasti,
            {"LC_ALL=C.UTF-8", "SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + cartella + "/dati"});
        ASSERT_EQ(u.esito.stato, 0) << u.err;
        const std::string nel_terminale = traccia.testo();
        const std::string nella_pagina = leggi_file(v.file("t.txt"));
        EXPECT_GT(nel_terminale.size(), 100000u);
        EXPECT_TRUE(nella_pagina == nel_terminale) << "tracce diverse: " << nella_pagina.size()
                                                   << " e " << nel_terminale.size() << " byte";
        const std::string schermo = leggi_file(v.file("schermo.txt"));
        EXPECT_EQ(gruppi_di(schermo), gruppi_di(u.out));
        EXPECT_NE(schermo.find(c.sullo_schermo), std::string::npos) << schermo;
    }
}

// What a page cannot have is refused with its reason, before the session: sending practice on
// the keyboard (the page never hears a key go up), a key on a serial port, the real ports. No
// file of the run is written.
TEST(Pagina, CioCheUnaPaginaNonHaRifiutatoConUnaParola) {
    struct Caso {
        std::vector<std::string> opzioni;
        std::string detto;
    };
    for (const Caso& c : std::vector<Caso>{
             {{"--invio"},
              "La tastiera non pu\xC3\xB2 fare da tasto telegrafico: in una pagina web il "
              "programma non sa quando un tasto viene rilasciato"},
             {{"--invio", "--manipolatore=iambico-b", "--seriale=/dev/ttyUSB0"},
              "in una pagina web non ci sono porte seriali"},
             {{"--porte-reali"}, "in una pagina web non ci sono le porte del PC"},
         }) {
        SCOPED_TRACE(testing::PrintToString(c.opzioni));
        std::string argomenti = R"(["--traccia=/uscite/t.txt")";
        for (const std::string& o : c.opzioni)
            argomenti += R"(, ")" + o + '"';
        for (const char* a :
             {"esempi/lettere5.txt", "800", "100", "100", "0", "5", "3F", "F0", "0", "100", "0"})
            argomenti += std::string(R"(, ")") + a + '"';
        Visto v = guarda("tubo", R"({"esempi": ["lettere5.txt"], "file": ["/uscite/t.txt"],
            "tasti": "a", "argomenti": )" +
                                     argomenti + "]}");
        ASSERT_TRUE(riuscito(v));
        EXPECT_EQ(v.uno("stato"), "1");
        const std::string schermo = v.testo("schermo");
        EXPECT_NE(schermo.find(c.detto), std::string::npos) << schermo;
        EXPECT_EQ(schermo.find("Premi un tasto"), std::string::npos) << schermo;
        EXPECT_FALSE(std::filesystem::exists(v.file("t.txt")));
    }
}

// The program's texts as the terminal shows them: code page 437 made UTF-8 for the page's
// terminal as for a terminal in a UTF-8 locale, the accents and the rest, line for line.
TEST(Pagina, ITestiDelProgrammaComeNelTerminale) {
    Visto v = guarda("tubo", R"({"argomenti": ["--aiuto"], "tasti": ""})");
    ASSERT_TRUE(riuscito(v));
    const Uscite u = esegui({TASTO_BIN, "--aiuto"}, "", {"LC_ALL=C.UTF-8"});
    ASSERT_EQ(u.esito.stato, 0);
    ASSERT_NE(u.out.find("\xC3"), std::string::npos) << "nessuna lettera accentata nel testo";
    std::string atteso = u.out;
    while (!atteso.empty() && atteso.back() == '\n')
        atteso.pop_back();
    EXPECT_EQ(leggi_file(v.file("schermo.txt")), atteso);
}

// Copy practice in the page: the copy scored on the screen, the log kept in the browser across a
// reload, read back by lezione --progressi and exported as the same TSV.
TEST(Pagina, LaCopiaEIlSuoDiarioDopoUnaRicarica) {
    Visto v = guarda("copia");
    ASSERT_TRUE(riuscito(v));
    const std::string schermo = leggi_file(v.file("schermo.txt"));
    EXPECT_NE(schermo.find("001 kmr"), std::string::npos) << schermo;
    EXPECT_NE(schermo.find("in tutto"), std::string::npos) << schermo;
    const std::string diario = leggi_file(v.file("diario_dopo.txt"));
    EXPECT_EQ(leggi_file(v.file("diario_prima.txt")), diario);
    EXPECT_EQ(leggi_file(v.file("copia.tsv")), diario);
    EXPECT_EQ(quante_volte(diario, "\n"), 3u) << diario;  // the session, the group, the end
    EXPECT_NE(leggi_file(v.file("progressi.txt")).find("In tutto: 1 sessione, 1 gruppo"),
              std::string::npos);
    EXPECT_NE(leggi_file(v.file("riga.txt"))
                  .find("tasto --copia /dati/tasto/lezioni/koch03.txt"
                        " 800 100 100 0 5 3F F0 0 100 0"),
              std::string::npos);
}

// A recorded lesson of lezione, downloaded: its command line as lezione prints it, and the
// groups printed are the groups heard.
TEST(Pagina, UnaLezioneRegistrataDaScaricare) {
    Visto v = guarda("registrata");
    ASSERT_TRUE(riuscito(v));
    EXPECT_EQ(v.uno("stato"), "0");
    EXPECT_EQ(v.uno("nome"), "lezione.wav");
    EXPECT_NE(leggi_file(v.file("riga.txt"))
                  .find("printf aaan | tasto --pausa=0.24 --muto --registra=/uscite/lezione.wav "
                        "/dati/tasto/lezioni/koch05.txt 800 100 100 0 5 3F F0 0 100 0"),
              std::string::npos);
    const std::vector<std::string> stampati = gruppi_di(leggi_file(v.file("schermo.txt")));
    ASSERT_EQ(stampati.size(), 3u);
    // The groups a word gap apart, 7 units, as lezione asks with --pausa.
    EXPECT_EQ(decodifica(toni(v.file("lezione.wav")), 0.06, false, 5 * 0.06).gruppi, stampati);
}

// The form's extended table and duration: a recorded lesson of a minute of punctuation and a
// prosign at 20 words a minute, through lezione as in the terminal, the groups a word gap apart
// (--pausa). Every group printed is heard as printed, the prosign as the sign it sounds like,
// until the minute is over.
TEST(Pagina, UnaLezioneRegistrataConLaTabellaEstesaEAtempo) {
    Visto v = guarda("registrata", R"({"scelte": {"materia": "insieme", "insieme": "KM.,?=<AR>",
        "estesa": true, "minuti": "1"}})");
    ASSERT_TRUE(riuscito(v));
    EXPECT_EQ(v.uno("stato"), "0");
    const std::string riga = leggi_file(v.file("riga.txt"));
    EXPECT_NE(riga.find("| tasto --tabella-estesa --pausa=0.24 --minuti=1 --muto "
                        "--registra=/uscite/lezione.wav /dati/tasto/lezioni/insieme-"),
              std::string::npos)
        << riga;
    const std::string schermo = leggi_file(v.file("schermo.txt"));
    EXPECT_NE(schermo.find("Tempo finito: 1 minuto."), std::string::npos) << schermo;
    std::vector<std::string> stampati = gruppi_di(schermo);
    ASSERT_GT(stampati.size(), 5u);
    bool prosegno = false;
    for (std::string& g : stampati) {
        for (auto p = g.find("<AR>"); p != std::string::npos; p = g.find("<AR>", p)) {
            g.replace(p, 4, "+");
            prosegno = true;
        }
    }
    EXPECT_TRUE(prosegno) << schermo;
    const std::vector<Segmento> t = toni(v.file("lezione.wav"));
    EXPECT_EQ(decodifica(t, 0.06, true, 5 * 0.06).gruppi, stampati);
    // From the first key, a pause before the first tone, to the last tone: the minute, give or
    // take the group under way when it ran out.
    ASSERT_FALSE(t.empty());
    const double durata_s = t.back().fine_s - t.front().inizio_s;
    EXPECT_GT(durata_s, 50);
    EXPECT_LT(durata_s, 66);
}

// The learner's own reference file, uploaded: the lesson is cut from it.
TEST(Pagina, UnaLezioneDalFileDelLettore) {
    Visto v = guarda("registrata", R"({"file": ")" ESEMPI R"(/cifre5.txt"})");
    ASSERT_TRUE(riuscito(v));
    EXPECT_EQ(v.uno("stato"), "0");
    EXPECT_NE(leggi_file(v.file("riga.txt"))
                  .find("tasto --pausa=0.24 --muto --registra=/uscite/lezione.wav /file/cifre5.txt "
                        "800 100 100"),
              std::string::npos);
    const std::vector<std::string> stampati = gruppi_di(leggi_file(v.file("schermo.txt")));
    ASSERT_EQ(stampati.size(), 3u);
    for (const std::string& g : stampati)
        EXPECT_EQ(g.find_first_not_of("0123456789"), std::string::npos) << g;
    // The groups a word gap apart, as lezione asks with --pausa.
    EXPECT_EQ(decodifica(toni(v.file("lezione.wav")), 0.06, false, 5 * 0.06).gruppi, stampati);
}

}  // namespace
}  // namespace prova
