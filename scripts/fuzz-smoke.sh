#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a few seconds each, starting from
# its seed corpus when it has one.
set -euo pipefail
build_dir=${1:-build/fuzz}
seconds=${FUZZ_SECONDS:-5}
status=0
for target in "$build_dir"/bin/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=$(find . -path ./build -prune -o -type d -path "*/corpus/$name" -print | head -n1)
  work=$(mktemp -d)
  echo "== $name (${seconds}s)"
  if ! "$target" -max_total_time="$seconds" -print_final_stats=0 "$work" ${corpus:+"$corpus"} 2>"$work.log"; then
    tail -n 40 "$work.log"; status=1
  fi
  rm -rf "$work" "$work.log"
done
exit $status
