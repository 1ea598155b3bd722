// Copy practice: a copy judged against its group, the session log read back, and the program
// run with --copia as a learner runs it, at the keyboard and from a pipe; lezione's view of the
// progress.
#include "analisi.h"
#include "esercizio/confronto.h"
#include "esercizio/diario.h"
#include "file_riferimento.h"
#include "lettura_traccia.h"
#include "morse_prova.h"
#include "processo.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <iconv.h>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace prova {
namespace {

namespace fs = std::filesystem;

const std::string programma = TASTO_BIN;
const std::string fronte = LEZIONE_BIN;
const std::string prompt = "\nPremi un tasto per iniziare.\n r  per ripetere.\n n  per terminare.\n"
                           " Dopo ogni gruppo scrivi quello che hai copiato e premi Invio;\n"
                           " r o n da soli, e Invio, ripetono il gruppo o terminano.\n";

TEST(Confronto, GliErroriDoveUnoLiVedrebbe) {
    struct Caso {
        const char* gruppo;
        const char* copia;
        std::size_t giusti, errori, in_piu;
        const char* segni_gruppo;
        const char* segni_copia;
    };
    const Caso casi[] = {
        {"KMRS", "KMRS", 4, 0, 0, "    ", "    "},
        {"KMRS", "kmrs", 4, 0, 0, "    ", "    "},  // Morse has no case
        {"KMRS", "KMRT", 3, 1, 0, "   ^", "   ^"},
        // One left out, or one extra, is one error: the characters after it are still right.
        {"KMRS", "KMS", 3, 1, 0, "  ^ ", "   "},
        {"KMRS", "KMXRS", 4, 1, 1, "    ", "  ^  "},
        {"PARIS", "PRAIS", 3, 2, 0, " ^^  ", " ^^  "},
        {"KMRS", "", 0, 4, 0, "^^^^", ""},
        {"", "AB", 0, 2, 2, "", "^^"},
        {"5/0?", "5/0?", 4, 0, 0, "    ", "    "},
        // Every letter typed finds the four, but the extra ones count against the score.
        {"KMRS", "ABCDEFGHIJKLMNOPQRS", 4, 15, 15, "    ", "^^^^^^^^^^ ^ ^^^^  "},
        // Nor accents: the letters of code page 437 with one are their base letter, either side.
        {"PERCHE", "perch\x82", 6, 0, 0, "      ", "      "},
        {"PERCH\x90", "PERCHE", 6, 0, 0, "      ", "      "},
        {"AEIOUNC", "\x85\x8a\x8d\x95\x97\xa4\x87", 7, 0, 0, "       ", "       "},
        {"KMRS", "KMR\x9b", 3, 1, 0, "   ^", "   ^"},  // a cent sign is no S
        // Nor spaces: none is an error, and none takes a mark.
        {"KMRS", "KM RS", 4, 0, 0, "    ", "     "},
        {"KMRS", " K M R S ", 4, 0, 0, "    ", "         "},
        {"KMRS", "KM Z RS", 4, 1, 1, "    ", "   ^   "},
        {"KMRS", "   ", 0, 4, 0, "^^^^", "   "},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(testing::Message() << c.gruppo << " / " << c.copia);
        const diario::Confronto r = diario::confronta(c.gruppo, c.copia);
        EXPECT_EQ(r.giusti, c.giusti);
        EXPECT_EQ(r.errori, c.errori);
        EXPECT_EQ(r.in_piu, c.in_piu);
        EXPECT_EQ(r.segni_gruppo, c.segni_gruppo);
        EXPECT_EQ(r.segni_copia, c.segni_copia);
    }
}

TEST(Confronto, DaRipassarePrimaIPiuSbagliati) {
    diario::PerCarattere pc;
    for (const auto& [gruppo, copia] : std::vector<std::pair<std::string, std::string>>{
             {"KMRS", "KMRT"}, {"MMS", "MXS"}, {"kr", "k"}})
        pc.aggiungi(gruppo, diario::confronta(gruppo, copia));
    // R and S right once in two, M twice in three; K (once in lower case) always.
    EXPECT_EQ(pc.inviati[static_cast<unsigned char>('K')], 2u);
    EXPECT_EQ(pc.giusti[static_cast<unsigned char>('M')], 2u);
    EXPECT_EQ(pc.da_ripassare(), (std::vector<unsigned char>{'R', 'S', 'M'}));
    EXPECT_EQ(pc.in_piu, 0u);
    // By the base letter: an E with an accent, sent or typed, is an E; an extra one is no
    // character's.
    diario::PerCarattere accenti;
    for (const auto& [gruppo, copia] : std::vector<std::pair<std::string, std::string>>{
             {"PERCH\x90", "perche"}, {"E", "\x8a"}, {"KM", "KMM"}})
        accenti.aggiungi(gruppo, diario::confronta(gruppo, copia));
    EXPECT_EQ(accenti.inviati[static_cast<unsigned char>('E')], 3u);
    EXPECT_EQ(accenti.giusti[static_cast<unsigned char>('E')], 3u);
    EXPECT_EQ(accenti.inviati[0x90], 0u);
    EXPECT_EQ(accenti.in_piu, 1u);
    EXPECT_TRUE(accenti.da_ripassare().empty());
    EXPECT_EQ(diario::percento(2, 3), 67);
    EXPECT_EQ(diario::percento(1, 8), 13);
    EXPECT_EQ(diario::percento(0, 0), -1);
}

TEST(Diario, LeSessioniSiRileggonoAncheMescolateEInterrotte) {
    // Two sessions written at once, the second cut short; a line of a later version and one of
    // a session never begun are skipped. A tab typed into a copy cannot split its line.
    diario::Inizio a{
        "100-1", "2026-01-05T09:00:00+0100", "/lezioni/koch01.txt", 800, 100, 27.5362, 100, 5};
    diario::Inizio b{"100-2", "2026-01-05T09:00:01+0100", "lettere5.txt", 700, 60, 60, 60, 12};
    diario::Gruppo g1{1, "KMKMM", "KMKM", 1, 2.5};
    diario::Gruppo g2{2, "MMKKM", "MM\tKM", 3, 7.25};
    diario::Gruppo h1{1, "QRZ", "QRZ", 1, 1.5};
    const std::string testo = diario::riga_inizio(a) + diario::riga_inizio(b) +
                              diario::riga_gruppo("100-1", g1) + diario::riga_gruppo("100-2", h1) +
                              "voto\t100-1\t10\n" + diario::riga_gruppo("999-9", g1) +
                              diario::riga_gruppo("100-1", g2) + diario::riga_fine("100-1", 9.5);
    EXPECT_EQ(std::count(testo.begin(), testo.end(), '\n'), 8);

    const std::vector<diario::Sessione> s = diario::leggi(testo);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].inizio.id, "100-1");
    EXPECT_EQ(s[0].inizio.data, a.data);
    EXPECT_EQ(s[0].inizio.file, a.file);
    EXPECT_EQ(s[0].inizio.spaziatura, 27.5362);
    EXPECT_EQ(s[0].inizio.caratteri, 5);
    ASSERT_EQ(s[0].gruppi.size(), 2u);
    EXPECT_EQ(s[0].gruppi[1].trasmesso, "MMKKM");
    EXPECT_EQ(s[0].gruppi[1].copia, "MM?KM");
    EXPECT_EQ(s[0].gruppi[1].volte, 3);
    EXPECT_EQ(s[0].gruppi[1].secondi, 7.25);
    EXPECT_TRUE(s[0].finita);
    EXPECT_EQ(s[0].secondi, 9.5);
    EXPECT_EQ(s[1].inizio.cpm, 60);
    ASSERT_EQ(s[1].gruppi.size(), 1u);
    EXPECT_FALSE(s[1].finita);
    EXPECT_EQ(s[1].secondi, 1.5) << "a session cut short lasts to its last group";
}

