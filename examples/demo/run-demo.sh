#!/usr/bin/env bash
# Runs the navigator (examples/navigator) on a receiver, gpssim on a pseudo-terminal unless a device is named,
# with its screen served as a web page to watch and steer the drive, and keeps the files it writes.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: run-demo.sh BUILD_DIR [--protocol garmin|nmea] [--port DEVICE] [--map MAP] [--out DIR] [--fixes N]
                   [--patience N] [--keys KEYS] [--screen-size WxH]
Runs examples/navigator/navigator.opl with oplrun from BUILD_DIR, its screen served as a web page whose
address is printed first ("Watch and steer the drive: http://127.0.0.1:PORT/").

  --protocol garmin|nmea  the receiver's protocol (default garmin; nmea for a GPSD:: port)
  --port DEVICE           a real receiver on DEVICE (for example /dev/ttyUSB0), or GPSD:: for the one gpsd
                          serves, instead of the simulated one
  --map MAP               the map: a map folder (its map.map), a map definition file, or a raster that
                          mapimport imports first into BUILD_DIR/maps/ (a GeoTIFF, an OziExplorer .map, ...)
                          (default: examples/maps/prague, the demo map in tiles)
  --out DIR               where the picture and the files go (default BUILD_DIR/demo)
  --fixes N               the drive ends after N fixes (default 120; 0: only Esc ends it)
  --patience N            give up when the receiver gives no fix in its first N reads (default 60; 0: never)
  --keys KEYS             type these keys into the navigator (oplrun --keys: M{Enter}{Wait 500}{Esc})
  --screen-size WxH       the screen (default 800x480)

Without --port, gpssim simulates the receiver: it holds the waypoints of examples/maps/places.wpt and, from the
moment the navigator is ready for fixes, drives along examples/maps/route.txt at 30 m/s and sends a fix every
simulated second: eight a second with Garmin, four with NMEA (whose sentences take longer on the 9600 bit/s line).

On a terminal the drive starts when the page is open (or after 30 seconds), and at the end the page keeps the
last screen until Enter is pressed. Esc in the page ends the drive at once. The files are kept only when the
navigator has saved its picture; otherwise (no such device, a receiver that does not answer or gives no fix)
the script says why and exits with status 1, and the folder stays as it was.
EOF
}

[[ $# -ge 1 && $1 != --help && $1 != -h ]] || { usage; [[ $# -ge 1 ]] && exit 0; exit 2; }
build=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
maps=$(cd "$here/../maps" && pwd)
protocol="" device="" out="$build/demo" fixes=120 patience=60 map="$maps/prague" keys="" size=800x480
while [[ $# -gt 0 ]]; do
  case $1 in
    --protocol) protocol=${2:?--protocol needs garmin or nmea}; shift 2 ;;
    --port) device=${2:?--port needs a device}; shift 2 ;;
    --map) map=${2:?--map needs a map folder or file}; shift 2 ;;
    --out) out=${2:?--out needs a folder}; shift 2 ;;
    --fixes) fixes=${2:?--fixes needs a number}; shift 2 ;;
    --patience) patience=${2:?--patience needs a number}; shift 2 ;;
    --keys) keys=${2?--keys needs the keys}; shift 2 ;;
    --screen-size) size=${2:?--screen-size needs WxH}; shift 2 ;;
    --help | -h) usage; exit 0 ;;
    *) echo "run-demo.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
done
# gpsd relays NMEA sentences only.
[[ -n $protocol ]] || { [[ $device == GPSD::* ]] && protocol=nmea || protocol=garmin; }
case $protocol in
  garmin) protocol_constant=KGpsProtocolGarmin% ;;
  nmea) protocol_constant=KGpsProtocolNmea% ;;
  *) echo "run-demo.sh: --protocol must be garmin or nmea" >&2; exit 2 ;;
esac
[[ $protocol == nmea || $device != GPSD::* ]] ||
  { echo "run-demo.sh: gpsd relays NMEA only: --port $device needs --protocol nmea" >&2; exit 2; }
[[ $fixes =~ ^(0|[1-9][0-9]{0,3})$ ]] || { echo "run-demo.sh: --fixes must be a number from 0 to 9999" >&2; exit 2; }
[[ $patience =~ ^(0|[1-9][0-9]{0,3})$ ]] ||
  { echo "run-demo.sh: --patience must be a number from 0 to 9999" >&2; exit 2; }
[[ $size =~ ^[1-9][0-9]{0,3}x[1-9][0-9]{0,3}$ ]] ||
  { echo "run-demo.sh: --screen-size wants WIDTHxHEIGHT, as 800x480" >&2; exit 2; }
