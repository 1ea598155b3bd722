#!/usr/bin/env bash
# The program in a web page: installs what is missing (Debian's packages, the page's npm packages
# as package-lock.json pins them), builds the libraries and the program for WebAssembly, puts the
# page together and serves it on localhost with the headers it needs.
#
#   web.sh [--costruisci] [--porta=N]
#
# --costruisci builds and stops. The page goes to build-web/sito (TASTO_WEB names another folder
# than build-web), served at http://127.0.0.1:8420/ unless --porta says otherwise.
set -euo pipefail
radice=$(cd "$(dirname "$0")/.." && pwd)
solo_costruisci=false
porta=8420
for a in "$@"; do
  case "$a" in
    --costruisci) solo_costruisci=true ;;
    --porta=*) porta=${a#--porta=} ;;
    *)
      echo "Uso: web.sh [--costruisci] [--porta=N]" >&2
      exit 2
      ;;
  esac
done

"$radice/scripts/dipendenze.sh" web
cartella=$(mkdir -p "${TASTO_WEB:-$radice/build-web}" && cd "${TASTO_WEB:-$radice/build-web}" && pwd)
# Debian's emscripten wants its own JavaScript modules, which a node not Debian's does not find.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

bash "$radice/web/dipendenze_wasm.sh" "$cartella/dipendenze"

# The npm packages, in the build folder, as the lock file has them.
npm_dir=$cartella/npm
mkdir -p "$npm_dir"
if ! cmp -s "$radice/web/package-lock.json" "$npm_dir/package-lock.json" ||
  [ ! -d "$npm_dir/node_modules" ]; then
  cp "$radice/web/package.json" "$radice/web/package-lock.json" "$radice/web/.npmrc" "$npm_dir/"
  (cd "$npm_dir" && npm ci --no-audit --no-fund)
fi

emcmake cmake -S "$radice/web" -B "$cartella/cmake" -DTASTO_DIPENDENZE="$cartella/dipendenze/prefisso" \
  -DTASTO_WERROR=ON >/dev/null
cmake --build "$cartella/cmake" -j "$(nproc)"

# The page: its own files, the program's, the terminal widget's, the examples.
sito=$cartella/sito
rm -rf "$sito.nuovo"
mkdir -p "$sito.nuovo/vendor" "$sito.nuovo/esempi"
pagina=$radice/web/pagina
cp "$pagina"/{index.html,app.js,stile.css,worklet.js,tasto.webmanifest} "$sito.nuovo/"
cp "$cartella"/cmake/{tasto.js,tasto.wasm,tasto.worker.js,lezione.js,lezione.wasm} "$sito.nuovo/"
cp "$npm_dir/node_modules/@xterm/xterm/lib/xterm.js" "$npm_dir/node_modules/@xterm/xterm/css/xterm.css" \
  "$sito.nuovo/vendor/"
cp "$radice"/examples/*.txt "$sito.nuovo/esempi/"
# The offline cache is named after what it holds: a new build is a new cache.
impronta=$(cd "$sito.nuovo" && find . -type f | sort | xargs sha256sum | sha256sum | cut -c1-16)
sed "s/@VERSIONE@/$impronta/" "$pagina/sw.js" >"$sito.nuovo/sw.js"
rm -rf "$sito"
mv "$sito.nuovo" "$sito"
echo "La pagina è in $sito" >&2

$solo_costruisci && exit 0
echo "Servo la pagina (Ctrl+C per finire):" >&2
exec node "$radice/web/servi.mjs" "$sito" "$porta"
