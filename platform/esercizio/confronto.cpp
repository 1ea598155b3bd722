#include "esercizio/confronto.h"

#include "formato/estesa.h"

#include <algorithm>
#include <vector>

namespace diario {

namespace {

constexpr char spazio = ' ';

// Code page 437's letters with an accent, from 0x80, as their base letter in capitals; 0 for the
// characters among them that are not one (æ, ¢, £ ...).
constexpr char senza_accento[] = {
    'C', 'U', 'E', 'A', 'A', 'A', 'A', 'C', 'E', 'E', 'E', 'I', 'I', 'I', 'A', 'A',  // 0x80
    'E', 0,   0,   'O', 'O', 'O', 'U', 'U', 'Y', 'O', 'U', 0,   0,   0,   0,   0,  // 0x90
    'A', 'I', 'O', 'U', 'N', 'N',  // 0xA0
};

}  // namespace

unsigned char base(char c) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 'a' && b <= 'z')
        return static_cast<unsigned char>(b - 'a' + 'A');
    if (b >= 0x80 && b - 0x80u < sizeof senza_accento && senza_accento[b - 0x80] != 0)
        return static_cast<unsigned char>(senza_accento[b - 0x80]);
    return b;
}

unsigned char base(char c, bool estesa) {
    if (!estesa)
        return base(c);
    const auto b = static_cast<unsigned char>(c);
    switch (b) {
    case 0x82:  // é, as É
        return 0x90;
    case 0x87:  // ç, as Ç
        return 0x80;
    case 0xA4:  // ñ, as Ñ
        return 0xA5;
    default:
        break;
    }
    if (formato::prosegno(b))
        return b;
    // The accented letters the table sends are letters of their own; the others send nothing
    // and stay their base letter.
    if (b >= 0x80 && formato::carattere_esteso(b) != nullptr)
        return b;
    return base(c);
}

std::string con_prosegni(std::string_view gruppo) {
    std::string s;
    for (const char c : gruppo) {
        const auto b = static_cast<unsigned char>(c);
        if (formato::prosegno(b))
            s += formato::carattere_esteso(b)->scritto;
        else
            s.push_back(c);
    }
    return s;
}

CopiaLetta leggi_prosegni(std::string_view copia) {
    CopiaLetta l;
    for (std::size_t i = 0; i < copia.size();) {
        std::size_t n = 1;
        char c = copia[i];
        for (const unsigned char p : {formato::prosegno_ar, formato::prosegno_bt,
                                      formato::prosegno_kn, formato::prosegno_sk}) {
            const std::string_view scritto = formato::carattere_esteso(p)->scritto;
            if (copia.size() - i < scritto.size())
                continue;
            bool uguale = true;
            for (std::size_t k = 0; k < scritto.size(); ++k)
                uguale = uguale && base(copia[i + k]) == static_cast<unsigned char>(scritto[k]);
            if (uguale) {
                n = scritto.size();
                c = static_cast<char>(p);
                break;
            }
        }
        l.testo.push_back(c);
        l.battute.push_back(n);
        i += n;
    }
    return l;
}

namespace {

// What a character sounds as, for the comparison: a prosign as the character it shares its
// pattern with.
unsigned char suono(unsigned char c) {
    switch (c) {
    case formato::prosegno_ar:
        return '+';
    case formato::prosegno_bt:
        return '=';
    case formato::prosegno_kn:
        return '(';
    default:
        return c;
    }
}

}  // namespace

