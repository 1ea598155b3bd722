#include "terminale/flussi.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace piattaforma {

bool apri_flussi_standard() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number: this one, since those below it are open by now.
        const int nullo = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (nullo != fd) {
            if (nullo >= 0)
                close(nullo);
            return false;
        }
    }
    return true;
}

}  // namespace piattaforma
