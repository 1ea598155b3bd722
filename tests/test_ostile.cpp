// The program in hostile surroundings: a mistyped command line, closed standard streams, full
// disks, writers that never finish, signals of every kind, names with odd bytes in them.
#include "corsa.h"
#include "file_riferimento.h"
#include "macchina/processore.h"
#include "registri/scrittore.h"
#include "registri/traccia.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <pthread.h>
#include <sched.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace prova {
namespace {

namespace fs = std::filesystem;

const std::string programma = TASTO_BIN;

// An empty folder of the test's own (the process's temporary folder takes it away at the end).
class Cartella {
  public:
    Cartella() : percorso_(cartella_temporanea()) {}
    std::string operator/(const std::string& nome) const { return (percorso_ / nome).string(); }
    // What is in it: each name with its content.
    std::map<std::string, std::string> contenuto() const {
        std::map<std::string, std::string> m;
        for (const auto& f : fs::directory_iterator(percorso_))
            m[f.path().filename().string()] =
                f.is_regular_file() ? leggi_file(f.path().string()) : "";
        return m;
    }

  private:
    fs::path percorso_;
};

// Record 0, then three records of four words.
std::string crea_riferimento(const std::string& nome) {
    const std::string rec = record_di_voci({"PARIS", "CQ", "R5T", "QRZ"});
    scrivi_file(nome, dati_riferimento("", {rec, rec, rec}));
    return nome;
}

// The eleven settings after the options: 1200 characters a minute, and a calibration of about
// half a second.
std::vector<std::string> comando(const std::vector<std::string>& opzioni, const std::string& file,
                                 const std::string& forza = "1") {
    std::vector<std::string> v = {programma};
    v.insert(v.end(), opzioni.begin(), opzioni.end());
    v.push_back(file);
    for (const char* a :
         {"800", "1200", "1200", forza.c_str(), "12", "3F", "F0", "0", "1200", "150000"})
        v.emplace_back(a);
    return v;
}

bool contiene(const std::string& testo, const std::string& parte) {
    return testo.find(parte) != std::string::npos;
}

TEST(Messaggi, INomiEsconoComeSonoEIControlliComePuntiInterrogativi) {
    // A UTF-8 terminal: the program's own texts are converted from code page 437, names from
    // outside are not, and an escape sequence in one reaches the terminal as '?'.
    Cartella c;
    const std::string rif = crea_riferimento(c / "rif.txt");
    const std::string citta = "citt\xC3\xA0";
    struct Caso {
        std::vector<std::string> argomenti;
        std::string atteso;
    };
    const Caso casi[] = {
        {comando({"--traccia=" + c / citta + "/\x1B]0;titolo\x07.txt"}, rif),
         c / citta + "/?]0;titolo?.txt: No such file or directory"},
        {{programma, "--" + citta + "\x1B[31m"}, "Opzione sconosciuta: --" + citta + "?[31m"},
        {comando({"--muto"}, c / (citta + "\t.txt")),
         "Impossibile aprire il file " + c / citta + "?.txt: No such file or directory"},
    };
    for (const Caso& k : casi) {
        SCOPED_TRACE(k.atteso);
        const Uscite u = esegui(k.argomenti, "a", {"LC_ALL=C.UTF-8", "SDL_AUDIODRIVER=dummy"});
        EXPECT_EQ(u.esito.stato, 1);
        EXPECT_TRUE(contiene(u.err, k.atteso)) << u.err;
        EXPECT_FALSE(contiene(u.err, "\x1B")) << u.err;
        EXPECT_FALSE(contiene(u.err, "\xE2\x94\x9C")) << "a name taken for code page 437";
    }
}

TEST(FileDiRiferimento, ChiNonSiApreENominatoConIlPerche) {
    // The program and the files where nobody, who runs it when the tests run as root, reaches
    // them: the tests' own folder, and the build tree, may be root's alone.
    const CopiaPerTutti copia(programma);
    ASSERT_FALSE(copia.programma_copiato().empty());
    const std::string c = copia.cartella();
    fs::create_directory(c + "/cartella");
    scrivi_file(c + "/chiuso.txt", std::string(240, 'A'));
    chmod((c + "/chiuso.txt").c_str(), 0);
    struct Caso {
        std::string nome;
        const char* perche;
        long utente;  // as root, nobody: root reads every file
    };
    const Caso casi[] = {
        {c + "/manca.txt", "No such file or directory", -1},
        {c + "/cartella", "Is a directory", -1},
        {c + "/chiuso.txt", "Permission denied", 65534},
    };
    for (const Caso& k : casi) {
        SCOPED_TRACE(k.nome);
        std::vector<std::string> v = comando({"--muto"}, k.nome);
        v[0] = copia.programma_copiato();
        utente = k.utente;
        const Uscite u = esegui(v, "a");
        utente = -1;
        EXPECT_EQ(u.esito.stato, 1);
        // The design's text, after the calibration and the prompt, and the rest beside it.
        EXPECT_EQ(u.out, prompt + "Impossibile aprire il file\n");
        EXPECT_TRUE(contiene(u.err, "Impossibile aprire il file " + k.nome + ": " + k.perche))
            << u.err;
    }
}

TEST(RigaDiComando, RifiutataSenzaToccareAlcunFile) {
    // A value left out of "--traccia FILE" made the reference file the record's name.
    Cartella c;
    const std::string rif = crea_riferimento(c / "rif.txt");
    scrivi_file(c / "vecchia.txt", "una traccia di prima\n");
    scrivi_file(c / "vecchia.wav", "una registrazione di prima\n");
    ASSERT_EQ(link((c / "vecchia.wav").c_str(), (c / "stessa.wav").c_str()), 0);
    struct Caso {
        std::vector<std::string> argomenti;
        int stato;
        const char* messaggio;
    };
    std::vector<std::string> dieci = comando({}, rif);
    dieci.pop_back();
    const auto con = [&](std::vector<std::string> opzioni, std::vector<std::string> resto) {
        std::vector<std::string> v = {programma};
        v.insert(v.end(), opzioni.begin(), opzioni.end());
        v.insert(v.end(), resto.begin() + 1, resto.end());
        return v;
    };
    std::vector<std::string> lenta = comando({"--traccia=" + c / "vecchia.txt"}, rif);
    lenta[lenta.size() - 9] = "0";  // argument 3
    const Caso casi[] = {
        {con({"--traccia"}, comando({}, rif)), 1, "--traccia=FILE"},
        {con({"--registra", c / "vecchia.wav"}, comando({}, rif)), 1, "--registra=FILE"},
        {con({"--dispositivo", "x"}, comando({}, rif)), 1, "--dispositivo=NOME"},
        {con({"--traccia=" + c / "vecchia.txt", "--registra=" + c / "vecchia.wav"}, dieci), 0, ""},
        {lenta, 1, "argomento 3"},
        {comando({"--traccia=" + c / "vecchia.txt", "--registra=" + c / "nuova.xyz"}, rif), 1,
         "formato sconosciuto"},
        {comando({"--traccia=" + c / "vecchia.wav", "--registra=" + c / "vecchia.wav"}, rif), 1,
         "stesso file"},
        {comando({"--traccia=" + c / "stessa.wav", "--registra=" + c / "vecchia.wav"}, rif), 1,
         "stesso file"},
        {comando({"--traccia=" + c / "./nuova.wav", "--registra=" + c / "nuova.wav"}, rif), 1,
         "stesso file"},
    };
    const auto prima = c.contenuto();
    for (const Caso& k : casi) {
        for (const auto& [nome, dati] : prima)
            scrivi_file(c / nome, dati);
        // The options as given, the files by their own names.
        std::string riga;
        for (auto a = k.argomenti.begin() + 1; a != k.argomenti.end(); ++a) {
            const auto barra = a->rfind('/');
            riga += (barra == std::string::npos
                         ? *a
                         : a->substr(0, a->find('=') + 1) + a->substr(barra + 1)) +
                    " ";
        }
        SCOPED_TRACE(riga);
        const Uscite u = esegui(k.argomenti, "a", ambiente_di_prova, 20s);
        ASSERT_TRUE(u.esito.finito);
        EXPECT_EQ(u.esito.stato, k.stato) << u.err;
        EXPECT_TRUE(contiene(u.err, k.messaggio)) << u.err;
        if (k.stato == 1) {
            EXPECT_EQ(u.out, "");
        }
        const auto dopo = c.contenuto();
        for (const auto& [nome, dati] : dopo) {
            EXPECT_TRUE(prima.count(nome)) << nome << " created";
            EXPECT_TRUE(!prima.count(nome) || prima.at(nome) == dati) << nome << " changed";
        }
    }
}

// The frames that libsndfile reads back from a recording; -1 if it does not open.
// What the file's header says it holds, in frames; 0 if it says nothing (a stream read to its
// end), -1 if it does not open.
long dichiarati(const std::string& file) {
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (f == nullptr)
        return -1;
    sf_close(f);
    return info.frames == SF_COUNT_MAX ? 0 : static_cast<long>(info.frames);
}

long fotogrammi(const std::string& file) {
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (f == nullptr)
        return -1;
    float buf[4096];
    long n = 0;
    for (sf_count_t k; (k = sf_readf_float(f, buf, 4096)) > 0;)
        n += static_cast<long>(k);
    sf_close(f);
    return n;
}

// The port record parses line by line, ends with a line, and holds the calibration's 300
// tone-offs on the speaker: whole up to the prompt at least.
void traccia_intera(const std::string& nome) {
    const std::string testo = leggi_file(nome);
    std::vector<Riga> righe;
    ASSERT_TRUE(leggi_traccia(testo, righe)) << testo.substr(0, 2000);
    ASSERT_FALSE(testo.empty());
    EXPECT_EQ(testo.back(), '\n');
    const auto spegnimenti = std::count_if(
        righe.begin(), righe.end(), [](const Riga& r) { return r.scrittura && r.porta == 0x61; });
    EXPECT_GE(spegnimenti, 300);
}

TEST(FlussiStandard, ChiusiNonSonoPresiDaiFile) {
    // A closed stream's number goes to the next file opened: the messages into the record or
    // the recording, the prompt into them, the reference file's bytes in place of the keys.
    const std::vector<std::string> senza_audio = {"LC_ALL=C", "SDL_AUDIODRIVER=nessuno"};
    struct Caso {
        int chiuso;
        bool traccia, registra;
        std::vector<std::string> ambiente;
    };
    const Caso casi[] = {
        {2, true, true, senza_audio},  // the one warning, about the audio device
        {2, false, true, senza_audio},       {1, true, false, ambiente_di_prova},
        {1, false, true, ambiente_di_prova}, {0, false, false, ambiente_di_prova},
    };
    for (const Caso& k : casi) {
        SCOPED_TRACE(testing::Message() << "fd " << k.chiuso << (k.traccia ? " traccia" : "")
                                        << (k.registra ? " registra" : ""));
        Cartella c;
        const std::string rif = crea_riferimento(c / "rif.txt");
        std::vector<std::string> opzioni;
        if (k.traccia)
            opzioni.push_back("--traccia=" + c / "traccia.txt");
        if (k.registra)
            opzioni.push_back("--registra=" + c / "suono.wav");
        if (!k.registra)
            opzioni.push_back("--muto");
        flusso_chiuso = k.chiuso;
        const Uscite u = esegui(comando(opzioni, rif), "a", k.ambiente, 20s);
        flusso_chiuso = -1;
        ASSERT_TRUE(u.esito.finito);
        EXPECT_EQ(u.esito.stato, 0) << u.err;
        if (k.chiuso == 0) {
            EXPECT_EQ(u.out, prompt) << "keys read from elsewhere";
        }
        for (const char* nome : {"traccia.txt", "suono.wav"}) {
            if (!fs::exists(c / nome))
                continue;
            const std::string dati = leggi_file(c / nome);
            EXPECT_FALSE(contiene(dati, "Premi un tasto")) << nome;
            EXPECT_FALSE(contiene(dati, "Nessun dispositivo")) << nome;
        }
        if (k.traccia)
            traccia_intera(c / "traccia.txt");
        if (k.registra) {
            EXPECT_GT(fotogrammi(c / "suono.wav"), 0);
        }
    }
}

using Orologio = std::chrono::steady_clock;

// A FIFO with a reader that opened it and reads nothing: once its pipe is full, every write to
// it waits for ever.
class FifoFerma {
  public:
    FifoFerma(const std::string& nome, int capienza) : nome_(nome) {
        if (mkfifo(nome.c_str(), 0600) != 0)
            std::abort();
        fd_ = open(nome.c_str(), O_RDONLY | O_NONBLOCK);
        if (capienza > 0)
            fcntl(fd_, F_SETPIPE_SZ, capienza);
    }
    ~FifoFerma() { close(fd_); }
    FifoFerma(const FifoFerma&) = delete;
    FifoFerma& operator=(const FifoFerma&) = delete;

