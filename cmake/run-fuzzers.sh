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

# Undefined behaviour must stop a target, or a fuzz run would pass straight through it: the probe overflows a
# signed integer on its trigger and must fail. No UBSAN_OPTIONS help it: the build itself must abort.
probe="$bin_dir/probe_undefined_behaviour"
if [[ ! -x $probe ]]; then
  echo "no $probe: the fuzzing build is incomplete" >&2
  exit 1
fi
printf overflow >"$work/probe-trigger"
if env -u UBSAN_OPTIONS "$probe" "$work/probe-trigger" >"$work/probe.log" 2>&1; then
  cat "$work/probe.log"
  echo "undefined behaviour does not stop the fuzz targets: build them with -fno-sanitize-recover=undefined" >&2
  exit 1
fi
if ! grep -q "runtime error" "$work/probe.log"; then
  cat "$work/probe.log"
  echo "the undefined-behaviour probe failed without reporting the overflow" >&2
  exit 1
fi
echo "== undefined behaviour stops the fuzz targets (probe_undefined_behaviour)"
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
