#!/usr/bin/env bash
# Compiles the locales the tests run under into a private directory (used through LOCPATH), so that the
# tests need no locale installed on the machine. A locale that localedef cannot make is left out; the
# tests that need it skip.
# Usage: make-test-locales.sh OUTPUT_DIR LOCALE.UTF-8...
set -uo pipefail
out=$1
shift
mkdir -p "$out"
if ! command -v localedef >/dev/null 2>&1; then
  echo "make-test-locales: no localedef; the locale tests will skip" >&2
  exit 0
fi
for locale in "$@"; do
  [[ -f "$out/$locale/LC_CTYPE" ]] && continue
  # localedef exits non-zero for mere warnings; what counts is whether the locale was written.
  localedef -i "${locale%%.*}" -f "${locale#*.}" "$out/$locale" >/dev/null 2>&1 || true
  [[ -f "$out/$locale/LC_CTYPE" ]] || echo "make-test-locales: could not make $locale" >&2
done
exit 0
