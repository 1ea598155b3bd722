#!/usr/bin/env bash
# Installs the Debian packages that are missing: what building and running the program needs,
# and on request what making its Debian package needs, what the tests need (the package's
# tools among them), or the other Morse programs the sound's benchmark measures beside this one.
# Works as root, or through sudo for a normal user.
#
#   dipendenze.sh [pacchetto | prove | web | banco]
set -euo pipefail

pacchetti=(
  g++ cmake make pkg-config
  libboost-dev
  libadplug-dev libsoxr-dev libsdl2-dev libsndfile1-dev libasound2-dev libcap-dev libcairo2-dev
)
# The page (scripts/web.sh): Emscripten, node and npm for its packages (Debian's, unless the
# machine has its own), dpkg-dev to unpack the sources of the libraries it builds for
# WebAssembly; Chromium for its test in a real browser.
web=(emscripten dpkg-dev)
command -v node >/dev/null 2>&1 || web+=(nodejs)
command -v npm >/dev/null 2>&1 || web+=(npm)
# CPack's dependency list: dpkg-shlibdeps, and file to find the programs.
pacchetto=(dpkg-dev file)
# GoogleTest for every suite (its CMake files want GMock's too), FFTW for the sound's spectra
# (test_unita), multimon-ng, stress-ng and a PulseAudio server for the program's end-to-end tests
# (test_programma), QEMU, setcap and xz for the virtual PC's, the package's tools for its test,
# and clang-format (Debian 12's is version 14) for the formatting check.
prove=(
  libgtest-dev libgmock-dev libfftw3-dev multimon-ng stress-ng pulseaudio
  qemu-system-x86 libcap2-bin xz-utils "${pacchetto[@]}" clang-format "${web[@]}" chromium
)
# The sound's benchmark (bench/costo): the other trainers that play through PulseAudio, run beside
# this program on the same server, and the server and its load as the tests have them.
banco=(qrq morse cw pulseaudio stress-ng)
case "${1:-}" in
  "") ;;
  pacchetto) pacchetti+=("${pacchetto[@]}") ;;
  prove) pacchetti+=("${prove[@]}") ;;
  web) pacchetti+=("${web[@]}") ;;
  banco) pacchetti+=("${banco[@]}") ;;
  *)
    echo "Uso: dipendenze.sh [pacchetto | prove | web | banco]" >&2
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
# The tests want PulseAudio's program only, for a server of their own in a folder of their own;
# its package also enables that server for every user (systemd's user units, from the next
# login), which on a desktop with PipeWire conflicts with pipewire-pulse. What installing it here
# enabled, and was not enabled before, is disabled again, as a user's systemctl --global disable
# would: the machine's sound stays as it was (a PulseAudio already there is left as it is).
abilitate_da_pulseaudio=(/etc/systemd/user/default.target.wants/pulseaudio.service
  /etc/systemd/user/sockets.target.wants/pulseaudio.socket)
da_disabilitare=()
if [[ " ${mancanti[*]} " == *" pulseaudio "* ]]; then
  for unita in "${abilitate_da_pulseaudio[@]}"; do
    [ -e "$unita" ] || [ -L "$unita" ] || da_disabilitare+=("$unita")
  done
fi

# Through env, so that the setting reaches apt-get past sudo, which resets the environment.
apt=("${come[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q)
"${apt[@]}" update
"${apt[@]}" install -y --no-install-recommends "${mancanti[@]}"

for unita in "${da_disabilitare[@]}"; do
  if [ -L "$unita" ]; then
    "${come[@]}" rm -f "$unita"
    echo "Lasciato spento per gli utenti, come prima: $(basename "$unita")" >&2
  fi
done
