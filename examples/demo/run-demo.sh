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

Without --port, gpssim simulates the receiver: it holds the waypoints of examples/maps/places.wpt and, from the
moment the program is ready for fixes, drives along examples/maps/route.txt at 30 m/s and sends a fix every
simulated second: eight a second with Garmin, four with NMEA (whose sentences take longer on the 9600 bit/s line).

The files are written only when the program has drawn its picture; otherwise (no such device, a receiver that
does not answer or gives no fix) the script says why and exits with status 1, and the folder stays as it was.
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

here=$(cd "$(dirname "$0")" && pwd)
maps=$(cd "$here/../maps" && pwd)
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
echo "Receiver: $receiver"

# The program's settings; the map is drive M:, the files go to drive C:.
cat >"$work/demo.oph" <<EOF
CONST KDemoProtocol% = $protocol_constant
CONST KDemoPort\$ = "COMM::0"
CONST KDemoDevice\$ = "${device//\"/\"\"}"
CONST KDemoFixes% = $fixes
CONST KDemoMaps\$ = "M:\\"
CONST KDemoOut\$ = "C:\\"
EOF
# The libraries' declarations: beside the examples in the source tree, in share/ when installed.
includes=("--include-path" "$work")
for dir in "$here/../include" "$build/share/trailmark/include"; do
  [[ -d $dir ]] && includes+=("--include-path" "$dir")
done
status=0
"$build/bin/oplrun" --port "COMM::0=$device" --drive "M=$maps" --drive "C=$drive" "${includes[@]}" \
  "$here/navigate.opl" || status=$?
[[ $status -eq 0 ]] || fail "oplrun ended with status $status (receiver: $receiver); nothing was written to $out"
[[ -e $drive/navigate.png ]] ||
  fail "the demo stopped before its picture (receiver: $receiver, see above); nothing was written to $out"
mv -f "$drive"/* "$out/"
echo "The picture and the files are in $out (the program's drive C:)."
