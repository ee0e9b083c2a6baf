#!/usr/bin/env bash
# Runs the installed marune.service's ExecStart twice, as the timer would, with the
# installed settings /etc/marune/marune.cfg with only the two call signs changed,
# against a board tree at /var/ax25/fbb. It runs in a mount namespace of its own: the
# board's folder, /etc/marune and the unit's state folder are scratch file systems
# (tmpfs), the unit's writable folders (StateDirectory=, ReadWritePaths=) are writable
# and everything else read-only, so a write anywhere else fails the run. The first run
# must report the board's last finished week with no week file made by hand, the second
# nothing new.
#
# Run as root after the package is installed (packaging/ci-deb.sh does), from the top of
# the source tree: it takes the board's logs from examples/linux-station/.
set -euo pipefail
cd "$(dirname "$0")/.."
. packaging/board-tree.sh

fail() {
  echo "unit-run-test: FAIL: $*" >&2
  exit 1
}

unit=/usr/lib/systemd/system/marune.service
board=/var/ax25/fbb
conf=/etc/marune

if [ "${1:-}" != --inside ]; then
  [ "$(id -u)" -eq 0 ] || fail "needs root"
  [ -f "$unit" ] && [ -f "$conf/marune.cfg" ] || fail "the package is not installed"
  state=/var/lib/$(sed -n 's/^StateDirectory=//p' "$unit")
  # The mount points, made here and removed again if they were not there.
  made=()
  for d in "$board" "$conf" "$state"; do
    [ -d "$d" ] || { mkdir -p "$d" && made+=("$d"); }
  done
  out=$(mktemp -d)
  status=0
  unshare -m --propagation private "$0" --inside "$state" "$out" || status=$?
  rmdir "$out"
  for ((i = ${#made[@]} - 1; i >= 0; i--)); do rmdir -p --ignore-fail-on-non-empty "${made[$i]}"; done
  exit "$status"
fi

state=$2 out=$3
settings=$(cat "$conf/marune.cfg")
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
writable=$(sed -n 's/^ReadWritePaths=-\{0,1\}//p' "$unit")
[ "$exec_start" = "marune --station $conf" ] || fail "ExecStart is $exec_start"
[ "$writable" = "$board/mail" ] || fail "ReadWritePaths= is $writable"

mount -t tmpfs tmpfs "$out"
mount -t tmpfs tmpfs "$board"
board_tree "$board"
mount -t tmpfs tmpfs "$conf"
# Only the two call signs change: the lines the shipped file holds for them.
printf '%s\n' "$settings" >"$conf/marune.cfg"
set_calls "$conf/marune.cfg"
[ "$(diff <(printf '%s\n' "$settings") "$conf/marune.cfg" | grep -c '^[<>]')" -eq 4 ] ||
  fail "the shipped settings do not hold the two call signs N0BBS and N0CALL on lines of their own"
mount -t tmpfs tmpfs "$state"
mount --bind "$writable" "$writable"
for ro in / "$board" "$conf"; do mount -o remount,bind,ro "$ro"; done

runs() {
  cd /
  status=0
  eval "$exec_start" </dev/null >"$out/out" 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "run $1 ended with status $status: $(cat "$out/out")"
  [ ! -s "$out/out" ] || fail "run $1 printed: $(cat "$out/out")"
}
runs 1
grep -q $'^Yapp list for week 23\r$' "$board/mail/mail.in" || fail "the first run did not report week 23"
grep -q $'^SP QX2OP @ QX2BBS\r$' "$board/mail/mail.in" || fail "the report is not addressed to QX2OP"
[ "$(head -n 1 "$state/marune.id" | tr -d '\r')" = 24 ] || fail "the week file does not hold 24"
[ -f "$state/marune.pos" ] || fail "no state file in $state"
cp "$board/mail/mail.in" "$out/first"
runs 2
cmp -s "$board/mail/mail.in" "$out/first" || fail "the second run published something"
# What the runs left: their files in the state folder, the import file in the mail folder.
left=$(cd "$state" && ls -A | tr '\n' ' ')
[ "$left" = "marune.id marune.lock marune.pos " ] || fail "the state folder holds: $left"
left=$(cd "$board/mail" && ls -A | tr '\n' ' ')
[[ "$left" = "mail.in " || "$left" = "mail.in mail.lck " ]] || fail "the mail folder holds: $left"
echo "unit-run-test: the first run reported week 23, the second nothing new"
