// Sending practice (--invio): the program shows a group and the learner sends it, on the
// keyboard (the space bar, or '.' and '-' as the paddle's levers, through the progressive
// keyboard protocol: tastiera_estesa.h) or on a key wired to a serial port's modem lines
// (--seriale, linee_modem.h). The keying sounds at once, through the machine's own tone (the FM
// chip or the speaker, at the program's pitch and voice, into the recording like all the rest),
// the text decoded appears as it comes, and once the group is over (Enter, or a silence of two
// seconds and twice the gap between words) the program shows the group beside it with the score,
// and how the sending measured against the ideal at the speed the learner kept. Every session
// goes into the log of diario_invio.h; with --disegno, the picture of the session's groups into
// an SVG or PNG file after each one.
//
// During a group Backspace (or Ctrl+U) starts it again and n ends the session. Between groups a
// key (the learner's own key too) brings the next group, r sends the group the program's way to
// hear it, then it may be sent again, and n ends.
#pragma once

#include "invio/manipolatore.h"

#include <cstdint>

namespace piattaforma {

struct SceltaInvio {
    bool attiva = false;
    invio::Modo modo = invio::Modo::verticale;
    const char* seriale = nullptr;  // the serial port's device; nullptr: the keyboard
    const char* disegno = nullptr;  // the picture's file
};
// Chosen once, before the practice starts.
void invio_scegli(const SceltaInvio& s);
bool invio_attivo();

// The session's settings: for the ideal, the log, and the sidetone (the program's own tone).
struct ImpostazioniInvio {
    const char* file;
    double freq, cpm, spaziatura, elementi;  // settings 2, 3, 4 and 10
    long caratteri;  // setting 6
    void (*tono_acceso)();
    void (*tono_spento)();
};
// After the prompt: says how to send, and makes the keyboard a key (the terminal asked for its
// key releases) unless the key is on a serial port, which it starts watching. False, after a
// message, when there is nothing to send with.
bool invio_inizia(const ImpostazioniInvio& imp);

// The group (as printed: visible bytes) sent by the learner, judged, measured and logged; false
// when the session ends.
bool invio_del_gruppo(int16_t numero, const char* gruppo);

// The end of the session: its score and its measure, and the log's last line. False when the log
// or the picture could not be written (said once, when it happened).
bool invio_fine();

}  // namespace piattaforma
