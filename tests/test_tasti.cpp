// The built program's keys and settings, as a user types and gives them: the keyboard buffer,
// characters outside ASCII, Alt and Esc, the readings of the speeds and the group length.
#include "corsa.h"
#include "file_riferimento.h"
#include "morse_prova.h"

#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace prova {
namespace {

const std::string programma = TASTO_BIN;
// About half a second of calibration here: enough ticks to measure, short enough for a test.
const std::string conteggio = "1500000";
const std::vector<std::string> ambiente_utf8 = {"LC_ALL=C.UTF-8", "SDL_AUDIODRIVER=dummy"};

// A reference file of one record after record 0, which the program then always chooses.
std::string un_record(const std::string& record) {
    const std::string nome = file_temporaneo("rif.txt");
    scrivi_file(nome, dati_riferimento(record_pieno('Z'), {record}));
    return nome;
}

// Four one-letter groups: E, T, I, M. Fast to send, so that the keys are what takes the time.
const std::string record_corto = record_di_voci({"E", "T", "I", "M"});

struct Argomento {
    int posizione;  // 1 to 11
    std::string valore;
};

// The eleven settings at 1200 characters a minute (a unit of 10 ms) on the speaker, some changed.
std::vector<std::string> riga_di_comando(const std::string& file,
                                         const std::vector<Argomento>& cambiati = {},
                                         const std::vector<std::string>& opzioni = {}) {
    std::vector<std::string> arg = {file, "800", "1200", "1200", "1",      "12",
                                    "3F", "F0",  "0",    "1200", conteggio};
    for (const Argomento& a : cambiati)
        arg[static_cast<std::size_t>(a.posizione - 1)] = a.valore;
    std::vector<std::string> v = {programma};
    v.insert(v.end(), opzioni.begin(), opzioni.end());
    v.insert(v.end(), arg.begin(), arg.end());
    return v;
}

// Every group printed was sent, element by element, and nothing else: the tones of the record.
void ogni_gruppo_trasmesso(const std::vector<Riga>& righe, const std::vector<std::string>& gruppi) {
    std::string attesi;
    for (const std::string& g : gruppi)
        attesi += elementi(g);
    EXPECT_EQ(toni_speaker(righe).size(), attesi.size());
}

TEST(Tasti, UnCarattereUnTastoEAltConIlSuoCodice) {
    // à and € are one key each (the euro, outside code page 437, one key all the same); Alt+N is
    // the console's 0 and then 0x31, two codes and so two groups, not the end; then n ends.
    const std::string file = un_record(record_corto);
    const TracciaPorte traccia;
    Terminale t(riga_di_comando(file, {}, {traccia.opzione()}), ambiente_utf8);
    ASSERT_TRUE(t.attendi("n  per terminare.\r\n")) << t.uscita();
    t.scrivi("\xC3\xA0\xE2\x82\xAC\x1bn");
    t.scrivi("n");
    const Esito e = t.attendi_fine(60s);
    ASSERT_TRUE(e.finito);
    EXPECT_EQ(e.stato, 0);
    const std::vector<std::string> gruppi = gruppi_stampati(t.uscita());
    EXPECT_EQ(gruppi.size(), 4u) << t.uscita();
    std::vector<Riga> righe;
    ASSERT_TRUE(traccia.leggi(righe));
    ogni_gruppo_trasmesso(righe, gruppi);
}

TEST(Tasti, QuarantaInsiemeDuranteUnGruppoNeAspettanoQuindici) {
    const std::string file = un_record(record_corto);
    const TracciaPorte traccia;
    Terminale t(riga_di_comando(file, {}, {traccia.opzione()}));
    ASSERT_TRUE(t.attendi("n  per terminare.\r\n")) << t.uscita();
    t.scrivi("a");
    ASSERT_TRUE(t.attendi("001 ")) << t.uscita();
    // During the second's pause before the group: fifteen fit in the buffer, 25 are lost.
    t.scrivi(std::string(40, 'a'));
    // The fifteenth out of the buffer leaves it empty: n waits there, and ends after it.
    ASSERT_TRUE(t.attendi("016 ", 90s)) << t.uscita();
    t.scrivi("n");
    const Esito e = t.attendi_fine(60s);
    ASSERT_TRUE(e.finito);
    EXPECT_EQ(e.stato, 0);
    const std::vector<std::string> gruppi = gruppi_stampati(t.uscita());
    EXPECT_EQ(gruppi.size(), 16u) << t.uscita();
    std::vector<Riga> righe;
    ASSERT_TRUE(traccia.leggi(righe));
    ogni_gruppo_trasmesso(righe, gruppi);
}

TEST(Tasti, EscDaSoloEUnTastoDopoLaSuaAttesa) {
    // An Esc that nothing follows is one key: its group comes though no other byte does. Esc with
    // n at once is Alt+N, two codes.
    const std::string file = un_record(record_corto);
    Terminale t(riga_di_comando(file));
    ASSERT_TRUE(t.attendi("n  per terminare.\r\n")) << t.uscita();
    t.scrivi("\x1b");
    ASSERT_TRUE(t.attendi("001 ")) << t.uscita();
    t.scrivi("\x1bn");
    ASSERT_TRUE(t.attendi("003 ", 60s)) << t.uscita();
    t.scrivi("n");
    const Esito e = t.attendi_fine(60s);
    ASSERT_TRUE(e.finito);
    EXPECT_EQ(e.stato, 0);
    EXPECT_EQ(gruppi_stampati(t.uscita()).size(), 3u) << t.uscita();
}

TEST(Tasti, DaUnaPipeNessunoSiPerde) {
    // Not a terminal: no buffer of 15, every byte a key. Empty groups, so only the pauses count.
    const std::string file = un_record("");
    const Uscite u = esegui(riga_di_comando(file), std::string(17, 'a') + "n");
    EXPECT_EQ(u.esito.stato, 0) << u.err;
    const std::vector<std::string> gruppi = gruppi_stampati(u.out);
    EXPECT_EQ(gruppi.size(), 17u) << u.out;
}

TEST(Impostazioni, VelocitaLetteComeAtof) {
    // No hexadecimal, infinity or NaN: they read as 0, which is refused as a zero speed.
    const std::string file = un_record(record_corto);
    const Argomento casi[] = {{4, "0x1E"},  {4, "inf"},  {4, "-0"},
                              {10, "0x1E"}, {10, "nan"}, {10, "-infinity"}};
    for (const Argomento& c : casi) {
        SCOPED_TRACE(testing::Message() << "argomento " << c.posizione << " = " << c.valore);
        const Uscite u = esegui(riga_di_comando(file, {c}), "a");
        EXPECT_EQ(u.esito.stato, 1);
        EXPECT_EQ(u.out, "");
        const std::string messaggio =
            "(argomento " + std::to_string(c.posizione) + ") deve essere un numero diverso da zero";
        EXPECT_NE(u.err.find(messaggio), std::string::npos) << u.err;
    }
}

TEST(Impostazioni, VelocitaDeiCaratteriLettaDueVolteEDettaSeNonCoincide) {
    // Argument 3 is a whole number to the calibration and a real one to the gaps' ratios: 1e2 is
    // 1 character a minute with gaps for 100. The run goes on as the two readings give it, but
    // not without a word when they differ.
    const std::string file = un_record(record_corto);
    struct Caso {
        const char* valore;
        const char* intero;  // the two readings, nullptr where they agree
        const char* reale;
    };
    const Caso casi[] = {
        {"1e2", "1", "100"},       {"12.5", "12", "12.5"},      {"70000", "4464", "70000"},
        {"100", nullptr, nullptr}, {"100.0", nullptr, nullptr}, {" +60", nullptr, nullptr},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.valore);
        const Uscite u = esegui(riga_di_comando(file, {{3, c.valore}}), "n");
        EXPECT_EQ(u.esito.stato, 0) << u.err;
        EXPECT_EQ(u.out, prompt);
        EXPECT_EQ(quante_volte(u.err, "(argomento 3)"), c.intero == nullptr ? 0u : 1u) << u.err;
        if (c.intero != nullptr) {
            const std::string detto = std::string("si legge ") + c.intero +
                                      " come numero intero, per la taratura, e " + c.reale +
                                      " come numero decimale, per le pause";
            EXPECT_NE(u.err.find(detto), std::string::npos) << u.err;
        }
    }
}

