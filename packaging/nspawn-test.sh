#!/usr/bin/env bash
# Boots Debian in a systemd-nspawn container with this package and Debian's fbb, sets
# the two call signs in /etc/marune/marune.cfg, gives the board a data folder with two
# finished weeks (packaging/board-tree.sh), runs marune.service once under the
# container's own systemd and checks that `journalctl -t marune` then shows exactly one
# line, the run's, and that the run reported week 23. Under that systemd it also checks
# that the unit's exposure is at most 2.0, that `systemctl enable --now marune.timer`
# gives a next run, and that `apt-get purge` leaves no link, stamp or state and the
# system running, not degraded.
#
#   packaging/nspawn-test.sh PACKAGE.deb                 # as root, from the source tree
#   packaging/nspawn-test.sh --if-possible PACKAGE.deb   # what CI runs
#
# It needs root, systemd-nspawn (package systemd-container) and, for the first run,
# debootstrap and Debian's mirror: the container's root is made once, in the folder
# that BRANNOX_NSPAWN_ROOT names (by default /var/tmp/brannox-nspawn), which takes some
# minutes, and kept for the next runs. With --if-possible it runs only where the tools
# are there, the root is already made (or BRANNOX_NSPAWN=1 asks for it to be made) and
# systemd-nspawn can start a container, and otherwise says why it skips and ends with 0:
# CI stays quick.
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
  # Without Debian's mirror there is no container to make: CI says so and goes on.
  if ! debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus "$suite" "$root" >/dev/null; then
    rm -rf "$root"
    $if_possible && skip "debootstrap could not make a container root (is Debian's mirror reachable?)"
    fail "debootstrap"
  fi
fi

nspawn=(systemd-nspawn -q -D "$root")
# Where systemd is not the host's init (as in a CI container) there is no manager to make
# the container a scope and no machined to register it with: it runs in this process's
# own cgroup, unregistered. (Where /run is no tmpfs, nspawn says at its end that it
# "can't allow" removing its propagate folder there: harmless.)
[ -d /run/systemd/system ] || nspawn+=(--keep-unit --register=no)
if $if_possible && ! why=$("${nspawn[@]}" --pipe /bin/true </dev/null 2>&1); then
  skip "systemd-nspawn cannot start a container here: $why"
fi

# The package and the board, installed without booting. The container's /tmp is its own
# tmpfs: the package is bound in.
if ! "${nspawn[@]}" --pipe /bin/sh -c 'dpkg -s fbb >/dev/null 2>&1 ||
     DEBIAN_FRONTEND=noninteractive apt-get install -y fbb >/dev/null' </dev/null; then
  $if_possible && skip "Debian's fbb could not be installed in the container (is the mirror reachable?)"
  fail "installing Debian's fbb in the container"
fi
"${nspawn[@]}" --pipe --bind-ro="$deb:/tmp/brannox-tools.deb" /bin/sh -c \
  'DEBIAN_FRONTEND=noninteractive apt-get install -y --reinstall /tmp/brannox-tools.deb >/dev/null' </dev/null ||
  fail "installing the package in the container"
rm -rf "$root/var/ax25/fbb/log" "$root/var/ax25/fbb/mail/mail.in"
find "$root/var/lib/marune" -mindepth 1 -delete
board_tree "$root/var/ax25/fbb"
set_calls "$root/etc/marune/marune.cfg"

# Once the container has booted, a timer of the test's starts its check (the check must
# not be part of the boot, or is-system-running --wait would wait for itself). The check
# runs the service once and keeps what the journal has, rates the unit, enables the
# timer, purges the package, notes what is left, and powers the container off. What it
# finds it writes to /result.*, for this script to judge.
cat >"$root/brannox-check.sh" <<'CHECK'
#!/bin/sh
exec >/result.check 2>&1
echo "booted: $(systemctl is-system-running --wait)"
systemctl start marune.service
echo $? >/result.status
journalctl -q -b -t marune -o cat >/result.log
systemd-analyze security --threshold=20 --no-pager marune.service >/result.security 2>&1 ||
  echo "FAIL: systemd-analyze security rates marune.service above 2.0"
systemctl enable --now marune.timer || echo "FAIL: systemctl enable --now marune.timer"
next=$(systemctl show -P NextElapseUSecRealtime marune.timer)
[ -n "$next" ] || echo "FAIL: marune.timer has no next run"
echo "next run: $next"
systemctl list-timers --no-pager marune.timer
DEBIAN_FRONTEND=noninteractive apt-get purge -y brannox-tools >/dev/null || echo "FAIL: apt-get purge"
left=$(find /etc/systemd/system /var/lib/systemd /var/lib/marune /etc/marune \
  \( -name '*marune*' -o -lname '*marune*' \) 2>/dev/null)
[ -z "$left" ] || echo "FAIL: left after the purge: $left"
state=$(systemctl is-system-running)
[ "$state" = running ] ||
  echo "FAIL: after the purge the system is $state: $(systemctl --failed --no-legend --plain)"
systemctl poweroff
CHECK
chmod +x "$root/brannox-check.sh"
cat >"$root/etc/systemd/system/brannox-check.timer" <<'UNIT'
[Timer]
OnActiveSec=1
[Install]
WantedBy=timers.target
UNIT
cat >"$root/etc/systemd/system/brannox-check.service" <<'UNIT'
[Service]
Type=oneshot
ExecStart=/brannox-check.sh
UNIT
ln -sf ../brannox-check.timer "$root/etc/systemd/system/timers.target.wants/brannox-check.timer"
rm -f "$root"/result.*
timeout 300 "${nspawn[@]}" --boot --private-network </dev/null >/dev/null ||
  [ -f "$root/result.status" ] || fail "the container did not boot or did not end"
rm -f "$root/etc/systemd/system/timers.target.wants/brannox-check.timer" \
  "$root"/etc/systemd/system/brannox-check.* "$root/brannox-check.sh"

[ -f "$root/result.status" ] || fail "the check did not run: $(cat "$root/result.check" 2>/dev/null)"
[ "$(cat "$root/result.status")" = 0 ] || fail "systemctl start marune.service failed"
[ "$(wc -l <"$root/result.log")" -eq 1 ] ||
  fail "journalctl -t marune shows $(wc -l <"$root/result.log") lines: $(cat "$root/result.log")"
grep -q '^week 23: .* published to /var/ax25/fbb/mail/mail.in$' "$root/result.log" ||
  fail "the journal's line: $(cat "$root/result.log")"
! grep '^FAIL: ' "$root/result.check" >&2 || fail "under the container's systemd"
echo "nspawn-test: one line in journalctl -t marune: $(cat "$root/result.log")"
echo "nspawn-test: $(tail -n 1 "$root/result.security")"
echo "nspawn-test: marune.timer's $(grep '^next run: ' "$root/result.check")"
echo "nspawn-test: purged, nothing left, the system running"
