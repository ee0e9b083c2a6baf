#!/usr/bin/env bash
# Boots Debian in a systemd-nspawn container with Debian's fbb and this package, and
# checks under the container's own systemd:
# - before the board's first start (no fbb.conf), a run and a dry run stop with 5 and say
#   to start fbb once, then run marune --init;
# - with OLD.deb (brannox-tools 1.0.0) given: its station set up as its install.md said
#   (/var/lib/ax25/fbb/marune.cfg, marune.id, the drop-in for the board's mail/), its
#   timer enabled and its service run, then the upgrade to PACKAGE.deb and another run:
#   no message published twice, none in a placeholder's name, the week advanced once, the
#   timer still enabled, one line a run in `journalctl -t marune`; and with settings
#   changed beyond 1.0.0's form, a run after the upgrade that stops with 5 and says what
#   to move;
# - a fresh install beside a board whose fbb.conf exists, with no file edited: one run of
#   marune.service reports week 23 (packaging/board-tree.sh) to the sysop named there,
#   with exactly one line in `journalctl -t marune`; the unit's exposure is at most 2.0,
#   `systemctl enable --now marune.timer` gives a next run, and `apt-get purge` leaves no
#   link, stamp, settings or state and the system running, not degraded.
#
#   packaging/nspawn-test.sh PACKAGE.deb [OLD.deb]                 # as root, from the source tree
#   packaging/nspawn-test.sh --if-possible PACKAGE.deb [OLD.deb]   # what CI runs
#
# It needs root, systemd-nspawn (package systemd-container) and, for the first run,
# debootstrap and Debian's mirror: the container's root is made in the folder that
# BRANNOX_NSPAWN_ROOT names (by default /var/tmp/brannox-nspawn), which takes some
# minutes and about 320 MB; a root this run made is removed at its end, unless
# BRANNOX_NSPAWN_KEEP=1 keeps it for the next runs (a root that was there is kept). With
# --if-possible it runs only where the tools are there, the root is already made (or
# BRANNOX_NSPAWN=1 asks for it to be made) and systemd-nspawn can start a container, and
# otherwise says why it skips and ends with 0: CI stays quick.
set -euo pipefail
cd "$(dirname "$0")/.."
. packaging/board-tree.sh

if_possible=false
[ "${1:-}" = --if-possible ] && { if_possible=true; shift; }
deb=$(realpath "${1:?the package to install}")
old_deb=${2:+$(realpath "$2")}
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
  if [ "${BRANNOX_NSPAWN_KEEP:-}" != 1 ]; then
    trap 'rm -rf "$root"' EXIT
  fi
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

# The board and ucf, installed without booting; the packages are copied in (the
# container's /tmp is its own tmpfs). What an earlier run kept is cleared first.
if ! "${nspawn[@]}" --pipe /bin/sh -c '{ dpkg -s fbb && dpkg -s ucf; } >/dev/null 2>&1 ||
     DEBIAN_FRONTEND=noninteractive apt-get install -y fbb ucf >/dev/null' </dev/null; then
  $if_possible && skip "Debian's fbb could not be installed in the container (is the mirror reachable?)"
  fail "installing Debian's fbb in the container"
fi
"${nspawn[@]}" --pipe /bin/sh -c 'DEBIAN_FRONTEND=noninteractive dpkg --purge brannox-tools >/dev/null 2>&1' </dev/null ||
  fail "purging an earlier brannox-tools in the container"