// Whether the bytes are UTF-8 through and through.
bool utf8_valido(const std::string& s) {
    iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    char* in = const_cast<char*>(s.data());
    std::size_t resto = s.size();
    std::string out(4 * s.size() + 4, '\0');
    char* p = out.data();
    std::size_t spazio = out.size();
    const bool ok = iconv(cd, &in, &resto, &p, &spazio) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    return ok && resto == 0;
}

TEST(Diario, InUtf8EIVecchiComeSono) {
    // A session of today: group and copy go out as UTF-8 and come back as the program's bytes.
    diario::Inizio nuova{
        "1-1", "2026-01-05T09:00:00+0100", "/lezioni/citt\xc3\xa0\xe0.txt", 800, 100, 100, 100, 6};
    diario::Gruppo g{1, "PERCH\x90", "perch\x82", 1, 2};
    const std::string righe = diario::riga_inizio(nuova) + diario::riga_gruppo("1-1", g);
    EXPECT_TRUE(utf8_valido(righe)) << righe;
    EXPECT_NE(righe.find("\tPERCH\xc3\x89\tperch\xc3\xa9\t"), std::string::npos) << righe;
    EXPECT_NE(righe.find("/lezioni/citt\xc3\xa0?.txt\t"), std::string::npos) << righe;
    // One of an older log, in code page 437 with no mark of its own, read as it is; and a UTF-8
    // field that is not, or holds what code page 437 lacks, read as '?'.
    const std::string vecchia = "sessione\t2-2\t2026-01-04T09:00:00+0100\tvecchio.txt\t800\t100\t"
                                "100\t100\t6\n"
                                "gruppo\t2-2\t1\tPERCHE\tperch\x82\t1\t2\n";
    const std::string strane = "gruppo\t1-1\t2\tKM\xe2\x82\xac\tkm\xff\t1\t3\n";
    const std::vector<diario::Sessione> s = diario::leggi(righe + vecchia + strane);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_TRUE(s[0].inizio.utf8);
    EXPECT_FALSE(s[1].inizio.utf8);
    ASSERT_EQ(s[0].gruppi.size(), 2u);
    EXPECT_EQ(s[0].gruppi[0].trasmesso, g.trasmesso);
    EXPECT_EQ(s[0].gruppi[0].copia, g.copia);
    EXPECT_EQ(s[0].gruppi[1].trasmesso, "KM?");
    EXPECT_EQ(s[0].gruppi[1].copia, "km?");
    ASSERT_EQ(s[1].gruppi.size(), 1u);
    EXPECT_EQ(s[1].gruppi[0].copia, "perch\x82");
}

// The fields that came later, a group's reaction and the session's extended table: a line with
// them keeps the older fields where they were, so an older reader reads it as before; one
// without them, or with more that a later version may add, is read all the same.
TEST(Diario, ICampiNuoviInCodaAiVecchi) {
    diario::Inizio estesa{"1-1", "2026-01-05T09:00:00+0100", "koch05.txt", 800, 100, 100, 100, 5};
    estesa.estesa = true;
    diario::Gruppo g{1, "KMRS", "kmrt", 1, 2.5};
    g.reazione = 1.25;
    const std::string righe = diario::riga_inizio(estesa) + diario::riga_gruppo("1-1", g);
    EXPECT_EQ(righe, "sessione\t1-1\t2026-01-05T09:00:00+0100\tkoch05.txt\t800\t100\t100\t100\t5\t"
                     "utf-8\testesa\n"
                     "gruppo\t1-1\t1\tKMRS\tkmrt\t1\t2.5\t1.25\n");
    g.reazione = -1;
    EXPECT_EQ(diario::riga_gruppo("1-1", g), "gruppo\t1-1\t1\tKMRS\tkmrt\t1\t2.5\n")
        << "a copy of no character has no reaction";
    const std::string altre = "sessione\t2-2\t2026-01-06T09:00:00+0100\tkoch05.txt\t800\t100\t100"
                              "\t100\t5\tutf-8\n"
                              "gruppo\t2-2\t1\tKM\tkm\t1\t2\n"
                              "gruppo\t2-2\t2\tKM\tkm\t1\t3\tnan\n"
                              "gruppo\t2-2\t3\tKM\tkm\t1\t4\t0.5\tpiu\ttardi\n";
    const std::vector<diario::Sessione> s = diario::leggi(righe + altre);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_TRUE(s[0].inizio.estesa);
    EXPECT_FALSE(s[1].inizio.estesa);
    ASSERT_EQ(s[0].gruppi.size(), 1u);
    EXPECT_EQ(s[0].gruppi[0].reazione, 1.25);
    ASSERT_EQ(s[1].gruppi.size(), 3u);
    EXPECT_EQ(s[1].gruppi[0].reazione, -1) << "an older line";
    EXPECT_EQ(s[1].gruppi[1].reazione, -1) << "a reaction that is no time";
    EXPECT_EQ(s[1].gruppi[1].secondi, 3) << "the group is kept";
    EXPECT_EQ(s[1].gruppi[2].reazione, 0.5);
}