[[ $device != *$'\n'* && ${#device} -le 255 ]] ||
  { echo "run-demo.sh: --port needs a device name of one line" >&2; exit 2; }

fail() {
  echo "run-demo.sh: $*" >&2
  exit 1
}

# A device that cannot be opened is told here, by its name (a GPSD:: name is gpsd's, not a file).
if [[ -n $device && $device != GPSD::* ]]; then
  [[ -e $device ]] || fail "no device $device (is the receiver plugged in? ls /dev/ttyUSB* /dev/ttyACM*)"
  [[ -c $device ]] || fail "$device is not a serial device"
  [[ -r $device && -w $device ]] ||
    fail "no permission to read and write $device (docs/gps.md: the dialout group)"
fi

# The map definition: a folder's map.map (or its one definition), a definition file, or what mapimport makes
# of a raster, in BUILD_DIR/maps/ (made again on every run: mapimport is quick).
is_definition() { [[ -f $1 && $(head -c 29 "$1") == "Trailmark Map Definition File" ]]; }
if [[ -d $map ]]; then
  definition=$map/map.map
  if ! is_definition "$definition"; then
    found=()
    for candidate in "$map"/*.map; do is_definition "$candidate" && found+=("$candidate"); done
    [[ ${#found[@]} -eq 1 ]] ||
      fail "$map holds no map definition (map.map, or one .map file of mapimport's or mapgen's)"
    definition=${found[0]}
  fi
elif is_definition "$map"; then
  definition=$map
elif [[ -f $map ]]; then
  [[ -x $build/bin/mapimport ]] ||
    fail "importing $map needs mapimport, which is built where GDAL is found (make run MAP=... installs GDAL)"
  name=$(basename "$map")
  name=${name%.*}
  mkdir -p "$build/maps"
  "$build/bin/mapimport" "$map" "$build/maps/$name" || fail "mapimport could not make a map of $map"
  definition=$build/maps/$name/map.map
else
  fail "no map $map (a map folder, a map definition, or a raster for mapimport)"
fi
map_folder=$(cd "$(dirname "$definition")" && pwd)
map_file=$(basename "$definition")
[[ $map_file =~ ^[A-Za-z0-9._-]{1,64}$ ]] || fail "the map definition's name $map_file is no name the navigator can open"

mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
# The program's drive C: until it has finished: beside the files it replaces, so that they are renamed into
# place, and a run that fails leaves the folder as it was.
drive=$(mktemp -d "$out/.run-demo.XXXXXX")
sim=""
cleanup() {
  if [[ -n $sim ]]; then
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
  fi
  rm -rf "$work" "$drive"
}
trap cleanup EXIT

if [[ -z $device ]]; then
  # The drive starts when the program is ready for it (--wait-for-host: PVT turned on, or the NMEA greeting
  # taken), so every run gets the same fixes from the start of the road. NMEA sends three sentences (about 200
  # bytes) a fix: four fixes a second fit the line, eight would not.
  case $protocol in
    garmin) time_scale=8 ;;
    nmea) time_scale=4 ;;
  esac
  "$build/bin/gpssim" --mode "$protocol" --quiet --path "$maps/route.txt" --speed 30 \
    --waypoints "$maps/places.wpt" --time 2026-12-24T09:00:00Z --time-scale "$time_scale" --wait-for-host \
    >"$work/gpssim.out" &
  sim=$!
  for _ in $(seq 200); do
    device=$(head -n 1 "$work/gpssim.out")
    [[ -n $device ]] && break
    kill -0 "$sim" 2>/dev/null || fail "gpssim did not start"
    sleep 0.05
  done
  [[ -n $device ]] || fail "gpssim did not start"
  receiver="gpssim ($protocol) on $device"
else
  receiver="$device ($protocol)"
fi

# On a terminal someone watches: the drive waits for the page, and the page keeps the last screen.
watcher=0
hold=()
if [[ -t 0 && -t 1 ]]; then
  watcher=30
  hold=(--hold)
fi

# The program's settings: the map is drive M:, the symbols and places.wpt drive D:, the files go to drive C:.
quoted() { printf '%s' "${1//\"/\"\"}"; }
cat >"$work/navigator.oph" <<EOF
CONST KNavProtocol% = $protocol_constant
CONST KNavPort\$ = "COMM::0"
CONST KNavDevice\$ = "$(quoted "$device")"
CONST KNavFixes% = $fixes
CONST KNavPatience% = $patience
CONST KNavWaitForViewer% = $watcher
CONST KNavMap\$ = "M:\\$map_file"
CONST KNavData\$ = "D:\\"
CONST KNavOut\$ = "C:\\"
EOF
# The libraries' declarations: beside the examples in the source tree, in share/ when installed.
includes=("--include-path" "$work")
for dir in "$here/../include" "$build/share/trailmark/include"; do
  [[ -d $dir ]] && includes+=("--include-path" "$dir")
done
key_options=()
[[ -z $keys ]] || key_options=(--keys "$keys")

# oplrun prints the page's address on standard error before the program starts: it becomes the first line.
announce() {
  while IFS= read -r line; do
    case $line in
      "oplrun: the screen is at "*) printf 'Watch and steer the drive: %s\n' "${line#oplrun: the screen is at }" ;;
      *) printf '%s\n' "$line" >&2 ;;
    esac
  done
}
exec {announced}> >(announce)
announcer=$!
status=0
"$build/bin/oplrun" --screen --screen-size "$size" "${hold[@]}" "${key_options[@]}" --port "COMM::0=$device" \
  --drive "M=$map_folder" --drive "D=$maps" --drive "C=$drive" "${includes[@]}" \
  "$here/../navigator/navigator.opl" 2>&"$announced" || status=$?
# The announcer has passed everything on once it has read to the end.
exec {announced}>&-
wait "$announcer" 2>/dev/null || true
[[ $status -eq 0 ]] || fail "oplrun ended with status $status (receiver: $receiver); nothing was written to $out"
[[ -e $drive/navigate.png ]] ||
  fail "the navigator stopped before its picture (receiver: $receiver, see above); nothing was written to $out"
mv -f "$drive"/* "$out/"
echo "The picture and the files are in $out (the program's drive C:)."
