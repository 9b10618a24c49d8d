#!/usr/bin/env bash
# Configures the tree without tests while GoogleTest and Google Benchmark cannot be found, and checks that PROJ
# was not even looked for: a user who wants only the libraries, oplrun and gpssim needs none of them.
# Usage: libraries_only_test.sh CMAKE SOURCE_DIR GENERATOR
set -euo pipefail
cmake=$1 source=$2 generator=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "libraries_only_configuration: $*" >&2; exit 1; }
if ! "$cmake" -S "$source" -B "$work/build" -G "$generator" -DBUILD_TESTING=OFF \
     -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$work/log" 2>&1; then
  cat "$work/log" >&2
  fail "the configuration needs a test or benchmark dependency"
fi
if grep -E '^(PROJ_|GTest_DIR|GTEST_|benchmark_DIR)' "$work/build/CMakeCache.txt" >&2; then
  fail "a test or benchmark dependency was looked for"
fi
targets=$("$cmake" --build "$work/build" --target help)
for target in runtime oplrun gpssim gps_opx datums_opx graph_opx machstat_opx; do
  grep -q "^$target:" <<<"$targets" || fail "no target $target"
done
if grep -qE '^(bench_|[a-z_]+_test:)' <<<"$targets"; then fail "tests or benchmarks are configured"; fi
echo "libraries_only_configuration: configured without GoogleTest, Google Benchmark and PROJ"
