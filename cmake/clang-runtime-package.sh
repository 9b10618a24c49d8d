#!/usr/bin/env bash
# Prints the Debian package that holds the sanitizer and libFuzzer runtimes of the installed clang (the fuzzing
# build needs them): libclang-rt-N-dev for clang N, or libclang-common-N-dev on releases that keep the runtimes
# there. Prints nothing when clang is not installed yet.
set -euo pipefail
command -v clang >/dev/null 2>&1 || exit 0
major=$(clang -dumpversion 2>/dev/null | cut -d. -f1)
[[ $major =~ ^[0-9]+$ ]] || exit 0
for package in "libclang-rt-$major-dev" "libclang-common-$major-dev"; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
     apt-cache show "$package" >/dev/null 2>&1; then
    echo "$package"
    exit 0
  fi
done
