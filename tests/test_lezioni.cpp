// Lessons in words a minute: the Farnsworth settings, the Koch lessons, and the front end run as
// a user runs it, its lessons measured where they are heard (the recording) and where they are
// keyed (the port record). The README's speed table is held to the same measure.
#include "corsa.h"
#include "decodifica.h"
#include "filtro/filtro.h"
#include "morse_prova.h"
#include "pratica.h"
#include "processo.h"
#include "riferimento.h"
#include "velocita.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <locale.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string programma = TASTO_BIN;
const std::string fronte = LEZIONE_BIN;

// The standard timing as the ARRL paper writes it, kept apart from the tool's own arithmetic:
// the whole spacing of a word, and its shares.
double ta_bloom(double c, double s) { return (60 * c - 37.2 * s) / (s * c); }
double tc_bloom(double c, double s) { return 3 * ta_bloom(c, s) / 19; }

// What the program keys after a character, from its settings: 3 units x CPM / SPACING.
double gap_del_programma_s(double cpm, double spaziatura) { return 3 * 6 / cpm * cpm / spaziatura; }

TEST(Farnsworth, LaParolaParisDuraQuantoDiceLaVelocitaEffettiva) {
    for (int c = velocita::min_vpm; c <= velocita::max_vpm; ++c) {
        for (const double s : {1.0, 2.5, c / 3.0, c / 2.0, c * 0.9, static_cast<double>(c)}) {
            if (s < velocita::min_effettiva_vpm || s > c)
                continue;
            SCOPED_TRACE(testing::Message() << c << " / " << s);
            const velocita::Tempi t = velocita::farnsworth(c, s);
            EXPECT_DOUBLE_EQ(t.unita_s, 1.2 / c);
            // PARIS: 31 units of its own, four character gaps and a word gap.
            EXPECT_NEAR(31 * t.unita_s + 4 * t.tra_caratteri_s + t.tra_parole_s, 60 / s, 1e-12);
            EXPECT_NEAR(t.tra_caratteri_s, tc_bloom(c, s), 1e-12);
            EXPECT_NEAR(t.tra_parole_s / t.tra_caratteri_s, 7.0 / 3, 1e-12);

            // The settings, as printed, give the program that gap and the characters' unit.
            const velocita::Impostazioni imp = velocita::impostazioni(c, s);
            EXPECT_EQ(imp.cpm, 5 * c);
            EXPECT_EQ(imp.elementi, imp.cpm);
            const double spaziatura = std::stod(velocita::numero(imp.spaziatura));
            EXPECT_NEAR(gap_del_programma_s(imp.cpm, spaziatura) / tc_bloom(c, s), 1, 1e-5);
            // And back: the effective speed that lezione --progressi reads off the settings.
            EXPECT_NEAR(velocita::effettiva(imp.cpm, spaziatura) / s, 1, 1e-5);
        }
        // Standard spacing is the plain 3 and 7 units, and the settings the plain ones.
        const velocita::Tempi t = velocita::farnsworth(c, c);
        EXPECT_NEAR(t.tra_caratteri_s, 3 * t.unita_s, 1e-12) << c;
        EXPECT_NEAR(t.tra_parole_s, 7 * t.unita_s, 1e-12) << c;
        EXPECT_EQ(velocita::numero(velocita::impostazioni(c, c).spaziatura), std::to_string(5 * c));
    }
}

TEST(Farnsworth, ValoriNoti) {
    struct Caso {
        int c;
        double s;
        double tc_s, tw_s;  // the paper's formula, worked out apart from the tool
        const char* spaziatura;
    };
    const Caso casi[] = {
        {15, 5, 1.50316, 3.50737, "11.9748"},
        {18, 5, 1.56842, 3.65965, "11.4765"},
        {20, 10, 0.653684, 1.52526, "27.5362"},
        {20, 13, 0.435061, 1.01514, "41.3735"},
    };
    for (const Caso& k : casi) {
        SCOPED_TRACE(testing::Message() << k.c << " / " << k.s);
        const velocita::Tempi t = velocita::farnsworth(k.c, k.s);
        EXPECT_NEAR(t.tra_caratteri_s, k.tc_s, 1e-5);
        EXPECT_NEAR(t.tra_parole_s, k.tw_s, 1e-5);
        EXPECT_NEAR(std::stod(velocita::numero(velocita::impostazioni(k.c, k.s).spaziatura)),
                    std::stod(k.spaziatura), 1e-4);
    }
    // No locale's comma, no trailing zeros.
    EXPECT_EQ(velocita::numero(100), "100");
    EXPECT_EQ(velocita::numero(27.536231884), "27.5362");
    EXPECT_EQ(velocita::numero(0.5), "0.5");
}

TEST(Koch, LOrdineSoliteSenzaICaratteriCheIlProgrammaNonSuona) {
    // The usual order, with the characters the program's table leaves silent taken out here.
    const std::string solito = "KMRSUAPTLOWI.NJEF0Y,VG5/Q9ZH38B?427C1D6X";
    std::string atteso;
    for (const char c : solito) {
        const auto it = prova::morse.find(c);
        if (it != prova::morse.end() && !it->second.empty())
            atteso.push_back(c);
    }
    ASSERT_EQ(riferimento::ordine_koch, atteso);
    EXPECT_EQ(riferimento::max_lezione_koch, 36);
    EXPECT_EQ(riferimento::caratteri_koch(1), "KM");
    EXPECT_EQ(riferimento::caratteri_koch(2), "KMR");
    EXPECT_EQ(riferimento::caratteri_koch(36), atteso);
    for (const int n : {0, -1, 37})
        EXPECT_TRUE(riferimento::caratteri_koch(n).empty()) << n;
    const std::set<char> diversi(atteso.begin(), atteso.end());
    EXPECT_EQ(diversi.size(), atteso.size());
    for (const char c : atteso)
        EXPECT_TRUE(riferimento::trasmissibile(c)) << c;
}

