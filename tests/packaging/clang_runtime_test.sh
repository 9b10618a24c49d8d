#!/usr/bin/env bash
# The package that cmake/clang-runtime-package.sh names for the installed clang is installed and holds that
# clang's libFuzzer and sanitizer runtimes (what the fuzzing build links). Skipped (77) without clang.
# Usage: clang_runtime_test.sh SOURCE_DIR
set -euo pipefail
command -v clang >/dev/null 2>&1 || { echo "no clang installed"; exit 77; }
package=$("$1/cmake/clang-runtime-package.sh")
[[ -n $package ]] || { echo "clang_runtime_package: no package named for $(clang --version | head -n 1)" >&2; exit 1; }
major=$(clang -dumpversion | cut -d. -f1)
[[ $package == *-$major-dev ]] || { echo "clang_runtime_package: $package is not for clang $major" >&2; exit 1; }
files=$(dpkg -L "$package") || { echo "clang_runtime_package: $package is not installed" >&2; exit 1; }
runtime=$(clang -print-resource-dir)
for library in fuzzer asan ubsan_standalone; do
  grep -q "libclang_rt\.$library[-.]" <<<"$files" ||
    { echo "clang_runtime_package: $package holds no libclang_rt.$library" >&2; exit 1; }
done
grep -qF "$(readlink -f "$runtime")" <<<"$(dpkg -L "$package" | xargs -r readlink -f 2>/dev/null)" ||
  { echo "clang_runtime_package: $package does not install into clang's resource directory $runtime" >&2; exit 1; }
echo "clang_runtime_package: $package holds the runtimes of clang $major"
