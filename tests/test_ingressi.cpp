// Sending practice's inputs in the terminal: the keyboard's events of the progressive protocol
// read from the terminal's bytes, and the serial port's lines made contacts, on a stand-in for
// the port that the test drives; the real port's refusal of a device with no modem lines.
#include "processo.h"
#include "terminale/ingresso.h"
#include "terminale/linee_modem.h"
#include "terminale/tastiera.h"
#include "terminale/tastiera_estesa.h"

#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <pty.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using invio::Leva;
using piattaforma::EventoInvio;
using piattaforma::ingresso;

TEST(TastieraEstesa, LeSequenzeDelProtocollo) {
    struct Caso {
        const char* seq;
        bool evento;
        uint32_t codice;
        int modificatori, tipo;
    };
    const Caso casi[] = {
        {"[32u", true, 32, 1, 1},
        {"[32;1:1u", true, 32, 1, 1},
        {"[32;1:2u", true, 32, 1, 2},
        {"[32;1:3u", true, 32, 1, 3},
        {"[57442;5u", true, 57442, 5, 1},  // Left Ctrl, pressed, with its own modifier
        {"[57448;1:3u", true, 57448, 1, 3},
        {"[97:65;2u", true, 97, 2, 1},  // Shift+a, with the shifted key as alternate
        {"[97;1;97u", true, 97, 1, 1},  // with the text it makes
        {"[13u", true, 13, 1, 1},
        {"[;5u", true, 0, 5, 1},
        {"[1;1:3A", true, 0, 1, 3},  // a cursor key's release, in the old form
        {"[2;5:3~", true, 0, 5, 3},
        // No event: the table of keys knows them, or nothing does.
        {"[1;5A", false, 0, 0, 0},
        {"[A", false, 0, 0, 0},
        {"[15~", false, 0, 0, 0},
        {"[32;1:4u", false, 0, 0, 0},
        {"[32;1:u", false, 0, 0, 0},
        {"[32ux", false, 0, 0, 0},
        {"[?1u", false, 0, 0, 0},
        {"[>1u", false, 0, 0, 0},
        {"OP", false, 0, 0, 0},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.seq);
        piattaforma::EventoTastiera e;
        ASSERT_EQ(piattaforma::evento_esteso(c.seq, e), c.evento);
        if (!c.evento)
            continue;
        EXPECT_EQ(e.codice, c.codice);
        EXPECT_EQ(e.modificatori, c.modificatori);
        EXPECT_EQ(e.evento, c.tipo);
    }
    using piattaforma::Risposta;
    EXPECT_EQ(piattaforma::risposta_del_terminale("[?0u"), Risposta::protocollo);
    EXPECT_EQ(piattaforma::risposta_del_terminale("[?11u"), Risposta::protocollo);
    EXPECT_EQ(piattaforma::risposta_del_terminale("[?62;22c"), Risposta::attributi);
    EXPECT_EQ(piattaforma::risposta_del_terminale("[?1;2c"), Risposta::attributi);
    EXPECT_EQ(piattaforma::risposta_del_terminale("[32u"), Risposta::nessuna);
    EXPECT_EQ(piattaforma::risposta_del_terminale("[?62;22"), Risposta::nessuna);
}

TEST(TastieraEstesa, ITastiComeLaConsoleLiDa) {
    struct Caso {
        uint32_t codice;
        int modificatori;
        int atteso;
    };
    const Caso casi[] = {
        {13, 1, '\r'},  {57414, 1, '\r'}, {127, 1, 0x7F}, {'n', 1, 'n'},  {'n', 2, 'N'},
        {'n', 65, 'N'}, {'n', 66, 'n'},   {'c', 5, 3},    {'u', 5, 0x15}, {'1', 2, '1'},
        {57399, 1, -1}, {224, 1, -1},     {0, 1, -1},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(testing::Message() << c.codice << " " << c.modificatori);
        EXPECT_EQ(piattaforma::codice_console({c.codice, c.modificatori, 1}), c.atteso);
    }
    Leva l{};
    EXPECT_TRUE(piattaforma::contatto_di(' ', l));
    EXPECT_EQ(l, Leva::tasto);
    EXPECT_TRUE(piattaforma::contatto_di('.', l));
    EXPECT_EQ(l, Leva::punto);
    EXPECT_TRUE(piattaforma::contatto_di(57442, l));
    EXPECT_EQ(l, Leva::punto);
    EXPECT_TRUE(piattaforma::contatto_di('-', l));
    EXPECT_EQ(l, Leva::linea);
    EXPECT_TRUE(piattaforma::contatto_di(57448, l));
    EXPECT_EQ(l, Leva::linea);
    EXPECT_FALSE(piattaforma::contatto_di('n', l));
}