// The groups the program can pick out of a file, each field from its start up to a space.
std::vector<std::string> voci_di(const std::string& file) {
    std::vector<std::string> v;
    for (std::size_t r = riferimento::lun_record; r + riferimento::lun_record <= file.size();
         r += riferimento::lun_record)
        for (std::size_t c = 0; c < riferimento::campi_per_record; ++c) {
            const std::string campo =
                file.substr(r + c * riferimento::lun_campo, riferimento::lun_campo);
            v.push_back(campo.substr(0, campo.find(' ')));
        }
    return v;
}

std::set<char> caratteri_di(const std::vector<std::string>& voci) {
    std::set<char> s;
    for (const std::string& v : voci)
        s.insert(v.begin(), v.end());
    return s;
}

std::set<char> insieme(std::string_view s) { return {s.begin(), s.end()}; }

// A working directory, a data folder for the lesson files, and the tools run from there.
class Lezioni : public ::testing::Test {
  protected:
    void SetUp() override {
        base_ = prova::cartella_temporanea();
        dati_ = base_ / "dati";
        cartella_ = dati_ / "tasto" / "lezioni";
    }

    std::vector<std::string> ambiente(const std::string& tasto = programma) const {
        return {"LC_ALL=C.UTF-8", "SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + dati_.string(),
                "TASTO=" + tasto};
    }
    prova::Uscite lezione(const std::vector<std::string>& argomenti,
                          const std::string& tasto = programma) const {
        std::vector<std::string> v = {fronte};
        v.insert(v.end(), argomenti.begin(), argomenti.end());
        return prova::esegui(v, "", ambiente(tasto), std::chrono::seconds(120));
    }
    std::string percorso(const std::string& nome) const { return (base_ / nome).string(); }
    std::string lezione_file(const std::string& nome) const { return (cartella_ / nome).string(); }
    // The one lesson file whose name starts so; "" when there is none or more than one.
    std::string unico(const std::string& inizio) const {
        std::vector<std::string> trovati;
        for (const auto& f : fs::directory_iterator(cartella_))
            if (f.path().filename().string().rfind(inizio, 0) == 0)
                trovati.push_back(f.path().filename().string());
        return trovati.size() == 1 ? trovati[0] : "";
    }
    // The lesson file of a command line that --mostra printed.
    static std::string file_della_riga(const std::string& riga) {
        std::istringstream in(riga);
        std::string a;
        while (in >> a && a.find("/lezioni/") == std::string::npos) {
        }
        return a;
    }

    fs::path base_, dati_, cartella_;
};

TEST_F(Lezioni, CreaRiferimentoKochFaLaLezione) {
    struct Caso {
        std::vector<std::string> argomenti;
        int lezione;
        std::size_t gruppi, lunghezza;
    };
    const Caso casi[] = {
        {{"--koch", "1"}, 1, 1000, 5},
        {{"--koch", "5", "--gruppi", "40", "--lunghezza", "3"}, 5, 40, 3},
        {{"--koch", "36", "--seme", "9"}, 36, 1000, 5},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(testing::PrintToString(c.argomenti));
        std::vector<std::string> v = {CREA_RIFERIMENTO_BIN};
        v.insert(v.end(), c.argomenti.begin(), c.argomenti.end());
        const std::string file = percorso("koch.txt");
        v.insert(v.end(), {"-o", file});
        const prova::Uscite u = prova::esegui(v, "", {"LC_ALL=C.UTF-8"});
        ASSERT_EQ(u.esito.stato, 0) << u.err;
        const std::string dati = prova::leggi_file(file);
        std::vector<std::string> voci = voci_di(dati);
        ASSERT_GE(voci.size(), c.gruppi);
        voci.resize(c.gruppi);  // the last record's spare fields repeat the first
        for (const std::string& g : voci)
            ASSERT_EQ(g.size(), c.lunghezza) << g;
        EXPECT_EQ(caratteri_di(voci), insieme(riferimento::caratteri_koch(c.lezione)));
        const std::string intestazione = dati.substr(0, riferimento::lun_record);
        EXPECT_NE(intestazione.find(": Koch " + std::to_string(c.lezione) + ", "),
                  std::string::npos)
            << intestazione;
    }
}

