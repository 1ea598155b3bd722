#include "terminale/tastiera.h"

#include <array>
#include <cstring>
#include <cwchar>
#include <iconv.h>
#include <iterator>

namespace piattaforma {

namespace {

constexpr int esc = 0x1B;
// Terminals send a key's bytes all at once: a byte that takes longer than this to follow is a key
// of its own.
constexpr int attesa_sequenza_ms = 40;
// The terminal's answers to a question (its attributes) run longer than any key's sequence.
constexpr std::size_t max_sequenza = 64;
// The code of a character that code page 437 does not have (the euro, say): one key, neither n
// nor r, and the mark the screen shows for what it cannot show.
constexpr uint8_t fuori_cp437 = '?';

// The scan codes of the letter keys A to Z and of the digit row, for Alt: the BIOS gives Alt with
// a letter as 0 and the key's scan code, Alt with 1 ... 9, 0, -, = as 0 and 0x78 ... 0x83.
constexpr uint8_t scan_lettere[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};
constexpr uint8_t alt_1 = 0x78;
constexpr uint8_t alt_0 = 0x81;
constexpr uint8_t alt_meno = 0x82;
constexpr uint8_t alt_uguale = 0x83;
// Ctrl+2 (Ctrl+@, which the terminal sends as NUL): 0, then 3.
constexpr uint8_t scan_nul = 0x03;

// The keys that the terminal sends as escape sequences, and what the BIOS gives for each alone
// and with Shift, Ctrl or Alt (the PC/AT's table; Ctrl and Alt with the cursor keys and F11, F12
// are the 101-key keyboard's). When two are held the BIOS takes Alt before Ctrl before Shift; a 0
// is a combination the BIOS has no code for, and the key's own is given.
struct CodiciDos {
    uint8_t normale, maiusc, ctrl, alt;
};
// Each key with its sequences in xterm, the Linux console, rxvt and their kin, without modifiers:
// xterm's ";m" is taken off before the lookup.
struct Tasto {
    CodiciDos codici;
    const char* seq[4];
};
constexpr Tasto tasti[] = {
    {{0x3B, 0x54, 0x5E, 0x68}, {"OP", "[11~", "[[A", "[P"}},  // F1
    {{0x3C, 0x55, 0x5F, 0x69}, {"OQ", "[12~", "[[B", "[Q"}},  // F2
    {{0x3D, 0x56, 0x60, 0x6A}, {"OR", "[13~", "[[C", "[R"}},  // F3
    {{0x3E, 0x57, 0x61, 0x6B}, {"OS", "[14~", "[[D", "[S"}},  // F4
    {{0x3F, 0x58, 0x62, 0x6C}, {"[15~", "[[E"}},  // F5
    {{0x40, 0x59, 0x63, 0x6D}, {"[17~"}},  // F6
    {{0x41, 0x5A, 0x64, 0x6E}, {"[18~"}},  // F7
    {{0x42, 0x5B, 0x65, 0x6F}, {"[19~"}},  // F8
    {{0x43, 0x5C, 0x66, 0x70}, {"[20~"}},  // F9
    {{0x44, 0x5D, 0x67, 0x71}, {"[21~"}},  // F10
    {{0x85, 0x87, 0x89, 0x8B}, {"[23~"}},  // F11
    {{0x86, 0x88, 0x8A, 0x8C}, {"[24~"}},  // F12
    {{0x47, 0x47, 0x77, 0x97}, {"[H", "OH", "[1~", "[7~"}},  // Home
    {{0x48, 0x48, 0x8D, 0x98}, {"[A", "OA"}},  // Up
    {{0x49, 0x49, 0x84, 0x99}, {"[5~"}},  // PgUp
    {{0x4B, 0x4B, 0x73, 0x9B}, {"[D", "OD"}},  // Left
    {{0x4C, 0x4C, 0x8F, 0x00}, {"[E", "OE", "[G"}},  // the keypad's 5
    {{0x4D, 0x4D, 0x74, 0x9D}, {"[C", "OC"}},  // Right
    {{0x4F, 0x4F, 0x75, 0x9F}, {"[F", "OF", "[4~", "[8~"}},  // End
    {{0x50, 0x50, 0x91, 0xA0}, {"[B", "OB"}},  // Down
    {{0x51, 0x51, 0x76, 0xA1}, {"[6~"}},  // PgDn
    {{0x52, 0x52, 0x92, 0xA2}, {"[2~"}},  // Ins
    {{0x53, 0x53, 0x93, 0xA3}, {"[3~"}},  // Del
    {{0x0F, 0x0F, 0x94, 0xA5}, {"[Z"}},  // Shift+Tab
};

// xterm's modifier parameter is 1 plus these bits.
constexpr int mod_maiusc = 1;
constexpr int mod_alt = 2;
constexpr int mod_ctrl = 4;
constexpr int mod_meta = 8;  // Meta: the BIOS knows only Alt

int scan_di(const CodiciDos& c, int mod) {
    uint8_t s = 0;
    if (mod & (mod_alt | mod_meta))
        s = c.alt;
    else if (mod & mod_ctrl)
        s = c.ctrl;
    else if (mod & mod_maiusc)
        s = c.maiusc;
    return s != 0 ? s : c.normale;
}

bool cifra(char c) { return c >= '0' && c <= '9'; }

int scan_con_alt(int c) {
    if (c >= 'a' && c <= 'z')
        return scan_lettere[c - 'a'];
    if (c >= 'A' && c <= 'Z')
        return scan_lettere[c - 'A'];
    if (c >= '1' && c <= '9')
        return alt_1 + (c - '1');
    if (c == '0')
        return alt_0;
    if (c == '-')
        return alt_meno;
    if (c == '=')
        return alt_uguale;
    return 0;
}

// The sequence with its modifiers: xterm's "[1;5A" and "[5;3~", and rxvt's "Oa" (Ctrl+Up),
// "[a" (Shift+Up), "[5^" (Ctrl), "[5$" (Shift), "[5@" (Ctrl+Shift).
int codice(const char* seq, int mod) {
    const std::size_t n = std::strlen(seq);
    if (n < 2 || n > max_sequenza)
        return 0;
    char senza_mod[max_sequenza + 1];
    const char finale = seq[n - 1];
    if (n == 2 && finale >= 'a' && finale <= 'd' && (seq[0] == 'O' || seq[0] == '[')) {
        mod |= seq[0] == 'O' ? mod_ctrl : mod_maiusc;
        senza_mod[0] = 'O';
        senza_mod[1] = static_cast<char>(finale - 'a' + 'A');
        senza_mod[2] = '\0';
        seq = senza_mod;
    } else if (seq[0] == '[' && cifra(seq[1])) {
        std::size_t i = 1;
        while (cifra(seq[i]))
            ++i;
        const std::size_t fine_numero = i;
        if (seq[i] == ';') {
            // The modifier is 1 and the keys held down (Shift 1, Alt 2, Ctrl 4, Meta 8): above
            // 16 it names no key of this keyboard.
            int m = 0;
            for (++i; cifra(seq[i]); ++i)
                if (m <= 16)
                    m = m * 10 + (seq[i] - '0');
            if (m > 16)
                return 0;
            if (m > 1)
                mod |= m - 1;
        }
        if (i != n - 1)
            return 0;
        char f = finale;
        if (f == '^' || f == '$' || f == '@') {
            mod |= f == '^' ? mod_ctrl : f == '$' ? mod_maiusc : mod_ctrl | mod_maiusc;
            f = '~';
        }
        // "[1;5A": the 1 only holds the place of the parameters before the modifier.
        const bool solo_posto = fine_numero == 2 && seq[1] == '1' && f != '~';
        const std::size_t testa = solo_posto ? 1 : fine_numero;
        std::memcpy(senza_mod, seq, testa);
        senza_mod[testa] = f;
        senza_mod[testa + 1] = '\0';
        seq = senza_mod;
    }
    for (const Tasto& t : tasti)
        for (const char* s : t.seq)
            if (s != nullptr && std::strcmp(s, seq) == 0)
                return scan_di(t.codici, mod);
    return 0;
}

Battuta uno(int c) { return Battuta{1, {static_cast<uint8_t>(c), 0}}; }
Battuta esteso(int scan) { return Battuta{2, {0, static_cast<uint8_t>(scan)}}; }

// Code page 437 as wide characters, from the same glibc table that converts the output, so that a
// key reads as the letter the screen shows for its code.
const std::array<wchar_t, 256>& cp437() {
    static const std::array<wchar_t, 256> tabella = [] {
        std::array<wchar_t, 256> t{};
        char in[256];
        for (int i = 0; i < 256; ++i)
            in[i] = static_cast<char>(i);
        const iconv_t cd = iconv_open("WCHAR_T", "CP437");
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            char* pin = in;
            char* pout = reinterpret_cast<char*>(t.data());
            std::size_t resto_in = sizeof in;
            std::size_t resto_out = sizeof(wchar_t) * t.size();
            iconv(cd, &pin, &resto_in, &pout, &resto_out);
            iconv_close(cd);
        }
        for (int i = 0; i < 0x80; ++i)
            t[static_cast<std::size_t>(i)] = static_cast<wchar_t>(i);
        return t;
    }();
    return tabella;
}

int codice_cp437(wchar_t wc) {
    const std::array<wchar_t, 256>& t = cp437();
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t[i] == wc)
            return static_cast<int>(i);
    return fuori_cp437;
}

}  // namespace

