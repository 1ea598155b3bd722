// A real key or paddle on a serial port's modem lines (a USB-serial adapter will do), for
// sending practice. The program raises DTR and RTS, and the key closes one of them onto an
// input: the straight key onto CTS, DSR or DCD, the paddle's dot lever onto DSR and its dash
// lever onto CTS. On a DB9 connector DTR is pin 4, RTS 7, DSR 6, CTS 8, DCD 1.
//
// The lines are waited on, never polled: a thread of their own sleeps in the kernel's
// TIOCMIWAIT until one of the three changes, then reads them all (TIOCMGET) and hands every line
// that moved to the Ingresso as a contact, stamped as it wakes. A line found up at the start, and
// not yet seen down, is a line not wired to the key (some adapters hold an input up) and is left
// out until it falls.
//
// The wait for the lines is behind a small interface, so that a test can stand in for the port.
#pragma once

#include "invio/manipolatore.h"

#include <atomic>
#include <string>
#include <thread>

namespace piattaforma {

// The three inputs, up (asserted) or not.
struct Linee {
    bool cts = false, dsr = false, dcd = false;
};

// Where the lines come from: a port, or a test's stand-in.
class FonteLinee {
  public:
    virtual ~FonteLinee() = default;
    // The lines now; false if they cannot be read.
    virtual bool leggi(Linee& l) = 0;
    // Returns once one of the lines has changed, or once interrompi has been called; false when
    // the lines can be waited on no more (the port gone, or interrupted).
    virtual bool attendi() = 0;
    // From another thread: attendi returns, now and from now on.
    virtual void interrompi() = 0;
};

// A serial port's lines, through the kernel.
class LineeSeriali : public FonteLinee {
  public:
    // Opens the device and raises DTR and RTS; aperta() says whether that worked, errore() why not
    // (a device with no modem lines, a pseudo-terminal say, is refused here).
    explicit LineeSeriali(const std::string& dispositivo);
    ~LineeSeriali() override;
    LineeSeriali(const LineeSeriali&) = delete;
    LineeSeriali& operator=(const LineeSeriali&) = delete;

    bool aperta() const { return fd_ >= 0; }
    const std::string& errore() const { return errore_; }

    bool leggi(Linee& l) override;
    bool attendi() override;
    void interrompi() override;

  private:
    int fd_ = -1;
    int linee_prima_ = 0;  // DTR and RTS as they were, given back at the end
    std::string errore_;
    std::atomic<bool> interrotta_{false};
    std::atomic<bool> in_attesa_{false};
    std::atomic<pthread_t> chi_attende_{};
};

// The lines made contacts, on a thread of its own.
class SorveglianzaLinee {
  public:
    // The contacts of the lines: a straight key on all three, a paddle on DSR (dot) and CTS
    // (dash).
    SorveglianzaLinee(FonteLinee& fonte, invio::Modo modo);
    ~SorveglianzaLinee();
    SorveglianzaLinee(const SorveglianzaLinee&) = delete;
    SorveglianzaLinee& operator=(const SorveglianzaLinee&) = delete;

    // Starts the thread; false if it could not start.
    bool avvia();
    void ferma();

    // One look at the lines: what moved since the last goes to the Ingresso. For the thread, and
    // for a test that drives it step by step.
    void guarda(const Linee& l);

  private:
    void segui();

    FonteLinee& fonte_;
    invio::Modo modo_;
    bool prima_ = true;
    Linee ultime_;
    bool esclusa_[3] = {false, false, false};  // up at the start, not yet seen down
    std::thread thread_;
};

// The session's port, between the set-up and the end of the run: opened before the practice
// (false, after a message, if it cannot be had), watched from seriale_avvia on.
bool seriale_apri(const char* dispositivo);
bool seriale_avvia(invio::Modo modo);
void seriale_chiudi();

}  // namespace piattaforma
