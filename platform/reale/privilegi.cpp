#include "reale/privilegi.h"

#include "terminale/testo.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <limits>
#include <pwd.h>
#include <sys/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace piattaforma {

namespace {

// The user or group behind sudo, from SUDO_UID or SUDO_GID: a plain decimal number that fits
// the id's type exactly, and neither 0 (root itself) nor the type's highest value (-1, which the
// set*id calls take as "leave it as it is"). False, with the reason, for anything else.
template <typename Id>
bool id_di(const char* variabile, const char* cosa, Id& id, std::string& errore) {
    const char* v = std::getenv(variabile);
    unsigned long long n = 0;
    bool ok = v != nullptr && *v >= '0' && *v <= '9';
    if (ok) {
        char* fine = nullptr;
        errno = 0;
        n = std::strtoull(v, &fine, 10);
        ok = errno == 0 && *fine == '\0' && n != 0 && n < std::numeric_limits<Id>::max();
    }
    if (!ok) {
        errore = variabile;
        if (v != nullptr) {
            errore += '=';
            errore += esterno(v);
            errore += " non va";
        } else {
            errore += " manca";
        }
        errore += ": serve un numero da 1 a " + std::to_string(std::numeric_limits<Id>::max() - 1);
        errore += ", ";
        errore += cosa;
        return false;
    }
    id = static_cast<Id>(n);
    return true;
}

bool errore_da(std::string& errore, const char* cosa) {
    errore = std::string(cosa) + ": " + std::strerror(errno);
    return false;
}

bool della_persona(const char* cartella, uid_t uid) {
    struct stat st {};
    return cartella != nullptr && cartella[0] == '/' && stat(cartella, &st) == 0 &&
           S_ISDIR(st.st_mode) && st.st_uid == uid;
}

// Back from root to uid: the home the user database gives, and of the XDG folders only those
// that are the user's own (sudo -E would pass on root's); the runtime folder where the user's
// session keeps its sound server.
void ambiente_di(uid_t uid) {
    if (const passwd* pw = getpwuid(uid); pw != nullptr && pw->pw_dir != nullptr)
        setenv("HOME", pw->pw_dir, 1);
    else
        unsetenv("HOME");
    for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        if (!della_persona(std::getenv(v), uid))
            unsetenv(v);
    const std::string runtime = "/run/user/" + std::to_string(uid);
    if (della_persona(runtime.c_str(), uid))
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    else if (!della_persona(std::getenv("XDG_RUNTIME_DIR"), uid))
        unsetenv("XDG_RUNTIME_DIR");
}

bool lascia(std::string& errore, std::string& avviso, bool in_silenzio) {
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (uid == 0) {
        if (std::getenv("SUDO_UID") == nullptr && std::getenv("SUDO_GID") == nullptr) {
            if (!in_silenzio)
                avviso = "Attenzione: avviato da root senza un utente a cui tornare (SUDO_UID): "
                         "il programma resta root.";
            return true;
        }
        // Named, the user must be one: a value that read as root, or wrapped round to it, would
        // leave the program root while saying it had let go.
        if (!id_di("SUDO_UID", "l'utente che ha usato sudo", uid, errore) ||
            !id_di("SUDO_GID", "il gruppo di quell'utente", gid, errore))
            return false;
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
        ambiente_di(uid);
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

}  // namespace

bool lascia_privilegi(std::string& errore, std::string& avviso) {
    return lascia(errore, avviso, false);
}

bool lascia_privilegi_subito(std::string& errore) {
    std::string avviso;
    return lascia(errore, avviso, true);
}

}  // namespace piattaforma
