#!/usr/bin/env bash
# One test: boots the virtual PC for CASE and judges what it gathered.
#
#   caso.sh DIR CASE VERIFICA
#
# DIR is prepara.sh's work directory; the case's files stay in DIR/casi/CASE for a look after a
# failure.
set -euo pipefail
dir=$1
caso=$2
verifica=$3
qui=$(dirname "$0")
bash "$qui/avvia_guest.sh" "$dir" "$caso" "$dir/casi/$caso"
"$verifica" "$caso" "$dir/casi/$caso"
