// The learner's sending read back as text, as it comes: every mark of the tone is a dot or a
// dash, every silence between marks a gap inside a character, between characters or between
// words. Adaptive: it starts from the speed it is told to expect and follows the sender's, dot by
// dot, as the learner speeds up or slows down; the gaps between characters and words are followed
// apart from it, so that Farnsworth spacing (characters at one speed, stretched gaps) reads too.
//
// How it follows: a unit (the sender's dot) and, against it, the length of a dash, of a gap
// inside a character, of a gap between characters and of one between words, each a running
// average of what was classified as such. A mark shorter than halfway between a dot and a dash
// is a dot; a gap longer than halfway between the gap of the elements and that of the characters
// ends a character, and one longer than halfway between that and the gap of the words ends a
// word. The marks of one character are classified together when it ends: where the character
// holds both kinds, the largest step between its marks sorted by length parts them, so that a
// sender at up to half or twice the speed expected is read from the first character that has a
// dot and a dash. The unit follows the dots, dashes and gaps inside the
// characters only: a stretched gap between characters says nothing of the sender's speed.
//
// Pure: the key's edges are handed in with their times (Fronte, from manipolatore.h), and the
// silence up to a moment with avanza; nothing reads a clock.
#pragma once

#include "invio/manipolatore.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace invio {

// What the decoder expects before the sender tells it better.
struct Attesa {
    double unita_ns = 60e6;  // a dot: 1.2 / wpm seconds
    double tra_elementi_u = 1;  // the gap inside a character, in units
    // The gaps between characters and between words, in units. 0: not known; the first gap
    // between characters sets them (the one between words then 7/3 of it).
    double tra_caratteri_u = 3;
    double tra_parole_u = 7;
};

enum class Tipo : uint8_t { punto, linea, tra_elementi, tra_caratteri, tra_parole };

// A mark or a gap as the decoder classified it.
struct Elemento {
    uint64_t inizio_ns;
    uint64_t durata_ns;
    Tipo tipo;
    double unita_ns;  // the unit the decoder followed when it classified it
    // The place in the text of the character it belongs to; of a gap between characters or
    // words, the character before it.
    std::size_t carattere;
};

class Decodificatore {
  public:
    // An edge that the next one undoes within this long is a bounce of the contact (a real key's
    // is a few milliseconds): both are dropped. Nobody keys an element this short.
    static constexpr uint64_t rimbalzo_ns = 5'000'000;

    explicit Decodificatore(const Attesa& a);

    // An edge of the tone, in time order.
    void fronte(const Fronte& f);
    // Nothing happened up to t_ns: a character whose gap has grown long enough ends.
    void avanza(uint64_t t_ns);
    // When avanza next has something to decide: mai with nothing pending.
    uint64_t prossimo_ns() const;
    // The sending is over: an edge still pending is taken, the character under way ends.
    void chiudi();

    // The text so far: the characters (segno_ignoto for a pattern that is none), a space
    // between words.
    const std::string& testo() const { return testo_; }
    const std::vector<Elemento>& elementi() const { return elementi_; }
    // The unit followed now.
    double unita_ns() const { return u_; }

  private:
    void conferma(const Fronte& f);
    void chiudi_carattere();
    double soglia_carattere_ns() const;
    double soglia_parola_ns() const;
    void segui_unita(double x, double rapporto);

    // The edge not yet confirmed (the next may undo it as a bounce).
    bool in_sospeso_ = false;
    Fronte sospeso_{0, false};
    // The key as confirmed.
    bool giu_ = false;
    bool iniziato_ = false;  // a mark has been seen
    uint64_t t_giu_ = 0;  // the start of the mark under way
    uint64_t t_su_ = 0;  // the start of the gap under way
    // The marks of the character under way, its gaps, and the text.
    std::vector<Elemento> lettera_;
    std::string testo_;
    std::vector<Elemento> elementi_;

    // What is followed: the unit in nanoseconds, the rest in units.
    double u_;
    double linea_u_ = 3, spazio_u_, carattere_u_, parola_u_;
    bool carattere_noto_;
};

}  // namespace invio
