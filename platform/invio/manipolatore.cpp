/*
 * Turns contacts into tone edges, appended to the caller's list. A straight key answers to its
 * contacts alone; the iambic keyer is a cycle of rest, element and space, run up to a given time
 * by scorri, with inizia opening each element. Contacts change the levers and memories that scorri
 * reads when a space ends, so times must not go backwards.
 */
#include "invio/manipolatore.h"

namespace invio {

namespace {

constexpr uint64_t unita_punto = 1;
constexpr uint64_t unita_linea = 3;
constexpr uint64_t unita_spazio = 1;

Leva altra(Leva l) { return l == Leva::punto ? Leva::linea : Leva::punto; }

}  // namespace

Manipolatore::Manipolatore(Modo modo, uint64_t unita_ns) : modo_(modo), unita_ns_(unita_ns) {}

bool Manipolatore::a_riposo() const {
    if (modo_ == Modo::verticale)
        return chiusi_ == 0;
    return fase_ == Fase::riposo && !punto_ && !linea_;
}

uint64_t Manipolatore::prossimo_ns() const {
    return modo_ == Modo::verticale || fase_ == Fase::riposo ? mai : fine_ns_;
}

// t_ns is the moment the element was due, not that of the call, so late calls add no drift.
void Manipolatore::inizia(Leva elemento, uint64_t t_ns, std::vector<Fronte>& fronti) {
    corrente_ = elemento;
    fase_ = Fase::elemento;
    fine_ns_ = t_ns + unita_ns_ * (elemento == Leva::punto ? unita_punto : unita_linea);
    // The element remembered is the one now sent.
    (elemento == Leva::punto ? memoria_punto_ : memoria_linea_) = false;
    // A squeeze already held when the element starts counts for this cycle too; without this,
    // letting both levers go during it would lose the extra element of mode B.
    if (modo_ == Modo::iambico_b && punto_ && linea_)
        (elemento == Leva::punto ? memoria_linea_ : memoria_punto_) = true;
    giu_ = true;
    fronti.push_back({t_ns, true});
}

void Manipolatore::scorri(uint64_t t_ns, bool compreso, std::vector<Fronte>& fronti) {
    // One call may run several cycles: with a unit of 60 and the dot held from 0, avanza(240)
    // gives off at 60, on at 120, off at 180, on at 240.
    while (fase_ != Fase::riposo && (fine_ns_ < t_ns || (compreso && fine_ns_ == t_ns))) {
        const uint64_t t = fine_ns_;
        if (fase_ == Fase::elemento) {
            giu_ = false;
            fronti.push_back({t, false});
            fase_ = Fase::spazio;
            fine_ns_ = t + unita_ns_ * unita_spazio;
            continue;
        }
        // The other lever is asked first, which makes squeezed levers alternate.
        const Leva a = altra(corrente_);
        const bool memoria = a == Leva::punto ? memoria_punto_ : memoria_linea_;
        if (memoria || abbassata(a))
            inizia(a, t, fronti);
        else if (abbassata(corrente_))
            inizia(corrente_, t, fronti);
        else
            fase_ = Fase::riposo;
    }
}

void Manipolatore::avanza(uint64_t t_ns, std::vector<Fronte>& fronti) {
    scorri(t_ns, true, fronti);
}

void Manipolatore::contatto(const Contatto& c, std::vector<Fronte>& fronti) {
    if (modo_ == Modo::verticale) {
        // Any contact keys it: a key wired to more than one line, or two keys of the keyboard.
        const auto bit = static_cast<uint8_t>(1u << static_cast<unsigned>(c.leva));
        // With two contacts closed, opening one leaves a bit set, so the tone goes on and no edge
        // is given.
        chiusi_ = static_cast<uint8_t>(c.chiuso ? chiusi_ | bit : chiusi_ & ~bit);
        if ((chiusi_ != 0) != giu_) {
            giu_ = chiusi_ != 0;
            fronti.push_back({c.t_ns, giu_});
        }
        return;
    }
    if (c.leva == Leva::tasto)
        return;  // no lever of a paddle
    // What the keyer did before this moment; at this very moment the contact comes first.
    scorri(c.t_ns, false, fronti);
    bool& leva = c.leva == Leva::punto ? punto_ : linea_;
    // A lever reported closed twice is pressed once; the repeat sets no memory.
    const bool premuta = c.chiuso && !leva;
    leva = c.chiuso;
    if (fase_ == Fase::riposo) {
        if (premuta)
            inizia(c.leva, c.t_ns, fronti);
        return;
    }
    if (premuta && c.leva != corrente_)
        (c.leva == Leva::punto ? memoria_punto_ : memoria_linea_) = true;
    if (modo_ == Modo::iambico_b && punto_ && linea_)
        (corrente_ == Leva::punto ? memoria_linea_ : memoria_punto_) = true;
    // What falls due at this very moment is decided now, with the new lever counted: a dash
    // pressed just as a dot's space ends starts at once.
    scorri(c.t_ns, true, fronti);
}

}  // namespace invio