// --mostra: the command line the front end would run, and the lesson file it names.
TEST_F(Lezioni, LaRigaDiComandoDelleVelocita) {
    const std::string testo = percorso("testo.txt");
    prova::scrivi_file(testo, "Città e mare, precipitevolissimevolmente: sole");
    struct Caso {
        std::vector<std::string> argomenti;
        std::string riga;  // after the program's path; @ stands for the lesson folder
        std::string file;  // the lesson file, "" for none
        std::string caratteri;
    };
    const std::string tutte = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const Caso casi[] = {
        {{"20", "10", "--koch", "5"},
         "@/koch05.txt 800 100 27.5362 0 5 3F F0 0 100 0",
         "koch05.txt",
         "KMRSUA"},
        // At the keyboard the word gap as the pause wherever it is longer than the program's
        // second: 3.51 s at 15 and 5, 2.19 at 18 and 7.5; not 1.53 at 20 and 10, with its 0.65
        // before.
        {{"15", "5"},
         "--pausa=2.00421 @/lettere.txt 800 75 11.9748 0 5 3F F0 0 75 0",
         "lettere.txt",
         tutte},
        {{"12"}, "@/lettere.txt 800 60 60 0 5 3F F0 0 60 0", "lettere.txt", tutte},
        {{"18", "7,5", "--insieme", "Cifre", "--lunghezza", "3", "--nota", "600"},
         "--pausa=1.24912 @/cifre.txt 600 90 19.2135 0 3 3F F0 0 90 0",
         "cifre.txt",
         "0123456789"},
        {{"25", "--insieme", "kmr/?"},
         "@/insieme-KMR_.txt 800 125 125 0 5 3F F0 0 125 0",
         "insieme-KMR_.txt",
         "KMR/"},
        {{"20", "10", "--parole", testo},
         "@/parole-testo-*.txt 800 100 27.5362 0 8 3F F0 0 100 0",
         "parole-testo-*.txt",
         "CITAEMRSOL"},
        {{"20", "--riferimento", "mio.txt", "--lunghezza", "12", "--", "--processore=386"},
         "--processore=386 mio.txt 800 100 100 0 12 3F F0 0 100 0",
         "",
         ""},
        {{"20", "--riferimento", "-x.txt"}, "-- -x.txt 800 100 100 0 5 3F F0 0 100 0", "", ""},
        // Wordsworth: the characters' own gaps, and 8.56 s between the words at 15 and 5, of
        // which 0.24 s after the last character.
        {{"15", "5", "--wordsworth", "--koch", "1"},
         "--pausa=8.32 @/koch01.txt 800 75 75 0 5 3F F0 0 75 0",
         "koch01.txt",
         "KM"},
        {{"20", "--koch", "12", "--estesa"},
         "--tabella-estesa @/koch12-estesa.txt 800 100 100 0 5 3F F0 0 100 0",
         "koch12-estesa.txt",
         "KMRSUAPTLOWI."},
        {{"20", "--koch", "12"},
         "@/koch12.txt 800 100 100 0 5 3F F0 0 100 0",
         "koch12.txt",
         "KMRSUAPTLOWIN"},
        {{"20", "--koch", "5", "--ordine", "lcwo", "--lunghezza", "3-7", "--minuti", "5"},
         "--minuti=5 @/koch-lcwo05-3-7.txt 800 100 100 0 7 3F F0 0 100 0",
         "koch-lcwo05-3-7.txt",
         "KMURES"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(testing::PrintToString(c.argomenti));
        std::vector<std::string> v = c.argomenti;
        v.insert(v.begin(), "--mostra");
        const prova::Uscite u = lezione(v);
        ASSERT_EQ(u.esito.stato, 0) << u.err;
        // The words' file is named by a digest of what it holds: the one there is.
        std::string file = c.file;
        std::string riga = c.riga;
        if (const auto stella = file.find('*'); stella != std::string::npos) {
            file = unico(file.substr(0, stella));
            ASSERT_FALSE(file.empty());
            riga.replace(riga.find('*') - stella, c.file.size(), file);
        }
        if (const auto chiocciola = riga.find('@'); chiocciola != std::string::npos)
            riga.replace(chiocciola, 1, cartella_.string());
        EXPECT_EQ(u.out, programma + " " + riga + "\n");
        if (file.empty())
            continue;
        const std::vector<std::string> voci = voci_di(prova::leggi_file(lezione_file(file)));
        ASSERT_FALSE(voci.empty());
        EXPECT_EQ(caratteri_di(voci), insieme(c.caratteri));
        // Words whole within the sixth setting, nothing longer.
        if (c.file != file) {
            EXPECT_EQ(std::set<std::string>(voci.begin(), voci.end()),
                      (std::set<std::string>{"CITTA", "E", "MARE", "SOLE"}));
        }
    }
    // The same lesson is the same file again, so that a command line printed once stays good.
    const std::string prima = prova::leggi_file(lezione_file("koch05.txt"));
    ASSERT_EQ(lezione({"--mostra", "30", "--koch", "5"}).esito.stato, 0);
    EXPECT_EQ(prova::leggi_file(lezione_file("koch05.txt")), prima);
}

// A reference file taken as it is, with a group length that would cut its items: said, with the
// length that would not.
TEST_F(Lezioni, AvvisaSeLaLunghezzaTagliaLeVoci) {
    const std::string mio = percorso("mio.txt");
    prova::scrivi_file(mio, *riferimento::componi_riferimento("prova", {"PARIS", "ABCDEFGH", "E"}));
    const std::string parole = std::string(ESEMPI_DIR) + "/parole_it.txt";
    struct Caso {
        std::string file;
        std::vector<std::string> lunghezza;
        const char* avviso;  // nullptr: none
    };
    const Caso casi[] = {
        {parole, {}, "ci sono voci fino a 8 caratteri, e i gruppi sono di 5"},
        {parole, {"--lunghezza", "8"}, nullptr},
        {mio, {"--lunghezza", "7"}, "(dai --lunghezza 8)"},
        {mio, {"--lunghezza", "12"}, nullptr},
        {percorso("manca.txt"), {}, nullptr},  // the program's to say
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.file + " " + testing::PrintToString(c.lunghezza));
        std::vector<std::string> v = {"--mostra", "18", "12", "--riferimento", c.file};
        v.insert(v.end(), c.lunghezza.begin(), c.lunghezza.end());
        const prova::Uscite u = lezione(v);
        EXPECT_EQ(u.esito.stato, 0) << u.err;
        if (c.avviso != nullptr) {
            EXPECT_NE(u.err.find(c.avviso), std::string::npos) << u.err;
        } else {
            EXPECT_EQ(u.err.find("attenzione"), std::string::npos) << u.err;
        }
    }
}

