# Sourced by the package's tests: board_tree DIR makes the tree of a board's data
# folder in DIR (log/ and mail/), as Debian's fbb keeps it in /var/ax25/fbb. Its logs are
# the Linux example's two weeks, 22 and 23 of a year long past and finished, and the log
# of the week the board writes now. Run from the top of the source tree.
board_tree() {
  local dir=$1 week current
  mkdir -p "$dir/log" "$dir/mail"
  cp examples/linux-station/log/fbblog26.22 "$dir/log/fbblog20.22"
  cp examples/linux-station/log/fbblog26.23 "$dir/log/fbblog20.23"
  touch -d '2020-06-06 23:00' "$dir/log/fbblog20.22"
  touch -d '2020-06-13 23:00' "$dir/log/fbblog20.23"
  # The board's week: C's %U, with week 0 the last one of the year before, and 53 week 1.
  week=$(date +%U)
  case $week in
  00) current=$(date -d "$(date +%Y)-01-01 -1 day" +%y.%U) ;;
  53) current="$(date +%y).01" ;;
  *) current="$(date +%y).$week" ;;
  esac
  printf '010100000503CA QX9TJ-3\n' >"$dir/log/fbblog$current"
}

# The shipped settings with only the two call signs changed: the board's QX2BBS, the
# sysop's QX2OP.
set_calls() {
  sed -i -e 's/^N0BBS$/QX2BBS/' -e 's/^N0CALL$/QX2OP/' "$1"
}
