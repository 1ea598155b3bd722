// The learner's key, from its contacts to the tone: a straight key, or an iambic keyer on a
// paddle of two levers. Pure: times are handed in (nanoseconds on one clock, the machine's in the
// program, the AudioContext's in the web page) and the key's edges handed back, so that the
// same code keys the sidetone in the terminal and in the browser, and a test can drive it.
//
// The iambic keyer (modes A and B, with dot and dash memory). Each element is a cycle: the tone
// for one unit (a dot) or three (a dash), then one unit of silence. While a cycle runs:
// - pressing the other lever sets its memory (a dot remembered during a dash, a dash during a
//   dot), in both modes;
// - in mode B, both levers down together at any moment of the cycle sets the other lever's
//   memory as well: that is the squeeze that mode B remembers and mode A does not.
// At the end of the cycle the next element is the other one if its memory is set or its lever is
// down, else the same one if its lever is down, else none: the keyer rests, and the next lever
// pressed starts an element at once. So squeezed levers alternate, starting with the one pressed
// first; released together during an element, mode A completes it and stops, mode B completes it
// and sends one more, the other.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

namespace invio {

// A contact of the key: the straight key's, or one of the paddle's levers.
enum class Leva : uint8_t { tasto, punto, linea };

// A contact closed or opened at t_ns.
struct Contatto {
    uint64_t t_ns;
    Leva leva;
    bool chiuso;
};

// The tone keyed on (giu) or off at t_ns.
struct Fronte {
    uint64_t t_ns;
    bool giu;
};

enum class Modo : uint8_t { verticale, iambico_a, iambico_b };

constexpr uint64_t mai = std::numeric_limits<uint64_t>::max();

class Manipolatore {
  public:
    // unita_ns: the iambic keyer's dot; the straight key keeps none.
    Manipolatore(Modo modo, uint64_t unita_ns);

    // A contact, in time order: what the keyer does before c.t_ns goes to fronti first.
    void contatto(const Contatto& c, std::vector<Fronte>& fronti);
    // Everything the keyer does up to t_ns, with nothing touched meanwhile.
    void avanza(uint64_t t_ns, std::vector<Fronte>& fronti);
    // When it next does something by itself: mai while it rests.
    uint64_t prossimo_ns() const;
    // The tone is on.
    bool giu() const { return giu_; }
    // Nothing is keyed and nothing is remembered: no lever or key is down, no element runs.
    bool a_riposo() const;

    Modo modo() const { return modo_; }
    uint64_t unita_ns() const { return unita_ns_; }

  private:
    enum class Fase : uint8_t { riposo, elemento, spazio };
    void scorri(uint64_t t_ns, bool compreso, std::vector<Fronte>& fronti);
    void inizia(Leva elemento, uint64_t t_ns, std::vector<Fronte>& fronti);
    bool abbassata(Leva l) const { return l == Leva::punto ? punto_ : linea_; }

    Modo modo_;
    uint64_t unita_ns_;
    bool giu_ = false;
    // The straight key: its contacts closed, a bit each (any of them keys the tone).
    uint8_t chiusi_ = 0;
    // The iambic keyer.
    bool punto_ = false, linea_ = false;  // the levers down
    Fase fase_ = Fase::riposo;
    Leva corrente_ = Leva::punto;  // the element of the cycle under way
    uint64_t fine_ns_ = 0;  // when its tone, or its silence, ends
    bool memoria_punto_ = false, memoria_linea_ = false;
};

}  // namespace invio
