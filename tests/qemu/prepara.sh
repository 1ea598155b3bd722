#!/usr/bin/env bash
# Builds the virtual PC's disk-less system: a Debian kernel (DIR/kernel) and an initramfs
# (DIR/initrd) holding busybox, the program with every library it loads, the port helper, setcap
# and the guest's init.
#
#   prepara.sh DIR TASTO PORTA61 SORGENTI
#
# DIR is a work directory under the build tree: the Debian packages are kept in DIR/pacchetti
# and fetched only when missing, so a second run costs no download. SORGENTI is the source tree,
# for the guest's init and the reference file.
set -euo pipefail

dir=$1
tasto=$2
porta61=$3
sorgenti=$4

mkdir -p "$dir/pacchetti"
pacchetti=$(cd "$dir/pacchetti" && pwd)

scarica() {
  # apt-get download as root warns that its sandbox user cannot write here; the files come all
  # the same.
  (cd "$pacchetti" && apt-get download -q "$@" 2>&1 | { grep -v '^W: Download is performed unsandboxed' || true; } >&2)
}

# The kernel linux-image-amd64 points to, and busybox; a stale package list is refreshed once.
deb_di() { compgen -G "$pacchetti/$1" | head -n 1 || true; }
if [ -z "$(deb_di 'linux-image-*-amd64_*.deb')" ] || [ -z "$(deb_di 'busybox-static_*.deb')" ]; then
  kernel=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/ {print $2; exit}')
  if [ -z "$kernel" ] || ! scarica "$kernel" busybox-static; then
    apt-get update -q >&2
    kernel=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-/ {print $2; exit}')
    scarica "$kernel" busybox-static
  fi
fi
deb_kernel=$(deb_di 'linux-image-*-amd64_*.deb')
deb_busybox=$(deb_di 'busybox-static_*.deb')
[ -n "$deb_kernel" ] && [ -n "$deb_busybox" ] || {
  echo "prepara.sh: mancano i pacchetti del kernel o di busybox in $pacchetti" >&2
  exit 1
}

# Only the kernel image out of the package: the modules are not needed (the guest reaches its
# devices through ports, and the console and tmpfs are built in).
lavoro="$dir/estratti"
rm -rf "$lavoro"
mkdir -p "$lavoro"
dpkg-deb --fsys-tarfile "$deb_kernel" | tar -x -C "$lavoro" --wildcards './boot/vmlinuz-*'
vmlinuz=$(ls "$lavoro"/boot/vmlinuz-*)
# The kernel inside the bzImage, which QEMU starts at its PVH entry: under instruction counting
# the bzImage's own XZ decompression would take half the boot.
inizio_xz=$(LC_ALL=C grep -abo -m 1 $'\xfd7zXZ' "$vmlinuz" | head -n 1 | cut -d: -f1 || true)
rm -f "$dir/kernel"
if [ -n "$inizio_xz" ] && command -v xz >/dev/null 2>&1; then
  tail -c +$((inizio_xz + 1)) "$vmlinuz" | xz -dc --single-stream >"$dir/kernel" 2>/dev/null || true
fi
if [ "$(head -c 4 "$dir/kernel" 2>/dev/null | od -An -c | tr -d ' ')" != '177ELF' ]; then
  cp "$vmlinuz" "$dir/kernel"
fi
dpkg-deb -x "$deb_busybox" "$lavoro/busybox"
busybox="$lavoro/busybox/bin/busybox"

radice="$dir/radice"
rm -rf "$radice"
mkdir -p "$radice"/{bin,sbin,usr/bin,usr/sbin,usr/local/bin,usr/share/tasto,etc,proc,sys,dev,tmp,root}
cp "$busybox" "$radice/bin/busybox"
cp "$sorgenti/tests/qemu/init" "$radice/init"
chmod 755 "$radice/init"
cp "$porta61" "$radice/usr/local/bin/porta61"
if command -v strip >/dev/null 2>&1; then
  strip --strip-debug -o "$radice/usr/local/bin/tasto" "$tasto"
else
  cp "$tasto" "$radice/usr/local/bin/tasto"
fi
setcap=$(command -v setcap || echo /usr/sbin/setcap)
[ -x "$setcap" ] || { echo "prepara.sh: manca setcap (pacchetto libcap2-bin)" >&2; exit 1; }
cp "$setcap" "$radice/usr/sbin/setcap"

# Every shared object the dynamic loader would map, at the path it would map it from.
librerie() {
  ldd "$1" | awk '$2 == "=>" && $3 ~ /^\// {print $3} $1 ~ /^\// {print $1}'
}
for programma in "$tasto" "$setcap"; do
  for lib in $(librerie "$programma"); do
    mkdir -p "$radice$(dirname "$lib")"
    cp -L "$lib" "$radice$lib"
  done
done

cp "$sorgenti/examples/lettere5.txt" "$radice/usr/share/tasto/lettere5.txt"
# Records holding nothing but T groups: a single long dash, for a signal that must come while
# the tone sounds. Record 0 is never picked, so there are several.
record=$(printf 'T%15s' '')
for _ in 1 2 3 4; do printf '%s%s%s%s%s' "$record" "$record" "$record" "$record" "$record"; done \
  >"$radice/usr/share/tasto/linee.txt"

cat >"$radice/etc/passwd" <<'EOF'
root:x:0:0:root:/root:/bin/sh
utente:x:1000:1000:utente:/tmp:/bin/sh
EOF
cat >"$radice/etc/group" <<'EOF'
root:x:0:
utente:x:1000:
EOF

# Not compressed: the guest's processor would spend seconds inflating it.
(cd "$radice" && find . | "$busybox" cpio -o -H newc -R 0:0 2>/dev/null) >"$dir/initrd.nuovo"
mv "$dir/initrd.nuovo" "$dir/initrd"
echo "initramfs: $(($(stat -c %s "$dir/initrd") / 1024)) KiB; kernel: $(basename "$vmlinuz")" >&2
