#!/usr/bin/env bash
# Installs the Debian packages that are missing: what building and running the program needs,
# and on request what making its Debian package needs, what the tests need (the package's
# tools among them), or the other Morse programs the sound's benchmark measures beside this one.
# Works as root, or through sudo for a normal user.
#
#   dipendenze.sh [pacchetto | prove | banco]
set -euo pipefail

pacchetti=(
  g++ cmake make pkg-config
  libboost-dev
  libadplug-dev libsoxr-dev libsdl2-dev libsndfile1-dev libasound2-dev libcap-dev
)
# CPack's dependency list: dpkg-shlibdeps, and file to find the programs.
pacchetto=(dpkg-dev file)
# GoogleTest for every suite (its CMake files want GMock's too), FFTW for the sound's spectra
# (test_unita), multimon-ng, stress-ng and a PulseAudio server for the program's end-to-end tests
# (test_programma), QEMU, setcap and xz for the virtual PC's, the package's tools for its test,
# and clang-format (Debian 12's is version 14) for the formatting check.
prove=(
  libgtest-dev libgmock-dev libfftw3-dev multimon-ng stress-ng pulseaudio
  qemu-system-x86 libcap2-bin xz-utils "${pacchetto[@]}" clang-format
)
# The sound's benchmark (bench/costo): the other trainers that play through PulseAudio, run beside
# this program on the same server, and the server and its load as the tests have them.
banco=(qrq morse cw pulseaudio stress-ng)
case "${1:-}" in
  "") ;;
  pacchetto) pacchetti+=("${pacchetto[@]}") ;;
  prove) pacchetti+=("${prove[@]}") ;;
  banco) pacchetti+=("${banco[@]}") ;;
  *)
    echo "Uso: dipendenze.sh [pacchetto | prove | banco]" >&2
    exit 2
    ;;
esac

mancanti=()
for p in "${pacchetti[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    mancanti+=("$p")
  fi
done
[ ${#mancanti[@]} -eq 0 ] && exit 0

echo "Installo i pacchetti mancanti: ${mancanti[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
  come=()
elif command -v sudo >/dev/null 2>&1; then
  come=(sudo)
else
  echo "Servono i permessi di root per installare: ${mancanti[*]} (manca sudo)" >&2
  exit 1
fi
# Through env, so that the setting reaches apt-get past sudo, which resets the environment.
apt=("${come[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q)
"${apt[@]}" update
"${apt[@]}" install -y --no-install-recommends "${mancanti[@]}"
