#!/usr/bin/env bash
# Drives KOLVERT in a real terminal through tmux: in an ISO-8859-1 locale (typed letters,
# a file name in that charset, the saved bytes), and in terminals of 80x24 and 60x20 (the
# prompt and the answer on the pane, the title that says what is shown, a resize in the
# middle of a line). Usage: terminal_test.sh PATH-TO-KOLVERT. Exits 77 (skipped) when tmux
# is missing; the ISO-8859-1 run is skipped when localedef cannot make the locale.
set -euo pipefail

kolvert=${1:?usage: terminal_test.sh PATH-TO-KOLVERT}
prefix=kolvert-term
# shellcheck source=../kit/console/tmux_harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/../kit/console/tmux_harness.sh"
title() { tm display-message -p -t kit '#{pane_title}'; }
cursor() { tm display-message -p -t kit '#{cursor_x} #{cursor_y}'; }

# Starts KOLVERT on a file in a fresh pane of the size given, with the environment given
# (the locale). The pane's script keeps the exit status, then waits.
start() {
  local run=$1 cols=$2 rows=$3 file=$4
  shift 4
  [ -z "$sock" ] || tm kill-server >/dev/null 2>&1 || true
  sock="kolvert-term-$$-$RANDOM-$run"
  socks+=("$sock")
  mkdir -p "$work/$run"
  cat >"$work/$run.sh" <<SCRIPT
cd "$work/$run"
"$kolvert" "\$(printf '$file')"
echo \$? >"$work/$run.status"
exec sleep 600
SCRIPT
  tm new-session -d -s kit -x "$cols" -y "$rows" \
    "env TERM=xterm-256color $* bash $work/$run.sh"
  tm set-option -t kit window-size manual
}

finished() {
  local i
  for i in $(seq 100); do
    [ -s "$work/$1.status" ] && break
    sleep 0.1
  done
  [ "$(cat "$work/$1.status" 2>/dev/null)" = 0 ] || fail "KOLVERT did not end with status 0"
}

prompt="(A=Add), (Q=Quit)"

# --- An ISO-8859-1 locale: æøå typed as Latin-1 bytes become the code page's letters, are
# upper-cased and saved as code page 865; the file's Latin-1 name is kept.
locales="$work/locales"
mkdir -p "$locales"
if localedef -i en_US -f ISO-8859-1 "$locales/en_US.ISO-8859-1" >/dev/null 2>&1; then
  latin1="LOCPATH=$locales LANG=en_US.ISO-8859-1 LC_ALL=en_US.ISO-8859-1"
  mkdir -p "$work/latin1"
  : >"$work/latin1/$(printf 'b\xe6.cfg')"
  start latin1 80 25 'b\xe6.cfg' "$latin1"
  wait_for "$prompt"
  text A
  keys Enter
  wait_for "Add as CFG number"
  keys -H e6 f8 e5
  keys Enter
  text "OZ1ABC"
  keys Enter
  text "X"
  keys Enter
  text "Y"
  keys Enter
  wait_for "$prompt"
  text S
  keys Enter
  wait_for "Saved"
  text Q
  keys Enter
  finished latin1
  saved="$work/latin1/$(printf 'b\xe6.cfg')"
  [ "$(ls "$work/latin1" | wc -l)" = 1 ] || fail "the save went to another name: $(ls "$work/latin1")"
  od -An -tx1 "$saved" | tr -d '\n' | grep -q "92 9d 8f" ||
    fail "the saved file lacks the bytes 92 9D 8F"
else
  echo "localedef cannot make an ISO-8859-1 locale: that run is skipped"
fi

utf8="LANG=C.UTF-8 LC_ALL=C.UTF-8"

# --- 80x24: the prompt on row 23 and the typed answer are on the pane, as typed.
mkdir -p "$work/rows24" && : >"$work/rows24/k.cfg"
start rows24 80 24 'k.cfg' "$utf8"
wait_for "$prompt"
[ "$(title)" = "80x25 needed, 80x24 shown" ] || fail "title \"$(title)\""
text "xyz"
wait_for "$prompt xyz"
[ "$(screen | grep -nF "$prompt xyz" | cut -d: -f1)" = 23 ] || fail "the prompt is not on row 23"
keys BSpace BSpace BSpace
text Q
keys Enter
finished rows24

# --- 60x20: the part with the cursor is shown; a resize in the middle of a line redraws.
mkdir -p "$work/small" && : >"$work/small/k.cfg"
start small 60 20 'k.cfg' "$utf8"
wait_for "(A=Add)"
[ "$(title)" = "80x25 needed, 60x20 shown" ] || fail "title \"$(title)\""
# The prompt (from column 3 of row 23) ends in column 55: all of it fits the view's width.
text "ab"
wait_for "Enter (E=Edit), (S=Save), (D=Del), (A=Add), (Q=Quit) ab"
[ "$(cursor)" = "57 19" ] || fail "cursor at $(cursor), not after the answer"
tm resize-window -t kit -x 40 -y 12
wait_for "(Q=Quit) ab"
[ "$(title)" = "80x25 needed, 40x12 shown" ] || fail "title after the resize \"$(title)\""
[ "$(cursor)" = "39 11" ] || fail "cursor at $(cursor) after the resize"
text "c"
wait_for "(Q=Quit) abc"
tm resize-window -t kit -x 90 -y 30
wait_for "Enter (E=Edit), (S=Save), (D=Del), (A=Add), (Q=Quit) abc"
[ "$(screen | grep -nF "(Q=Quit) abc" | cut -d: -f1)" = 23 ] || fail "not back to the whole screen"
keys BSpace BSpace BSpace
text Q
keys Enter
finished small

echo "terminal test passed"