rm -rf "$root/var/ax25/fbb/log" "$root/var/ax25/fbb/mail/mail.in" "$root/var/lib/ax25/fbb" \
  "$root/var/lib/marune" "$root/etc/marune" "$root/etc/ax25/fbb/fbb.conf" \
  "$root/etc/systemd/system/marune.service.d" "$root"/root/*.deb
cp "$deb" "$root/root/brannox-tools.deb"
[ -z "$old_deb" ] || cp "$old_deb" "$root/root/brannox-tools-1.0.0.deb"
board_tree "$root/var/ax25/fbb"

step_line() { echo "nspawn-test: $*"; }

# Before the board's first start there is no fbb.conf: the settings keep the placeholders,
# and the run and the dry run say what to do.
"${nspawn[@]}" --pipe /bin/sh -c '
  DEBIAN_FRONTEND=noninteractive apt-get install -y /root/brannox-tools.deb >/dev/null || exit 9
  for dry in "" -n; do
    marune -C /etc/marune $dry </dev/null >/root/out 2>&1
    echo "status $?"; cat /root/out
  done
  DEBIAN_FRONTEND=noninteractive apt-get purge -y brannox-tools >/dev/null' </dev/null >"$root/result.first" 2>&1 ||
  fail "the install before the board's first start: $(cat "$root/result.first")"
[ "$(grep -c '^status 5$' "$root/result.first")" -eq 2 ] ||
  fail "before the board's first start a run and a dry run do not stop with 5: $(cat "$root/result.first")"
[ "$(grep -c 'The board has not started yet (no /etc/ax25/fbb/fbb.conf): start fbb once, then run sudo marune --init /etc/marune' "$root/result.first")" -eq 2 ] ||
  fail "before the board's first start: $(cat "$root/result.first")"
step_line "before the board's first start: $(grep -m 1 'marune: ' "$root/result.first")"

# The board's settings as its fbb script writes them at its first start: the calls it
# asks for, then fbbopt.conf.
{
  printf '#\n# FBB Set-up file\n#\nversion = FBB7.0.11\n'
  printf '# Callsign of BBS including H-route (full hierarchical information)\ncallsign = QX2BBS.QXNET.EU\n'
  printf 'ssid = 1\nqraloc = JO59JX\ncity = Oslo\nname = Ola\n# Callsign of SYSOP\nsysop = QX2OP\nloca = 0\n'
  cat "$root/etc/ax25/fbb/fbbopt.conf"
} >"$root/etc/ax25/fbb/fbb.conf"

# Once the container has booted, a timer of the test's starts its check (the check must
# not be part of the boot, or is-system-running --wait would wait for itself). What it
# finds it writes to /result.*, for this script to judge; then it powers the container off.
cat >"$root/brannox-check.sh" <<'CHECK'
#!/bin/sh
exec >/result.check 2>&1
export DEBIAN_FRONTEND=noninteractive
echo "booted: $(systemctl is-system-running --wait)"
lines() { journalctl -q -b -t marune -o cat; }
# 1.0.0 and its station, as its install.md set it up, with the board's real folders.
old_station() {
  apt-get install -y /root/brannox-tools-1.0.0.deb >/dev/null || echo "FAIL: installing 1.0.0"
  mkdir -p /var/lib/ax25/fbb
  sed -e 's/^QX2BBS$/QX1BBS/' -e 's/^QX2OP$/QX1OP/' -e 's|^log/$|/var/ax25/fbb/log/|' \
    -e 's|^mail\.in$|/var/ax25/fbb/mail/mail.in|' \
    /usr/share/doc/brannox-tools/examples/linux-station/marune.cfg >/var/lib/ax25/fbb/marune.cfg
  printf '22\r\n' >/var/lib/ax25/fbb/marune.id
  mkdir -p /etc/systemd/system/marune.service.d
  printf '[Service]\nReadWritePaths=/var/ax25/fbb/mail\n' >/etc/systemd/system/marune.service.d/override.conf
  systemctl daemon-reload
}
gone() {
  apt-get purge -y brannox-tools >/dev/null || echo "FAIL: apt-get purge after an upgrade"
  rm -rf /var/lib/ax25/fbb /etc/systemd/system/marune.service.d /var/ax25/fbb/mail/mail.in
  systemctl daemon-reload
}
if [ -f /root/brannox-tools-1.0.0.deb ]; then
  old_station
  systemctl enable --now marune.timer >/dev/null 2>&1 || echo "FAIL: enabling 1.0.0's timer"
  systemctl start marune.service || echo "FAIL: 1.0.0's run"
  lines >/result.old-log
  apt-get install -y /root/brannox-tools.deb >/result.upgrade 2>&1 || echo "FAIL: the upgrade"
  systemctl start marune.service || echo "FAIL: the run after the upgrade: $(systemctl status marune.service)"
  lines >/result.upgrade-log
  cp /var/ax25/fbb/mail/mail.in /result.upgrade-mail
  systemctl is-enabled marune.timer >/result.upgrade-timer 2>&1
  head -n 1 /var/lib/marune/marune.id >/result.upgrade-week
  gone
  # Settings changed beyond the form 1.0.0 shipped are not carried over: the run stops.
  old_station
  echo '# my own note' >>/var/lib/ax25/fbb/marune.cfg
  apt-get install -y /root/brannox-tools.deb >/result.hold-upgrade 2>&1 || echo "FAIL: the held upgrade"
  n=$(lines | wc -l)
  systemctl start marune.service
  echo $? >/result.hold-status
  lines | tail -n +$((n + 1)) >/result.hold-log
  [ ! -e /var/ax25/fbb/mail/mail.in ] || echo "FAIL: a held station published"
  gone
fi
# A fresh install beside the set-up board: nothing edited.
n=$(lines | wc -l)
apt-get install -y /root/brannox-tools.deb >/dev/null || echo "FAIL: installing the package"
systemctl start marune.service
echo $? >/result.status
lines | tail -n +$((n + 1)) >/result.log
cp /var/ax25/fbb/mail/mail.in /result.mail 2>/dev/null
systemd-analyze security --threshold=20 --no-pager marune.service >/result.security 2>&1 ||
  echo "FAIL: systemd-analyze security rates marune.service above 2.0"
systemctl enable --now marune.timer || echo "FAIL: systemctl enable --now marune.timer"
next=$(systemctl show -P NextElapseUSecRealtime marune.timer)
[ -n "$next" ] || echo "FAIL: marune.timer has no next run"
echo "next run: $next"
systemctl list-timers --no-pager marune.timer
apt-get purge -y brannox-tools >/dev/null || echo "FAIL: apt-get purge"
left=$(find /etc/systemd/system /var/lib/systemd /var/lib/marune /etc/marune \
  \( -name '*marune*' -o -lname '*marune*' \) 2>/dev/null)
[ -z "$left" ] || echo "FAIL: left after the purge: $left"
[ -z "$(ucfq -w brannox-tools 2>/dev/null)" ] || echo "FAIL: ucf still knows: $(ucfq -w brannox-tools)"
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
TimeoutStartSec=infinity
UNIT
ln -sf ../brannox-check.timer "$root/etc/systemd/system/timers.target.wants/brannox-check.timer"
rm -f "$root"/result.*
timeout 300 "${nspawn[@]}" --boot --private-network </dev/null >/dev/null ||
  [ -f "$root/result.status" ] || fail "the container did not boot or did not end"
rm -f "$root/etc/systemd/system/timers.target.wants/brannox-check.timer" \
  "$root"/etc/systemd/system/brannox-check.* "$root/brannox-check.sh" "$root"/root/*.deb

[ -f "$root/result.status" ] || fail "the check did not run: $(cat "$root/result.check" 2>/dev/null)"
! grep '^FAIL: ' "$root/result.check" >&2 || fail "under the container's systemd"

if [ -n "$old_deb" ]; then
  mail=$root/result.upgrade-mail
  # The messages one by one (each ends with /EX): none twice, none in a placeholder's name.
  dupes=$(awk '{ sub(/\r$/, ""); m = m $0 "|" } /^\/EX$/ { print m; m = "" }' "$mail" | sort | uniq -d)
  [ -z "$dupes" ] || fail "after the upgrade a message is in mail.in twice: $dupes"
  ! grep -n 'N0CALL\|N0BBS' "$mail" || fail "a message in a placeholder's name"
  [ "$(grep -c '^Yapp list for week 22' "$mail")" -eq 1 ] && [ "$(grep -c '^Yapp list for week 23' "$mail")" -eq 1 ] ||
    fail "not one report of week 22 (1.0.0) and one of week 23 (after the upgrade): $(grep '^Yapp list' "$mail")"
  grep -q '^SP QX1OP @ QX1BBS' "$mail" || fail "the report is not addressed to the carried-over sysop"
  [ "$(tr -d '\r' <"$root/result.upgrade-week")" = 24 ] ||
    fail "the week after the upgrade's run is $(cat "$root/result.upgrade-week"), not 24"
  [ "$(cat "$root/result.upgrade-timer")" = enabled ] ||
    fail "the timer after the upgrade: $(cat "$root/result.upgrade-timer")"
  [ "$(wc -l <"$root/result.old-log")" -eq 1 ] && [ "$(wc -l <"$root/result.upgrade-log")" -eq 2 ] ||
    fail "journalctl -t marune: not one line a run: $(cat "$root/result.upgrade-log")"
  grep -q '^week 23: .* published to /var/ax25/fbb/mail/mail.in$' "$root/result.upgrade-log" ||
    fail "the line of the run after the upgrade: $(cat "$root/result.upgrade-log")"
  step_line "the upgrade from 1.0.0: $(grep 'carried over' "$root/result.upgrade")"
  [ "$(cat "$root/result.hold-status")" != 0 ] && [ "$(wc -l <"$root/result.hold-log")" -eq 1 ] &&
    grep -q '^/var/lib/marune/marune.hold: not carried over from /var/lib/ax25/fbb: marune.cfg is changed beyond the form of 1.0.0; move its calls and folders into /etc/marune/marune.cfg, marune.id and marune.pos into /var/lib/marune, then remove this file; nothing is published (status 5, in /etc/marune)$' "$root/result.hold-log" ||
    fail "the run after an upgrade that could not carry the station over: $(cat "$root/result.hold-log")"
  step_line "an upgrade that cannot carry the station over: $(cat "$root/result.hold-log")"
  step_line "one line a run: $(tr '\n' '|' <"$root/result.upgrade-log")"
fi

[ "$(cat "$root/result.status")" = 0 ] || fail "systemctl start marune.service failed"
[ "$(wc -l <"$root/result.log")" -eq 1 ] ||
  fail "journalctl -t marune shows $(wc -l <"$root/result.log") lines: $(cat "$root/result.log")"
grep -q '^week 23: .* published to /var/ax25/fbb/mail/mail.in$' "$root/result.log" ||
  fail "the journal's line: $(cat "$root/result.log")"
grep -q '^SP QX2OP @ QX2BBS' "$root/result.mail" ||
  fail "the report of a fresh install does not go to the sysop of fbb.conf: $(head -n 3 "$root/result.mail")"
step_line "a fresh install beside the board, nothing edited: $(cat "$root/result.log")"
step_line "$(tail -n 1 "$root/result.security")"
step_line "marune.timer's $(grep '^next run: ' "$root/result.check")"
step_line "purged, nothing left, the system running"
rm -f "$root"/result.* "$root/etc/ax25/fbb/fbb.conf"
