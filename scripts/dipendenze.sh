#!/usr/bin/env bash
# Installs the Debian packages that the build, the program and the tests need, and only those
# that are missing. Works as root, or through sudo for a normal user.
set -euo pipefail

pacchetti=(
  g++ cmake make pkg-config
  libboost-dev
  libadplug-dev libsoxr-dev libsdl2-dev libsndfile1-dev libasound2-dev libcap-dev
  libgtest-dev libgmock-dev libfftw3-dev multimon-ng stress-ng pulseaudio
  qemu-system-x86 libcap2-bin xz-utils
)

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
export DEBIAN_FRONTEND=noninteractive
"${come[@]}" apt-get update -q
"${come[@]}" apt-get install -y -q --no-install-recommends "${mancanti[@]}"