TEST(Confronto, ConLaTabellaEstesa) {
    struct Caso {
        const char* gruppo;
        const char* copia;
        std::size_t giusti, errori;
    };
    const Caso casi[] = {
        {"PERCH\x90?", "perch\x82?", 7, 0},  // é is É
        {"PERCH\x90?", "perche?", 6, 1},  // E is not É, with the table
        {"\x8A", "\x8A", 1, 0},
        {"\x8A", "E", 0, 1},
        {"K{~", "k<ar><sk>", 3, 0},  // the prosigns as the learner writes them
        {"K{~", "K+<SK>", 3, 0},  // AR sounds as +
        {"K{~", "K<AR>X", 2, 1},
        {"|}", "=(", 2, 0},  // BT and KN as = and (
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(testing::Message() << c.gruppo << " / " << c.copia);
        const diario::Confronto r = diario::confronta_copia(c.gruppo, c.copia, true);
        EXPECT_EQ(r.giusti, c.giusti);
        EXPECT_EQ(r.errori, c.errori);
    }
    // Without it, as always: accents do not count.
    EXPECT_EQ(diario::confronta_copia("PERCH\x90?", "perche?", false).errori, 0u);
    const diario::CopiaLetta l = diario::leggi_prosegni("k<ar>x<Sk>");
    EXPECT_EQ(l.testo, "k{x~");
    EXPECT_EQ(l.battute, (std::vector<std::size_t>{1, 4, 1, 4}));
    EXPECT_EQ(diario::con_prosegni("K{|}~"), "K<AR><BT><KN><SK>");
    // The pairs confused, as sent and as written.
    const diario::Confronto h = diario::confronta("HMSKH", "SMSKS");
    EXPECT_EQ(h.scambi,
              (std::vector<std::pair<unsigned char, unsigned char>>{{'H', 'S'}, {'H', 'S'}}));
}

// The weights of a review, from sessions made here: a character missed, one confused with it,
// one answered slowly, and the rest.
TEST(Analisi, IPesiDelRipassoEIlConsiglio) {
    diario::Sessione s;
    s.inizio.file = "/lezioni/koch05.txt";
    s.inizio.data = "2026-01-05T09:00:00+0100";
    for (int i = 0; i < 10; ++i) {
        diario::Gruppo lento{i, "QA", "qa", 1, 1, 3.0};
        diario::Gruppo svelto{i, "AB", "ab", 1, 1, 1.0};
        s.gruppi.push_back(lento);
        s.gruppi.push_back(svelto);
    }
    s.gruppi.push_back({99, "HS", "SS", 1, 1, 1.0});
    const analisi::Analisi a = analisi::analizza({s}, 12, 5);
    std::map<unsigned char, double> pesi;
    for (const analisi::Peso& p : analisi::pesi_ripasso(a))
        pesi[p.carattere] = p.peso;
    EXPECT_DOUBLE_EQ(pesi['H'], 5) << "always missed";
    EXPECT_DOUBLE_EQ(pesi['S'], 5) << "written for H as often as it was sent";
    EXPECT_GT(pesi['Q'], 1.5) << "answered slower than the average";
    EXPECT_DOUBLE_EQ(pesi['B'], 1);
    EXPECT_LT(pesi['A'], pesi['Q']);
    EXPECT_NE(analisi::testo_scambi(a).find("H copiato come S 1 volta"), std::string::npos);

    // The Koch rule: 90% in the last sessions of the lesson moves on.
    struct Caso {
        const char* file;
        const char* copia;
        const char* consiglio;  // nullptr: none
    };
    const Caso casi[] = {
        {"/x/koch05.txt", "KMRSUAKMRS",
         "Koch 5: 100% nell'ultima sessione: passa alla lezione 6 "
         "(--koch 6)."},
        {"koch05.txt", "KMRSUAKMRX", "Koch 5: 90% nell'ultima sessione: passa alla lezione 6"},
        {"koch05.txt", "KMRSUAKMXX",
         "Koch 5: 80% nell'ultima sessione; si passa alla lezione 6 "
         "dal 90%."},
        {"koch-lcwo07-estesa.txt", "KMRSUAKMRS", "(--koch 8 --ordine lcwo --estesa)"},
        {"koch36.txt", "KMRSUAKMRS", "hai finito le lezioni"},
        {"koch36-estesa.txt", "KMRSUAKMRS", "passa alla lezione 37"},
        {"koch37.txt", "KMRSUAKMRS", nullptr},
        {"lettere.txt", "KMRSUAKMRS", nullptr},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.file);
        diario::Sessione k;
        k.inizio.file = c.file;
        k.gruppi.push_back({1, "KMRSUAKMRS", c.copia, 1, 1});
        const std::optional<std::string> detto = analisi::consiglio({k});
        if (c.consiglio == nullptr) {
            EXPECT_FALSE(detto.has_value()) << *detto;
            continue;
        }
        ASSERT_TRUE(detto.has_value());
        EXPECT_NE(detto->find(c.consiglio), std::string::npos) << *detto;
    }
}