// A command line printed once keeps its meaning after other lessons: every lesson's file is its
// own, named by what it holds, and the same lesson names the same file again.
TEST_F(Lezioni, UnFilePerOgniContenuto) {
    prova::scrivi_file(percorso("mare.txt"), "onda vento sale");
    prova::scrivi_file(percorso("monti.txt"), "neve roccia");
    fs::create_directory(percorso("altro"));
    prova::scrivi_file(percorso("altro/mare.txt"), "sole");
    struct Caso {
        std::vector<std::string> prima, dopo;
        std::set<std::string> voci_prima;
    };
    const Caso casi[] = {
        {{"--insieme", "KMR"}, {"--insieme", "XYZ"}, {}},
        {{"--insieme", "KMR"}, {"--insieme", "MKR"}, {}},
        {{"--parole", percorso("mare.txt")},
         {"--parole", percorso("monti.txt")},
         {"ONDA", "VENTO", "SALE"}},
        {{"--parole", percorso("mare.txt")},
         {"--parole", percorso("altro/mare.txt")},
         {"ONDA", "VENTO", "SALE"}},
        {{"--parole", percorso("mare.txt")},
         {"--parole", percorso("mare.txt"), "--lunghezza", "4"},
         {"ONDA", "VENTO", "SALE"}},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(testing::PrintToString(c.prima) + " " + testing::PrintToString(c.dopo));
        const auto mostra = [&](std::vector<std::string> v) {
            v.insert(v.begin(), {"--mostra", "20"});
            const prova::Uscite u = lezione(v);
            EXPECT_EQ(u.esito.stato, 0) << u.err;
            return file_della_riga(u.out);
        };
        const std::string primo = mostra(c.prima);
        ASSERT_FALSE(primo.empty());
        const std::string contenuto = prova::leggi_file(primo);
        const std::string secondo = mostra(c.dopo);
        EXPECT_NE(secondo, primo);
        EXPECT_EQ(prova::leggi_file(primo), contenuto) << "the first line now means another lesson";
        if (!c.voci_prima.empty()) {
            const std::vector<std::string> voci = voci_di(contenuto);
            EXPECT_EQ(std::set<std::string>(voci.begin(), voci.end()), c.voci_prima);
        } else {
            EXPECT_EQ(caratteri_di(voci_di(contenuto)), insieme(c.prima[1]));
        }
        EXPECT_EQ(mostra(c.prima), primo) << "the same lesson, another file";
        EXPECT_EQ(prova::leggi_file(primo), contenuto);
    }
}

TEST_F(Lezioni, ErroriSenzaAvviareNulla) {
    struct Caso {
        std::vector<std::string> argomenti;
        const char* messaggio;
    };
    const Caso casi[] = {
        {{}, "manca la velocità"},
        {{"20", "10", "5"}, "troppi argomenti"},
        {{"0"}, "valore non valido per VPM: «0»"},
        {{"101"}, "valore non valido per VPM"},
        {{"20.5"}, "valore non valido per VPM"},
        {{"20", "25"}, "valore non valido per EFFETTIVA: «25»"},
        {{"20", "0.5"}, "valore non valido per EFFETTIVA"},
        {{"20", "dieci"}, "valore non valido per EFFETTIVA"},
        {{"20", "1,2,3"}, "valore non valido per EFFETTIVA"},
        {{"20", "--koch", "37"}, "valore non valido per --koch"},
        {{"20", "--koch", "0"}, "valore non valido per --koch"},
        {{"20", "--lunghezza", "16"}, "valore non valido per --lunghezza"},
        {{"20", "--koch", "3", "--insieme", "kmr"}, "non vanno insieme"},
        {{"20", "--gruppi", "3"}, "--gruppi vale solo con --registra"},
        {{"20", "--insieme", "?;="}, "non ha alcun carattere"},
        {{"20", "--insieme", ":"}, "non ha alcun carattere"},  // a single dot, not a colon
        {{"20", "--insieme", "€"}, "non ha alcun carattere"},  // not the letters E, U and R
        {{"20", "--parole", "manca.txt"}, "impossibile leggere «manca.txt»"},
        {{"20", "--parole", "/dev/zero"}, "«/dev/zero» è più lungo di 16 MiB"},
        {{"20", "--koch", "3", "--koch", "4"}, "--koch è data più di una volta"},
        {{"20", "--pippo"}, "opzione sconosciuta o ambigua: «--pippo»"},
    };
    const std::string traccia = percorso("traccia.txt");
    for (const Caso& c : casi) {
        SCOPED_TRACE(testing::PrintToString(c.argomenti));
        std::vector<std::string> v = c.argomenti;
        v.insert(v.end(), {"--", "--traccia=" + traccia});
        const prova::Uscite u = lezione(v);
        EXPECT_EQ(u.esito.stato, 1);
        EXPECT_EQ(u.out, "");
        EXPECT_NE(u.err.find(c.messaggio), std::string::npos) << u.err;
        EXPECT_FALSE(fs::exists(traccia)) << "the program ran";
    }
    // A program that is not there: said, with the way out.
    const prova::Uscite u = lezione({"20"}, percorso("non_c_e"));
    EXPECT_EQ(u.esito.stato, 1);
    EXPECT_NE(u.err.find("impossibile avviare"), std::string::npos) << u.err;
    EXPECT_NE(u.err.find("TASTO"), std::string::npos) << u.err;
}

