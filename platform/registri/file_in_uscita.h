// The files the run writes, the port record and the recording, as they are created.
//
// An ordinary file (or a name not there yet, or a symbolic link to either) is written as a new
// file beside it and moved into its place at the end of the run. A file that was there already is
// replaced only by a run that got as far as the practice: a run refused before it (a reference
// file that does not open, a pitch or a calibration that will not do, an audio device that is not
// there) or stopped before the first key leaves it as it was; where nothing had the name, the
// new file goes there in any case (the record of a refused run still has its accesses). A link
// stays a link to its file. A FIFO, a device or a socket is written to directly, as it is.
#pragma once

#include <string>

namespace piattaforma {

// The name a file is reached by once every symbolic link on the way is followed, also a link to a
// file that is not there yet; the name itself if it is no link.
std::string percorso_finale(const char* nome);

class FileInUscita {
  public:
    FileInUscita() = default;
    ~FileInUscita();
    FileInUscita(const FileInUscita&) = delete;
    FileInUscita& operator=(const FileInUscita&) = delete;

    // Creates the file to write and returns its descriptor, which the caller closes; -1, with
    // the reason in errore, when it cannot be had. A FIFO that nobody reads is refused at once
    // rather than waited for; the writes that follow block as usual.
    int apri(const char* nome, std::string& errore);
    // Once the descriptor is closed: the new file into its place, or away if it would replace a
    // file and the run is not confirmed. False, with the reason, if it could not be moved. Safe
    // to call more than once.
    bool concludi(std::string& errore);

  private:
    std::string destinazione_;  // where it goes; empty for a file written directly
    std::string temporaneo_;  // the new file beside it, until it is moved or removed
    bool sostituisce_ = false;  // something had the name when the run began
};

// The run has got as far as the practice: from now on its files, when concluded, replace what
// had their names. Safe from any thread.
void conferma_i_file();

}  // namespace piattaforma
