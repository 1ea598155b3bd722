#!/usr/bin/env bash
# Configures and builds the project: compila.sh DIRECTORY [--rilascio] [cmake options...]
# --rilascio: the build the README's run command makes (Release, -O3, no tests, no benchmarks);
# the test command builds it too, with warnings as errors, so that the first build a newcomer
# sees is silent.
set -euo pipefail
radice=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
if [ "${1:-}" = --rilascio ]; then
  shift
  set -- -DCMAKE_BUILD_TYPE=Release -DTASTO_TESTS=OFF -DTASTO_BENCH=OFF "$@"
fi
cmake -S "$radice" -B "$dir" "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