// A disk full in the middle of a line leaves it torn: the next session's first line must not be
// glued to it, and the torn line is no line of the log.
TEST(Diario, UnaRigaStrappataNonIngoiaLaSeguente) {
    const std::string cartella = cartella_temporanea();
    const diario::Inizio s{"9-9", "2026-01-06T09:00:00+0100", "rif.txt", 800, 100, 100, 100, 5};
    const diario::Gruppo g{1, "KMRS", "kmrs", 1, 2};
    struct Caso {
        const char* prima;  // what the log held
        std::size_t sessioni;
    };
    const Caso casi[] = {
        {"", 1},
        {"sessi", 1},
        {"sessione\t1-1\t2026-01-05T09:00:00+0100\trif.txt\t800\t100\t100\t100\t5\tutf-8\n", 2},
        {"sessione\t1-1\t2026-01-05T09:00:00+0100\trif.txt\t800\t100\t100\t100\t5\tutf-8\n"
         "gruppo\t1-1\t1\tKMRS\tkm",
         2},
    };
    int k = 0;
    for (const Caso& c : casi) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.prima)));
        const std::string file = cartella + "/copia" + std::to_string(k++) + ".tsv";
        scrivi_file(file, c.prima);
        ASSERT_TRUE(diario::aggiungi(file, diario::riga_inizio(s)));
        ASSERT_TRUE(diario::aggiungi(file, diario::riga_gruppo(s.id, g)));
        const std::string testo = leggi_file(file);
        EXPECT_EQ(testo.find("\n\n"), std::string::npos) << "a blank line where none was torn";
        const std::vector<diario::Sessione> letto = diario::leggi(testo);
        ASSERT_EQ(letto.size(), c.sessioni) << testo;
        EXPECT_EQ(letto.back().inizio.id, s.id);
        ASSERT_EQ(letto.back().gruppi.size(), 1u);
        if (c.sessioni == 2) {
            EXPECT_TRUE(letto.front().gruppi.empty()) << "the torn group counted";
        }
    }
    // The last line with no line feed is torn, or still being written: not read.
    const std::string intero = diario::riga_inizio(s) + diario::riga_gruppo(s.id, g);
    const std::string strappato = intero + "gruppo\t9-9\t2\tKMRS\tkmrs\t1\t3";
    ASSERT_EQ(diario::leggi(strappato).size(), 1u);
    EXPECT_EQ(diario::leggi(strappato)[0].gruppi.size(), 1u);
}

// A reference file whose every group is KMRS, in a folder of the test's own with the log's.
class Copia : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string modello = (fs::temp_directory_path() / "test_copia.XXXXXX").string();
        ASSERT_NE(::mkdtemp(modello.data()), nullptr);
        base_ = modello;
        scrivi_file(riferimento(),
                    dati_riferimento(record_pieno('Z'),
                                     {record_di_voci({"KMRS", "KMRS", "KMRS", "KMRS"})}));
    }
    void TearDown() override { fs::remove_all(base_); }

    std::string riferimento() const { return (base_ / "rif.txt").string(); }
    std::string percorso(const std::string& nome) const { return (base_ / nome).string(); }
    std::string diario() const { return (base_ / "dati" / "tasto" / "copia.tsv").string(); }
    std::vector<std::string> ambiente(const std::string& dati = "") const {
        return {"LC_ALL=C", "SDL_AUDIODRIVER=dummy",
                "XDG_DATA_HOME=" + (dati.empty() ? (base_ / "dati").string() : dati)};
    }
    // 1200 characters a minute on the speaker, and a calibration of 5 s of the machine's time;
    // no audio device, so that from a pipe nothing is waited for.
    std::vector<std::string> comando(const std::vector<std::string>& opzioni) const {
        std::vector<std::string> v = {programma, "--muto"};
        v.insert(v.end(), opzioni.begin(), opzioni.end());
        for (const char* a : {"800", "1200", "1200", "1", "12", "3F", "F0", "0", "1200", "150000"})
            v.emplace_back(a);
        v.insert(v.end() - 10, riferimento());
        return v;
    }
    std::vector<std::vector<std::string>> righe_del_diario() const {
        std::vector<std::vector<std::string>> righe;
        std::istringstream in(leggi_file(diario()));
        std::string riga;
        while (std::getline(in, riga)) {
            std::vector<std::string> campi;
            std::istringstream r(riga);
            std::string c;
            while (std::getline(r, c, '\t'))
                campi.push_back(c);
            righe.push_back(campi);
        }
        return righe;
    }

    fs::path base_;
};

TEST_F(Copia, AllaTastieraIlGruppoDopoLUltimoElementoEUnErroreSegnato) {
    const std::string traccia = percorso("traccia.txt");
    Terminale t(comando({"--copia", "--traccia=" + traccia}), ambiente());
    ASSERT_TRUE(t.attendi("terminano.\r\n")) << t.uscita();
    // The copy typed while the group sounds, with a key taken back: it waits in the buffer.
    const auto tasto = std::chrono::steady_clock::now();
    t.scrivi("a");
    t.scrivi("kmrx\x7ft\r");
    ASSERT_TRUE(t.attendi("KMRS  3/4")) << t.uscita();
    const double visto_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - tasto).count();
    t.scrivi("n");
    const Esito e = t.attendi_fine(60s);
    ASSERT_TRUE(e.finito);
    EXPECT_EQ(e.stato, 0);

    const std::string uscita = std::regex_replace(t.uscita(), std::regex("\r\n"), "\n");
    EXPECT_EQ(uscita, prompt + "001 kmrx\b \bt  KMRS  3/4  in tutto 3/4 (75%)\n"
                               "       ^     ^\n"
                               "Copia: 1 gruppo, 3 caratteri giusti su 4 (75%).\n"
                               "Da ripassare: S 0/1.\n");

    // The key was read at the machine time of the second's pause before the first tone-on (the
    // divisor's write to 0x43); the group was on the screen no sooner than the last tone-off
    // after it, on the clock the machine follows, which started no sooner than the key.
    std::vector<Riga> righe;
    ASSERT_TRUE(leggi_traccia(leggi_file(traccia), righe));
    const auto divisore = std::find_if(
        righe.begin(), righe.end(), [](const Riga& r) { return r.scrittura && r.porta == 0x43; });
    ASSERT_NE(divisore, righe.end());
    const std::vector<Tono> toni = toni_speaker(righe);
    ASSERT_EQ(toni.size(), elementi("KMRS").size());
    const double suonato_s = (toni.back().fine_us - (divisore->us - 1e6)) / 1e6;
    EXPECT_GT(suonato_s, 1.1);
    EXPECT_GE(visto_s, suonato_s) << "the group was shown before its last element had sounded";

    // The log: the session with its settings, the group with its copy, the end.
    const auto d = righe_del_diario();
    ASSERT_EQ(d.size(), 3u) << leggi_file(diario());
    ASSERT_EQ(d[0].size(), 10u);
    EXPECT_EQ(d[0], (std::vector<std::string>{"sessione", d[0][1], d[0][2], riferimento(), "800",
                                              "1200", "1200", "1200", "12", "utf-8"}));
    EXPECT_TRUE(std::regex_match(d[0][2], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4})")))
        << d[0][2];
    ASSERT_EQ(d[1].size(), 8u);
    EXPECT_EQ(d[1][0], "gruppo");
    EXPECT_EQ(d[1][1], d[0][1]);
    EXPECT_EQ(std::vector<std::string>(d[1].begin() + 2, d[1].begin() + 6),
              (std::vector<std::string>{"1", "KMRS", "kmrt", "1"}));
    EXPECT_GE(std::stod(d[1][6]), suonato_s) << "judged before it was heard";
    // The reaction, from the last tone-off to the first key of the copy: the copy was typed
    // ahead, so it was there once the group's last character gap had gone by, and the machine
    // had followed the wall clock since the key.
    const double reazione_s = std::stod(d[1][7]);
    EXPECT_GE(reazione_s, 3 * 6.0 / 1200) << "before the last character's gap was over";
    EXPECT_LT(reazione_s, visto_s);
    ASSERT_EQ(d[2].size(), 3u);
    EXPECT_EQ(d[2][0], "fine");
    EXPECT_EQ(d[2][1], d[0][1]);
    EXPECT_GE(std::stod(d[2][2]), std::stod(d[1][6]));
}

