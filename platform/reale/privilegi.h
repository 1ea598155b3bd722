// Least privilege for the real ports: once they are granted, the process gives up everything
// that granted them, before it opens a file or reads a key.
#pragma once

#include <string>

namespace piattaforma {

// Run through sudo (root, with SUDO_UID and SUDO_GID naming the user behind it), or as a
// set-user-ID program: back to that user, with the user's groups, for good. Run by a user with
// the file capability CAP_SYS_RAWIO: the capability goes. Run by root with no one to return to
// (neither variable set): root stays, and avviso says so. False, with the reason, if a privilege
// could not be dropped, or if the variables do not name a user and group other than root.
bool lascia_privilegi(std::string& errore, std::string& avviso);

}  // namespace piattaforma
