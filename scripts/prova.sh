#!/usr/bin/env bash
# Installs what is missing, then builds with warnings as errors and runs the whole test suite
# twice: in a plain build and in one with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
radice=$(cd "$(dirname "$0")/.." && pwd)
"$radice/scripts/dipendenze.sh"

prova() {
  local dir=$1
  shift
  echo "== $dir" >&2
  "$radice/scripts/compila.sh" "$dir" -DTASTO_WERROR=ON "$@"
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --timeout 600
}

prova "$radice/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
prova "$radice/build-asan" -DCMAKE_BUILD_TYPE=Debug -DTASTO_SANITIZE=ON
