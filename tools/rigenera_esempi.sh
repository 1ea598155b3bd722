#!/usr/bin/env bash
# Remakes the reference files in examples/ with crea_riferimento. The starting values of the
# generator are fixed, so the files come out the same byte for byte.
#
#   tools/rigenera_esempi.sh
#
# CREA_RIFERIMENTO: the tool to use (normally built here in build-release/ first).
# DIZIONARIO: the Italian word list (normally the one of the Debian package witalian).
set -euo pipefail
radice=$(cd "$(dirname "$0")/.." && pwd)
dizionario=${DIZIONARIO:-/usr/share/dict/italian}

if [ ! -r "$dizionario" ]; then
  echo "Manca l'elenco di parole $dizionario: installa il pacchetto witalian" \
       "(apt-get install witalian) o indica un altro file in DIZIONARIO." >&2
  exit 1
fi
if [ -z "${CREA_RIFERIMENTO:-}" ]; then
  "$radice/scripts/compila.sh" "$radice/build-release" -DCMAKE_BUILD_TYPE=Release \
    -DTASTO_TESTS=OFF -DTASTO_BENCH=OFF >&2
  CREA_RIFERIMENTO=$radice/build-release/tools/crea_riferimento
fi

cd "$radice"
crea() { "$CREA_RIFERIMENTO" "$@"; }
crea --gruppi 1000 --insieme lettere --lunghezza 5 --seme 1 -o examples/lettere5.txt
crea --gruppi 1000 --insieme cifre --lunghezza 5 --seme 2 -o examples/cifre5.txt
crea --gruppi 1000 --insieme misto --lunghezza 5 --seme 3 -o examples/misto5.txt
crea --gruppi 1000 --insieme KMRSUAPTLOWI --lunghezza 5 --seme 4 -o examples/lezione_kmr.txt
crea --parole "$dizionario" --max 8 -o examples/parole_it.txt
