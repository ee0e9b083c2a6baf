# What the tests that drive a program in a real terminal (tmux) share; sourced by them.
# Set `prefix` (the scratch directory's name) first. Exits 77 (skipped) when tmux is
# missing; makes the scratch directory $work, which holds the servers' sockets too, and
# removes it with every server in $socks at the end. Each run has a server of its own on a
# private socket: set `sock` and add it to `socks`.

if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: skipped"
  exit 77
fi

unset TMUX
work=$(mktemp -d -t "${prefix:?}-XXXXXX")
export TMUX_TMPDIR="$work"
sock=
socks=()
tm() { tmux -L "$sock" -f /dev/null "$@"; }
cleanup() {
  for sock in "${socks[@]}"; do tm kill-server >/dev/null 2>&1 || true; done
  rm -rf "$work"
}
trap cleanup EXIT

screen() { tm capture-pane -p -t kit; }
fail() {
  echo "FAIL: $*" >&2
  echo "--- the screen:" >&2
  screen >&2 || true
  exit 1
}
# Waits up to 10 s until the screen holds the text.
wait_for() {
  local i
  for i in $(seq 100); do
    if screen | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  fail "\"$1\" did not appear"
}
keys() { tm send-keys -t kit "$@"; }
text() { tm send-keys -t kit -l "$1"; }
