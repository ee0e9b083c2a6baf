#!/usr/bin/env bash
# CI's fuzzing smoke run: builds the fuzz targets with the `fuzz` preset (clang, libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer) and runs each for a short fixed time from
# its seed corpus and the inputs of past findings. A finding fails the run; its input is
# kept in build/fuzz/findings/ and its whole name printed. FUZZ_SECONDS sets the time per
# target (default 30).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-30}
# Whole names: the program targets run in scratch folders of their own.
findings=$PWD/build/fuzz/findings
echo "== findings, if any, go to $findings/"
cmake --preset fuzz
cmake --build --preset fuzz
mkdir -p "$findings"
failed=()
for target in convert linefile kolvert marune tessil; do
  exe=build/fuzz/fuzz/${target}_fuzz
  if [ ! -x "$exe" ]; then
    echo "== $target: not built" >&2
    failed+=("$target")
    continue
  fi
  corpus=build/fuzz/corpus/$target # grows from run to run; the seeds stay as they are
  mkdir -p "$corpus"
  inputs=("fuzz/corpus/$target")
  if [ -d "fuzz/regressions/$target" ]; then inputs+=("fuzz/regressions/$target"); fi
  echo "== $target: $seconds s"
  if "$exe" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$findings/$target-" "$corpus" "${inputs[@]}" >"$findings/$target.log" 2>&1; then
    grep -E '^#[0-9]+[[:space:]]+DONE' "$findings/$target.log" || tail -n 1 "$findings/$target.log"
  else
    echo "== $target: FINDING" >&2
    tail -n 60 "$findings/$target.log" >&2
    for input in "$findings/$target-"*; do
      [ -e "$input" ] && echo "== $target: the input is kept in $input" >&2
    done
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzzing: no findings"