Confronto confronta(std::string_view gruppo, std::string_view copia, bool estesa) {
    // The characters that count, by their place: spaces are left out of both.
    std::vector<std::size_t> g, k;
    for (std::size_t i = 0; i < gruppo.size(); ++i)
        if (gruppo[i] != spazio)
            g.push_back(i);
    for (std::size_t j = 0; j < copia.size(); ++j)
        if (copia[j] != spazio)
            k.push_back(j);
    const std::size_t n = g.size();
    const std::size_t m = k.size();
    // d[i][j]: the fewest edits between the first i characters of the group and the first j of
    // the copy (Levenshtein's distance), row by row in one array.
    std::vector<std::size_t> d((n + 1) * (m + 1));
    const auto at = [&](std::size_t i, std::size_t j) -> std::size_t& {
        return d[i * (m + 1) + j];
    };
    for (std::size_t i = 0; i <= n; ++i)
        at(i, 0) = i;
    for (std::size_t j = 0; j <= m; ++j)
        at(0, j) = j;
    const auto uguali = [&](std::size_t i, std::size_t j) {
        return suono(base(gruppo[g[i - 1]], estesa)) == suono(base(copia[k[j - 1]], estesa));
    };
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t diagonale = at(i - 1, j - 1) + (uguali(i, j) ? 0 : 1);
            const std::size_t tolto = at(i - 1, j) + 1;
            const std::size_t aggiunto = at(i, j - 1) + 1;
            at(i, j) = std::min(diagonale, std::min(tolto, aggiunto));
        }
    }

    // Back from the end, one alignment of that cost: a character against a character first,
    // then one left out of the copy, then one extra in it.
    Confronto c;
    c.segni_gruppo.assign(gruppo.size(), spazio);
    c.segni_copia.assign(copia.size(), spazio);
    c.errori = at(n, m);
    std::size_t i = n;
    std::size_t j = m;
    while (i > 0 || j > 0) {
        if (i > 0 && j > 0 && at(i, j) == at(i - 1, j - 1) + (uguali(i, j) ? 0 : 1)) {
            if (uguali(i, j)) {
                ++c.giusti;
            } else {
                c.segni_gruppo[g[i - 1]] = segno_errore;
                c.segni_copia[k[j - 1]] = segno_errore;
                c.scambi.emplace_back(base(gruppo[g[i - 1]], estesa),
                                      base(copia[k[j - 1]], estesa));
            }
            --i;
            --j;
        } else if (i > 0 && at(i, j) == at(i - 1, j) + 1) {
            c.segni_gruppo[g[--i]] = segno_errore;
        } else {
            c.segni_copia[k[--j]] = segno_errore;
            ++c.in_piu;
        }
    }
    std::reverse(c.scambi.begin(), c.scambi.end());
    return c;
}

Confronto confronta_copia(std::string_view gruppo, std::string_view copia, bool estesa) {
    if (!estesa)
        return confronta(gruppo, copia);
    return confronta(gruppo, leggi_prosegni(copia).testo, true);
}

int percento(std::size_t giusti, std::size_t contati) {
    return contati == 0 ? -1 : static_cast<int>((200 * giusti + contati) / (2 * contati));
}

void PerCarattere::aggiungi(std::string_view gruppo, const Confronto& c, bool estesa) {
    for (std::size_t i = 0; i < gruppo.size(); ++i) {
        if (gruppo[i] == spazio)
            continue;
        const unsigned char k = base(gruppo[i], estesa);
        ++inviati[k];
        if (c.segni_gruppo[i] == spazio)
            ++giusti[k];
    }
    in_piu += c.in_piu;
}

std::vector<unsigned char> PerCarattere::da_ripassare() const {
    std::vector<unsigned char> v;
    for (std::size_t k = 0; k < 256; ++k)
        if (giusti[k] < inviati[k])
            v.push_back(static_cast<unsigned char>(k));
    // a before b when a's share right is smaller: giusti[a] / inviati[a] < giusti[b] / inviati[b].
    std::stable_sort(v.begin(), v.end(), [this](unsigned char a, unsigned char b) {
        const std::size_t pa = giusti[a] * inviati[b];
        const std::size_t pb = giusti[b] * inviati[a];
        return pa != pb ? pa < pb : inviati[a] > inviati[b];
    });
    return v;
}

}  // namespace diario