    // A thread of pid is asleep in a write to this FIFO: the pipe is full, and stays so.
    bool scrittore_fermo(pid_t pid, std::chrono::milliseconds attesa) const {
        const auto limite = Orologio::now() + attesa;
        const std::string proc = "/proc/" + std::to_string(pid);
        for (; Orologio::now() < limite; usleep(10'000)) {
            std::error_code e;
            for (const auto& t : fs::directory_iterator(proc + "/task", e)) {
                std::ifstream f(t.path() / "syscall");
                long numero = -1;
                std::string fd;
                if (!(f >> numero >> fd) || numero != SYS_write)
                    continue;
                const auto link =
                    fs::read_symlink(proc + "/fd/" + std::to_string(std::stol(fd, nullptr, 16)), e);
                if (!e && link == nome_)
                    return true;
            }
        }
        return false;
    }

  private:
    std::string nome_;
    int fd_ = -1;
};

// On the host's processor a file's writer runs at idle priority, so as to take nothing from the
// busy-wait loops; at the end it writes what is left at the normal priority where the process may
// go back to it, so that a host whose processors are all taken by others does not starve it past
// the close's deadline (which lost the port record's end under load).
TEST(ScrittoreAlRiposo, QuelCheRestaLoScriveAllaPrioritaNormale) {
    // Going back from idle priority needs the privilege to; without it the writer stays idle.
    bool si_torna = false;
    std::thread([&si_torna] {
        sched_param p{};
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &p);
        si_torna = pthread_setschedparam(pthread_self(), SCHED_OTHER, &p) == 0;
    }).join();
    struct Lavoro : piattaforma::Scrittore::Lavoro {
        std::atomic<int> al_lavoro{-1}, alla_fine{-1};
        bool svuota() override {
            al_lavoro.store(sched_getscheduler(0));
            return false;
        }
        void chiudi_file() override { alla_fine.store(sched_getscheduler(0)); }
    };
    piattaforma::Processore& p = piattaforma::processore();
    const uint64_t velocita = p.velocita();
    p.imposta_velocita(0);  // the host's own
    auto lavoro = std::make_shared<Lavoro>();
    piattaforma::Scrittore scrittore(lavoro);
    const auto limite = std::chrono::steady_clock::now() + 10s;
    while (lavoro->al_lavoro.load() == -1 && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(lavoro->al_lavoro.load(), SCHED_IDLE);
    EXPECT_TRUE(scrittore.chiudi(std::chrono::steady_clock::now() + 10s));
    EXPECT_EQ(lavoro->alla_fine.load(), si_torna ? SCHED_OTHER : SCHED_IDLE);
    p.imposta_velocita(velocita);
}

TEST(ScrittoreBloccato, UnaFifoSenzaLettoreRifiutataSubito) {
    for (const char* opzione : {"--traccia=", "--registra="}) {
        SCOPED_TRACE(opzione);
        Cartella c;
        const std::string rif = crea_riferimento(c / "rif.txt");
        const std::string fifo = c / "fifo.flac";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const Uscite u =
            esegui(comando({opzione + fifo, "--muto"}, rif), "a", ambiente_di_prova, 20s);
        ASSERT_TRUE(u.esito.finito) << "hung at the open";
        EXPECT_EQ(u.esito.stato, 1);
        EXPECT_TRUE(contiene(u.err, "nessuno legge")) << u.err;
    }
}

TEST(ScrittoreBloccato, NESegnaliFinisconoEntroDueSecondi) {
    struct Caso {
        const char* opzione;
        const char* nome;
        const char* forza;  // FM detection: enough of a record to fill a pipe
        int capienza;  // of the pipe; 0 for the usual 64 KiB
        const char* messaggio;
    };
    const Caso casi[] = {
        {"--traccia=", "fifo.txt", "0", 0, "Errore di scrittura della traccia"},
        {"--registra=", "fifo.mp3", "1", 4096, "Errore di scrittura della registrazione"},
    };
    for (const Caso& k : casi) {
        for (const int fine : {0, SIGTERM}) {
            SCOPED_TRACE(testing::Message() << k.opzione << (fine ? " SIGTERM" : " n"));
            Cartella c;
            const std::string rif = crea_riferimento(c / "rif.txt");
            FifoFerma fifo(c / k.nome, k.capienza);
            Terminale t(comando({k.opzione + c / k.nome, "--muto"}, rif, k.forza));
            ASSERT_TRUE(t.attendi("n  per terminare.")) << t.uscita();
            ASSERT_TRUE(fifo.scrittore_fermo(t.pid(), 20s));
            const auto t0 = Orologio::now();
            if (fine == 0)
                t.scrivi("n");
            else
                t.segnala(fine);
            const Esito e = t.attendi_fine(20s);
            const auto durata = Orologio::now() - t0;
            ASSERT_TRUE(e.finito) << "hung on the writer";
            EXPECT_LT(durata, 2s);
            EXPECT_EQ(e.segnale, fine);
            if (fine == 0) {
                EXPECT_EQ(e.stato, 1);
            }
            EXPECT_TRUE(contiene(t.uscita(), k.messaggio)) << t.uscita();
            EXPECT_TRUE(stessi_termios(t.impostazioni(), t.iniziali()));
        }
    }
}

// The program started with its standard input and output on the files named (stderr thrown
// away), for the runs that a pipe with a test at its other end cannot give; its process id.
pid_t avvia(const std::vector<std::string>& argomenti, const std::string& ingresso,
            const std::string& uscita) {
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    const int in = open(ingresso.c_str(), O_RDONLY);
    const int out = open(uscita.c_str(), O_WRONLY);
    const int err = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
        _exit(126);
    std::vector<char*> argv;
    for (const std::string& a : argomenti)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    sigset_t vuoto;
    sigemptyset(&vuoto);
    sigprocmask(SIG_SETMASK, &vuoto, nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// SIGTERM, then how long the program took to end (10 s at most, then it is killed) and whether
// that signal ended it.
std::pair<std::chrono::milliseconds, bool> termina(pid_t pid) {
    const auto t0 = Orologio::now();
    kill(pid, SIGTERM);
    int st = 0;
    pid_t finito = 0;
    while ((finito = waitpid(pid, &st, WNOHANG)) == 0 && Orologio::now() - t0 < 10s)
        usleep(10'000);
    const auto durata = std::chrono::duration_cast<std::chrono::milliseconds>(Orologio::now() - t0);
    if (finito == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
    }
    return {durata, finito == pid && WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM};
}

long memoria_kb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string r; std::getline(f, r);)
        if (r.rfind("VmRSS:", 0) == 0)
            return std::stol(r.substr(6));
    return -1;
}

TEST(ScrittoreBloccato, UnUscitaStandardCheNessunoLeggeNonTrattieneUnSegnale) {
    // The groups go to a FIFO that nobody reads: the program's thread waits in a write, and the
    // close's flush of what is left would wait with it.
    Cartella c;
    const std::string rif = crea_riferimento(c / "rif.txt");
    FifoFerma fifo(c / "uscita", 4096);
    scrivi_file(c / "tasti", std::string(20000, 'a'));
    const pid_t pid = avvia(comando({"--muto"}, rif), c / "tasti", c / "uscita");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(fifo.scrittore_fermo(pid, 20s));
    const auto [durata, dal_segnale] = termina(pid);
    EXPECT_LT(durata, 2s);
    EXPECT_TRUE(dal_segnale);
}

TEST(SenzaDispositivo, LaMacchinaNonCorreSenzaLimiteDavantiAllaRegistrazione) {
    // Keys without end and nobody to hear: the machine may go faster than real time, but no
    // further ahead of the rendering than a bounded stretch, so memory stays flat, a signal ends
    // the run at once, and the recording decodes to its end.
    Cartella c;
    const std::string rif = crea_riferimento(c / "rif.txt");
    const std::string registrazione = c / "lezione.flac";
    const pid_t pid = avvia(comando({"--muto", "--registra=" + registrazione}, rif, "0"),
                            "/dev/zero", "/dev/null");
    ASSERT_GT(pid, 0);
    sleep(3);
    const long prima = memoria_kb(pid);
    sleep(5);
    const long dopo = memoria_kb(pid);
    const auto [durata, dal_segnale] = termina(pid);
    EXPECT_GT(prima, 0);
    EXPECT_LT(dopo - prima, 16 * 1024) << prima << " kB, then " << dopo << " kB";
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(dopo, 64 * 1024);
#endif
    EXPECT_LT(durata, 2s);
    EXPECT_TRUE(dal_segnale);
    EXPECT_GT(fotogrammi(registrazione), 48000 * 5) << "the recording does not decode to its end";
}

TEST(ScrittoreBloccato, LaTracciaNonFermaIlProgramma) {
    // Once the queue is full, the program's thread waits for a writer that takes nothing only
    // so long, then gives the record up: it never hangs on it, nor does the end of the run.
    Cartella c;
    const std::string nome = c / "fifo.txt";
    FifoFerma fifo(nome, 4096);
    EXPECT_EXIT(
        {
            alarm(20);
            piattaforma::Traccia t(nome.c_str());
            if (!t.aperta())
                std::_Exit(2);
            for (uint64_t i = 0; i < 200'000; ++i)
                t.accesso({i, 0x61, 0, true});
            std::_Exit(t.chiudi(Orologio::now() + 100ms) ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "traccia .*fifo.txt.*resta incompleta");
}

TEST(DiscoPieno, OgniFormatoLoDiceEIlFileSiLegge) {
    // 16 KiB: less than eight groups take in any of them, Opus and MP3 included (the silence
    // between them is digital and takes almost nothing). The file is cut where the disk filled,
    // and what it says of itself is true.
    for (const char* formato : {"wav", "flac", "ogg", "opus", "mp3"}) {
        SCOPED_TRACE(formato);
        Cartella c;
        const std::string rif = crea_riferimento(c / "rif.txt");
        const std::string file = c / (std::string("pieno.") + formato);
        limite_file = 16 * 1024;
        const Uscite u = esegui(comando({"--registra=" + file, "--muto"}, rif), "abcdefgh");
        limite_file = 0;
        EXPECT_EQ(u.esito.stato, 1) << u.err;
        EXPECT_TRUE(contiene(u.err, "Errore di scrittura della registrazione")) << u.err;
        EXPECT_TRUE(contiene(u.out, "002 ")) << "the practice itself goes on: " << u.out;
        const long letti = fotogrammi(file);
        EXPECT_GT(letti, 0) << "what was written does not decode";
        // No header that claims more than the file holds (an MP3 frame or two of the encoder's
        // own delay aside).
        EXPECT_LE(dichiarati(file), letti + 2 * 1152);
    }
}

TEST(Segnali, SospesoSulTerminaleComeIlShellLoLasciaPoiDiNuovoRaw) {
    Cartella c;
    const std::string rif = crea_riferimento(c / "rif.txt");
    Terminale t(comando({"--traccia=" + c / "traccia.txt", "--muto"}, rif));
    ASSERT_TRUE(t.attendi("n  per terminare.")) << t.uscita();
    const auto fermo = [&t] {
        std::ifstream f("/proc/" + std::to_string(t.pid()) + "/stat");
        std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const auto p = s.rfind(')');
        return p != std::string::npos && p + 2 < s.size() && s[p + 2] == 'T';
    };
    const auto finche = [](auto condizione) {
        const auto limite = Orologio::now() + 10s;
        while (!condizione() && Orologio::now() < limite)
            usleep(10'000);
        return condizione();
    };
    t.segnala(SIGTSTP);
    ASSERT_TRUE(finche(fermo)) << "not stopped";
    EXPECT_TRUE(stessi_termios(t.impostazioni(), t.iniziali())) << "raw while stopped";
    t.segnala(SIGCONT);
    ASSERT_TRUE(finche([&] { return !fermo() && !(t.impostazioni().c_lflag & ICANON); }))
        << "not raw again";
    t.scrivi("a");
    ASSERT_TRUE(t.attendi("001 ")) << t.uscita();
    t.scrivi("n");
    const Esito e = t.attendi_fine();
    EXPECT_EQ(e.stato, 0);
    EXPECT_TRUE(stessi_termios(t.impostazioni(), t.iniziali()));
    traccia_intera(c / "traccia.txt");
}

class SegnaleCheTermina : public ::testing::TestWithParam<int> {};

TEST_P(SegnaleCheTermina, TerminaleRipristinatoEFileCompleti) {
    // SIGQUIT and SIGXCPU would leave a core behind.
    rlimit nessuno{};
    getrlimit(RLIMIT_CORE, &nessuno);
    nessuno.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &nessuno);
    Cartella c;
    const std::string rif = crea_riferimento(c / "rif.txt");
    const std::string wav = c / "suono.wav";
    Terminale t(comando({"--traccia=" + c / "traccia.txt", "--registra=" + wav, "--muto"}, rif));
    ASSERT_TRUE(t.attendi("n  per terminare.")) << t.uscita();
    t.segnala(GetParam());
    const Esito e = t.attendi_fine();
    ASSERT_TRUE(e.finito);
    EXPECT_EQ(e.segnale, GetParam());
    EXPECT_TRUE(stessi_termios(t.impostazioni(), t.iniziali())) << "terminal not restored";
    traccia_intera(c / "traccia.txt");
    EXPECT_GT(fotogrammi(wav), 0);
}

INSTANTIATE_TEST_SUITE_P(DaFuori, SegnaleCheTermina,
                         ::testing::Values(SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                                           SIGXCPU, SIGPWR, SIGRTMIN),
                         [](const auto& s) {
                             const char* n = sigabbrev_np(s.param);
                             return n ? std::string(n) : "RT" + std::to_string(s.param);
                         });

TEST(Inatteso, UnThreadCheNonParteDettoConLoStato1) {
    // With its user's share of processes used up, no thread of the program's can start: the
    // exception comes out of its own code at the first one, and main gives back what the session
    // took, says so and ends with status 1, neither killed by terminate() nor silent. As root,
    // whose share has no limit, the run is nobody's.
    Cartella c;
    const std::string rif = crea_riferimento(c / "rif.txt");
    const CopiaPerTutti copia(programma);
    ASSERT_FALSE(copia.programma_copiato().empty());
    std::vector<std::string> v = comando({"--muto"}, rif);
    v[0] = copia.programma_copiato();
    utente = 65534;
    limite_processi = 1;
    // The leak check at the exit of a sanitized build needs a thread of its own.
    const Uscite u =
        esegui(v, "a", {"LC_ALL=C", "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"});
    limite_processi = 0;
    utente = -1;
    ASSERT_TRUE(u.esito.finito);
    EXPECT_EQ(u.esito.segnale, 0);
    EXPECT_EQ(u.esito.stato, 1);
    EXPECT_EQ(u.out, "");
    EXPECT_EQ(u.err.rfind("Errore inatteso: ", 0), 0u) << u.err;
    EXPECT_EQ(std::count(u.err.begin(), u.err.end(), '\n'), 1) << "one message only: " << u.err;
}

TEST(DiscoPieno, UnLimiteSullaDimensioneNonUccideIlProgramma) {
    // A limit set by the shell (ulimit -f): the kernel signals SIGXFSZ, whose default is a kill.
    Cartella c;
    const std::string rif = crea_riferimento(c / "rif.txt");
    const std::string wav = c / "limite.wav";
    std::vector<std::string> v = comando({"--registra=" + wav, "--muto"}, rif);
    v.insert(v.begin(), {PRLIMIT_BIN, "--fsize=16384"});
    const Uscite u = esegui(v, "a");
    EXPECT_EQ(u.esito.segnale, 0);
    EXPECT_EQ(u.esito.stato, 1);
    EXPECT_TRUE(contiene(u.err, "Errore di scrittura della registrazione")) << u.err;
    EXPECT_GT(fotogrammi(wav), 0);
}

}  // namespace
}  // namespace prova
