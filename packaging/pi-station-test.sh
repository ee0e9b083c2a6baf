#!/usr/bin/env bash
# A Raspberry Pi station, emulated: an arm64 Debian root (debootstrap --foreign, its
# second stage run through qemu-user-static) with Debian's arm64 fbb and this package's
# arm64 .deb installed in it. The unit's ExecStart runs there on a board tree at
# /var/ax25/fbb (packaging/board-tree.sh) with the shipped settings and only the two call
# signs changed, and what it publishes must be, byte for byte, what the amd64 build's
# MARUNE publishes from the same tree and settings (run here in a mount namespace whose
# /var/ax25/fbb, /etc/marune and /var/lib/marune are scratch file systems). The run is in
# the root (chroot), not under a booted systemd: such a root boots under systemd-nspawn,
# but there its systemd cannot set up the unit's sandbox through qemu-user (the network
# namespace fails with EIO), so the unit itself is tested booted on the host's
# architecture only (packaging/nspawn-test.sh).
#
#   packaging/pi-station-test.sh PACKAGE_arm64.deb                 # as root, from the source tree
#   packaging/pi-station-test.sh --if-possible PACKAGE_arm64.deb   # what CI runs
#
# It needs root, debootstrap, qemu-user-static with binfmt_misc, Debian's mirror and the
# amd64 build in build/release (or the one AMD64_MARUNE names). The root is made in the
# folder BRANNOX_PI_ROOT names (by default /var/tmp/brannox-pi), which takes some minutes,
# and kept for the next runs; BRANNOX_PI_REMOVE=1 removes it at the end. With
# --if-possible it says why it skips, and ends with 0, where one of these is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
. packaging/board-tree.sh

if_possible=false
[ "${1:-}" = --if-possible ] && { if_possible=true; shift; }
deb=$(realpath "${1:?the arm64 package to install}")
root=${BRANNOX_PI_ROOT:-/var/tmp/brannox-pi}
amd64_marune=$(realpath "${AMD64_MARUNE:-build/release/marune/marune}")
suite=bookworm

skip() {
  echo "pi-station-test: skipped: $*"
  exit 0
}
fail() {
  echo "pi-station-test: FAIL: $*" >&2
  exit 1
}
$if_possible || skip() { fail "$*"; }

[ "$(id -u)" -eq 0 ] || skip "not root"
command -v debootstrap >/dev/null || skip "no debootstrap"
[ -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ] || skip "binfmt_misc does not hand arm64 programs to qemu-aarch64"
[ -x "$amd64_marune" ] || skip "no amd64 build of marune at $amd64_marune"
[ "$(dpkg-deb --field "$deb" Architecture)" = arm64 ] || fail "$deb is not an arm64 package"

if [ "${BRANNOX_PI_REMOVE:-}" = 1 ]; then
  trap 'rm -rf --one-file-system "$root"' EXIT
fi

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }

if [ ! -x "$root/usr/bin/apt-get" ] || [ -d "$root/debootstrap" ]; then
  echo "pi-station-test: debootstrap --arch=arm64 $suite into $root"
  rm -rf --one-file-system "$root"
  # Without Debian's mirror there is no root to make: CI says so and goes on.
  if ! debootstrap --arch=arm64 --foreign --variant=minbase "$suite" "$root" >/dev/null; then
    rm -rf --one-file-system "$root"
    skip "debootstrap could not fetch an arm64 root (is Debian's mirror reachable?)"
  fi
  chroot "$root" /debootstrap/debootstrap --second-stage >/dev/null ||
    fail "the root's second stage under qemu-aarch64: $(tail -n 5 "$root/debootstrap/debootstrap.log" 2>/dev/null)"
fi
[ "$(in_root dpkg --print-architecture)" = arm64 ] || fail "the root is not arm64"

# The root's services never start: a package's scripts are told so.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
if ! in_root dpkg -s fbb >/dev/null 2>&1; then
  in_root apt-get update >/dev/null && in_root apt-get install -y --no-install-recommends fbb >/dev/null ||
    skip "Debian's arm64 fbb could not be installed in the root (is the mirror reachable?)"
fi
cp "$deb" "$root/tmp/brannox-tools.deb"
in_root apt-get install -y --reinstall /tmp/brannox-tools.deb >/dev/null ||
  fail "installing the arm64 package in the root"
rm -f "$root/tmp/brannox-tools.deb"
file -L "$root/usr/bin/marune" | grep -q 'ARM aarch64' || fail "the root's marune is no arm64 program"

unit=$root/usr/lib/systemd/system/marune.service
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
[ "$exec_start" = "marune --station /etc/marune" ] || fail "ExecStart is $exec_start"

# The board, the settings and the state as a first run finds them.
board=/var/ax25/fbb
rm -rf "$root$board/log" "$root$board/mail"
find "$root/var/lib/marune" -mindepth 1 -delete
board_tree "$root$board"
cp packaging/marune.cfg "$root/etc/marune/marune.cfg"
set_calls "$root/etc/marune/marune.cfg"

status=0
out=$(in_root /bin/sh -c "cd / && $exec_start" </dev/null 2>&1) || status=$?
[ "$status" -eq 0 ] || fail "the unit's command in the root ended with status $status: $out"
[ -z "$out" ] || fail "the unit's command in the root printed: $out"
published=$root$board/mail/mail.in
grep -q $'^Yapp list for week 23\r$' "$published" || fail "the arm64 run did not report week 23"

# The amd64 build's run on the same tree and settings, in a mount namespace of its own.
work=$(mktemp -d)
board_tree "$work/tree"
cp "$root/etc/marune/marune.cfg" "$work/marune.cfg"
# The mount points, made here and removed again if they were not there.
made=()
for d in "$board" /etc/marune /var/lib/marune; do
  [ -d "$d" ] || { mkdir -p "$d" && made+=("$d"); }
done
status=0
unshare -m --propagation private /bin/sh -ec '
  work=$1 marune=$2
  for d in /var/ax25/fbb /etc/marune /var/lib/marune; do mount -t tmpfs tmpfs "$d"; done
  cp -a "$work/tree/." /var/ax25/fbb/
  cp "$work/marune.cfg" /etc/marune/marune.cfg
  cd / && "$marune" --station /etc/marune </dev/null
  cp /var/ax25/fbb/mail/mail.in "$work/amd64.mail.in"' sh "$work" "$amd64_marune" || status=$?
for ((i = ${#made[@]} - 1; i >= 0; i--)); do rmdir -p --ignore-fail-on-non-empty "${made[$i]}"; done
same=0
[ "$status" -eq 0 ] && { cmp "$work/amd64.mail.in" "$published" || same=$?; }
bytes=$(wc -c <"$published")
rm -rf "$work"
[ "$status" -eq 0 ] || fail "the amd64 run ended with status $status"
[ "$same" -eq 0 ] || fail "the arm64 station published other bytes than the amd64 build"
echo "pi-station-test: the arm64 root's unit command published week 23, the same $bytes bytes as amd64 (run in the root, not booted)"
