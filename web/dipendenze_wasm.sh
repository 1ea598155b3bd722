#!/usr/bin/env bash
# The libraries the page links, built for WebAssembly from the sources Debian packages them from:
# AdPlug's Nuked OPL3 core (the native build's FM chip), libsoxr (its resampler) and libsndfile
# (the recording). The sources come from Debian's archive through apt-get source, with a list of
# source archives of this run's own, beside them: the system's lists are left as they are.
#
#   dipendenze_wasm.sh CARTELLA
#
# CARTELLA/sorgenti gets the sources, CARTELLA/prefisso the libraries and headers; done once.
set -euo pipefail
qui=$(cd "$(dirname "$0")" && pwd)
cartella=$(mkdir -p "$1" && cd "$1" && pwd)
prefisso=$cartella/prefisso
# Done once for this script and its patch: either changed, done again.
impronta=$(cat "$qui/dipendenze_wasm.sh" "$qui/soxr-wasm.patch" | sha256sum | cut -d' ' -f1)
[ "$(cat "$prefisso/.fatto" 2>/dev/null)" = "$impronta" ] && exit 0
rm -rf "$prefisso" "$cartella/soxr" "$cartella/sndfile" "$cartella/adplug"

sorgenti=$cartella/sorgenti
rm -rf "$sorgenti"
mkdir -p "$sorgenti/liste/partial"
# The same archive the system takes its packages from, as deb-src: the first source of the
# system's release, from its one-line lists or its deb822 ones.
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
archivio=$({ cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true; } |
  awk -v s="$suite" '$1 == "deb" && $3 == s { print $2; exit }')
if [ -z "$archivio" ]; then
  archivio=$({ cat /etc/apt/sources.list.d/*.sources 2>/dev/null || true; } | awk -v s="$suite" '
    /^URIs:/ { uri = $2 } /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == s) trovato = 1 }
    /^$/ { if (trovato && uri != "") { print uri; exit } trovato = 0; uri = "" }
    END { if (trovato && uri != "") print uri }' | head -n 1)
fi
if [ -z "$archivio" ]; then
  echo "Non trovo l'archivio Debian di $suite tra le sorgenti di apt" >&2
  exit 1
fi
echo "deb-src $archivio $suite main" >"$sorgenti/sorgenti.list"
apt=(apt-get -q -o "Dir::Etc::SourceList=$sorgenti/sorgenti.list"
  -o "Dir::Etc::SourceParts=$sorgenti/nessuna" -o "Dir::State::Lists=$sorgenti/liste"
  -o "APT::Sandbox::User=root")
"${apt[@]}" update
(cd "$sorgenti" && "${apt[@]}" source adplug libsoxr libsndfile)
patch -p1 -d "$(echo "$sorgenti"/libsoxr-*/)" <"$qui/soxr-wasm.patch"

# Debian's emscripten wants its own JavaScript modules, which a node not Debian's does not find.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
comuni=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefisso" -DBUILD_SHARED_LIBS=OFF
  -DCMAKE_C_FLAGS="-pthread -O2" -DCMAKE_CXX_FLAGS="-pthread -O2")

# libsoxr: no OpenMP in a page, no tests.
emcmake cmake -S "$sorgenti"/libsoxr-*/ -B "$cartella/soxr" "${comuni[@]}" -DBUILD_TESTS=OFF \
  -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF -DBUILD_EXAMPLES=OFF -DWITH_DEV_TRACE=OFF
cmake --build "$cartella/soxr" -j "$(nproc)"
cmake --install "$cartella/soxr"

# libsndfile: the formats it has of its own (WAV among them), without the codec libraries.
emcmake cmake -S "$sorgenti"/libsndfile-*/ -B "$cartella/sndfile" "${comuni[@]}" \
  -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
  -DBUILD_TESTING=OFF -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF -DENABLE_PACKAGE_CONFIG=OFF
cmake --build "$cartella/sndfile" -j "$(nproc)"
cmake --install "$cartella/sndfile"

# AdPlug's OPL3 core, the one file the native build uses of it, where the native build finds it.
adplug=$(echo "$sorgenti"/adplug-*/)
mkdir -p "$prefisso/include/adplug" "$prefisso/lib" "$cartella/adplug"
cp "$adplug/src/nukedopl.h" "$prefisso/include/adplug/"
emcc -pthread -O2 -c "$adplug/src/nukedopl.c" -o "$cartella/adplug/nukedopl.o"
emar rcs "$prefisso/lib/libnukedopl.a" "$cartella/adplug/nukedopl.o"

echo "$impronta" >"$prefisso/.fatto"