int DecodificaTasti::byte(int attesa_ms) {
    while (n_rimandati_ > 0) {
        const int b = rimandati_[0];
        rimandati_[0] = rimandati_[1];
        --n_rimandati_;
        // A pause read ahead counts for a read that would have waited for it.
        if (b != scaduto || attesa_ms >= 0)
            return b;
    }
    return fonte_(attesa_ms);
}

void DecodificaTasti::rimanda(int b) {
    // Every caller has read at least as much as it gives back.
    if (n_rimandati_ < static_cast<int>(std::size(rimandati_)))
        rimandati_[n_rimandati_++] = b;
}

Battuta DecodificaTasti::prossima() {
    for (;;) {
        const int c = byte(-1);
        if (c < 0)
            return Battuta{};
        if (c != esc)
            return carattere(c);
        // A sequence taken by whoever knows it, with no keystroke: on to the next.
        const Battuta b = dopo_esc();
        if (b.n > 0)
            return b;
    }
}

Battuta DecodificaTasti::dopo_esc() {
    const int c = byte(attesa_sequenza_ms);
    if (c < 0) {
        rimanda(c);
        return uno(esc);
    }
    if (c == '[' || c == 'O')
        return sequenza(c, false);
    if (c == esc) {
        // Alt with a function or cursor key, from the terminals that send it as ESC and the key's
        // own sequence; otherwise Esc typed twice.
        const int d = byte(attesa_sequenza_ms);
        if (d == '[' || d == 'O')
            return sequenza(d, true);
        rimanda(esc);
        rimanda(d);
        return uno(esc);
    }
    if (const int scan = scan_con_alt(c))
        return esteso(scan);
    rimanda(c);  // Alt with a key the BIOS gives nothing for: Esc, then the key
    return uno(esc);
}

