#!/usr/bin/env bash
# Installs what is missing, builds the release for /usr, where Debian's packages go, and makes
# its Debian package, build-pacchetto/tasto_VERSION_ARCH.deb, to install with
#
#   sudo apt install ./build-pacchetto/tasto_*.deb
#
# A build directory of its own: the program knows its install prefix, and build-release keeps
# the one of cmake --install.
set -euo pipefail
radice=$(cd "$(dirname "$0")/.." && pwd)
"$radice/scripts/dipendenze.sh" pacchetto
"$radice/scripts/compila.sh" "$radice/build-pacchetto" --rilascio -DCMAKE_INSTALL_PREFIX=/usr >&2
cd "$radice/build-pacchetto"
cpack -G DEB
