// The practice program in this process, on the emulated machine, where the test drives the tick
// clock and the pause: what needs many groups, or exact counts, without the host's time.
#include "banco.h"
#include "file_riferimento.h"
#include "pratica.h"
#include "processo.h"
#include "registro.h"
#include "tempo.h"

#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace prova {
namespace {

const std::string prompt =
    "\nPremi un tasto per iniziare.\n r  per ripetere.\n n  per terminare.\n";

// Every calibration takes 100 ticks, whatever its count: more than the 5 s it should last.
int32_t orologio_di_prova() {
    static int32_t t = 0;
    t += 100;
    return t;
}

// A standard stream of this process sent to a file for a while.
class Deviato {
  public:
    Deviato(int fd, const std::string& file, int flags) : fd_(fd), salvato_(dup(fd)) {
        const int f = open(file.c_str(), flags, 0600);
        EXPECT_GE(f, 0) << file;
        dup2(f, fd_);
        close(f);
    }
    ~Deviato() {
        dup2(salvato_, fd_);
        close(salvato_);
    }
    Deviato(const Deviato&) = delete;
    Deviato& operator=(const Deviato&) = delete;

  private:
    int fd_;
    int salvato_;
};

class Programma : public Banco {
  protected:
    struct Uscita {
        int stato;
        std::string out, err;
    };

    // The whole program with the eleven settings after the reference file, which holds one record
    // after record 0; the keys come from a file, as from a pipe.
    Uscita esegui_qui(const std::string& record, std::vector<std::string> impostazioni,
                      const std::string& tasti) {
        const std::string rif = file_temporaneo("rif.txt");
        scrivi_file(rif, dati_riferimento(record_pieno('Z'), {record}));
        const std::string in = file_temporaneo("tasti.txt");
        scrivi_file(in, tasti);
        const std::string out = file_temporaneo("out.txt");
        const std::string err = file_temporaneo("err.txt");

        std::vector<std::string> argomenti = {"tasto", rif};
        argomenti.insert(argomenti.end(), impostazioni.begin(), impostazioni.end());
        std::vector<char*> argv;
        for (std::string& a : argomenti)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        piattaforma::sostituisci_orologio_tick(orologio_di_prova);
        std::fflush(stdout);
        std::fflush(stderr);
        int stato = -1;
        {
            const Deviato d0(STDIN_FILENO, in, O_RDONLY);
            const Deviato d1(STDOUT_FILENO, out, O_WRONLY | O_CREAT | O_TRUNC);
            const Deviato d2(STDERR_FILENO, err, O_WRONLY | O_CREAT | O_TRUNC);
            stato = avvia(static_cast<int>(argomenti.size()), argv.data());
            std::fflush(stdout);
            std::fflush(stderr);
        }
        piattaforma::sostituisci_orologio_tick(nullptr);
        return {stato, leggi_file(out), leggi_file(err)};
    }
};

TEST_F(Programma, IlNumeroDelGruppoGiraInSediciBit) {
    // The count is 16 bits wide and printed as a signed number: 32767, then -32768 ... -01, then
    // 000 at the 65536th group and on again. Empty groups: only their pauses.
    const Registro r;
    const int gruppi = 65537;
    const Uscita u =
        esegui_qui("", {"800", "1200", "1200", "1", "12", "3F", "F0", "0", "1200", "1000"},
                   std::string(gruppi, 'a'));
    ASSERT_EQ(u.stato, 0) << u.err;
    ASSERT_EQ(u.out.rfind(prompt, 0), 0u);
    std::istringstream in(u.out.substr(prompt.size()));
    std::string riga;
    int k = 0;
    while (std::getline(in, riga)) {
        ++k;
        const int numero = (k + 32768) % 65536 - 32768;
        char attesa[16];
        std::snprintf(attesa, sizeof attesa, "%03d ", numero);
        if (riga != attesa) {
            ADD_FAILURE() << "gruppo " << k << ": \"" << riga << "\" invece di \"" << attesa
                          << "\"";
            break;
        }
    }
    EXPECT_EQ(k, gruppi);
    const std::string attese = "32767 \n-32768 \n-32767 \n";
    EXPECT_NE(u.out.find("\n" + attese), std::string::npos);
    EXPECT_NE(u.out.find("\n-01 \n000 \n001 \n"), std::string::npos);
}

TEST_F(Programma, SpaziatureNegativePauseDiConteggioNegativo) {
    // -100 against a character speed of 1200: gaps of -12 units' count, which take no iteration.
    // The group "A": dot, the gap inside it, dash, the gap after it.
    const Registro r;
    const Uscita u =
        esegui_qui(record_di_voci({"A", "A", "A", "A"}),
                   {"800", "1200", "-100", "1", "12", "3F", "F0", "0", "-100", "1000"}, "a");
    ASSERT_EQ(u.stato, 0) << u.err;
    EXPECT_EQ(u.out, prompt + "001 A\n");

    std::vector<int64_t> ritardi;
    bool dopo_la_pausa = false;
    for (const Evento& e : r.eventi()) {
        dopo_la_pausa = dopo_la_pausa || e.tipo == Evento::pausa;
        if (dopo_la_pausa && e.tipo == Evento::ritardo)
            ritardi.push_back(e.valore);
    }
    ASSERT_EQ(ritardi.size(), 8u);
    const int64_t vel = ritardi[0];
    EXPECT_GT(vel, 0);
    const std::vector<int64_t> attesi = {vel, -12 * vel, vel,       vel,
                                         vel, -12 * vel, -12 * vel, -12 * vel};
    EXPECT_EQ(ritardi, attesi);
}

}  // namespace
}  // namespace prova