Battuta DecodificaTasti::sequenza(int introduttore, bool alt) {
    char seq[max_sequenza + 1] = {static_cast<char>(introduttore)};
    std::size_t n = 1;
    int dopo = scaduto;  // what ended the sequence, if not its final byte
    for (;;) {
        const int b = byte(attesa_sequenza_ms);
        if (b < 0) {
            dopo = b;
            break;
        }
        seq[n++] = static_cast<char>(b);
        // rxvt ends some with '$', which is no final byte of a control sequence.
        const bool finale =
            ((b >= 0x40 && b <= 0x7E) || b == '$') && !(n == 2 && introduttore == '[' && b == '[');
        if (introduttore == 'O' || finale || n == max_sequenza)
            break;
    }
    seq[n] = '\0';
    if (n == 1) {
        // Nothing followed: Alt+O (Alt and Shift, to the terminal), or Esc and then '['.
        if (introduttore == 'O') {
            rimanda(dopo);
            return esteso(scan_con_alt('O'));
        }
        rimanda(introduttore);
        rimanda(dopo);
        return uno(esc);
    }
    rimanda(dopo);
    const int scan = codice(seq, alt ? mod_alt : 0);
    if (scan != 0)
        return esteso(scan);
    if (Battuta b; estese_ && estese_(seq, b))
        return b;
    return uno(esc);  // a key the table does not know: at least it is one key
}

Battuta DecodificaTasti::carattere(int primo) {
    if (primo == 0)
        return esteso(scan_nul);
    std::mbstate_t stato{};
    wchar_t wc = 0;
    auto b = static_cast<char>(primo);
    std::size_t r = std::mbrtowc(&wc, &b, 1, &stato);
    const auto incompleto = static_cast<std::size_t>(-2);
    const auto non_valido = static_cast<std::size_t>(-1);
    while (r == incompleto) {
        const int c = byte(attesa_sequenza_ms);
        if (c < 0) {
            rimanda(c);
            return uno(fuori_cp437);  // cut short
        }
        b = static_cast<char>(c);
        r = std::mbrtowc(&wc, &b, 1, &stato);
        if (r == non_valido) {
            rimanda(c);  // no part of this character: it may start the next
            return uno(fuori_cp437);
        }
    }
    if (r == non_valido) {
        // A byte that a single-byte character set has no character for (above 0x7F in the "C"
        // locale) is taken as it comes, as the output's bytes go out there.
        return MB_CUR_MAX == 1 ? uno(primo) : uno(fuori_cp437);
    }
    return uno(codice_cp437(wc));
}

bool BufferTasti::metti(const Battuta& b) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        posto_.wait(lock, [this] { return quante_ < posti || chiuso_ || !attendi_posto_; });
        if (quante_ == posti || chiuso_)
            return false;
        battute_[(prima_ + quante_) % posti] = b;
        ++quante_;
    }
    arrivata_.notify_one();
    return true;
}

void BufferTasti::chiudi() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        chiuso_ = true;
    }
    arrivata_.notify_one();
    posto_.notify_all();
}

void BufferTasti::attendi_posto(bool si) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        attendi_posto_ = si;
    }
    posto_.notify_all();
}

int BufferTasti::prendi() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (scan_ >= 0) {
        const int s = scan_;
        scan_ = -1;
        return s;
    }
    arrivata_.wait(lock, [this] { return quante_ > 0 || chiuso_; });
    if (quante_ == 0)
        return -1;
    const Battuta b = battute_[prima_];
    prima_ = (prima_ + 1) % posti;
    --quante_;
    if (b.n == 2)
        scan_ = b.codici[1];
    posto_.notify_one();
    return b.codici[0];
}

int codice_di_sequenza(const char* seq) { return codice(seq, 0); }

}  // namespace piattaforma