// The pitch as the program takes it, from the program's own figures: on the FM chip, which the
// lesson asks for, unless the program is told it has none.
TEST_F(Lezioni, LaNotaNeiLimitiDelProgramma) {
    struct Caso {
        long nota;
        bool senza_fm;
        bool accettata;
    };
    const Caso casi[] = {
        {min_freq_fm, false, true},           {max_freq_fm, false, true},
        {min_freq_fm - 1, false, false},      {max_freq_fm + 1, false, false},
        {max_freq_fm + 1, true, true},        {min_freq_speaker, true, true},
        {max_freq_speaker, true, true},       {min_freq_speaker - 1, true, false},
        {max_freq_speaker + 1L, true, false},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(testing::Message() << c.nota << (c.senza_fm ? " --senza-fm" : ""));
        std::vector<std::string> v = {"--mostra", "20",     "--riferimento",
                                      "rif.txt",  "--nota", std::to_string(c.nota)};
        if (c.senza_fm)
            v.insert(v.end(), {"--", "--senza-fm"});
        const prova::Uscite u = lezione(v);
        EXPECT_EQ(u.esito.stato, c.accettata ? 0 : 1) << u.err;
        if (c.accettata) {
            EXPECT_NE(u.out.find(" rif.txt " + std::to_string(c.nota) + " "), std::string::npos)
                << u.out;
        } else {
            EXPECT_EQ(u.out, "");
            EXPECT_NE(u.err.find("valore non valido per --nota"), std::string::npos) << u.err;
        }
    }
}

// The help and the version, by their Italian names and by the English ones every Linux user
// tries first, from all three programs alike.
TEST(Programmi, AiutoEVersioneInItalianoEInInglese) {
    const std::pair<std::string, std::string> programmi[] = {
        {programma, "tasto"}, {fronte, "lezione"}, {CREA_RIFERIMENTO_BIN, "crea_riferimento"}};
    for (const auto& [percorso, nome] : programmi) {
        SCOPED_TRACE(nome);
        const prova::Uscite aiuto = prova::esegui({percorso, "--aiuto"});
        EXPECT_EQ(aiuto.esito.stato, 0) << aiuto.err;
        EXPECT_EQ(aiuto.err, "");
        EXPECT_NE(aiuto.out.find("--versione, --version"), std::string::npos) << aiuto.out;
        EXPECT_NE(aiuto.out.find("--aiuto, --help"), std::string::npos) << aiuto.out;
        const prova::Uscite help = prova::esegui({percorso, "--help"});
        EXPECT_EQ(help.esito.stato, 0) << help.err;
        EXPECT_EQ(help.out, aiuto.out);
        for (const char* opzione : {"--versione", "--version"}) {
            const prova::Uscite v = prova::esegui({percorso, opzione});
            EXPECT_EQ(v.esito.stato, 0) << opzione << ": " << v.err;
            EXPECT_EQ(v.out, nome + " " + VERSIONE_PROGETTO + "\n") << opzione;
            EXPECT_EQ(v.err, "") << opzione;
        }
    }
}

// Without TASTO: the build tree's lezione runs the program the same build made, as the README
// shows it run; a lezione anywhere else, the one beside it, else the PATH's; and when there is
// none, it says where it looked.
TEST_F(Lezioni, TrovaIlProgrammaSenzaLaVariabile) {
    const std::vector<std::string> senza = {"LC_ALL=C.UTF-8", "XDG_DATA_HOME=" + dati_.string(),
                                            "PATH=" + percorso("vuota")};
    fs::create_directory(percorso("vuota"));
    const prova::Uscite costruito =
        prova::esegui({fronte, "--mostra", "20", "--riferimento", "rif.txt"}, "", senza);
    EXPECT_EQ(costruito.esito.stato, 0) << costruito.err;
    EXPECT_EQ(costruito.out, programma + " rif.txt 800 100 100 0 5 3F F0 0 100 0\n");

    const std::string altrove = percorso("bin/lezione");
    fs::create_directory(percorso("bin"));
    fs::copy_file(fronte, altrove);
    const prova::Uscite manca =
        prova::esegui({altrove, "20", "--riferimento", "rif.txt"}, "", senza);
    EXPECT_EQ(manca.esito.stato, 1);
    EXPECT_NE(manca.err.find("impossibile avviare tasto: cercato in «" + percorso("bin/tasto") +
                             "» e nel PATH"),
              std::string::npos)
        << manca.err;
    fs::create_symlink(programma, percorso("bin/tasto"));
    const prova::Uscite accanto =
        prova::esegui({altrove, "--mostra", "20", "--riferimento", "rif.txt"}, "", senza);
    EXPECT_EQ(accanto.out, percorso("bin/tasto") + " rif.txt 800 100 100 0 5 3F F0 0 100 0\n")
        << accanto.err;
}

// At the keyboard: the command line first, then the program itself on the terminal.
TEST_F(Lezioni, AllaTastieraAvviaIlProgramma) {
    std::vector<std::string> v = {fronte, "60", "--koch", "1", "--lunghezza", "1", "--", "--muto"};
    prova::Terminale t(v, ambiente());
    const std::string riga =
        programma + " --muto " + lezione_file("koch01.txt") + " 800 300 300 0 1 3F F0 0 300 0";
    ASSERT_TRUE(t.attendi(riga + "\r\n")) << t.uscita();
    ASSERT_TRUE(t.attendi("n  per terminare.\r\n")) << t.uscita();
    t.scrivi("a");
    ASSERT_TRUE(t.attendi("001 ")) << t.uscita();
    t.scrivi("n");
    const prova::Esito e = t.attendi_fine();
    ASSERT_TRUE(e.finito);
    EXPECT_EQ(e.stato, 0);
    const std::string dopo = t.uscita().substr(t.uscita().find("001 ") + 4, 1);
    EXPECT_TRUE(dopo == "K" || dopo == "M") << t.uscita();
}

struct Elemento {
    double inizio_s, durata_s;
};

// The tones of one group, taken by their starts: the FM note's release lengthens every tone's
// end alike in the recording, while a start lands on its sample.
struct Misura {
    double unita_s = 0;
    std::vector<double> tra_caratteri_s;
};

