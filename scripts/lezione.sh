#!/usr/bin/env bash
# Installs what is missing, builds the programs if needed and runs the lessons' front end with
# the given arguments, on the program just built.
set -euo pipefail
radice=$(cd "$(dirname "$0")/.." && pwd)
"$radice/scripts/dipendenze.sh"
"$radice/scripts/compila.sh" "$radice/build-release" --rilascio >&2
TASTO=$radice/build-release/src/tasto exec "$radice/build-release/tools/lezione" "$@"
