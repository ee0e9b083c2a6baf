#!/usr/bin/env bash
# Boots Debian in a systemd-nspawn container with this package and Debian's fbb, sets
# the two call signs in /etc/marune/marune.cfg, gives the board a data folder with two
# finished weeks (packaging/board-tree.sh), runs marune.service once under the
# container's own systemd and checks that `journalctl -t marune` then shows exactly one
# line, the run's, and that the run reported week 23.
#
#   packaging/nspawn-test.sh PACKAGE.deb                 # as root, from the source tree
#   packaging/nspawn-test.sh --if-possible PACKAGE.deb   # what CI runs
#
# It needs root, systemd-nspawn (package systemd-container) and, for the first run,
# debootstrap and Debian's mirror: the container's root is made once, in the folder
# that BRANNOX_NSPAWN_ROOT names (by default /var/tmp/brannox-nspawn), which takes some
# minutes, and kept for the next runs. With --if-possible it runs only where the tools
# are there and the root is already made (or BRANNOX_NSPAWN=1 asks for it to be made),
# and otherwise says why it skips and ends with 0: CI stays quick.
set -euo pipefail
cd "$(dirname "$0")/.."
. packaging/board-tree.sh

if_possible=false
[ "${1:-}" = --if-possible ] && { if_possible=true; shift; }
deb=$(realpath "${1:?the package to install}")
root=${BRANNOX_NSPAWN_ROOT:-/var/tmp/brannox-nspawn}
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")

skip() {
  echo "nspawn-test: skipped: $*"
  exit 0
}
fail() {
  echo "nspawn-test: FAIL: $*" >&2
  exit 1
}

if $if_possible; then
  [ "$(id -u)" -eq 0 ] || skip "not root"
  command -v systemd-nspawn >/dev/null || skip "no systemd-nspawn (apt-get install systemd-container)"
  if [ ! -x "$root/usr/lib/systemd/systemd" ]; then
    [ "${BRANNOX_NSPAWN:-}" = 1 ] ||
      skip "no container root in $root; making one takes minutes (BRANNOX_NSPAWN=1 makes it)"
    command -v debootstrap >/dev/null || skip "no debootstrap"
  fi
fi

if [ ! -x "$root/usr/lib/systemd/systemd" ]; then
  echo "nspawn-test: debootstrap $suite into $root"
  debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus "$suite" "$root" >/dev/null ||
    fail "debootstrap"
fi

# The package and the board, installed without booting.
cp "$deb" "$root/tmp/brannox-tools.deb"
systemd-nspawn -q -D "$root" --pipe /bin/sh -c \
  'export DEBIAN_FRONTEND=noninteractive; dpkg -s fbb >/dev/null 2>&1 || apt-get install -y fbb >/dev/null;
   apt-get install -y --reinstall /tmp/brannox-tools.deb >/dev/null' </dev/null ||
  fail "installing the package in the container"
rm -rf "$root/var/ax25/fbb/log" "$root/var/lib/marune"
board_tree "$root/var/ax25/fbb"
set_calls "$root/etc/marune/marune.cfg"

# At boot a unit of the test's runs the service once, keeps what the journal has, and
# powers the container off.
cat >"$root/etc/systemd/system/brannox-check.service" <<'UNIT'
[Unit]
After=multi-user.target
[Service]
Type=oneshot
ExecStart=/bin/sh -c 'systemctl start marune.service; echo $? >/result.status; journalctl -q -t marune -o cat >/result.log; systemctl poweroff'
[Install]
WantedBy=multi-user.target
UNIT
ln -sf ../brannox-check.service "$root/etc/systemd/system/multi-user.target.wants/brannox-check.service"
rm -f "$root/result.status" "$root/result.log"
timeout 300 systemd-nspawn -q -D "$root" --boot --register=no --private-network </dev/null >/dev/null ||
  [ -f "$root/result.status" ] || fail "the container did not boot or did not end"
rm -f "$root/etc/systemd/system/multi-user.target.wants/brannox-check.service" \
  "$root/etc/systemd/system/brannox-check.service"

[ "$(cat "$root/result.status")" = 0 ] || fail "systemctl start marune.service failed"
[ "$(wc -l <"$root/result.log")" -eq 1 ] ||
  fail "journalctl -t marune shows $(wc -l <"$root/result.log") lines: $(cat "$root/result.log")"
grep -q '^week 23: .* published to /var/ax25/fbb/mail/mail.in$' "$root/result.log" ||
  fail "the journal's line: $(cat "$root/result.log")"
echo "nspawn-test: one line in journalctl -t marune: $(cat "$root/result.log")"
