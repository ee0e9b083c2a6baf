#!/usr/bin/env bash
# CI: examples/run-station as a new user meets it, on a fresh clone: one line per step
# before the report, the scratch folder gone afterwards (or kept and named with --keep),
# nothing left in the source tree but the ignored build folder, and a failed build shown
# by the end of its log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "ci-run-station: $*" >&2
  exit 1
}

# A checkout owned by another account is still cloned.
git -c safe.directory="$root" clone -q "$root" "$work/clone"
# The scratch folders are made here, so that what a run leaves can be seen.
export TMPDIR="$work/tmp"
mkdir "$TMPDIR"
cd "$work/clone"

steps="Configuring the build in build/run-station ... done
Building marune ... done
Copying examples/STATION to a scratch folder ... done
Running marune there ... done"

echo "== examples/run-station"
status=0
examples/run-station >"$work/out" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$work/out"; fail "run-station ended with status $status"; }
[ "$(head -n 4 "$work/out")" = "${steps/STATION/station}" ] ||
  { cat "$work/out"; fail "the steps are not one line each, or the build spoke"; }
grep -qx "SP QX1OP @ QX1BBS" "$work/out" || fail "no report in the output"
grep -qx "==== notices.imp (the first two of 71 notices) ====" "$work/out" ||
  fail "no notices in the output"
grep -A1 -x "==== marune.id (the week counter, advanced) ====" "$work/out" | grep -qx 24 ||
  fail "the week counter shown is not 24"
[ "$(tail -n 1 "$work/out")" = \
  "The scratch folder is removed again; examples/run-station --keep keeps it." ] ||
  fail "the last line does not say the folder is removed"
[ -z "$(ls -A "$TMPDIR")" ] || fail "a run left $(ls -A "$TMPDIR")"
[ -z "$(git status --porcelain)" ] || fail "the run changed the source tree: $(git status --porcelain)"
[ -x build/run-station/marune/marune ] || fail "no build in build/run-station"

echo "== examples/run-station linux --keep"
status=0
examples/run-station linux --keep >"$work/out" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$work/out"; fail "run-station linux ended with status $status"; }
[ "$(head -n 4 "$work/out")" = "${steps/STATION/linux-station}" ] ||
  { cat "$work/out"; fail "the steps are not one line each"; }
grep -qx "SP QX2OP @ QX2BBS" "$work/out" || fail "no report in the output"
kept=$(sed -n 's/^The scratch folder is kept: //p' "$work/out")
[ "$(tail -n 1 "$work/out")" = "The scratch folder is kept: $kept" ] ||
  fail "the last line does not name the kept folder"
[ "$(ls -A "$TMPDIR")" = "$(basename "$kept")" ] && [ "$(dirname "$kept")" = "$TMPDIR" ] ||
  fail "the kept folder is not the one named: $kept"
[ -f "$kept/mail.in" ] && [ -f "$kept/build.log" ] || fail "the kept folder lacks the run's files"
[ "$(head -n 1 "$kept/marune.id" | tr -d '\r')" = 24 ] || fail "the kept week file is not advanced"
rm -rf "$kept"

echo "== examples/run-station with a word it does not know"
status=0
examples/run-station --kep >"$work/out" 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "an unknown word gave status $status"
[ -z "$(ls -A "$TMPDIR")" ] || fail "a refused run left $(ls -A "$TMPDIR")"

echo "== examples/run-station on a build that fails"
echo 'int broken(' >>marune/main.cpp
status=0
examples/run-station >"$work/out" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "a failed build ended with status 0"
grep -qx "Building marune ... failed (status $status)" "$work/out" ||
  { cat "$work/out"; fail "the failed step is not named"; }
grep -q "main.cpp.*error" "$work/out" || fail "the log's end does not show the error"
kept=$(sed -n 's/^The scratch folder is kept: //p' "$work/out")
[ -n "$kept" ] && grep -q "error" "$kept/build.log" || fail "the log is not kept"

echo "ci-run-station: examples/run-station works on a fresh clone"