Misura misura(const std::vector<Elemento>& toni, double unita_attesa_s) {
    Misura m;
    double tempo = 0, unita = 0;
    std::vector<std::pair<double, int>> dopo_carattere;  // onset to onset, units of the element
    for (std::size_t i = 0; i + 1 < toni.size(); ++i) {
        const int lunghezza = toni[i].durata_s < 2 * unita_attesa_s ? 1 : 3;
        const double passo = toni[i + 1].inizio_s - toni[i].inizio_s;
        if (passo - lunghezza * unita_attesa_s < 2 * unita_attesa_s) {
            tempo += passo;
            unita += lunghezza + 1;
        } else {
            dopo_carattere.emplace_back(passo, lunghezza);
        }
    }
    m.unita_s = tempo / unita;
    for (const auto& [passo, lunghezza] : dopo_carattere)
        m.tra_caratteri_s.push_back(passo - lunghezza * m.unita_s);
    return m;
}

// The front end straight into a recording, with Farnsworth's spacing and with Wordsworth's: the
// characters' unit, the gap after each character, the gap between the groups (the word gap) and
// the effective speed, measured in the sound, within 1% of the standard timing. The text is
// PARIS, the standard word, so that the groups are words.
TEST_F(Lezioni, LezioneRegistrataConLaSpaziaturaStandard) {
    struct Caso {
        int c;
        double s;
        bool wordsworth;
    };
    const Caso casi[] = {{20, 10, false}, {15, 5, false}, {25, 25, false},
                         {20, 10, true},  {15, 5, true},  {25, 25, true}};
    const std::string testo = percorso("parigi.txt");
    prova::scrivi_file(testo, "PARIS");
    constexpr std::size_t gruppi = 3;
    for (const Caso& k : casi) {
        SCOPED_TRACE(testing::Message()
                     << k.c << " / " << k.s << (k.wordsworth ? " Wordsworth" : ""));
        // The standard as the ARRL paper and Wordsworth's rule give it, apart from the tool: the
        // gap after a character, and after a word.
        const double u = 1.2 / k.c;
        const double tc = k.wordsworth ? 3 * u : tc_bloom(k.c, k.s);
        const double tw = k.wordsworth ? 60 / k.s - 43 * u : 7 * ta_bloom(k.c, k.s) / 19;
        const std::string flac = percorso("lezione.flac");
        std::vector<std::string> v = {std::to_string(k.c),
                                      velocita::numero(k.s),
                                      "--parole",
                                      testo,
                                      "--registra",
                                      flac,
                                      "--gruppi",
                                      std::to_string(gruppi),
                                      "--",
                                      "--ora=2026-01-05T09:00:00"};
        if (k.wordsworth)
            v.insert(v.begin(), "--wordsworth");
        const prova::Uscite uscite = lezione(v);
        ASSERT_EQ(uscite.esito.stato, 0) << uscite.err;
        // The pause the program is told: the word gap less the character gap before it.
        const velocita::Impostazioni imp = velocita::impostazioni(k.c, k.wordsworth ? k.c : k.s);
        EXPECT_NE(uscite.err.find(
                      "printf aaan | " + programma +
                      " --ora=2026-01-05T09:00:00 --pausa=" + velocita::numero(tw - tc) +
                      " --muto --registra=" + flac + " " + lezione_file(unico("parole-parigi-")) +
                      " 800 " + std::to_string(5 * k.c) + " " + velocita::numero(imp.spaziatura) +
                      " 0 8 3F F0 0 " + std::to_string(5 * k.c) + " 0\n"),
                  std::string::npos)
            << uscite.err;
        std::vector<std::string> stampati;
        std::istringstream righe(uscite.out);
        for (std::string r; std::getline(righe, r);)
            if (r.size() > 4 && std::isdigit(static_cast<unsigned char>(r[0])) && r[3] == ' ')
                stampati.push_back(r.substr(4));
        EXPECT_EQ(stampati, std::vector<std::string>(gruppi, "PARIS"));

        std::vector<prova::Segmento> toni;
        std::string errore;
        ASSERT_TRUE(prova::leggi_toni(flac, toni, nullptr, &errore)) << errore;
        const std::size_t per_gruppo = prova::elementi("PARIS").size();
        ASSERT_EQ(toni.size(), gruppi * per_gruppo);
        for (std::size_t g = 0; g < gruppi; ++g) {
            SCOPED_TRACE("gruppo " + std::to_string(g + 1));
            std::vector<Elemento> gruppo;
            for (std::size_t i = g * per_gruppo; i < (g + 1) * per_gruppo; ++i)
                gruppo.push_back({toni[i].inizio_s, toni[i].fine_s - toni[i].inizio_s});
            const Misura m = misura(gruppo, u);
            ASSERT_EQ(m.tra_caratteri_s.size(), 4u);
            const double vpm = 1.2 / m.unita_s;
            EXPECT_NEAR(vpm / k.c, 1, 0.01) << vpm;
            for (const double gap : m.tra_caratteri_s)
                EXPECT_NEAR(gap / tc, 1, 0.01) << gap;
            if (g + 1 == gruppi)
                break;
            // The word gap, from the end of this group's S (a dot) to the next group's P; then
            // PARIS with it, first start to next start, lasts the effective speed's minute.
            const double dopo_s = toni[(g + 1) * per_gruppo].inizio_s;
            const double parola = dopo_s - gruppo.back().inizio_s - m.unita_s;
            EXPECT_NEAR(parola / tw, 1, 0.01) << parola;
            const double effettiva = 60 / (dopo_s - gruppo.front().inizio_s);
            EXPECT_NEAR(effettiva / k.s, 1, 0.01) << effettiva;
        }
    }
}

