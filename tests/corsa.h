// The built program as the end-to-end tests run it: what it prints, and its port record asked
// for and read back.
#pragma once

#include "lettura_traccia.h"
#include "processo.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace prova {

// What the program prints once the calibration is over, before the first group.
inline const std::string prompt =
    "\nPremi un tasto per iniziare.\n r  per ripetere.\n n  per terminare.\n";

// The groups after the prompt, numbered from 001 on (a pseudo-terminal's "\r\n" read as "\n"); a
// missing prompt, or a line that is not the next group, fails the test.
std::vector<std::string> gruppi_stampati(const std::string& uscita);
// Every line that looks like a group ("NNN " and what follows), wherever it is.
std::vector<std::string> gruppi_di(const std::string& uscita);

std::size_t quante_volte(const std::string& testo, const std::string& parte);

// A port record of the test's own, in a new temporary folder: the option that asks the program
// for it, and what the run left in it.
class TracciaPorte {
  public:
    TracciaPorte() : nome_(file_temporaneo("traccia.txt")) {}
    const std::string& nome() const { return nome_; }
    std::string opzione() const { return "--traccia=" + nome_; }
    std::string testo() const { return leggi_file(nome_); }
    // Its lines; a failure, with the start of the text, for one that does not parse (a record cut
    // short shows up there).
    ::testing::AssertionResult leggi(std::vector<Riga>& righe) const;

  private:
    std::string nome_;
};

// A run with pipes (as esegui) and its port record, read back.
struct Tracciata {
    Uscite u;
    std::string testo;  // the record as written
    std::vector<Riga> righe;
    ::testing::AssertionResult letta = ::testing::AssertionSuccess();  // whether it parsed
};
// comando is the program and its arguments; the record's option goes first among the options.
Tracciata esegui_tracciato(std::vector<std::string> comando, const std::string& input = "",
                           const std::vector<std::string>& ambiente = ambiente_di_prova,
                           std::chrono::milliseconds attesa = 60s);

// A copy of the program that every user can run, for a run as another user (utente): the build
// tree may sit in a home only its owner can enter (root's is 0700), and another user cannot start
// a program in there. In a folder directly under the temporary one, which every user can reach,
// removed with it when the copy goes out of scope; programma_copiato() is empty if it failed.
class CopiaPerTutti {
  public:
    explicit CopiaPerTutti(const std::string& programma);
    ~CopiaPerTutti();
    CopiaPerTutti(const CopiaPerTutti&) = delete;
    CopiaPerTutti& operator=(const CopiaPerTutti&) = delete;
    const std::string& programma_copiato() const { return programma_; }
    // The folder it is in, where that user may read what a test puts there.
    std::string cartella() const { return cartella_.string(); }

  private:
    std::filesystem::path cartella_;
    std::string programma_;
};

}  // namespace prova
