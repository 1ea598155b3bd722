#!/usr/bin/env bash
# Installs what is missing, builds the program if needed and runs it with the given arguments.
set -euo pipefail
radice=$(cd "$(dirname "$0")/.." && pwd)
"$radice/scripts/dipendenze.sh"
"$radice/scripts/compila.sh" "$radice/build-release" --rilascio >&2
exec "$radice/build-release/src/tasto" "$@"
