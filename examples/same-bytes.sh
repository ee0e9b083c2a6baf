#!/usr/bin/env bash
# The three programs of each build given run on the example stations and on files with
# bytes above 127 (char is signed on amd64 and unsigned on ARM), and everything they
# leave compared byte for byte: the files, the screen dumps, the output and the status.
#
#   examples/same-bytes.sh build/release build/arm64 build/armhf
#
# A build folder holds kolvert/kolvert, marune/marune and tessil/tessil; another
# architecture's programs run through qemu-user (binfmt_misc). Ends with 1 on the first
# difference, showing it.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
[ "$#" -ge 2 ] || {
  echo "usage: $0 BUILD BUILD..." >&2
  exit 2
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "same-bytes: FAIL: $*" >&2
  exit 1
}

# The inputs, the same for every build: the examples and a few bytes above 127 in each
# kind of file (code page 865: æ ø å Æ Ø Å, box corners, a block).
inputs=$work/inputs
mkdir -p "$inputs"
cp -r examples/station examples/linux-station "$inputs/"
cp examples/Brannox.Cfg examples/SWP.ID "$inputs/"
printf '060201231001FYGET \x91\x9b\x86.zip\r\n060201231101CB Q\x92X9ZZ-1\r\n060201231201FYGET \xc9\xbb\xdb\x7f.arj\r\n' \
  >>"$inputs/station/fbblog.23"
printf '\x91\x9b\x86_\x92\x9d\x8f\r\n#\xc9 x\r\n\xdb\xdb\r\n' >>"$inputs/SWP.ID"

# Runs one program of build $1 in folder $2 with the rest as its arguments, keys from $keys.
run() {
  local build=$1 dir=$2 prog=$3
  shift 3
  local status=0
  (cd "$dir" && env KIT_NO_DELAY=1 KIT_SCREEN_DUMP="$dir/$prog.dump" TZ=UTC \
    "$build/$prog/$prog" "$@" <<<"$keys" >"$dir/$prog.out" 2>"$dir/$prog.err") || status=$?
  echo "$status" >"$dir/$prog.status"
}

first=
for build in "$@"; do
  build=$(realpath "$build")
  for prog in kolvert marune tessil; do
    [ -x "$build/$prog/$prog" ] || fail "$build/$prog/$prog is not built"
  done
  out=$work/$(echo "$build" | tr / _)
  cp -r "$inputs" "$out"
  keys=$'\r' run "$build" "$out" tessil /?
  mkdir "$out/trim" && mv "$out/SWP.ID" "$out/trim/"
  keys= run "$build" "$out/trim" tessil SWP.ID 7
  keys=$'\r' run "$build" "$out" kolvert /?
  mkdir "$out/edit" && mv "$out/Brannox.Cfg" "$out/edit/"
  keys=$'s\rq\r' run "$build" "$out/edit" kolvert Brannox.Cfg
  keys= run "$build" "$out/station" marune
  keys= run "$build" "$out" marune --station "$out/linux-station"
  # The scratch folder's name and the logs' inodes (in the state file) differ from build
  # to build; nothing else may.
  for f in $(grep -rlF "$out" "$out" || true); do sed -i "s|$out|STATION|g" "$f"; done
  for log in "$out"/linux-station/log/*; do
    sed -i -E "s/(^|[^0-9])$(stat -c %i "$log")([^0-9]|\$)/\1INODE\2/" "$out"/linux-station/marune.pos
  done
  if [ -z "$first" ]; then
    first=$out
    echo "same-bytes: $build: $(find "$out" -type f | wc -l) files"
  else
    diff -r "$first" "$out" >"$work/diff" || fail "$build differs: $(head -c 2000 "$work/diff")"
    echo "same-bytes: $build: the same bytes"
  fi
done
