// Reference files as the tests and the benchmarks make them, in the layout the program reads
// (formato/riferimento.h): record 0, which the program never picks, then the records it picks
// from, each of a record's length.
#pragma once

#include "formato/riferimento.h"

#include <cstddef>
#include <string>
#include <vector>

namespace prova {

// A record of these bytes, padded with spaces to a record's length or cut to it.
inline std::string record_di(std::string byte) {
    byte.resize(formato::lun_record, ' ');
    return byte;
}

// A record of one byte throughout: as record 0, what shows if it is ever picked.
inline std::string record_pieno(char c) { return std::string(formato::lun_record, c); }

// A record of the items one to a field, in the fields' order: each item padded with spaces to a
// field's length or cut to it, and the record padded with spaces after the last.
inline std::string record_di_voci(const std::vector<std::string>& voci) {
    std::string r;
    for (std::string v : voci) {
        v.resize(formato::lun_campo, ' ');
        r += v;
    }
    return record_di(r);
}

// A whole file: record 0, then the records, each as record_di makes it of its bytes.
inline std::string dati_riferimento(const std::string& zero,
                                    const std::vector<std::string>& record) {
    std::string dati = record_di(zero);
    for (const std::string& r : record)
        dati += record_di(r);
    return dati;
}

}  // namespace prova
