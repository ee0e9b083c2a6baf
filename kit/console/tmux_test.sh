#!/usr/bin/env bash
# Drives kitdemo in a real terminal through tmux: colours, glyphs, the line input's keys,
# the break key, the end on a fresh row, and the terminal's modes afterwards.
# Usage: tmux_test.sh PATH-TO-KITDEMO. Exits 77 (skipped) when tmux is missing.
set -euo pipefail

demo=${1:?usage: tmux_test.sh PATH-TO-KITDEMO}
export LANG=C.UTF-8 LC_ALL=C.UTF-8
prefix=kit-tmux
# shellcheck source=tmux_harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_harness.sh"
# Waits up to 10 s until row n, without its trailing blanks, is the text.
wait_row() {
  local i
  for i in $(seq 100); do
    if [ "$(screen | sed -n "$1p" | sed 's/ *$//')" = "$2" ]; then return 0; fi
    sleep 0.1
  done
  fail "row $1 is not \"$2\""
}

# Starts a run of the demo in a fresh 80x25 pane. The pane's script keeps the terminal's
# modes before and after, and the exit status, then writes END where the shell's prompt
# would start.
start() {
  run=$1
  [ -z "$sock" ] || tm kill-server >/dev/null 2>&1 || true
  sock="kit-tmux-$$-$RANDOM-$run"
  socks+=("$sock")
  cat >"$work/$run.sh" <<SCRIPT
stty -g >"$work/$run.before"
"$demo"
echo \$? >"$work/$run.status"
stty -g >"$work/$run.after"
printf END
exec sleep 600
SCRIPT
  tm new-session -d -s kit -x 80 -y 25 \
    "env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 bash $work/$run.sh"
  wait_for "Type a line:"
}

finished() {
  wait_for END
  [ "$(cat "$work/$1.status")" = "$2" ] || fail "exit status $(cat "$work/$1.status"), not $2"
  cmp -s "$work/$1.before" "$work/$1.after" || fail "stty -g differs after the run"
}

# Row n (from 1) of the screen, with or without its attributes.
row() { screen | sed -n "$1p"; }
row_e() { tm capture-pane -p -e -t kit | sed -n "$1p"; }
sgr_has() { grep -qE $'\x1b''\[([0-9]+;)*'"$1"'(;[0-9]+)*m'; }

# --- A run to the end: two lines typed and edited.
start edit
[ "$(tm display-message -p -t kit '#{cursor_x} #{cursor_y}')" = "13 10" ] ||
  fail "the cursor is not after the prompt"
text "junk"
wait_for "Type a line: junk"
keys Escape # alone for the quiet time that tells it from a key's sequence
wait_row 11 "Type a line:"
text "hello wor"
keys BSpace BSpace BSpace
text "world"
keys Left Enter
wait_for "You typed: [hello world]"
wait_for "Another line:"
keys C-f
wait_for "Another line: hello world"
keys BSpace BSpace BSpace BSpace BSpace
text "there"
keys Up Enter
wait_for "Second: [hello there]"
finished edit 0

[ "$(row 1 | sed 's/ *$//')" = "  KITDEMO  the text-mode kit in a terminal" ] || fail "title row"
row 5 | grep -qF "Letters: æøå ÆØÅ  sharp s: ß" || fail "letters"
row 7 | grep -qF "┌────────┐  ╔════╗" || fail "box top"
row 8 | grep -qF "│ box    │  ║░▒▓█║" || fail "box middle"
row_e 1 | sgr_has 41 || fail "no red background on the title row"
row_e 1 | sgr_has 97 || fail "no white text on the title row"
row_e 3 | sgr_has 44 || fail "no blue background"
row_e 3 | sgr_has 93 || fail "no yellow text"
# Attribute 7 is the terminal's own colours, never an explicit light gray on black.
if row_e 5 | sgr_has '(37|40)'; then fail "attribute 7 drawn as explicit colours"; fi

n=$(screen | grep -nF "Second: [hello there]" | cut -d: -f1)
[ "$(row $((n + 1)) | sed 's/ *$//')" = "" ] || fail "the row below the cursor's row is not blank"
[ "$(row $((n + 2)))" = "END" ] || fail "the prompt does not start at column 1 of the row below the cursor"

# --- The break key at a prompt.
start break
text "abc"
wait_for "Type a line: abc"
keys C-c
wait_for "Type a line: abc^C"
finished break 255

echo "tmux test passed"
