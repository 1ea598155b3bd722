// Least privilege: a run that does not open the real ports gives up every privilege it was
// started with first thing, before it opens any file; one that does gives them up as soon as the
// ports are granted, before it opens a file or reads a key.
#pragma once

#include <string>

namespace piattaforma {

// Run through sudo (root, with SUDO_UID and SUDO_GID naming the user behind it), or as a
// set-user-ID program: back to that user, with the user's groups, for good. Run by a user with
// the file capability CAP_SYS_RAWIO: the capability goes. Run by root with no one to return to
// (neither variable set): root stays, and avviso says so. False, with the reason, if a privilege
// could not be dropped, or if the variables do not name a user and group other than root.
// Going back to the user behind sudo, HOME and the XDG base directories become that user's too,
// so that the files the run writes (the log of copy practice) are the user's, where the user
// keeps them, and the user's sound server is found.
bool lascia_privilegi(std::string& errore, std::string& avviso);

// The same, for a run that never needed them: root started by root has nothing to go back to and
// stays root, without a word.
bool lascia_privilegi_subito(std::string& errore);

}  // namespace piattaforma