// What sending practice got from the Ingresso while a group was open.
std::vector<EventoInvio> presi() {
    std::vector<EventoInvio> v;
    EventoInvio e;
    while (ingresso().prossimo(e, 0))
        v.push_back(e);
    return v;
}

// The terminal's bytes through the keyboard's decoder, with the protocol's sequences taken as the
// keyboard's reader takes them: the answers to the question make no key, the contacts go to the
// practice, the other keys are keystrokes (or the practice's, while a group is open).
TEST(TastieraEstesa, DaiByteDelTerminaleAContattiETasti) {
    const std::string byte = "\x1b[?0u"
                             "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"  // xterm's long answer
                             "x\x1b[110u\x1b[32u\x1b[32;1:2u\x1b[32;1:3u\x1b[46u\x1b[1;1:3A"
                             "\x1b[13;1:3u\x1b[A";
    auto decodifica = [&] {
        std::size_t i = 0;
        piattaforma::DecodificaTasti d(
            [&](int) {
                return i < byte.size() ? static_cast<int>(static_cast<unsigned char>(byte[i++]))
                                       : piattaforma::fine_byte;
            },
            piattaforma::tastiera_estesa_sequenza);
        std::vector<std::vector<int>> out;
        for (piattaforma::Battuta b = d.prossima(); b.n > 0; b = d.prossima())
            out.emplace_back(b.codici, b.codici + b.n);
        return out;
    };
    // Between groups the keys are the practice loop's, and a contact closed asks for a group
    // (into the keyboard's buffer of a terminal: none here).
    ingresso().chiudi_gruppo();
    EXPECT_EQ(decodifica(), (std::vector<std::vector<int>>{{'x'}, {'n'}, {0, 0x48}}));
    // While a group is open: the contacts and the keys in the order they came.
    ingresso().apri_gruppo();
    EXPECT_EQ(decodifica(), (std::vector<std::vector<int>>{{'x'}, {0, 0x48}}));
    const std::vector<EventoInvio> e = presi();
    ingresso().chiudi_gruppo();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].tipo, EventoInvio::Tipo::tasto);
    EXPECT_EQ(e[0].codice, 'n');
    EXPECT_EQ(e[1].contatto.leva, Leva::tasto);
    EXPECT_TRUE(e[1].contatto.chiuso);
    EXPECT_EQ(e[2].contatto.leva, Leva::tasto);
    EXPECT_FALSE(e[2].contatto.chiuso);
    EXPECT_EQ(e[3].contatto.leva, Leva::punto);
    EXPECT_TRUE(e[3].contatto.chiuso);
}

// A stand-in for the port: the test sets the lines, and every change wakes the wait.
class LineePilotate : public piattaforma::FonteLinee {
  public:
    void imposta(const piattaforma::Linee& l) {
        {
            const std::lock_guard<std::mutex> lock(m_);
            coda_.push_back(l);
        }
        c_.notify_all();
    }
    bool leggi(piattaforma::Linee& l) override {
        const std::lock_guard<std::mutex> lock(m_);
        l = ora_;
        return true;
    }
    bool attendi() override {
        std::unique_lock<std::mutex> lock(m_);
        c_.wait(lock, [this] { return !coda_.empty() || interrotta_; });
        if (interrotta_)
            return false;
        ora_ = coda_.front();
        coda_.pop_front();
        return true;
    }
    void interrompi() override {
        {
            const std::lock_guard<std::mutex> lock(m_);
            interrotta_ = true;
        }
        c_.notify_all();
    }
    bool vuota() {
        const std::lock_guard<std::mutex> lock(m_);
        return coda_.empty();
    }

