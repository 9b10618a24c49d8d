#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed oplrun on the installed examples, with no
# option: it must find its libraries, the platform library and the declaration files in the prefix alone.
# Usage: install_test.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install_tree: $*" >&2; exit 1; }

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install failed"; }

for file in bin/oplrun bin/gpssim lib/trailmark/libtrailmark_{io,storage,graphics,system}.so \
            lib/trailmark/opx/{gps,datums,graph,machstat}.opx \
            share/trailmark/include/{gps,datums,graph,machstat}.oxh \
            share/doc/trailmark/{README.md,oplrun.md,opl.md} share/doc/trailmark/examples/datums/grid.opl; do
  [[ -f $prefix/$file ]] || fail "$file is not installed"
done
[[ ! -e $prefix/lib/trailmark/opx/testkit.opx ]] || fail "the test library is installed"

# Nothing installed looks into the build tree.
for binary in "$prefix"/bin/* "$prefix"/lib/trailmark/opx/*.opx; do
  if readelf -d "$binary" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
    fail "$binary keeps a search path into the build tree: $(readelf -d "$binary" | grep -E 'R(UN)?PATH')"
  fi
done

# The prefix can be moved as a whole; run from an empty directory.
mv "$prefix" "$work/moved"
prefix=$work/moved
mkdir "$work/empty"
cd "$work/empty"
for room in io storage graphics system; do
  ldd "$prefix/bin/oplrun" | grep -q "$prefix/bin/../lib/trailmark/libtrailmark_$room.so\|$prefix/lib/trailmark/libtrailmark_$room.so" ||
    fail "the installed oplrun does not load the installed $room room: $(ldd "$prefix/bin/oplrun" | grep trailmark)"
done

listing=$("$prefix/bin/oplrun" --list-libraries) || fail "oplrun --list-libraries failed"
for library in gps datums graph machstat; do
  grep -E "^$library .*procedures \($library\.oxh\)  $prefix/lib/trailmark/opx/$library\.opx$" <<<"$listing" >/dev/null ||
    fail "--list-libraries does not show the installed $library with its declarations:"$'\n'"$listing"
done

checked=0
for program in "$prefix"/share/doc/trailmark/examples/datums/*.opl; do
  expected=${program%.opl}.out
  output=$("$prefix/bin/oplrun" "$program") || fail "$program failed"
  [[ $output == "$(cat "$expected")" ]] || fail "$program printed"$'\n'"$output"$'\n'"instead of"$'\n'"$(cat "$expected")"
  checked=$((checked + 1))
done
[[ $checked -gt 0 ]] || fail "no example programs installed"

# The map screen: the installed map, symbols and waypoints as drive M, the picture written to drive C.
examples=$prefix/share/doc/trailmark/examples
mkdir "$work/c"
output=$("$prefix/bin/oplrun" --drive "M=$examples/maps" --drive "C=$work/c" "$examples/graph/draw.opl") ||
  fail "draw.opl failed: $output"
[[ $output == "$(cat "$examples/graph/draw.out")" ]] || fail "draw.opl printed"$'\n'"$output"
[[ -s $work/c/draw.png ]] || fail "draw.opl wrote no picture"

# The demo: the installed gpssim as the receiver, the installed oplrun with the four libraries, the installed
# map; a short drive.
demo=$("$examples/demo/run-demo.sh" "$prefix" --fixes 10 --out "$work/demo" 2>&1) ||
  fail "the installed demo failed:"$'\n'"$demo"
grep -qE "^10 fixes, +[0-9]+\.[0-9] m driven" <<<"$demo" || fail "the installed demo printed"$'\n'"$demo"
for file in navigate.png navigate.map track.plt waypoints.wpt; do
  [[ -s $work/demo/$file ]] || fail "the installed demo wrote no $file"
done
# mapimport, where it was built (it needs GDAL): the installed one imports the installed demo map's image
# with a world file and exports the installed demo map's definition, from the moved prefix.
if [[ -x $build/bin/mapimport ]]; then
  [[ -x $prefix/bin/mapimport ]] || fail "mapimport is not installed"
  cp "$examples/maps/prague.png" "$examples/maps/prague.map" "$work/"
  printf '5\n0\n0\n-5\n3452002.5\n5551997.5\n' >"$work/prague.pgw"
  printf '%s\n' '+proj=tmerc +lat_0=0 +lon_0=15 +k=1 +x_0=3500000 +y_0=0 +ellps=krass +towgs84=23,-124,-84,0,0,0,0 +units=m' \
    >"$work/prague.prj"
  imported=$("$prefix/bin/mapimport" "$work/prague.png" "$work/imported" 2>&1) || fail "the installed mapimport failed: $imported"
  grep -q "pixels kept" <<<"$imported" || fail "the installed mapimport printed: $imported"
  [[ -s $work/imported/map.map && -s $work/imported/tiles/0_0.png ]] || fail "the installed mapimport wrote no map"
  exported=$("$prefix/bin/mapimport" --export-ozi "$work/prague.map" 2>&1) || fail "--export-ozi failed: $exported"
  [[ -s $work/prague-ozi.map ]] || fail "--export-ozi wrote no .map"
fi
# The installed oplrun looks only into its installation: without its libraries it finds none, neither in the
# build tree nor in the current directory (which holds the build's datums.opx here), and the declaration files
# never come from the source tree.
rm -r "$prefix/lib/trailmark/opx"
mkdir "$work/stranger"
cp "$build/opx/datums.opx" "$work/stranger/"
cd "$work/stranger"
listing=$("$prefix/bin/oplrun" --list-libraries) || fail "oplrun --list-libraries failed without libraries"
[[ $listing == "no extension libraries on the opx path: $prefix/lib/trailmark/opx" ]] ||
  fail "without its libraries the installed oplrun lists"$'\n'"$listing"
status=0
output=$("$prefix/bin/oplrun" "$examples/datums/grid.opl" 2>&1) || status=$?
[[ $status -eq 1 && $output == *"extension library DATUMS not found on the opx path"* ]] ||
  fail "without its libraries the installed oplrun ran grid.opl (status $status):"$'\n'"$output"
rm -r "$prefix/share/trailmark/include"
status=0
output=$("$prefix/bin/oplrun" "$examples/datums/grid.opl" 2>&1) || status=$?
[[ $status -eq 2 && $output == *datums.oxh* ]] ||
  fail "without its declaration files the installed oplrun compiled grid.opl (status $status):"$'\n'"$output"
echo "install_tree: installed, moved, ran $checked examples and the demo, looked nowhere else"
