#!/usr/bin/env bash
# CI: bench/run on small sizes, with the microbenchmarks run briefly. Checks that every case
# runs and that the awk scan matches MARUNE; asserts no speed.
set -euo pipefail
cd "$(dirname "$0")/.."

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

BENCH_DIR="$scratch" bench/run --smoke --micro | tee "$scratch/table"
for case in 1 2 3 4 5 6 7 8 9; do
  if ! grep -q "^| $case " "$scratch/table"; then
    echo "ci-smoke: case $case is missing from the table" >&2
    exit 1
  fi
done
grep -q "^Case 2: .*same report and notices" "$scratch/table"
grep -q "BM_ReadLogLines" "$scratch/table"
echo "ci-smoke: bench/run works"