  private:
    std::mutex m_;
    std::condition_variable c_;
    std::deque<piattaforma::Linee> coda_;
    piattaforma::Linee ora_;
    bool interrotta_ = false;
};

struct Contatto {
    Leva leva;
    bool chiuso;
    bool operator==(const Contatto&) const = default;
};

std::vector<Contatto> contatti() {
    std::vector<Contatto> v;
    for (const EventoInvio& e : presi())
        v.push_back({e.contatto.leva, e.contatto.chiuso});
    return v;
}

TEST(LineeModem, ILineeDiventanoContatti) {
    using L = piattaforma::Linee;
    struct Caso {
        const char* nome;
        invio::Modo modo;
        std::vector<L> linee;  // the first as the lines are at the start
        std::vector<Contatto> attesi;
    };
    const Caso casi[] = {
        {"il tasto verticale su CTS",
         invio::Modo::verticale,
         {{}, {true, false, false}, {}, {true, false, false}, {}},
         {{Leva::tasto, true}, {Leva::tasto, false}, {Leva::tasto, true}, {Leva::tasto, false}}},
        {"il tasto verticale su DSR e DCD",
         invio::Modo::verticale,
         {{}, {false, true, false}, {}, {false, false, true}, {}},
         {{Leva::punto, true}, {Leva::punto, false}, {Leva::linea, true}, {Leva::linea, false}}},
        {"la paletta: il punto su DSR, la linea su CTS, DCD di nessuno",
         invio::Modo::iambico_b,
         {{}, {false, true, false}, {true, true, false}, {true, false, true}, {}},
         {{Leva::punto, true}, {Leva::linea, true}, {Leva::punto, false}, {Leva::linea, false}}},
        // An adapter that holds DCD up: not the key's, until it has been seen down.
        {"una linea alta dall'inizio",
         invio::Modo::verticale,
         {{false, false, true},
          {true, false, true},
          {false, false, true},
          {},
          {false, false, true}},
         {{Leva::tasto, true}, {Leva::tasto, false}, {Leva::linea, true}}},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        LineePilotate fonte;
        piattaforma::SorveglianzaLinee s(fonte, c.modo);
        ingresso().apri_gruppo();
        for (const L& l : c.linee)
            s.guarda(l);
        EXPECT_EQ(contatti(), c.attesi);
        ingresso().chiudi_gruppo();
    }
}

// On its thread: each change of the lines wakes it, and ferma ends it out of a wait.
TEST(LineeModem, IlThreadSvegliatoDaOgniCambio) {
    LineePilotate fonte;
    piattaforma::SorveglianzaLinee s(fonte, invio::Modo::verticale);
    ingresso().apri_gruppo();
    ASSERT_TRUE(s.avvia());
    for (int i = 0; i < 3; ++i) {
        fonte.imposta({true, false, false});
        fonte.imposta({});
    }
    std::vector<Contatto> visti;
    for (int i = 0; i < 6; ++i) {
        EventoInvio e;
        ASSERT_TRUE(ingresso().prossimo(e, invio::mai));
        visti.push_back({e.contatto.leva, e.contatto.chiuso});
    }
    s.ferma();
    ingresso().chiudi_gruppo();
    for (std::size_t i = 0; i < visti.size(); ++i)
        EXPECT_EQ(visti[i], (Contatto{Leva::tasto, i % 2 == 0})) << i;
}

// The real port, as far as a machine without one allows: a pseudo-terminal has no modem lines
// and is refused with the reason; a device that is not there, with the system's.
TEST(LineeModem, UnDispositivoSenzaLineeRifiutato) {
    int master = -1, slave = -1;
    char nome[256];
    ASSERT_EQ(openpty(&master, &slave, nome, nullptr, nullptr), 0);
    const piattaforma::LineeSeriali pty(nome);
    EXPECT_FALSE(pty.aperta());
    EXPECT_NE(pty.errore().find("non ha le linee di un modem (CTS, DSR, DCD)"), std::string::npos)
        << pty.errore();
    close(master);
    close(slave);
    const piattaforma::LineeSeriali assente(prova::file_temporaneo("ttyUSB9"));
    EXPECT_FALSE(assente.aperta());
    EXPECT_EQ(assente.errore(), "No such file or directory");
}

}  // namespace
