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

// The speaker's on and off moments: writes to 0x61 that change bits 0 and 1 together.
struct Tono {
    double inizio_us, fine_us;
};
inline std::vector<Tono> toni_speaker(const std::vector<Riga>& righe) {
    std::vector<Tono> toni;
    bool acceso = false;
    for (const Riga& r : righe) {
        if (!r.scrittura || r.porta != 0x61)
            continue;
        const bool ora = (r.valore & 3) == 3;
        if (ora && !acceso)
            toni.push_back({r.us, 0});
        if (!ora && acceso)
            toni.back().fine_us = r.us;
        acceso = ora;
    }
    return toni;
}

// The same for the FM chip: writes to register 0xB0 that set or clear key-on.
inline std::vector<Tono> toni_fm(const std::vector<Riga>& righe) {
    std::vector<Tono> toni;
    bool acceso = false;
    for (const Riga& r : righe) {
        if (!r.scrittura || r.porta != 0x389 || r.registro != 0xB0)
            continue;
        const bool ora = (r.valore & 0x20) != 0;
        if (ora && !acceso)
            toni.push_back({r.us, 0});
        if (!ora && acceso)
            toni.back().fine_us = r.us;
        acceso = ora;
    }
    return toni;
}

} // namespace prova
