#!/usr/bin/env bash
# Boots the virtual PC for one case and gathers what it left:
#
#   avvia_guest.sh DIR CASE OUT
#
# DIR holds kernel and initrd from prepara.sh. OUT receives console.txt (the guest's console),
# fm.wav and speaker.wav (what the AdLib card and the PC speaker played, each on its own
# recording) and guest/ (the files the guest's init gathered).
#
# Software emulation only, so it runs where KVM is missing. The guest's time is its instruction
# count (-icount, 16 ns an instruction, idle time skipped): the busy-wait loops the program times
# its Morse with take the same time however loaded the host is, and so does the whole run, down to
# the groups drawn from the clock (the RTC follows the same count from a date fixed for each
# case, so that the cases draw different groups, the same at every run). Each recording has a
# Gravis card of its own beside the device: it always plays, so the recording runs from power-on
# to power-off, silences included, and both recordings share one time line. The 1 ms audio timer
# keeps the recorded edges within about a millisecond of the guest's port writes.
#
# With TASTO_QEMU_TEMPO_REALE=1 the guest's time is the host's (no instruction counting), as a
# real PC's is: for measuring how close to their time the program keys the real ports.
set -euo pipefail

dir=$1
caso=$2
out=$3
qemu=${QEMU:-qemu-system-x86_64}

rm -rf "$out"
mkdir -p "$out/guest"
registrazione="timer-period=1000,out.channels=1,out.frequency=44100"
data=$(date -u -d "@$((1767603600 + $(printf '%s' "$caso" | cksum | cut -d' ' -f1) % 86400))" +%Y-%m-%dT%H:%M:%S)

tempo=(-icount shift=4,sleep=off)
[ "${TASTO_QEMU_TEMPO_REALE:-0}" = 1 ] && tempo=()

inizio=$(date +%s%N)
stato=0
timeout -k 10 500 "$qemu" \
  -nodefaults -machine pc,accel=tcg,pcspk-audiodev=speaker -m 256M -smp 1 \
  "${tempo[@]}" -rtc "base=$data,clock=vm" \
  -display none -monitor none -no-reboot \
  -audiodev "wav,id=fm,path=$out/fm.wav,$registrazione" \
  -audiodev "wav,id=speaker,path=$out/speaker.wav,$registrazione" \
  -device adlib,audiodev=fm -device gus,audiodev=fm \
  -device gus,audiodev=speaker,iobase=0x260,irq=5,dma=1 \
  -kernel "$dir/kernel" -initrd "$dir/initrd" \
  -append "console=ttyS0 quiet panic=-1 cryptomgr.notests tasto.caso=$caso" \
  -serial "file:$out/console.txt" -serial "file:$out/dati.tar.gz" \
  </dev/null >"$out/qemu.txt" 2>&1 || stato=$?
durata_ms=$((($(date +%s%N) - inizio) / 1000000))
echo "qemu: $caso, $durata_ms ms, stato $stato" | tee -a "$out/qemu.txt" >&2
if [ "$stato" -ne 0 ]; then
  echo "qemu non è terminato da solo (stato $stato):" >&2
  cat "$out/qemu.txt" >&2
  tail -n 20 "$out/console.txt" >&2 || true
  exit 1
fi
if ! tar -xzmf "$out/dati.tar.gz" -C "$out/guest" 2>"$out/tar.txt"; then
  echo "i file del guest non sono arrivati:" >&2
  cat "$out/tar.txt" >&2
  tail -n 20 "$out/console.txt" >&2 || true
  exit 1
fi
