#!/usr/bin/env bash
# The real ports in the virtual PC running in real time (no instruction counting): how close to
# its machine time every element is keyed, from the port record against what the virtual AdLib
# card and PC speaker played. Quiet, then with twice as many busy workers as processors.
#
#   bench/qemu_tempo_reale.sh BUILD   (a build directory whose QEMU tests have run once:
#                                      ctest --test-dir BUILD -L qemu)
set -euo pipefail
build=$(cd "$1" && pwd)
qui=$(cd "$(dirname "$0")/.." && pwd)
dir=$build/tests/qemu
verifica=$build/tests/verifica_qemu
[ -f "$dir/initrd" ] || { echo "manca $dir/initrd: prima ctest -L qemu" >&2; exit 1; }
misura() {
  for caso in fm-n speaker-n; do
    TASTO_QEMU_TEMPO_REALE=1 bash "$qui/tests/qemu/avvia_guest.sh" "$dir" "$caso" "$dir/tempo_reale/$caso" \
      >/dev/null 2>&1
    printf '%s %-10s ' "$1" "$caso"
    "$verifica" "$caso" "$dir/tempo_reale/$caso" | grep -o 'scarto massimo [0-9.]* ms' || true
  done
}
misura "a riposo:    "
stress-ng --cpu $((2 * $(nproc))) --quiet &
carico=$!
trap 'kill $carico 2>/dev/null' EXIT
sleep 1
misura "sotto carico:"
