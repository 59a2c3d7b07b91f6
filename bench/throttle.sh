#!/bin/sh
# The work-load switch on a busy machine: the same update (every one of N
# generated documents changed) with `fwtool zone index` alone and with
# --balance (the program's "Balance the work load while indexing"), first
# beside a niced CPU load on every usable processor (background work that
# yields anyway), then beside the same load not niced. Prints the wall
# times and the ratio balanced / alone for each load.
#   bench/throttle.sh [N] [BUILD_DIR]
set -e
N=${1:-3000}
BUILD=${2:-build}
HERE=$(cd "$(dirname "$0")/.." && pwd)
case $BUILD in
  /*) TOOL="$BUILD/fwtool" ;;
  *) TOOL="$HERE/$BUILD/fwtool" ;;
esac
WORK=$(mktemp -d)
LOAD=""
cleanup() {
  [ -n "$LOAD" ] && kill $LOAD 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share"
mkdir -p "$HOME"
python3 "$HERE/bench/gen_texts.py" "$WORK/docs" "$N" 300
"$TOOL" zone create Bench --place "$WORK/docs" >/dev/null
"$TOOL" zone index Bench >/dev/null 2>&1

# One update after every document changed; prints its wall time in seconds.
update() {
  find "$WORK/docs" -name '*.txt' -exec sh -c 'for f; do echo "changed $$" >> "$f"; done' sh {} +
  start=$(date +%s.%N)
  "$TOOL" zone index Bench "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f\n", b - a }'
}

start_load() {  # $1: nice level
  LOAD=""
  for _ in $(seq "$(nproc)"); do
    nice -n "$1" sh -c 'while :; do :; done' &
    LOAD="$LOAD $!"
  done
  sleep 2  # the throttle's ring fills over 5 s; let the load settle first
}
stop_load() {
  kill $LOAD 2>/dev/null || true
  wait 2>/dev/null || true
  LOAD=""
}

for level in 19 0; do
  start_load "$level"
  alone=$(update)
  balanced=$(update --balance)
  stop_load
  echo "load nice $level: alone ${alone} s, --balance ${balanced} s, ratio $(awk -v a="$alone" -v b="$balanced" 'BEGIN { printf "%.2f", b / a }')"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
