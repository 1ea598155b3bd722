#include "registri/crea_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace piattaforma {

int crea_file(const char* nome, std::string& errore) {
    // Opening a FIFO for writing waits for a reader, for ever if none comes; without blocking,
    // the open fails at once (ENXIO) instead.
    const int fd =
        open(nome, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int e = errno;
        struct stat st {};
        if (e == ENXIO && stat(nome, &st) == 0 && S_ISFIFO(st.st_mode))
            errore = "nessuno legge da questa FIFO";
        else
            errore = std::strerror(e);
        return -1;
    }
    const int flag = fcntl(fd, F_GETFL);
    if (flag < 0 || fcntl(fd, F_SETFL, flag & ~O_NONBLOCK) != 0) {
        errore = std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace piattaforma