TEST_F(Copia, RipetiEFineAllaRigaDellaCopiaEModifiche) {
    // r alone sends the group again; Backspace and Ctrl+U edit; n alone ends, and that group
    // is not scored. From a pipe the copy shows as it was made, not as it was typed.
    const std::string traccia = percorso("traccia.txt");
    const Uscite u = esegui(comando({"--copia", "--traccia=" + traccia}),
                            "ar\rkx\x7fm\x15kmrs\ran\r", ambiente());
    EXPECT_EQ(u.esito.stato, 0) << u.err;
    EXPECT_EQ(u.out, prompt + "001 kmrs  KMRS  4/4  in tutto 4/4 (100%)\n"
                              "002 \n"
                              "Copia: 1 gruppo, 4 caratteri giusti su 4 (100%).\n"
                              "Nessun carattere sbagliato.\n");
    std::vector<Riga> righe;
    ASSERT_TRUE(leggi_traccia(leggi_file(traccia), righe));
    EXPECT_EQ(toni_speaker(righe).size(), 3 * elementi("KMRS").size())
        << "the first group twice, the second once";

    const auto d = righe_del_diario();
    ASSERT_EQ(d.size(), 3u) << leggi_file(diario());
    ASSERT_EQ(d[1].size(), 8u);
    EXPECT_EQ(d[1][0], "gruppo");
    EXPECT_EQ(std::vector<std::string>(d[1].begin() + 2, d[1].begin() + 6),
              (std::vector<std::string>{"1", "KMRS", "kmrs", "2"}));
    EXPECT_EQ(d[2][0], "fine");
}

TEST_F(Copia, SenzaAccentiNeSpaziERMaiuscolaRipete) {
    // Every group is PERCHE. R alone, Caps Lock on, sends it again; "perché" is copied right, and
    // so is a copy with spaces in it; N alone ends.
    std::string dati(80, 'Z');
    for (int i = 0; i < 4; ++i)
        dati += "PERCHE          ";
    scrivi_file(riferimento(), dati + std::string(16, ' '));
    const std::string traccia = percorso("traccia.txt");
    const Uscite u = esegui(comando({"--copia", "--traccia=" + traccia}),
                            "aR\rperch\x82\raP E R C H E\raN\r", ambiente());
    EXPECT_EQ(u.esito.stato, 0) << u.err;
    EXPECT_EQ(u.out, prompt + "001 perch\x82  PERCHE  6/6  in tutto 6/6 (100%)\n"
                              "002 P E R C H E  PERCHE       6/6  in tutto 12/12 (100%)\n"
                              "003 \n"
                              "Copia: 2 gruppi, 12 caratteri giusti su 12 (100%).\n"
                              "Nessun carattere sbagliato.\n");
    std::vector<Riga> righe;
    ASSERT_TRUE(leggi_traccia(leggi_file(traccia), righe));
    EXPECT_EQ(toni_speaker(righe).size(), 4 * elementi("PERCHE").size())
        << "the first group twice, the others once";
    // The log is text: the copy typed in code page 437 is UTF-8 there.
    const std::string log = leggi_file(diario());
    EXPECT_TRUE(utf8_valido(log)) << log;
    EXPECT_NE(log.find("\tPERCHE\tperch\xc3\xa9\t2\t"), std::string::npos) << log;
}

// An extra character typed is an error of the score, and the end says what it was: not a
// character sent wrong.
TEST_F(Copia, UnCarattereInPiuDettoAllaFineENeiProgressi) {
    const Uscite u = esegui(comando({"--copia"}), "akmrss\rn", ambiente());
    EXPECT_EQ(u.esito.stato, 0) << u.err;
    EXPECT_NE(u.out.find("Copia: 1 gruppo, 4 caratteri giusti su 5 (80%).\n"
                         "Nessun carattere trasmesso sbagliato, ma 1 carattere in pi\x97.\n"),
              std::string::npos)
        << u.out;
    const Uscite p = esegui({fronte, "--progressi"}, "", ambiente());
    EXPECT_EQ(p.esito.stato, 0) << p.err;
    EXPECT_NE(p.out.find("Nessun carattere trasmesso sbagliato in tutte le sessioni, ma 1 "
                         "carattere in piu."),
              std::string::npos)
        << p.out;
}

