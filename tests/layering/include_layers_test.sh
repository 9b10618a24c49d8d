#!/usr/bin/env bash
# Checks which folders each folder's sources include (quoted includes, "folder/file.h"):
#   frame/      the bottom layer: only frame/
#   textlib/    frame/ and itself
#   platform/   frame/ and its rooms, never a library or the host; a room its own folder and the rooms below it:
#               storage/ and io/ none, graphics/ and system/ storage/
#   a library   frame/, textlib/, platform/ and itself, never another library or the host
#   host/       frame/, platform/ and itself, never a library (it knows them only through their exports)
#   tools/      gpssim itself and the platform's storage room only, for the safe writer (it is an independent
#               implementation of the receiver and shares no code with the libraries); storetool the
#               platform's store format; mapgen the datums engine; mapimport the datums engine, graph's map
#               definition file and the frame's codes
# Usage: include_layers_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"
failed=0
check() {
  local folder=$1 allowed=$2
  [[ -d $folder ]] || return 0
  while IFS= read -r line; do
    local file=${line%%:*} included
    included=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$line")
    if [[ $included != "$line" && " $allowed " != *" $included "* ]]; then
      echo "$file includes $included/: $folder/ may include only $allowed" >&2
      failed=1
    fi
  done < <(grep -rHE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^/"]+/' "$folder" || true)
}
# Which rooms of the platform a folder's sources include ("platform/room/file.h").
check_rooms() {
  local folder=$1 allowed=$2
  [[ -d $folder ]] || return 0
  while IFS= read -r line; do
    local file=${line%%:*} included
    included=$(sed -E 's/.*#include "platform\/([^/"]+)\/.*/\1/' <<<"$line")
    if [[ $included == "$line" ]]; then
      echo "$file includes a platform header outside the rooms: ${line#*:}" >&2
      failed=1
    elif [[ " $allowed " != *" $included "* ]]; then
      echo "$file includes platform/$included/: $folder/ may include only the rooms $allowed" >&2
      failed=1
    fi
  done < <(grep -rHE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"platform/' "$folder" || true)
}
# A room of the platform: its own folder and the rooms below it.
check_room() {
  check_rooms "platform/$1" "$2"
}
check frame "frame"
check textlib "frame textlib"
check platform "frame platform"
check_room storage "storage"
check_room io "io"
check_room graphics "graphics storage"
check_room system "system storage"
if compgen -G 'platform/*.h' >/dev/null || compgen -G 'platform/*.cpp' >/dev/null; then
  echo "platform/ holds sources outside its rooms: $(ls platform/*.h platform/*.cpp 2>/dev/null | tr '\n' ' ')" >&2
  failed=1
fi
for library in gps datums graph machstat; do
  check $library "frame textlib platform $library"
done
check host "frame platform host"
check tools/gpssim "tools platform"
check_rooms tools/gpssim "storage"
check tools/storetool "frame platform tools"
check tools/mapgen "frame textlib platform datums tools"
check tools/mapimport "frame datums graph tools"
[[ $failed -eq 0 ]] && echo "include_layers: every folder includes only the layers below it"
exit $failed
