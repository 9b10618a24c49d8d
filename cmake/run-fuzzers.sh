#!/usr/bin/env bash
# Runs every fuzz target: first over its committed corpus, then for a bounded time on new inputs.
# Usage: run-fuzzers.sh BIN_DIR CORPUS_DIR SECONDS
set -euo pipefail
bin_dir=$1 corpus_root=$2 seconds=$3
shopt -s nullglob
targets=("$bin_dir"/fuzz_*)
if [[ ${#targets[@]} -eq 0 ]]; then
  echo "no fuzz targets built" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
for target in "${targets[@]}"; do
  name=$(basename "$target")
  seeds="$corpus_root/${name#fuzz_}"
  [[ -d $seeds ]] || seeds="$corpus_root/$name"
  mkdir -p "$work/$name"
  echo "== $name: corpus $seeds, $seconds s"
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/$name-" "$work/$name" $( [[ -d $seeds ]] && echo "$seeds" ) >"$work/$name.log" 2>&1; then
    tail -n 3 "$work/$name.log"
    passed=$((passed + 1))
  else
    tail -n 40 "$work/$name.log"
    for crash in "$work/$name"-*; do echo "reproducer: $crash"; xxd "$crash" | head -n 20; done
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