// Two sessions started at the same time of day (--ora) by processes of the same id (each the
// first of a PID namespace of its own) are two sessions, not one.
TEST_F(Copia, StessaOraEStessoProcessoMaDueSessioni) {
    std::set<std::string> id;
    for (int i = 0; i < 1000; ++i)
        id.insert(diario::nuovo_id(1798237901));
    EXPECT_EQ(id.size(), 1000u);
    EXPECT_EQ(id.begin()->rfind("1798237901-" + std::to_string(getpid()) + "-", 0), 0u);

    std::vector<std::string> v = {UNSHARE_BIN, "--user", "--pid", "--fork", "--map-root-user"};
    if (!fs::exists(v[0]) ||
        esegui({v[0], v[1], v[2], v[3], v[4], programma, "--versione"}).esito.stato != 0)
        GTEST_SKIP() << "no PID namespace of its own here (unshare --user --pid)";
    const std::vector<std::string> c = comando({"--copia", "--ora=2026-01-05T09:00:00"});
    v.insert(v.end(), c.begin(), c.end());
    ASSERT_EQ(esegui(v, "akmrs\rn", ambiente()).esito.stato, 0);
    ASSERT_EQ(esegui(v, "akmrt\rn", ambiente()).esito.stato, 0);
    const auto d = righe_del_diario();
    ASSERT_EQ(d.size(), 6u);
    // The same time of day and process id, as the id had them alone.
    EXPECT_TRUE(std::regex_match(d[0][1], std::regex("\\d+-1-[0-9a-f]{16}"))) << d[0][1];
    EXPECT_EQ(d[0][1].substr(0, d[0][1].rfind('-')), d[3][1].substr(0, d[3][1].rfind('-')));
    EXPECT_NE(d[0][1], d[3][1]);
    const Uscite u = esegui({fronte, "--progressi"}, "", ambiente());
    EXPECT_NE(u.out.find("In tutto: 2 sessioni, 2 gruppi, 7 caratteri giusti su 8"),
              std::string::npos)
        << u.out;
}

// Logs spoilt or hostile: lezione --progressi does bounded work for each line, and the lines
// that are not the program's are skipped as the format says.
TEST_F(Copia, ProgressiDaUnDiarioGuasto) {
    const std::string inizio =
        "sessione\t1-1\t2026-01-05T09:00:00+0100\trif.txt\t800\t100\t100\t100\t5\tutf-8\n";
    const std::string buono = "gruppo\t1-1\t1\tKMRS\tkmrt\t1\t38\n";
    const std::string fine = "fine\t1-1\t40\n";
    const auto gruppo = [](const std::string& g, const std::string& c, const std::string& sec) {
        return "gruppo\t1-1\t2\t" + g + "\t" + c + "\t1\t" + sec + "\n";
    };
    struct Caso {
        const char* cosa;
        std::string diario;
        const char* in_tutto;  // nullptr: no session
    };
    const std::string da40k(40000, 'K'), da100k(100000, 'M');
    std::string crlf = inizio + buono + fine;
    crlf = std::regex_replace(crlf, std::regex("\n"), "\r\n");
    const Caso casi[] = {
        {"40 KB fields", inizio + gruppo(da40k, da40k, "39") + buono + fine,
         "1 sessione, 1 gruppo, 3 caratteri giusti su 4"},
        {"100 KB fields", inizio + buono + gruppo(da100k, da100k, "39") + fine,
         "1 sessione, 1 gruppo, 3 caratteri giusti su 4"},
        {"a line of 1 MB", inizio + std::string(1 << 20, 'x') + "\n" + buono + fine,
         "1 sessione, 1 gruppo, 3 caratteri giusti su 4"},
        {"CR LF", crlf, "1 sessione, 1 gruppo, 3 caratteri giusti su 4"},
        {"times that are none",
         inizio + buono + gruppo("KM", "KM", "nan") + gruppo("KM", "KM", "inf") +
             gruppo("KM", "KM", "-1e18") + "fine\t1-1\t-inf\n" + fine,
         "1 sessione, 1 gruppo, 3 caratteri giusti su 4"},
        {"settings that are none",
         "sessione\t2-2\t2026-01-05T09:00:00+0100\trif.txt\t800\tnan\t100\t100\t5\tutf-8\n"
         "gruppo\t2-2\t1\tKMRS\tkmrs\t1\t38\n" +
             inizio + buono + fine,
         "1 sessione, 1 gruppo, 3 caratteri giusti su 4"},
        {"only nonsense", "sessione\t2-2\t2026\trif.txt\tinf\t100\t100\t100\t5\n", nullptr},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.cosa);
        fs::create_directories(fs::path(diario()).parent_path());
        scrivi_file(diario(), c.diario);
        const Uscite u = esegui({fronte, "--progressi"}, "", ambiente(), 20s);
        ASSERT_TRUE(u.esito.finito);
        if (c.in_tutto == nullptr) {
            EXPECT_EQ(u.esito.stato, 1);
            EXPECT_NE(u.err.find("non c'e alcuna sessione"), std::string::npos) << u.err;
            continue;
        }
        EXPECT_EQ(u.esito.stato, 0) << u.err;
        EXPECT_NE(u.out.find(std::string("In tutto: ") + c.in_tutto), std::string::npos) << u.out;
        EXPECT_TRUE(std::regex_search(u.out, std::regex(R"(rif\.txt +20 +20 +0:40 +1 +3/4 75%\n)")))
            << u.out;
        for (const char* assurdo : {"nan", "inf", "-1"})
            EXPECT_EQ(u.out.find(assurdo), std::string::npos) << u.out;
    }
    // A FIFO where the log should be: said, and no wait for a writer that never comes.
    fs::remove(diario());
    ASSERT_EQ(::mkfifo(diario().c_str(), 0600), 0);
    const Uscite u = esegui({fronte, "--progressi"}, "", ambiente(), 20s);
    ASSERT_TRUE(u.esito.finito) << "lezione waited on the FIFO";
    EXPECT_EQ(u.esito.stato, 1);
    EXPECT_NE(u.err.find("non e un file"), std::string::npos) << u.err;
}

