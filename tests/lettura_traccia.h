// Reads back the port record that --traccia writes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace prova {

struct Riga {
    double us;
    bool scrittura;
    unsigned porta;
    unsigned valore;
    int registro;  // for writes to 0x389: the register; -1 otherwise
};

// False for a line that does not parse: a record cut short shows up here.
inline bool leggi_traccia(const std::string& testo, std::vector<Riga>& righe) {
    std::istringstream in(testo);
    std::string riga;
    while (std::getline(in, riga)) {
        if (riga.empty() || riga[0] == '#')
            continue;
        Riga r{};
        char op = 0;
        int campi = std::sscanf(riga.c_str(), "%lf %c %x %x", &r.us, &op, &r.porta, &r.valore);
        if (campi != 4 || (op != 'S' && op != 'L'))
            return false;
        r.scrittura = op == 'S';
        r.registro = -1;
        const auto pos = riga.find(" reg=");
        if (pos != std::string::npos)
            r.registro = static_cast<int>(std::stoul(riga.substr(pos + 5), nullptr, 16));
        righe.push_back(r);
    }
    return true;
}

// Tone on and off moments from the writes that key an output: acceso() says, for a write it
// cares about, whether it leaves the tone on; it returns -1 for the writes it ignores.
struct Tono {
    double inizio_us, fine_us;
};
template <typename F> std::vector<Tono> toni(const std::vector<Riga>& righe, F acceso) {
    std::vector<Tono> out;
    bool prima = false;
    for (const Riga& r : righe) {
        const int ora = r.scrittura ? acceso(r) : -1;
        if (ora < 0)
            continue;
        if (ora && !prima)
            out.push_back({r.us, 0});
        if (!ora && prima)
            out.back().fine_us = r.us;
        prima = ora != 0;
    }
    return out;
}

// The speaker: port 0x61 with both bits 0 and 1 set.
inline std::vector<Tono> toni_speaker(const std::vector<Riga>& righe) {
    return toni(righe,
                [](const Riga& r) { return r.porta == 0x61 ? int((r.valore & 3) == 3) : -1; });
}

// The FM chip: key-on in register 0xB0.
inline std::vector<Tono> toni_fm(const std::vector<Riga>& righe) {
    return toni(righe, [](const Riga& r) {
        return r.porta == 0x389 && r.registro == 0xB0 ? int((r.valore & 0x20) != 0) : -1;
    });
}

}  // namespace prova
