// What the program did, as the tests see it: port accesses, unit delays and pauses, in order.
#pragma once

#include "porte.h"

#include <cstdint>
#include <string>
#include <vector>

namespace prova {

struct Evento {
    enum Tipo { lettura, scrittura, ritardo, pausa } tipo;
    uint16_t porta;  // for the accesses
    int64_t valore;  // the byte, the delay's count or the pause's seconds

    bool operator==(const Evento&) const = default;
};

std::string descrivi(const Evento& e);
std::string descrivi(const std::vector<Evento>& ev);

// Records everything while it lives; only one at a time.
class Registro : public piattaforma::Osservatore {
  public:
    Registro();
    ~Registro() override;
    Registro(const Registro&) = delete;
    Registro& operator=(const Registro&) = delete;

    void accesso(const piattaforma::Accesso& a) override;
    const std::vector<Evento>& eventi() const { return eventi_; }
    std::vector<Evento> scritture() const;
    void azzera() { eventi_.clear(); }

  private:
    std::vector<Evento> eventi_;
};

// Shorthand for the expected sequences.
inline Evento S(uint16_t porta, int64_t v) { return {Evento::scrittura, porta, v}; }
inline Evento L(uint16_t porta, int64_t v) { return {Evento::lettura, porta, v}; }
inline Evento R(int64_t n) { return {Evento::ritardo, 0, n}; }
inline Evento P(int64_t s) { return {Evento::pausa, 0, s}; }

}  // namespace prova