// Callsigns and QSO words for a Koch lesson: nothing the learner has not met, every character of
// them keyed as printed. Lesson 10 of the usual order is KMRSUAPTLOW, which spells no callsign
// (every one has a digit): lezione says so, and from which lesson they come, 16, with its 0.
TEST_F(Lezioni, NominativiEQsoDiUnaLezioneKoch) {
    struct Caso {
        std::vector<std::string> argomenti;
        std::string file, caratteri;
    };
    const Caso casi[] = {
        {{"--qso", "italiano", "--koch", "10"}, "qso-italiano-koch10", "KMRSUAPTLOW"},
        {{"--qso", "internazionale", "--koch", "10"}, "qso-internazionale-koch10", "KMRSUAPTLOW"},
        {{"--nominativi", "--koch", "16"}, "nominativi-koch16", "KMRSUAPTLOWINJEF0"},
        {{"--qso", "internazionale", "--koch", "10", "--ordine", "lcwo"},
         "qso-internazionale-koch-lcwo10",
         "KMURESNAPTL"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(testing::PrintToString(c.argomenti));
        const std::string flac = percorso("lezione.flac");
        // At standard spacing, which the tests' decoder reads: a word gap of 7 units (420 ms)
        // between the groups, 3 after each character.
        std::vector<std::string> v = {"20", "--registra", flac, "--gruppi", "30"};
        v.insert(v.end(), c.argomenti.begin(), c.argomenti.end());
        const prova::Uscite u = lezione(v);
        ASSERT_EQ(u.esito.stato, 0) << u.err;
        const std::string file = unico(c.file + ".txt");
        ASSERT_FALSE(file.empty()) << c.file;
        const std::vector<std::string> voci = voci_di(prova::leggi_file(lezione_file(file)));
        ASSERT_GE(voci.size(), 100u);
        for (const std::string& x : voci)
            EXPECT_EQ(x.find_first_not_of(c.caratteri), std::string::npos) << x;
        EXPECT_GT(std::set<std::string>(voci.begin(), voci.end()).size(), 4u)
            << "a lesson of few items";

        std::vector<std::string> stampati;
        std::istringstream righe(u.out);
        for (std::string r; std::getline(righe, r);)
            if (r.size() > 4 && std::isdigit(static_cast<unsigned char>(r[0])) && r[3] == ' ')
                stampati.push_back(r.substr(4));
        ASSERT_EQ(stampati.size(), 30u);
        std::vector<prova::Segmento> toni;
        std::string errore;
        ASSERT_TRUE(prova::leggi_toni(flac, toni, nullptr, &errore)) << errore;
        EXPECT_EQ(prova::decodifica(toni, 0.060, false, 5 * 0.060).gruppi, stampati);
    }
    const prova::Uscite u = lezione({"--mostra", "20", "--nominativi", "--koch", "10"});
    EXPECT_EQ(u.esito.stato, 1);
    EXPECT_NE(u.err.find("non si scrive alcun nominativo"), std::string::npos) << u.err;
    EXPECT_NE(u.err.find("dalla lezione 16"), std::string::npos) << u.err;
}

// The README's table of speeds: every row's settings are the front end's, and the program keyed
// with them sends the characters and the gaps that row claims, as its port record measures.
struct Riga {
    int c = 0;
    double s = 0;
    double gap_ms = 0;
    std::string impostazioni;
};

std::vector<Riga> tabella_del_readme() {
    std::ifstream f(README_MD);
    std::vector<Riga> righe;
    bool dentro = false;
    for (std::string l; std::getline(f, l);) {
        if (l.find("| Gap after each character |") != std::string::npos) {
            dentro = true;
            continue;
        }
        if (!dentro || l.rfind("|---", 0) == 0)
            continue;
        if (l.empty() || l[0] != '|')
            break;
        std::vector<std::string> celle;
        std::istringstream in(l.substr(1));
        for (std::string cella; std::getline(in, cella, '|');)
            celle.push_back(cella);
        if (celle.size() < 4)
            break;
        Riga r;
        r.c = std::stoi(celle[0]);
        r.s = std::stod(celle[1]);
        r.gap_ms = std::stod(celle[2]);
        const auto a = celle[3].find('`'), b = celle[3].rfind('`');
        r.impostazioni = celle[3].substr(a + 1, b - a - 1);
        righe.push_back(r);
    }
    return righe;
}

TEST_F(Lezioni, LaTabellaDelleVelocitaNelReadme) {
    const std::vector<Riga> righe = tabella_del_readme();
    ASSERT_GE(righe.size(), 5u) << "the table of speeds was not found in " << README_MD;
    const std::string file = percorso("parigi.txt");
    prova::scrivi_file(file, *riferimento::componi_riferimento("prova", {"PARIS"}));
    bool farnsworth = false;
    for (const Riga& r : righe) {
        SCOPED_TRACE(r.impostazioni);
        farnsworth |= r.s < r.c;
        const velocita::Impostazioni imp = velocita::impostazioni(r.c, r.s);
        EXPECT_EQ(r.impostazioni, "800 " + std::to_string(imp.cpm) + " " +
                                      velocita::numero(imp.spaziatura) + " 0 5 3F F0 0 " +
                                      std::to_string(imp.elementi) + " 0");
        std::vector<std::string> v = {programma, "--muto", file};
        std::istringstream in(r.impostazioni);
        for (std::string a; in >> a;)
            v.push_back(a);
        const prova::Tracciata c = prova::esegui_tracciato(v, "an");
        ASSERT_EQ(c.u.esito.stato, 0) << c.u.err;
        ASSERT_TRUE(c.letta);
        std::vector<Elemento> toni;
        for (const prova::Tono& t : prova::toni_fm(c.righe))
            toni.push_back({t.inizio_us / 1e6, (t.fine_us - t.inizio_us) / 1e6});
        ASSERT_EQ(toni.size(), prova::elementi("PARIS").size());
        const velocita::Tempi atteso = velocita::farnsworth(r.c, r.s);
        const Misura m = misura(toni, atteso.unita_s);
        EXPECT_NEAR(m.unita_s / atteso.unita_s, 1, 1e-4);
        ASSERT_EQ(m.tra_caratteri_s.size(), 4u);
        for (const double tc : m.tra_caratteri_s) {
            EXPECT_NEAR(tc / tc_bloom(r.c, r.s), 1, 1e-4);
            EXPECT_NEAR(tc * 1000, r.gap_ms, 0.5) << "the row's figure";
        }
        // And in the port record the tones' own lengths too: a dot is a unit.
        for (const Elemento& e : toni)
            EXPECT_NEAR(e.durata_s / atteso.unita_s, e.durata_s < 2 * atteso.unita_s ? 1 : 3, 1e-4);
    }
    EXPECT_TRUE(farnsworth) << "no row with wider spacing";
}

// The controls of a terminal in what went out, by position: C0 but the line feed, DEL, and C1,
// as a UTF-8 terminal decodes them or as the bytes they are to a single-byte one.
std::vector<std::size_t> controlli(const std::string& s, bool utf8) {
    std::vector<std::size_t> dove;
    locale_t c_utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    EXPECT_NE(c_utf8, nullptr);
    const locale_t prima = uselocale(c_utf8);
    std::mbstate_t stato{};
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 1;
        wchar_t wc = c;
        if (utf8 && c >= 0x80) {
            n = std::mbrtowc(&wc, s.data() + i, s.size() - i, &stato);
            if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
                stato = {};
                n = 1;
                wc = c;  // alone, as the terminal takes it
            }
        }
        if ((wc < 0x20 && wc != '\n') || (wc >= 0x7F && wc <= 0x9F))
            dove.push_back(i);
        i += n;
    }
    uselocale(prima);
    freelocale(c_utf8);
    return dove;
}

