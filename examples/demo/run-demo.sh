#!/usr/bin/env bash
# Runs the navigation demo: a receiver (gpssim on a pseudo-terminal unless a device is named), oplrun on
# navigate.opl with the map of examples/maps, and the files it writes.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: run-demo.sh BUILD_DIR [--protocol garmin|nmea] [--port DEVICE] [--out DIR] [--fixes N]
Runs examples/demo/navigate.opl with oplrun from BUILD_DIR.

  --protocol garmin|nmea  the receiver's protocol (default garmin)
  --port DEVICE           a real receiver on DEVICE (for example /dev/ttyUSB0) instead of the simulated one
  --out DIR               where the picture and the files go (default BUILD_DIR/demo)
  --fixes N               the number of position fixes to follow (default 120)

Without --port, gpssim simulates the receiver: it drives along examples/maps/route.txt at 30 m/s, holds the
waypoints of examples/maps/places.wpt and sends a fix every simulated second, eight of them a second.
EOF
}

[[ $# -ge 1 && $1 != --help && $1 != -h ]] || { usage; [[ $# -ge 1 ]] && exit 0; exit 2; }
build=$(cd "$1" && pwd)
shift
protocol=garmin device="" out="$build/demo" fixes=120
while [[ $# -gt 0 ]]; do
  case $1 in
    --protocol) protocol=${2:?--protocol needs garmin or nmea}; shift 2 ;;
    --port) device=${2:?--port needs a device}; shift 2 ;;
    --out) out=${2:?--out needs a folder}; shift 2 ;;
    --fixes) fixes=${2:?--fixes needs a number}; shift 2 ;;
    --help | -h) usage; exit 0 ;;
    *) echo "run-demo.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
done
case $protocol in
  garmin) protocol_constant=KGpsProtocolGarmin% ;;
  nmea) protocol_constant=KGpsProtocolNmea% ;;
  *) echo "run-demo.sh: --protocol must be garmin or nmea" >&2; exit 2 ;;
esac
[[ $fixes =~ ^[1-9][0-9]{0,3}$ ]] || { echo "run-demo.sh: --fixes must be a number from 1 to 9999" >&2; exit 2; }

here=$(cd "$(dirname "$0")" && pwd)
maps=$(cd "$here/../maps" && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
sim=""
cleanup() {
  if [[ -n $sim ]]; then
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

if [[ -z $device ]]; then
  "$build/bin/gpssim" --mode "$protocol" --quiet --path "$maps/route.txt" --speed 30 \
    --waypoints "$maps/places.wpt" --time 2026-12-24T09:00:00Z --time-scale 8 >"$work/gpssim.out" &
  sim=$!
  for _ in $(seq 200); do
    device=$(head -n 1 "$work/gpssim.out")
    [[ -n $device ]] && break
    kill -0 "$sim" 2>/dev/null || { echo "run-demo.sh: gpssim did not start" >&2; exit 1; }
    sleep 0.05
  done
  [[ -n $device ]] || { echo "run-demo.sh: gpssim did not start" >&2; exit 1; }
  echo "Receiver: gpssim ($protocol) on $device"
else
  echo "Receiver: $device ($protocol)"
fi

# The program's settings; the map is drive M:, the files go to drive C:.
cat >"$work/demo.oph" <<EOF
CONST KDemoProtocol% = $protocol_constant
CONST KDemoPort\$ = "COMM::0"
CONST KDemoFixes% = $fixes
CONST KDemoMaps\$ = "M:\\"
CONST KDemoOut\$ = "C:\\"
EOF
# The libraries' declarations: beside the examples in the source tree, in share/ when installed.
includes=("--include-path" "$work")
for dir in "$here/../include" "$build/share/trailmark/include"; do
  [[ -d $dir ]] && includes+=("--include-path" "$dir")
done
"$build/bin/oplrun" --port "COMM::0=$device" --drive "M=$maps" --drive "C=$out" "${includes[@]}" "$here/navigate.opl"
echo "The picture and the files are in $out (the program's drive C:)."