// A reference file with a long name still has its whole line in --progressi, every column
// after the name in it.
TEST_F(Copia, ProgressiConUnNomeDiFileLungo) {
    const std::string nome = std::string(300, 'x') + "\xc3\xa0.txt";
    fs::create_directories(fs::path(diario()).parent_path());
    scrivi_file(diario(), "sessione\t1-1\t2026-01-05T09:00:00+0100\t/" + nome +
                              "\t800\t100\t100\t100\t5\tutf-8\n"
                              "gruppo\t1-1\t1\tKMRS\tkmrt\t1\t38\nfine\t1-1\t40\n"
                              "sessione\t2-2\t2026-01-06T09:00:00+0100\t/r\xc3\xa0.txt\t800\t100"
                              "\t100\t100\t5\tutf-8\n"
                              "gruppo\t2-2\t1\tKMRS\tkmrs\t1\t38\nfine\t2-2\t40\n");
    std::vector<std::string> amb = ambiente();
    amb[0] = "LC_ALL=C.UTF-8";
    const Uscite u = esegui({fronte, "--progressi"}, "", amb);
    EXPECT_EQ(u.esito.stato, 0) << u.err;
    EXPECT_NE(
        u.out.find("2026-01-05 09:00  " + nome + "     20         20    0:40       1  3/4 75%\n"),
        std::string::npos)
        << u.out;
    // Padded by the characters that show, not by their bytes.
    EXPECT_NE(u.out.find("2026-01-06 09:00  r\xc3\xa0.txt" + std::string(13, ' ') + "20  "),
              std::string::npos)
        << u.out;
}

TEST_F(Copia, SenzaOpzioneNessunDiarioEUnDiarioImpossibileEStato1) {
    // Without --copia nothing changes: the group at the key, and no log.
    const Uscite normale = esegui(comando({}), "an", ambiente());
    EXPECT_EQ(normale.esito.stato, 0) << normale.err;
    EXPECT_EQ(normale.out, "\nPremi un tasto per iniziare.\n r  per ripetere.\n n  per "
                           "terminare.\n001 KMRS\n");
    EXPECT_FALSE(fs::exists(base_ / "dati"));

    // A data folder that cannot be made: said once, the practice goes on, the status is 1.
    scrivi_file(percorso("file"), "");
    const Uscite u = esegui(comando({"--copia"}), "akmrs\rakmrs\rn", ambiente(percorso("file")));
    EXPECT_EQ(u.esito.stato, 1);
    EXPECT_NE(u.out.find("002 kmrs  KMRS  4/4  in tutto 8/8 (100%)"), std::string::npos) << u.out;
    const std::string messaggio = "Impossibile scrivere il diario della copia";
    const auto p = u.err.find(messaggio);
    ASSERT_NE(p, std::string::npos) << u.err;
    EXPECT_EQ(u.err.find(messaggio, p + 1), std::string::npos) << u.err;
}

// Copies with a confusion planted, H written as S: --progressi names the pair, and the review
// --ripasso makes goes over H and S at least twice as often as over the others.
TEST_F(Copia, GliScambiNeiProgressiEIlRipasso) {
    scrivi_file(
        riferimento(),
        dati_riferimento(record_pieno('Z'), {record_di_voci({"HMSK", "HMSK", "HMSK", "HMSK"})}));
    ASSERT_EQ(esegui(comando({"--copia"}), "asmsk\rasmsk\rasmsk\rahmsk\rn", ambiente()).esito.stato,
              0);
    ASSERT_EQ(esegui(comando({"--copia"}), "asmsk\rahmsk\rasmsk\rahmsk\rn", ambiente()).esito.stato,
              0);
    const std::string svg = percorso("progressi.svg");
    const Uscite p = esegui({fronte, "--progressi", "--grafico", svg}, "", ambiente());
    EXPECT_EQ(p.esito.stato, 0) << p.err;
    EXPECT_NE(p.out.find("Scambiati: H copiato come S 5 volte."), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("Per carattere, nelle ultime 2 sessioni"), std::string::npos) << p.out;
    // The weakest first, with its marks a session (in ASCII here: a quarter right, then a half)
    // and its share.
    EXPECT_NE(p.out.find("risposta.\n  H    -+  @@  38% (3/8)"), std::string::npos) << p.out;
    const std::string immagine = leggi_file(svg);
    EXPECT_EQ(immagine.rfind("<?xml", 0), 0u);
    std::size_t linee = 0;
    for (auto q = immagine.find("<polyline"); q != std::string::npos;
         q = immagine.find("<polyline", q + 1))
        ++linee;
    EXPECT_EQ(linee, 8u) << "a line for the share right and one for the reaction, a character";
    EXPECT_NE(immagine.find("</svg>"), std::string::npos);

    const Uscite r = esegui({fronte, "--mostra", "--ripasso", "20"}, "",
                            {"LC_ALL=C", "TASTO=tasto", ambiente()[2]});
    ASSERT_EQ(r.esito.stato, 0) << r.err;
    EXPECT_NE(r.err.find("ripasso dalle ultime 2 sessioni"), std::string::npos) << r.err;
    std::istringstream in(r.out);
    std::string file;
    while (in >> file && file.find("/lezioni/ripasso-") == std::string::npos) {
    }
    ASSERT_NE(file.find("/lezioni/ripasso-"), std::string::npos) << r.out;
    const std::string dati = leggi_file(file);
    std::map<char, double> quante;
    for (std::size_t i = 80; i < dati.size(); ++i)
        if (dati[i] != ' ' && dati[i] != '\n')
            ++quante[dati[i]];
    ASSERT_EQ(quante.size(), 4u) << dati.substr(0, 400);
    for (const char debole : {'H', 'S'})
        for (const char altro : {'M', 'K'})
            EXPECT_GE(quante[debole], 2 * quante[altro]) << debole << " " << altro;
}