TEST(Filtro, IControlliDelTerminaleDiventanoPuntiInterrogativi) {
    struct Caso {
        const char* dentro;
        const char* utf8;  // as a UTF-8 terminal is given it
        const char* byte;  // as a terminal of one byte a character is
    };
    const Caso casi[] = {
        {"rif.txt", "rif.txt", "rif.txt"},
        {"a\x1b[2Jb\tc\x7f", "a?[2Jb?c?", "a?[2Jb?c?"},
        {"\x9b"
         "31m",
         "?31m", "?31m"},  // CSI in one byte
        {"\xc2\x9b"
         "31m\xc2\x9d",
         "?31m?", "\xc2?31m\xc2?"},  // U+009B, U+009D
        {"citt\xc3\xa0 \xe2\x82\xac", "citt\xc3\xa0 \xe2\x82\xac", "citt\xc3\xa0 \xe2?\xac"},
        {"\xc8\x9b", "\xc8\x9b", "\xc8?"},  // a letter whose tail is 0x9B
        {"\xe2\x9b", "\xe2?", "\xe2?"},  // cut short: the tail stands alone
        {"\xc0\x9b\xed\xa0\x80\xff", "\xc0?\xed\xa0?\xff", "\xc0?\xed\xa0?\xff"},  // not UTF-8
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.dentro)));
        EXPECT_EQ(filtro::visibile(c.dentro, true), c.utf8);
        EXPECT_EQ(filtro::visibile(c.dentro, false), c.byte);
        EXPECT_TRUE(controlli(filtro::visibile(c.dentro, true), true).empty());
        EXPECT_TRUE(controlli(filtro::visibile(c.dentro, false), false).empty());
    }
}

// A name from outside with a control of every kind in it, in the messages of all three programs
// and in lezione --progressi's table, in a UTF-8 locale and in the "C" one: none reaches the
// terminal, and in UTF-8 the letters around them arrive whole.
TEST_F(Lezioni, INomiDaFuoriSenzaControlliNeiTreProgrammi) {
    const std::string nome = percorso("x\x1b]0;t\x07\x9b"
                                      "2J\xc2\x9b\xc2\x9d\xe2\x82\xac.txt");
    const std::string log = (dati_ / "tasto" / "copia.tsv").string();
    fs::create_directories(dati_ / "tasto");
    prova::scrivi_file(log, "sessione\t1-1\t2026-01-05T09:00:00+0000\t" + nome +
                                "\t800\t100\t100\t100\t5\n"
                                "gruppo\t1-1\t1\tKMRS\tkm\xc2\x9b\x1b\t1\t2\n"
                                "fine\t1-1\t3\n");
    const std::vector<std::vector<std::string>> comandi = {
        {programma, "--muto", nome, "800", "100", "100", "0", "5", "3F", "F0", "0", "100", "0"},
        {fronte, "20", "--parole", nome},
        {fronte, "--mostra", "20", "--insieme", nome},
        {CREA_RIFERIMENTO_BIN, "--parole", nome, "-o", "-"},
        {fronte, "--progressi"},
    };
    for (const bool utf8 : {true, false}) {
        for (const auto& v : comandi) {
            SCOPED_TRACE(testing::Message() << (utf8 ? "C.UTF-8 " : "C ") << v[0] << " " << v[1]);
            std::vector<std::string> amb = ambiente();
            amb[0] = utf8 ? "LC_ALL=C.UTF-8" : "LC_ALL=C";
            const prova::Uscite u = prova::esegui(v, "", amb);
            const std::string tutto = u.out + u.err;
            EXPECT_NE(tutto.find(".txt"), std::string::npos) << "the name was not shown: " << tutto;
            EXPECT_EQ(controlli(tutto, utf8), std::vector<std::size_t>{}) << tutto;
            if (utf8 && v[1] != "--mostra") {
                EXPECT_NE(tutto.find("\xe2\x82\xac.txt"), std::string::npos) << tutto;
            }
        }
    }
}

}  // namespace
