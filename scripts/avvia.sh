#!/usr/bin/env bash
# Installs what is missing, builds the program if needed and runs it with the given arguments.
set -euo pipefail
radice=$(cd "$(dirname "$0")/.." && pwd)
"$radice/scripts/dipendenze.sh"
"$radice/scripts/compila.sh" "$radice/build-release" -DCMAKE_BUILD_TYPE=Release \
  -DTASTO_TESTS=OFF -DTASTO_BENCH=OFF >&2
exec "$radice/build-release/src/tasto" "$@"