// The extended table in copy practice: a prosign typed as it is written, or as the character it
// sounds as; the marks under every column of what is shown.
TEST_F(Copia, ConLaTabellaEstesa) {
    scrivi_file(riferimento(), dati_riferimento(record_pieno('Z'),
                                                {record_di_voci({"K{~", "K{~", "K{~", "K{~"})}));
    const Uscite u = esegui(comando({"--copia", "--tabella-estesa"}),
                            "ak<ar><sk>\rak+<SK>\rak<ar>x\rn", ambiente());
    EXPECT_EQ(u.esito.stato, 0) << u.err;
    EXPECT_EQ(u.out, prompt + "001 k<ar><sk>  K<AR><SK>  3/3  in tutto 3/3 (100%)\n"
                              "002 k+<SK>     K<AR><SK>  3/3  in tutto 6/6 (100%)\n"
                              "003 k<ar>x     K<AR><SK>  2/3  in tutto 8/9 (89%)\n"
                              "         ^          ^^^^\n"
                              "Copia: 3 gruppi, 8 caratteri giusti su 9 (89%).\n"
                              "Da ripassare: <SK> 2/3.\n");
    const auto d = righe_del_diario();
    ASSERT_EQ(d.size(), 5u);
    ASSERT_EQ(d[0].size(), 11u);
    EXPECT_EQ(d[0][10], "estesa");
    const Uscite p = esegui({fronte, "--progressi"}, "", ambiente());
    EXPECT_NE(p.out.find("Da ripassare, in tutte le sessioni: <SK> 67% (2/3)."), std::string::npos)
        << p.out;
    EXPECT_NE(p.out.find("Scambiati: <SK> copiato come X 1 volta."), std::string::npos) << p.out;
}

// A timed session: once its minute of the machine's time is over, the next group asked for ends
// it with the score.
TEST_F(Copia, UnaSessioneATempo) {
    const std::string traccia = percorso("traccia.txt");
    std::string tasti;
    for (int i = 0; i < 200; ++i)
        tasti += "akmrs\r";
    const Uscite u =
        esegui(comando({"--copia", "--minuti=1", "--traccia=" + traccia}), tasti, ambiente());
    EXPECT_EQ(u.esito.stato, 0) << u.err;
    const auto fine = u.out.find("Tempo finito: 1 minuto.\nCopia: ");
    ASSERT_NE(fine, std::string::npos) << u.out;
    std::vector<Riga> righe;
    ASSERT_TRUE(leggi_traccia(leggi_file(traccia), righe));
    const std::vector<Tono> toni = toni_speaker(righe);
    ASSERT_FALSE(toni.empty());
    // From the first key (a second before the first tone) to the last tone-off: the minute,
    // and no more than a group after it.
    const double durata_s = (toni.back().fine_us - toni.front().inizio_us) / 1e6 + 1;
    const double gruppo_s =
        1 + (toni[elementi("KMRS").size() - 1].fine_us - toni[0].inizio_us) / 1e6;
    EXPECT_GT(durata_s, 60 - gruppo_s);
    EXPECT_LT(durata_s, 60 + gruppo_s);
    EXPECT_EQ(toni.size() % elementi("KMRS").size(), 0u);
    const std::size_t gruppi = toni.size() / elementi("KMRS").size();
    EXPECT_NE(u.out.find("Copia: " + std::to_string(gruppi) + " gruppi"), std::string::npos)
        << u.out;
}

TEST_F(Copia, LezioneMostraIProgressi) {
    // Two sessions at 20 words a minute with the text at 10, then lezione's view of them: a
    // line each, the whole, and the character missed.
    auto a_20_10 = [&] {
        std::vector<std::string> v = comando({"--copia"});
        v[v.size() - 9] = "100";
        v[v.size() - 8] = "27.5362";
        v[v.size() - 2] = "100";
        return v;
    };
    ASSERT_EQ(esegui(a_20_10(), "akmrt\rn", ambiente()).esito.stato, 0);
    ASSERT_EQ(esegui(a_20_10(), "akmrs\rakmr\rn", ambiente()).esito.stato, 0);
    const Uscite u = esegui({fronte, "--progressi"}, "", ambiente());
    EXPECT_EQ(u.esito.stato, 0) << u.err;
    const std::regex riga(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d  rif\.txt +20 +10 +\d+:\d\d +(\d) +(\S+ \S+)\n)");
    std::vector<std::pair<std::string, std::string>> sessioni;
    for (auto i = std::sregex_iterator(u.out.begin(), u.out.end(), riga);
         i != std::sregex_iterator(); ++i)
        sessioni.emplace_back((*i)[1], (*i)[2]);
    EXPECT_EQ(sessioni, (std::vector<std::pair<std::string, std::string>>{{"1", "3/4 75%"},
                                                                          {"2", "7/8 88%"}}))
        << u.out;
    EXPECT_NE(u.out.find("In tutto: 2 sessioni, 3 gruppi, 10 caratteri giusti su 12 (83%)."),
              std::string::npos)
        << u.out;
    EXPECT_NE(u.out.find("Da ripassare, in tutte le sessioni: S 33% (1/3)."), std::string::npos)
        << u.out;

    // With no log yet it says so; --copia goes to the program, never into a recording.
    const Uscite vuoto = esegui({fronte, "--progressi"}, "", ambiente(percorso("altri")));
    EXPECT_EQ(vuoto.esito.stato, 1);
    EXPECT_NE(vuoto.err.find("nessun esercizio di copia"), std::string::npos) << vuoto.err;
    const Uscite mostra =
        esegui({fronte, "--mostra", "--copia", "--riferimento", riferimento(), "20", "10"}, "",
               {"LC_ALL=C", "TASTO=tasto"});
    EXPECT_EQ(mostra.esito.stato, 0) << mostra.err;
    EXPECT_EQ(mostra.out,
              "tasto --copia " + riferimento() + " 800 100 27.5362 0 5 3F F0 0 100 0\n");
    const Uscite registra = esegui(
        {fronte, "--copia", "--registra", percorso("x.flac"), "--riferimento", riferimento(), "20"},
        "", ambiente());
    EXPECT_EQ(registra.esito.stato, 1);
    EXPECT_FALSE(fs::exists(percorso("x.flac")));
}

}  // namespace
}  // namespace prova