TEST(Impostazioni, SpaziatureNegativeAccettateEDetteUnaVolta) {
    const std::string file = un_record(record_corto);
    const Tracciata c =
        esegui_tracciato(riga_di_comando(file, {{4, "-100"}, {10, "-100"}}), "abcn");
    const Uscite& u = c.u;
    EXPECT_EQ(u.esito.stato, 0) << u.err;
    EXPECT_EQ(quante_volte(u.err, "(argomento 4) \x8A negativa"), 1u) << u.err;
    EXPECT_EQ(quante_volte(u.err, "(argomento 10) \x8A negativa"), 1u) << u.err;
    const std::vector<std::string> gruppi = gruppi_stampati(u.out);
    EXPECT_EQ(gruppi.size(), 3u) << u.out;
    ASSERT_TRUE(c.letta);
    ogni_gruppo_trasmesso(c.righe, gruppi);
}

TEST(Gruppi, LunghezzaOltreIlRecordFinoAlloSpazioOAllaFine) {
    // N = 99: a group ends at a space or at the end of its 80-byte record, whichever comes first.
    std::string pieno;
    for (int i = 0; i < formato::lun_record; ++i)
        pieno += "ETI"[i % 3];
    std::string con_spazio = pieno;
    con_spazio[70] = ' ';
    struct Caso {
        std::string record;
        std::size_t fine;  // where every group ends
    };
    for (const Caso& c : {Caso{pieno, formato::lun_record}, Caso{con_spazio, 70}}) {
        SCOPED_TRACE(c.fine);
        std::set<std::string> possibili;
        for (std::size_t k = 0; k < formato::campi_per_record; ++k) {
            const std::size_t inizio = k * formato::lun_campo;
            possibili.insert(c.record.substr(inizio, c.fine - inizio));
        }
        const std::string file = un_record(c.record);
        const Uscite u = esegui(
            riga_di_comando(file, {{3, "12000"}, {4, "12000"}, {6, "99"}, {10, "12000"}}), "abcdn");
        EXPECT_EQ(u.esito.stato, 0) << u.err;
        const std::vector<std::string> gruppi = gruppi_stampati(u.out);
        EXPECT_EQ(gruppi.size(), 4u) << u.out;
        for (const std::string& g : gruppi)
            EXPECT_TRUE(possibili.count(g)) << g;
    }
}

