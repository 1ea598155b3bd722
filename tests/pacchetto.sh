#!/usr/bin/env bash
# Makes the Debian package of a build and checks it: the files it installs, its dependencies,
# that each program in it starts from where the package puts it, and that in a root of its own,
# with the package and nothing else, the manual's first example and the help's run.
#
#   pacchetto.sh CPACK BUILD WORK BINDIR MANDIR EXAMPLES
#
# WORK is made afresh and removed at the end; BINDIR, MANDIR and EXAMPLES are where the build
# installs (its prefix is the package's). Status 77 when the root cannot be entered.
set -euo pipefail
cpack=$1
build=$2
lavoro=$3
bindir=$4
mandir=$5
esempi=$6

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
for f in "$bindir"/{tasto,crea_riferimento,lezione} "$mandir"/man1/{tasto,crea_riferimento,lezione}.1 \
  "$esempi"/{README.md,lettere5.txt,cifre5.txt,misto5.txt,lezione_kmr.txt,parole_it.txt}; do
  grep -qxF ".$f" <<<"$contenuto" || manca "il pacchetto non installa $f"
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
radice=$lavoro/radice
dpkg-deb -x "$deb" "$radice"
bin=$radice$bindir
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

# The root of a machine that has only the package: its files, and the libraries its programs load
# at the paths the loader maps them from (what the package's dependencies install), and a /tmp;
# no shell, no sound, no examples folder but the package's.
mkdir -m 1777 "$radice/tmp"
librerie() {
  ldd "$1" | awk '$2 == "=>" && $3 ~ /^\// {print $3} $1 ~ /^\// {print $1}'
}
for programma in "$bin"/*; do
  for lib in $(librerie "$programma"); do
    mkdir -p "$radice$(dirname "$lib")"
    cp -L "$lib" "$radice$lib"
  done
done
chroot=$(command -v chroot || echo /usr/sbin/chroot)
if [ "$(id -u)" -eq 0 ]; then
  entra=("$chroot" "$radice")
elif unshare --user --map-root-user true 2>/dev/null; then
  entra=(unshare --user --map-root-user "$chroot" "$radice")
else
  [ $errori -eq 0 ] || exit 1
  echo "la radice del pacchetto non si apre: serve root o un user namespace" >&2
  exit 77
fi
# A command line as a document gives it, run in the root with the keys a, n from a pipe.
nella_radice() {
  local -a riga
  read -ra riga <<<"$1"
  env -i PATH="$bindir" HOME=/ LC_ALL=C "${entra[@]}" "${riga[@]}" <<<"an" >"$lavoro/out" 2>"$lavoro/err"
}
manuale=$(awk '/^\.SH ESEMPI/ {e = 1} e && p {print; exit} e && /^\.EX/ {p = 1}' \
  "$radice$mandir/man1/tasto.1" | sed 's/\\-/-/g')
aiuto=$(env -i "$bin/tasto" --aiuto | awk '/^Ad esempio/ {getline; sub(/^ +/, ""); print}')
for esempio in "$manuale" "$aiuto"; do
  if [[ "$esempio" != "tasto $esempi/"* ]]; then
    manca "un esempio che non nomina gli esempi installati: $esempio"
  elif ! nella_radice "$esempio" || ! grep -qE '^001 [A-Z]+$' "$lavoro/out"; then
    manca "nella radice del pacchetto l'esempio non va: $esempio"
    cat "$lavoro/out" "$lavoro/err" >&2
  fi
done
# The examples' names as an older command line gives them, where they are not: the program
# says where they are.
for nome in examples/lettere5.txt lettere5.txt; do
  if nella_radice "tasto $nome 800 100 100 0 5 3F F0 0 100 0" ||
    ! grep -qF "$esempi/lettere5.txt" "$lavoro/err"; then
    manca "$nome, che non c'è, non indica l'esempio installato"
    cat "$lavoro/err" >&2
  fi
done

[ $errori -eq 0 ]
