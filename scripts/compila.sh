#!/usr/bin/env bash
# Configures and builds the project: compila.sh DIRECTORY [cmake options...]
set -euo pipefail
radice=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
cmake -S "$radice" -B "$dir" "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
