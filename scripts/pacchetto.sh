#!/usr/bin/env bash
# Installs what is missing, builds the release and makes its Debian package,
# build-release/tasto_VERSION_ARCH.deb, to install with
#
#   sudo apt install ./build-release/tasto_*.deb
set -euo pipefail
radice=$(cd "$(dirname "$0")/.." && pwd)
"$radice/scripts/dipendenze.sh" pacchetto
"$radice/scripts/compila.sh" "$radice/build-release" --rilascio >&2
cd "$radice/build-release"
cpack -G DEB
