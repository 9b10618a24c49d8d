#!/usr/bin/env bash
# What the Makefile's commands touch, as `make -n` prints them, and what the `runtime` target builds:
#   make test  configures and builds only in folders of its own, never the user's build/ (nor build-asan/,
#              build-fuzz/), so a `make` afterwards builds as before, without -Werror;
#   make run   builds only the `runtime` target, makes a build/ of its own without tests, and installs no test
#              package; with a MAP to import (a raster, not a map folder or definition) also mapimport and
#              GDAL;
#   runtime    is oplrun, gpssim, the platform library and the four libraries, and compiles nothing of the
#              tests and benchmarks.
# Usage: make_targets_test.sh SOURCE_DIR BUILD_DIR GENERATOR MAKE_PROGRAM
set -euo pipefail
source=$1 build=$2 generator=$3 ninja=$4
fail() { echo "make_targets: $*" >&2; exit 1; }
cd "$source"
users=(BUILD=user-build ASAN_BUILD=user-asan FUZZ_BUILD=user-fuzz)
test_packages='libgtest-dev|libgmock-dev|libbenchmark-dev|libproj-dev|proj-bin|gpsbabel|gpsd|clang|locales'

plan=$(env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -n test "${users[@]}" TEST_DIR=own JOBS=2) || fail "make -n test failed"
if grep -n 'user-' <<<"$plan" >&2; then fail "make test touches the user's builds"; fi
while read -r folder; do
  [[ $folder == own/* ]] || fail "make test configures, builds or tests in $folder"
done < <(grep -oE '(-B|--build|--test-dir) [^ ]+' <<<"$plan" | awk '{print $2}')
grep -q -- '-DTRAILMARK_WERROR=ON' <<<"$plan" || fail "make test does not turn warnings into errors"

plan=$(env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -n run "${users[@]}" JOBS=2) || fail "make -n run failed"
grep -qE -- '-B user-build .*-DBUILD_TESTING=OFF' <<<"$plan" || fail "make run would configure build/ with tests"$'\n'"$plan"
builds=$(grep -E 'cmake --build' <<<"$plan")
[[ $builds == "cmake --build user-build -j 2 --target runtime" ]] || fail "make run builds"$'\n'"$builds"
if grep -E 'ensure-packages' <<<"$plan" | grep -qwE "$test_packages"; then
  fail "make run installs test packages:"$'\n'"$(grep ensure-packages <<<"$plan")"
fi

# A map folder or definition needs nothing more; a raster is imported by mapimport, which needs GDAL.
plan=$(env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -n run "${users[@]}" JOBS=2 MAP=examples/maps/prague) ||
  fail "make -n run MAP=folder failed"
builds=$(grep -E 'cmake --build' <<<"$plan")
[[ $builds == "cmake --build user-build -j 2 --target runtime" ]] || fail "make run MAP=folder builds"$'\n'"$builds"
grep -q -- "--map 'examples/maps/prague'" <<<"$plan" || fail "make run MAP=folder does not pass the map on"
plan=$(env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -n run "${users[@]}" JOBS=2 MAP=sheet.tif) ||
  fail "make -n run MAP=sheet.tif failed"
builds=$(grep -E 'cmake --build' <<<"$plan")
[[ $builds == "cmake --build user-build -j 2 --target runtime mapimport" ]] ||
  fail "make run MAP=sheet.tif builds"$'\n'"$builds"
grep -E 'ensure-packages' <<<"$plan" | grep -qw libgdal-dev || fail "make run MAP=sheet.tif does not install GDAL"
if grep -E 'ensure-packages' <<<"$plan" | grep -qwE "$test_packages"; then
  fail "make run MAP=sheet.tif installs test packages:"$'\n'"$(grep ensure-packages <<<"$plan")"
fi

if [[ $generator != Ninja ]]; then
  echo "make_targets: the runtime target is checked in a Ninja build only"
  exit 0
fi
commands=$("$ninja" -C "$build" -t commands runtime)
if grep -E '(tests|bench|fuzz)/' <<<"$commands" | head -3 >&2; then
  fail "the runtime target compiles tests or benchmarks"
fi
outputs=$(grep -oE -- '-o [^ ]+' <<<"$commands" | awk '{print $2}' | grep -vE '\.o$' | sort | tr '\n' ' ')
expected="bin/gpssim bin/oplrun lib/libtrailmark_graphics.so lib/libtrailmark_io.so lib/libtrailmark_storage.so lib/libtrailmark_system.so opx/datums.opx opx/gps.opx opx/graph.opx opx/machstat.opx "
[[ $outputs == "$expected" ]] || fail "the runtime target makes $outputs instead of $expected"
echo "make_targets: make test keeps to its own folders, make run to what running needs"
