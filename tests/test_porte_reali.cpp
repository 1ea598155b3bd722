// The real-port back end as far as a machine without the hardware can check it: the order in
// which the hardware is switched off when a signal comes, and the privileges given up.
#include "macchina/macchina.h"
#include "porte.h"
#include "reale/privilegi.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/capability.h>
#include <unistd.h>
#include <vector>

namespace {

using piattaforma::Accesso;

std::vector<int> sequenza;  // 1..n: the accesses as the bus saw them; -1: the silenziatore

class Conta : public piattaforma::Osservatore {
  public:
    void accesso(const Accesso& a) override {
        sequenza.push_back(a.valore);
        // A signal that lands in the middle of this access.
        if (a.valore == 2)
            piattaforma::ferma_porte();
    }
};

TEST(FineDellHardware, UnSegnaleDuranteUnAccessoSilenziaDopoDiEsso) {
    // In a child: the ports stay stopped for good once stopped.
    EXPECT_EXIT(
        {
            piattaforma::MacchinaEmulata m;
            piattaforma::usa_bus(&m);
            Conta c;
            piattaforma::aggiungi_osservatore(&c);
            piattaforma::imposta_silenziatore([] { sequenza.push_back(-1); });
            for (uint8_t v = 1; v <= 4; ++v)
                piattaforma::porta_scrivi(0x61, v);
            piattaforma::ferma_porte();  // a second stop changes nothing
            // The access under way ends, then the silenziatore runs; nothing after it.
            std::exit(sequenza == std::vector<int>{1, 2, -1} && m.porta_sistema().leggi() == 2 ? 0
                                                                                               : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A stop from outside and the way back, as the handler asks for them: each at once out of an
// access, or as the one under way ends; none once the ports are stopped.
TEST(FineDellHardware, SostaERipresaFuoriDaUnAccesso) {
    EXPECT_EXIT(
        {
            class Sosta : public piattaforma::Osservatore {
              public:
                void accesso(const Accesso& a) override {
                    sequenza.push_back(a.valore);
                    if (a.valore == 2)  // a SIGTSTP in the middle of this access
                        piattaforma::fuori_da_un_accesso([] { sequenza.push_back(-2); });
                }
            };
            piattaforma::MacchinaEmulata m;
            piattaforma::usa_bus(&m);
            Sosta o;
            piattaforma::aggiungi_osservatore(&o);
            piattaforma::imposta_silenziatore([] { sequenza.push_back(-1); });
            for (uint8_t v = 1; v <= 3; ++v)
                piattaforma::porta_scrivi(0x61, v);
            piattaforma::fuori_da_un_accesso([] { sequenza.push_back(-3); });  // a SIGCONT
            piattaforma::ferma_porte();
            piattaforma::fuori_da_un_accesso([] { sequenza.push_back(-4); });
            std::exit(sequenza == std::vector<int>{1, 2, -2, 3, -3, -1} ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(FineDellHardware, FuoriDaUnAccessoSilenziaSubito) {
    EXPECT_EXIT(
        {
            piattaforma::MacchinaEmulata m;
            piattaforma::usa_bus(&m);
            piattaforma::imposta_silenziatore([] { sequenza.push_back(-1); });
            piattaforma::porta_scrivi(0x61, 3);
            piattaforma::ferma_porte();
            const bool subito = sequenza == std::vector<int>{-1};
            piattaforma::porta_scrivi(0x61, 0);
            std::exit(subito && piattaforma::porta_leggi(0x61) == 0xFF &&
                              m.porta_sistema().leggi() == 3
                          ? 0
                          : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

bool senza_capacita() {
    cap_t c = cap_get_proc();
    cap_flag_value_t eff = CAP_CLEAR, perm = CAP_CLEAR;
    cap_get_flag(c, CAP_SYS_RAWIO, CAP_EFFECTIVE, &eff);
    cap_get_flag(c, CAP_SYS_RAWIO, CAP_PERMITTED, &perm);
    cap_free(c);
    return eff == CAP_CLEAR && perm == CAP_CLEAR;
}

int con_sudo() {
    setenv("SUDO_UID", "65534", 1);
    setenv("SUDO_GID", "65534", 1);
    std::string errore, avviso;
    if (!piattaforma::lascia_privilegi(errore, avviso))
        return 2;
    uid_t r = 0, e = 0, s = 0;
    gid_t gr = 0, ge = 0, gs = 0;
    getresuid(&r, &e, &s);
    getresgid(&gr, &ge, &gs);
    const bool utente =
        r == 65534 && e == 65534 && s == 65534 && gr == 65534 && ge == 65534 && gs == 65534;
    return utente && setuid(0) != 0 && senza_capacita() && avviso.empty() ? 0 : 1;
}

int root_da_solo() {
    unsetenv("SUDO_UID");
    unsetenv("SUDO_GID");
    std::string errore, avviso;
    const bool ok = piattaforma::lascia_privilegi(errore, avviso);
    return ok && getuid() == 0 && avviso.find("resta root") != std::string::npos ? 0 : 1;
}

// sudo's variables that name no user to go back to: refused, with nothing given up yet.
int rifiutati(const char* uid, const char* gid, const char* colpevole) {
    for (auto [nome, valore] : {std::pair{"SUDO_UID", uid}, std::pair{"SUDO_GID", gid}}) {
        if (valore != nullptr)
            setenv(nome, valore, 1);
        else
            unsetenv(nome);
    }
    std::string errore, avviso;
    if (piattaforma::lascia_privilegi(errore, avviso))
        return 1;
    uid_t r = 1, e = 1, s = 1;
    gid_t gr = 1, ge = 1, gs = 1;
    getresuid(&r, &e, &s);
    getresgid(&gr, &ge, &gs);
    const bool root = r == 0 && e == 0 && s == 0 && gr == 0 && ge == 0 && gs == 0;
    return root && errore.find(colpevole) != std::string::npos ? 0 : 2;
}

TEST(Privilegi, ConSudoSiTornaAllUtenteEPerSempre) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, as sudo gives it";
    EXPECT_EXIT(std::exit(con_sudo()), ::testing::ExitedWithCode(0), "");
}

TEST(Privilegi, RootSenzaUnUtenteRestaRootEDiceCosi) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    EXPECT_EXIT(std::exit(root_da_solo()), ::testing::ExitedWithCode(0), "");
}

TEST(Privilegi, UnUtenteNonValidoERifiutato) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    struct Caso {
        const char* uid;
        const char* gid;
        const char* colpevole;
    };
    const Caso casi[] = {
        {"65534", "4294967296", "SUDO_GID"},  // would wrap round to group 0
        {"4294967296", "65534", "SUDO_UID"},
        {"65534", "0", "SUDO_GID"},
        {"0", "65534", "SUDO_UID"},
        {"4294967295", "65534", "SUDO_UID"},  // (uid_t)-1: "leave it as it is"
        {"65534", "4294967295", "SUDO_GID"},
        {"65534x", "65534", "SUDO_UID"},
        {"-1", "65534", "SUDO_UID"},
        {"+65534", "65534", "SUDO_UID"},
        {"", "65534", "SUDO_UID"},
        {"65534", nullptr, "SUDO_GID"},
        {nullptr, "65534", "SUDO_UID"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(testing::Message() << "SUDO_UID=" << (c.uid ? c.uid : "(nessuno)")
                                        << " SUDO_GID=" << (c.gid ? c.gid : "(nessuno)"));
        EXPECT_EXIT(std::exit(rifiutati(c.uid, c.gid, c.colpevole)), ::testing::ExitedWithCode(0),
                    "");
    }
}

}  // namespace
