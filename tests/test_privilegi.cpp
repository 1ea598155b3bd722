// The privileges a run was started with, given up before it opens a file, unless the real ports
// need them: a file capability, as setcap gives it, and root through sudo.
#include "corsa.h"
#include "file_riferimento.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace prova {
namespace {

namespace fs = std::filesystem;

const std::string programma = TASTO_BIN;

std::string riferimento(const std::string& nome) {
    scrivi_file(nome, dati_riferimento("", {"PARIS", "PARIS"}));
    return nome;
}

std::vector<std::string> comando(const std::string& eseguibile, std::vector<std::string> opzioni,
                                 const std::string& file) {
    std::vector<std::string> v = {eseguibile};
    v.insert(v.end(), opzioni.begin(), opzioni.end());
    v.push_back(file);
    for (const char* a : {"800", "1200", "1200", "1", "5", "3F", "F0", "0", "1200", "150000"})
        v.emplace_back(a);
    return v;
}

// A field of /proc/PID/status, as "Uid:\t65534\t65534\t65534\t65534" gives it after the colon.
std::string campo(pid_t pid, const std::string& nome) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string r; std::getline(f, r);)
        if (r.rfind(nome + ":", 0) == 0) {
            const auto k = r.find_first_not_of(" \t", nome.size() + 1);
            return k == std::string::npos ? "" : r.substr(k);
        }
    return "(manca)";
}

TEST(Privilegi, UnaCapacitaDelFileNonRestaSenzaPorteReali) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to give the program a file capability";
    const CopiaPerTutti copia(programma);
    ASSERT_FALSE(copia.programma_copiato().empty());
    const std::string setcap =
        std::string(SETCAP_BIN) + " cap_sys_rawio+ep " + copia.programma_copiato() + " 2>/dev/null";
    if (std::system(setcap.c_str()) != 0)
        GTEST_SKIP() << "the file system takes no file capabilities";
    const std::string rif = riferimento(copia.cartella() + "/rif.txt");
    chmod(rif.c_str(), 0644);
    // As a user with no capability of its own, which only the file gives. A process with a file
    // capability cannot be traced, and the leak checker traces.
    utente = 65534;
    Terminale t(comando(copia.programma_copiato(), {"--muto"}, rif),
                {"LC_ALL=C", "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"});
    utente = -1;
    ASSERT_TRUE(t.attendi("n  per terminare.\r\n")) << t.uscita();
    for (const char* c : {"CapEff", "CapPrm", "CapInh", "CapAmb"})
        EXPECT_EQ(campo(t.pid(), c), "0000000000000000") << c;
    t.scrivi("n");
    EXPECT_TRUE(t.attendi_fine().finito);
}

TEST(Privilegi, SottoSudoSenzaPorteRealiTornaSubitoAllUtente) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, as sudo gives it";
    // A folder the user can reach (the tests' own is root's alone).
    const CopiaPerTutti copia(programma);
    const std::string c = copia.cartella();
    const std::string rif = riferimento(c + "/rif.txt");
    chmod(rif.c_str(), 0644);
    const std::string segreto = riferimento(c + "/segreto.txt");
    chmod(segreto.c_str(), 0600);
    fs::create_directory(c + "/di_root");
    chmod((c + "/di_root").c_str(), 0700);
    const std::vector<std::string> sudo = {"LC_ALL=C", "SDL_AUDIODRIVER=dummy", "SUDO_UID=65534",
                                           "SUDO_GID=65534", "HOME=/root"};

    // Waiting for the first key: the user, and the user's groups only.
    {
        Terminale t(comando(programma, {"--muto"}, rif), sudo);
        ASSERT_TRUE(t.attendi("n  per terminare.\r\n")) << t.uscita();
        EXPECT_EQ(campo(t.pid(), "Uid"), "65534\t65534\t65534\t65534");
        EXPECT_EQ(campo(t.pid(), "Gid"), "65534\t65534\t65534\t65534");
        EXPECT_EQ(campo(t.pid(), "CapEff"), "0000000000000000");
        t.scrivi("n");
        EXPECT_TRUE(t.attendi_fine().finito);
    }
    // Every file opened as the user: the record in root's folder, root's file, the log of copy
    // practice in the user's home, not in root's.
    struct Caso {
        std::vector<std::string> opzioni;
        std::string file, atteso;
    };
    const Caso casi[] = {
        {{"--muto", "--traccia=" + c + "/di_root/traccia.txt"},
         rif,
         "Impossibile creare il file della traccia " + c +
             "/di_root/traccia.txt: Permission "
             "denied"},
        {{"--muto"}, segreto, "Impossibile aprire il file " + segreto + ": Permission denied"},
        {{"--muto", "--copia"}, rif, "/nonexistent/.local/share/tasto/copia.tsv"},
    };
    for (const Caso& k : casi) {
        const Uscite u = esegui(comando(programma, k.opzioni, k.file), "PARIS\rn", sudo);
        EXPECT_EQ(u.esito.stato, 1) << u.err;
        EXPECT_NE(u.err.find(k.atteso), std::string::npos) << u.err;
    }
    EXPECT_FALSE(fs::exists(c + "/di_root/traccia.txt"));
}

}  // namespace
}  // namespace prova
