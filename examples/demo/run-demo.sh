#!/usr/bin/env bash
# Runs the navigation demo against the simulated receiver: gpssim on a pseudo-terminal, oplrun on the program.
# Usage: run-demo.sh BUILD_DIR [DEVICE]   (with DEVICE, a real receiver on that serial device is used instead)
set -euo pipefail
build=${1:?usage: run-demo.sh BUILD_DIR [DEVICE]}
here=$(cd "$(dirname "$0")" && pwd)
device=${2:-}
if [[ -z $device ]]; then
  out=$(mktemp)
  "$build/bin/gpssim" --mode garmin --quiet --start 50.0870,14.4210 --speed 12 --course 60 --period 0.5 >"$out" &
  sim=$!
  trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -f "$out"' EXIT
  for _ in $(seq 100); do
    device=$(head -n 1 "$out")
    [[ -n $device ]] && break
    sleep 0.05
  done
  [[ -n $device ]] || { echo "gpssim did not start" >&2; exit 1; }
  echo "Simulated receiver (gpssim) on $device"
fi
"$build/bin/oplrun" --port "COMM::0=$device" "$here/navigate.opl"
