/*
 * Runs the program for the end-to-end tests and takes apart what it leaves. A traced run puts the
 * record's option into the command, runs it, and then reads and parses the file, so that output,
 * raw text and parse result come back together. Printed text is cut into groups either strictly,
 * from the prompt on, or by the look of each line.
 */
#include "corsa.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>

namespace prova {

std::vector<std::string> gruppi_stampati(const std::string& uscita) {
    const std::string s = std::regex_replace(uscita, std::regex("\r\n"), "\n");
    const auto p = s.find(prompt);
    EXPECT_NE(p, std::string::npos) << s;
    // EXPECT_NE records the failure but does not stop; npos plus the prompt's length would wrap
    // round to a small offset and the wrong text would be read as groups.
    if (p == std::string::npos)
        return {};
    std::vector<std::string> gruppi;
    std::istringstream in(s.substr(p + prompt.size()));
    for (std::string riga; std::getline(in, riga);) {
        char numero[16];
        std::snprintf(numero, sizeof numero, "%03zu ", gruppi.size() + 1);
        EXPECT_EQ(riga.substr(0, 4), numero) << "riga inattesa: " << riga;
        // An empty group is kept too, so that the next line is still checked against the next
        // number.
        gruppi.push_back(riga.size() > 4 ? riga.substr(4) : "");
    }
    return gruppi;
}

std::vector<std::string> gruppi_di(const std::string& uscita) {
    std::vector<std::string> g;
    std::istringstream in(uscita);
    for (std::string riga; std::getline(in, riga);)
        if (riga.size() >= 4 && std::isdigit(static_cast<unsigned char>(riga[0])) && riga[3] == ' ')
            g.push_back(riga.substr(4));
    return g;
}

// The search resumes one character on, so overlapping matches count: "aa" is in "aaa" twice.
std::size_t quante_volte(const std::string& testo, const std::string& parte) {
    std::size_t n = 0;
    for (auto p = testo.find(parte); p != std::string::npos; p = testo.find(parte, p + 1))
        ++n;
    return n;
}

namespace {

::testing::AssertionResult letta(const std::string& nome, const std::string& testo,
                                 std::vector<Riga>& righe) {
    if (leggi_traccia(testo, righe))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "la traccia " << nome << " non si legge:\n"
                                         << testo.substr(0, 2000);
}

}  // namespace

::testing::AssertionResult TracciaPorte::leggi(std::vector<Riga>& righe) const {
    return letta(nome_, testo(), righe);
}

Tracciata esegui_tracciato(std::vector<std::string> comando, const std::string& input,
                           const std::vector<std::string>& ambiente,
                           std::chrono::milliseconds attesa) {
    const TracciaPorte traccia;
    // The option goes right after the program's path, so comando must hold at least that.
    comando.insert(comando.begin() + 1, traccia.opzione());
    Tracciata t;
    t.u = esegui(comando, input, ambiente, attesa);
    t.testo = traccia.testo();
    t.letta = letta(traccia.nome(), t.testo, t.righe);
    return t;
}

CopiaPerTutti::CopiaPerTutti(const std::string& programma) {
    namespace fs = std::filesystem;
    std::string modello = (fs::temp_directory_path() / "tasto-copia-XXXXXX").string();
    // mkdtemp writes the real name over the X's. On failure both members stay empty and the
    // destructor removes nothing.
    if (::mkdtemp(modello.data()) == nullptr)
        return;
    cartella_ = modello;
    const auto tutti = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                       fs::perms::others_read | fs::perms::others_exec;
    // mkdtemp gives the folder to its owner alone (0700); this makes it 0755.
    fs::permissions(cartella_, tutti);
    programma_ = (cartella_ / "tasto").string();
    fs::copy_file(programma, programma_);
    fs::permissions(programma_, tutti);
}

CopiaPerTutti::~CopiaPerTutti() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code e;
    if (!cartella_.empty())
        std::filesystem::remove_all(cartella_, e);
}

}  // namespace prova
