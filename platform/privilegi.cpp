#include "privilegi.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/capability.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace piattaforma {

namespace {

// A positive id from sudo's variables; 0 when absent or not a plain number.
unsigned long id_di(const char* variabile) {
    const char* v = std::getenv(variabile);
    if (v == nullptr || *v < '0' || *v > '9')
        return 0;
    char* fine = nullptr;
    errno = 0;
    const unsigned long n = std::strtoul(v, &fine, 10);
    return errno == 0 && *fine == '\0' ? n : 0;
}

bool errore_da(std::string& errore, const char* cosa) {
    errore = std::string(cosa) + ": " + std::strerror(errno);
    return false;
}

}  // namespace

bool lascia_privilegi(std::string& errore, std::string& avviso) {
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (uid == 0) {
        const unsigned long su = id_di("SUDO_UID");
        const unsigned long sg = id_di("SUDO_GID");
        if (su == 0 || sg == 0) {
            avviso = "Attenzione: avviato da root senza un utente a cui tornare (SUDO_UID): il "
                     "programma resta root.";
            return true;
        }
        uid = static_cast<uid_t>(su);
        gid = static_cast<gid_t>(sg);
    }
    if (geteuid() == 0) {
        // The user's own groups, not root's.
        const passwd* pw = getpwuid(uid);
        if (pw != nullptr ? initgroups(pw->pw_name, gid) != 0 : setgroups(1, &gid) != 0)
            return errore_da(errore, "setgroups");
        if (setresgid(gid, gid, gid) != 0)
            return errore_da(errore, "setresgid");
        if (setresuid(uid, uid, uid) != 0)
            return errore_da(errore, "setresuid");
        if (setuid(0) == 0) {
            errore = "dopo aver lasciato root, il processo poteva tornare root";
            return false;
        }
    }
    // Whatever capabilities are left (a file capability, or those of a root that just left):
    // none, and none to be had again through exec.
    cap_t nessuna = cap_init();
    const bool ok = nessuna != nullptr && cap_set_proc(nessuna) == 0;
    const int e = errno;
    if (nessuna != nullptr)
        cap_free(nessuna);
    if (!ok) {
        errno = e;
        return errore_da(errore, "cap_set_proc");
    }
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return errore_da(errore, "PR_SET_NO_NEW_PRIVS");
    return true;
}

}  // namespace piattaforma