TEST(FileDiRiferimento, ByteDaC1AlTerminaleSoloComeLettere) {
    // 0x9B starts a control sequence on an 8-bit terminal. Where bytes go out as they are (the C
    // locale) 0x80 to 0x9F show there as '?'; to a pipe or a file they are the reference file's
    // code page 437 letters and stay as they are. In UTF-8 they are those letters, converted.
    const std::string campo = "\x9B[2J\x85\x9F\xA0\xE0";
    const std::string file = un_record(record_di_voci({campo, campo, campo, campo}));
    enum class Uscita { pipe, in_un_file, terminale };
    struct Caso {
        const char* nome;
        Uscita uscita;
        std::vector<std::string> ambiente;
        std::string riga;
    };
    const Caso casi[] = {
        {"C, pipe", Uscita::pipe, ambiente_di_prova, "001 " + campo + "\n"},
        {"C, file", Uscita::in_un_file, ambiente_di_prova, "001 " + campo + "\n"},
        {"C, terminale", Uscita::terminale, ambiente_di_prova, "001 ?[2J??\xA0\xE0\r\n"},
        {"UTF-8, pipe", Uscita::pipe, ambiente_utf8,
         "001 \xC2\xA2[2J\xC3\xA0\xC6\x92\xC3\xA1\xCE\xB1\n"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        if (c.uscita == Uscita::terminale) {
            Terminale t(riga_di_comando(file), c.ambiente);
            ASSERT_TRUE(t.attendi("n  per terminare.\r\n")) << t.uscita();
            t.scrivi("a");
            ASSERT_TRUE(t.attendi("001 ")) << t.uscita();
            t.scrivi("n");
            const Esito e = t.attendi_fine(60s);
            EXPECT_EQ(e.stato, 0);
            EXPECT_NE(t.uscita().find(c.riga), std::string::npos) << t.uscita();
            continue;
        }
        std::vector<std::string> comando = riga_di_comando(file);
        const std::string scritta = file_temporaneo("uscita.txt");
        if (c.uscita == Uscita::in_un_file)
            comando.insert(comando.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" > " + scritta});
        const Uscite u = esegui(comando, "a", c.ambiente);
        EXPECT_EQ(u.esito.stato, 0) << u.err;
        EXPECT_EQ(c.uscita == Uscita::in_un_file ? leggi_file(scritta) : u.out, prompt + c.riga);
    }
}

