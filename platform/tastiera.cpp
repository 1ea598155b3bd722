#include "tastiera.h"

#include "processore.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace piattaforma {

namespace {

constexpr int fd_tastiera = STDIN_FILENO;
constexpr int esc = 0x1B;
constexpr int fine_input = -1;
// A lone Esc and the start of a sequence differ only in what follows and how soon: terminals send
// a whole sequence at once, so a byte that takes longer than this is a key of its own.
constexpr int attesa_sequenza_ms = 40;
constexpr std::size_t max_sequenza = 16;

termios originale{};
bool in_raw = false;
bool su_terminale = false;

int pendente[4];
int n_pendenti = 0;
int primo_pendente = 0;

void accoda(int codice) { pendente[n_pendenti++] = codice; }

// One byte, waiting at most attesa_ms (negative: for ever). -1 at the end, -2 on a timeout.
int leggi_byte(int attesa_ms) {
    for (;;) {
        if (attesa_ms >= 0) {
            pollfd p{fd_tastiera, POLLIN, 0};
            const int r = poll(&p, 1, attesa_ms);
            if (r == 0)
                return -2;
            if (r < 0 && errno == EINTR)
                continue;
        }
        unsigned char c = 0;
        const ssize_t n = read(fd_tastiera, &c, 1);
        if (n == 1)
            return c;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_tastiera, POLLIN, 0};
            poll(&p, 1, -1);
            continue;
        }
        return fine_input;  // end of file, or a terminal that went away (EIO)
    }
}

struct Tasto {
    const char* seq;
    int scan;
};

// xterm, the Linux console and their kin. Modifiers (";5" in "[1;5A") are dropped: a Ctrl+arrow
// is the arrow.
constexpr Tasto tasti[] = {
    {"[A", 0x48},   {"[B", 0x50},   {"[C", 0x4D},   {"[D", 0x4B},   {"[E", 0x4C},   {"OA", 0x48},
    {"OB", 0x50},   {"OC", 0x4D},   {"OD", 0x4B},   {"OE", 0x4C},   {"[H", 0x47},   {"[F", 0x4F},
    {"OH", 0x47},   {"OF", 0x4F},   {"[1~", 0x47},  {"[7~", 0x47},  {"[4~", 0x4F},  {"[8~", 0x4F},
    {"[2~", 0x52},  {"[3~", 0x53},  {"[5~", 0x49},  {"[6~", 0x51},  {"OP", 0x3B},   {"OQ", 0x3C},
    {"OR", 0x3D},   {"OS", 0x3E},   {"[11~", 0x3B}, {"[12~", 0x3C}, {"[13~", 0x3D}, {"[14~", 0x3E},
    {"[15~", 0x3F}, {"[17~", 0x40}, {"[18~", 0x41}, {"[19~", 0x42}, {"[20~", 0x43}, {"[21~", 0x44},
    {"[23~", 0x85}, {"[24~", 0x86}, {"[[A", 0x3B},  {"[[B", 0x3C},  {"[[C", 0x3D},  {"[[D", 0x3E},
    {"[[E", 0x3F},  {"[P", 0x3B},   {"[Q", 0x3C},   {"[R", 0x3D},   {"[S", 0x3E},
};

// After ESC: reads the rest of a sequence, if one follows at once, and queues what it stands for.
void leggi_dopo_esc() {
    const int c = leggi_byte(attesa_sequenza_ms);
    if (c == -2 || c == fine_input) {
        accoda(esc);
        return;
    }
    if (c != '[' && c != 'O') {
        accoda(esc);  // Alt+key, or Esc typed twice: each byte a key
        accoda(c);
        return;
    }
    char seq[max_sequenza + 1] = {static_cast<char>(c)};
    std::size_t n = 1;
    for (;;) {
        const int b = leggi_byte(attesa_sequenza_ms);
        if (b < 0)
            break;
        seq[n++] = static_cast<char>(b);
        const bool finale = b >= 0x40 && b <= 0x7E && !(n == 2 && c == '[' && b == '[');
        if (c == 'O' || finale || n == max_sequenza)
            break;
    }
    seq[n] = '\0';
    const int scan = codice_di_sequenza(seq);
    if (scan != 0) {
        accoda(0);
        accoda(scan);
    } else {
        accoda(esc);  // a key the table does not know: at least it is one key
    }
}

}  // namespace

int codice_di_sequenza(const char* seq) {
    char senza_mod[max_sequenza + 1];
    // "[1;5A" -> "[A" and "[5;3~" -> "[5~": drop the modifier parameter.
    const char* pv = std::strchr(seq, ';');
    if (pv != nullptr && std::strlen(seq) <= max_sequenza) {
        std::size_t testa = static_cast<std::size_t>(pv - seq);
        const char* coda = pv + 1;
        while (*coda >= '0' && *coda <= '9')
            ++coda;
        if (testa == 2 && seq[1] == '1' && *coda != '~')
            testa = 1;  // "[1;5A": the 1 is only a placeholder
        std::memcpy(senza_mod, seq, testa);
        std::strcpy(senza_mod + testa, coda);
        seq = senza_mod;
    }
    for (const Tasto& t : tasti)
        if (std::strcmp(t.seq, seq) == 0)
            return t.scan;
    return 0;
}

bool tastiera_prepara() {
    su_terminale = isatty(fd_tastiera) != 0;
    if (!su_terminale || in_raw)
        return true;
    if (tcgetattr(fd_tastiera, &originale) != 0)
        return false;
    termios raw = originale;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    // Enter arrives as 13 and Ctrl+S, Ctrl+Q as keys, as on the PC; output is left alone.
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd_tastiera, TCSANOW, &raw) != 0)
        return false;
    in_raw = true;
    return true;
}

void tastiera_ripristina() {
    if (!in_raw)
        return;
    // tcsetattr is async-signal-safe, so this may also run on the way out of a signal.
    tcsetattr(fd_tastiera, TCSADRAIN, &originale);
    in_raw = false;
}

namespace {

int prossimo_codice() {
    if (primo_pendente < n_pendenti)
        return pendente[primo_pendente++];
    primo_pendente = n_pendenti = 0;
    const int c = leggi_byte(-1);
    if (c != esc || !su_terminale)
        return c;
    leggi_dopo_esc();
    return pendente[primo_pendente++];
}

}  // namespace

int leggi_tasto() {
    // The wait for a key is the machine's time too: it comes back on its clock with the key.
    processore().prima_del_tasto();
    const int c = prossimo_codice();
    processore().dopo_il_tasto();
    return c;
}

}  // namespace piattaforma
