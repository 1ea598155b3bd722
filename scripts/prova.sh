#!/usr/bin/env bash
# Installs what is missing, the tests' tools too, then builds with warnings as errors: the build
# the run command makes (Release), and the whole test suite twice, in a plain build and in one
# with AddressSanitizer and UndefinedBehaviorSanitizer. Each part runs whatever the others gave;
# the status is 0 only when all three passed.
set -euo pipefail
radice=$(cd "$(dirname "$0")/.." && pwd)
"$radice/scripts/dipendenze.sh" prove

prova() {
  local dir=$1
  shift
  echo "== $dir" >&2
  "$radice/scripts/compila.sh" "$dir" -DTASTO_WERROR=ON -DTASTO_TESTS=ON "$@" &&
    ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --timeout 600
}

esiti=()
fallite=0
meta() {
  local nome=$1
  shift
  if prova "$@"; then
    esiti+=("$nome: superata")
  else
    esiti+=("$nome: FALLITA")
    fallite=$((fallite + 1))
  fi
}
rilascio() {
  echo "== $1" >&2
  "$radice/scripts/compila.sh" "$1" --rilascio -DTASTO_WERROR=ON
}
if rilascio "$radice/build-rilascio"; then
  esiti+=("build-rilascio, come la compila avvia.sh: superata")
else
  esiti+=("build-rilascio, come la compila avvia.sh: FALLITA")
  fallite=$((fallite + 1))
fi
meta "build-test, senza sanitizer" "$radice/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
meta "build-asan, con i sanitizer" "$radice/build-asan" -DCMAKE_BUILD_TYPE=Debug -DTASTO_SANITIZE=ON
printf '== %s\n' "${esiti[@]}" >&2
[ $fallite -eq 0 ]