TEST(FileDiRiferimento, PosizionamentoImpossibileSiLeggeDaDoveSiE) {
    // A FIFO cannot seek: every group reports it, and its record is read from where the file is,
    // the next 80 bytes, record 0 first. At the end the short read is reported too.
    const std::string fifo = file_temporaneo("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> record;
    std::vector<std::set<std::string>> campi(3);
    for (int k = 0; k < 3; ++k) {
        std::vector<std::string> voci;
        for (char f : std::string("ABCD"))
            voci.push_back("R" + std::to_string(k) + f);
        campi[static_cast<std::size_t>(k)].insert(voci.begin(), voci.end());
        record.push_back(record_di_voci(voci));
    }
    const std::string dati = dati_riferimento(record[0], {record[1], record[2]});
    // The writer waits for the program to open the FIFO (after its calibration), then writes all
    // and closes it.
    std::atomic<bool> scritto{false};
    std::thread scrittore([&] {
        const auto limite = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < limite) {
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                scritto = write(fd, dati.data(), dati.size()) == static_cast<ssize_t>(dati.size());
                close(fd);
                return;
            }
            usleep(10000);
        }
    });
    const Uscite u = esegui(riga_di_comando(fifo), "abcdn");
    scrittore.join();
    ASSERT_TRUE(scritto);
    EXPECT_EQ(u.esito.stato, 0) << u.err;
    std::istringstream in(u.out.substr(u.out.find(prompt) + prompt.size()));
    std::string riga;
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(std::getline(in, riga));
        EXPECT_EQ(riga, "Errore di posizionamento");
        if (k == 3) {
            ASSERT_TRUE(std::getline(in, riga));
            EXPECT_EQ(riga, "Raggiunta la fine del file");
        }
        ASSERT_TRUE(std::getline(in, riga));
        char numero[16];
        std::snprintf(numero, sizeof numero, "%03d ", k + 1);
        ASSERT_EQ(riga.substr(0, 4), numero);
        const std::string g = riga.substr(4);
        if (k < 3) {
            EXPECT_TRUE(campi[static_cast<std::size_t>(k)].count(g)) << g;
        } else {
            EXPECT_EQ(g, "");
        }
    }
    EXPECT_FALSE(std::getline(in, riga)) << riga;
}

}  // namespace
}  // namespace prova
