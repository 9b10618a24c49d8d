#!/usr/bin/env bash
# Each library loads only the platform rooms it uses: its own DT_NEEDED entries name exactly those rooms, and
# what it loads in all (ldd) holds no graphics stack unless it draws.
# Usage: library_rooms_test.sh BUILD_DIR
set -euo pipefail
build=$1
failed=0
fail() { echo "library_rooms: $*" >&2; failed=1; }

check() {
  local library=$1 rooms=$2 graphics=$3 file=$build/opx/$1.opx
  [[ -f $file ]] || { fail "$file is missing"; return; }
  local needed
  needed=$(readelf -d "$file" | sed -nE 's/.*\(NEEDED\).*\[libtrailmark_([a-z]+)\.so\].*/\1/p' | sort | tr '\n' ' ')
  [[ $needed == "$rooms" ]] || fail "$library.opx needs the rooms '$needed' instead of '$rooms'"
  local loaded
  loaded=$(ldd "$file")
  if [[ $graphics == no ]] && grep -E 'libcairo|libfontconfig|libfreetype|libX11' <<<"$loaded" >&2; then
    fail "$library.opx loads a graphics library"
  fi
  if [[ $graphics == yes ]] && ! grep -q libcairo <<<"$loaded"; then
    fail "$library.opx draws but does not load Cairo"
  fi
}
check gps "io " no
check datums "" no
check graph "graphics storage system " yes
check machstat "storage system " no
[[ $failed -eq 0 ]] && echo "library_rooms: every library loads only the rooms it uses"
exit $failed
