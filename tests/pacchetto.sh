#!/usr/bin/env bash
# Makes the Debian package of a build and checks it: the files it installs, its dependencies,
# and that each program in it starts from where the package puts it.
#
#   pacchetto.sh CPACK BUILD WORK
#
# WORK is made afresh and removed at the end.
set -euo pipefail
cpack=$1
build=$2
lavoro=$3

rm -rf "$lavoro"
mkdir -p "$lavoro"
trap 'rm -rf "$lavoro"' EXIT
if ! "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$lavoro" >"$lavoro/cpack.txt" 2>&1; then
  cat "$lavoro/cpack.txt" >&2
  exit 1
fi
pacchetti=("$lavoro"/tasto_*.deb)
[ ${#pacchetti[@]} -eq 1 ] && [ -f "${pacchetti[0]}" ] || {
  echo "cpack non ha fatto un solo pacchetto tasto_*.deb:" >&2
  ls "$lavoro" >&2
  exit 1
}
deb=${pacchetti[0]}
echo "$(basename "$deb"): $(($(stat -c %s "$deb") / 1024)) KiB" >&2

errori=0
manca() { echo "$*" >&2; errori=$((errori + 1)); }

contenuto=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/tasto ./usr/bin/crea_riferimento ./usr/bin/lezione \
  ./usr/share/man/man1/tasto.1 ./usr/share/man/man1/crea_riferimento.1 \
  ./usr/share/man/man1/lezione.1 ./usr/share/tasto/examples/README.md \
  ./usr/share/tasto/examples/lettere5.txt ./usr/share/tasto/examples/cifre5.txt \
  ./usr/share/tasto/examples/misto5.txt ./usr/share/tasto/examples/lezione_kmr.txt \
  ./usr/share/tasto/examples/parole_it.txt; do
  grep -qxF "$f" <<<"$contenuto" || manca "il pacchetto non installa $f"
done
# Nothing of the build tree or the tests.
if grep -E 'test|bench|qemu|CMake' <<<"$contenuto"; then
  manca "il pacchetto installa file delle prove o della compilazione"
fi

campo() { dpkg-deb -f "$deb" "$1"; }
[ "$(campo Package)" = tasto ] || manca "Package: $(campo Package)"
[ "$(campo Architecture)" = "$(dpkg --print-architecture)" ] || manca "Architecture: $(campo Architecture)"
dipendenze=$(campo Depends)
echo "Depends: $dipendenze" >&2
# The libraries the programs link, each by its package.
for p in libc6 'libstdc\+\+6' libsdl2-2.0-0 libsndfile1 libsoxr0 libasound2 libcap2 'libadplug-[0-9.]*-0'; do
  grep -qE "(^|, )$p( |,|$)" <<<"$dipendenze" || manca "manca la dipendenza $p"
done
for p in gtest gmock fftw multimon stress qemu; do
  if grep -q "$p" <<<"$dipendenze"; then manca "dipende da uno strumento delle prove: $p"; fi
done

# The programs as the package lays them out: each starts and answers.
dpkg-deb -x "$deb" "$lavoro/radice"
bin=$lavoro/radice/usr/bin
# Each output read whole before it is looked at: a grep -q that stops at its line would leave the
# program writing into a closed pipe, killed by SIGPIPE whenever a busy machine (a parallel ctest)
# lets grep go first, and pipefail would count that against it.
uscita() { "$@" 2>&1 || echo "(stato $?)"; }
grep -q '^Devi inserire:' <<<"$(uscita "$bin/tasto")" || manca "tasto non scrive il testo d'uso"
grep -q -- '--koch' <<<"$(uscita "$bin/crea_riferimento" --aiuto)" || manca "crea_riferimento --aiuto"
grep -q -- '--registra' <<<"$(uscita "$bin/lezione" --aiuto)" || manca "lezione --aiuto"
# lezione finds the tasto beside it.
riga=$(env -u TASTO XDG_DATA_HOME="$lavoro/dati" "$bin/lezione" --mostra 20 10 --koch 2 2>/dev/null)
[ "$riga" = "$bin/tasto $lavoro/dati/tasto/lezioni/koch02.txt 800 100 27.5362 0 5 3F F0 0 100 0" ] ||
  manca "lezione accanto a tasto: $riga"

[ $errori -eq 0 ]
