#!/usr/bin/env bash
# The page's figures, in Debian's Chromium, headless: its weight as a server sends it compressed
# (gzip -9); the time from the start of the load to the program's prompt, on this machine and
# with the page's processor four times slower (the DevTools' CPU throttling); what a second of
# sound costs: the page's CPU time (the browser's count for its processes: the program, the
# sound, the worklet, the terminal) over a lesson at the keyboard, and the time a recorded lesson
# takes to make in the page, where nothing is waited for (31 groups less 1, so the start-up does
# not count). Then five minutes of groups at 20 words a minute at the keyboard with the processor
# four times slower, checked against the recording and the port record sample by sample
# (test_pagina's PaginaLunga), with the page's CPU time then.
#
#   bench/pagina.sh [BUILD]      BUILD: a build with the tests (default build-test)
set -euo pipefail
radice=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$radice/build-test}
TASTO_WEB=$radice/build-web bash "$radice/scripts/web.sh" --costruisci >/dev/null
sito=$radice/build-web/sito
driver=$radice/web/prova/pagina.cjs
export NODE_PATH=$radice/build-web/npm/node_modules
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
campo() { node -e "const d = JSON.parse(require('fs').readFileSync(0)); console.log($1)"; }

echo "== Peso della pagina (byte, e compressi con gzip -9)"
(cd "$sito" && find . -type f | sort | while read -r f; do
  printf '%-28s %9d %9d\n' "$f" "$(stat -c %s "$f")" "$(gzip -9 -c "$f" | wc -c)"
done) | awk '{ print; n += $2; z += $3 } END { printf "%-28s %9d %9d\n", "in tutto", n, z }'

for r in 1 4; do
  echo "== CPU rallentata $r volte"
  node "$driver" carica "$sito" "$tmp/c$r" "{\"rallenta\": $r}" |
    campo '"dal caricamento al prompt: " + d.tempi_ms.map((t) => t.toFixed(0)).join(", ") + " ms (il primo, poi dalla cache); senza rete " + d.fuori_linea_ms.toFixed(0) + " ms"'
done

echo "== Un secondo di suono"
node "$driver" sessione "$sito" "$tmp/s" '{"secondi": 60}' |
  campo '"alla tastiera, " + d.gruppi_battuti + " gruppi in " + d.secondi.toFixed(0) + " s: " + d.cpu_ms_al_secondo.toFixed(1) + " ms di CPU della pagina al secondo; sottoflussi " + d.sottoflussi'
# With the processor throttled this would measure the recording's writes, which wait for the
# page's own thread (the file system lives there), not the sound: on this machine only.
declare -A secondi suono
r=1
for g in 1 31; do
  tasti=$(printf 'a%.0s' $(seq "$g"))n
  json=$(node "$driver" tubo "$sito" "$tmp/t$r$g" "{\"rallenta\": $r, \"esempi\": [\"lettere5.txt\"],
    \"misura\": [\"/uscite/l.wav\"], \"tasti\": \"$tasti\", \"argomenti\": [\"--muto\",
    \"--registra=/uscite/l.wav\", \"esempi/lettere5.txt\", \"800\", \"100\", \"100\", \"0\", \"5\",
    \"3F\", \"F0\", \"0\", \"100\", \"0\"]}")
  secondi[$g]=$(echo "$json" | campo 'd.secondi')
  suono[$g]=$(echo "$json" | campo '(d.dimensioni["/uscite/l.wav"] - 44) / 2 / 48000')
done
awk -v s1="${secondi[1]}" -v s31="${secondi[31]}" -v a1="${suono[1]}" -v a31="${suono[31]}" 'BEGIN {
  printf "registrato senza attese: %.1f ms a secondo di suono (30 gruppi, %.1f s di suono in %.2f s)\n",
    1000 * (s31 - s1) / (a31 - a1), a31 - a1, s31 - s1 }'

echo "== Cinque minuti a 20 parole al minuto, CPU rallentata 4 volte"
"$build/tests/test_pagina" --gtest_also_run_disabled_tests --gtest_filter='PaginaLunga.*'
