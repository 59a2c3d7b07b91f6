#!/usr/bin/env bash
# syncs.sh - what one full index and two updates of a corpus cost in syncs,
# writes and time, counted with strace (fsync and fdatasync only, so the
# tracing costs little).
#
#   bench/syncs.sh [-b BUILD_DIR] [-c CORPUS_DIR] [-w WORK_DIR] [-p CPUS] [-k]
#
#   -b DIR   build folder holding fwtool (default build-bench)
#   -c DIR   corpus (default ../corpus/full beside the repository)
#   -w DIR   work folder (default: a new one under /tmp, removed at the end);
#            put it on a tmpfs (e.g. /dev/shm/x) to measure the zone in RAM
#   -p CPUS  run fwtool under taskset -c CPUS
#   -k       keep the work folder
#
# Steps, each on a copy of the corpus: full index, update with nothing
# changed, update after compare.py touched 1% of the files. Per step: wall
# seconds, syncs (fsync + fdatasync, all processes), bytes the step wrote to
# the disk (/usr/bin/time's file system outputs, 512-byte blocks; 0 on a
# tmpfs), the zone folder's size after it, and the 1-minute load average.
set -euo pipefail
HERE=$(cd "$(dirname "$0")/.." && pwd)
BUILD=build-bench
CORPUS=$HERE/../corpus/full
WORK=
CPUS=
KEEP=0
while getopts "b:c:w:p:k" o; do
  case $o in
    b) BUILD=$OPTARG ;;
    c) CORPUS=$OPTARG ;;
    w) WORK=$OPTARG ;;
    p) CPUS=$OPTARG ;;
    k) KEEP=1 ;;
    *) sed -n 2,20p "$0" >&2; exit 2 ;;
  esac
done
case $BUILD in /*) TOOL=$BUILD/fwtool ;; *) TOOL=$HERE/$BUILD/fwtool ;; esac
for t in "$TOOL" /usr/bin/time strace python3; do
  command -v "$t" >/dev/null || { echo "syncs.sh: $t is missing" >&2; exit 1; }
done
[ -d "$CORPUS" ] || { echo "syncs.sh: no corpus at $CORPUS" >&2; exit 1; }
RUN=()
[ -n "$CPUS" ] && RUN=(taskset -c "$CPUS")

if [ -z "$WORK" ]; then WORK=$(mktemp -d /tmp/fwsyncs.XXXXXX); else mkdir -p "$WORK"; fi
cleanup() { [ "$KEEP" = 1 ] || rm -rf "$WORK"; }
trap cleanup EXIT
rm -rf "$WORK/home" "$WORK/corpus" "$WORK/out"
mkdir -p "$WORK/home" "$WORK/out"
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share"
export LC_ALL=C.UTF-8
cp -a "$CORPUS" "$WORK/corpus"
"$TOOL" zone create Syncs --place "$WORK/corpus" >/dev/null
ZONEDIR=$XDG_DATA_HOME/fernwhistle/zones/Syncs

printf '%-24s %9s %8s %12s %12s %6s\n' step wall_s syncs written_MB zone_MB load
# one NAME: index the zone once, traced, and print its line
one() {
  local name=$1 load
  load=$(cut -d' ' -f1 /proc/loadavg)
  /usr/bin/time -f '%e %O' -o "$WORK/out/$name.time" \
    strace -f --seccomp-bpf -c -e trace=fsync,fdatasync -o "$WORK/out/$name.strace" \
    "${RUN[@]}" "$TOOL" zone index Syncs >"$WORK/out/$name.out" 2>"$WORK/out/$name.err" ||
    { echo "syncs.sh: $name failed, see $WORK/out/$name.err" >&2; KEEP=1; exit 1; }
  local wall blocks syncs zone
  read -r wall blocks < <(tail -1 "$WORK/out/$name.time")
  syncs=$(awk '$NF == "fsync" || $NF == "fdatasync" { n += $4 } END { print n + 0 }' "$WORK/out/$name.strace")
  zone=$(du -sk "$ZONEDIR" | cut -f1)
  printf '%-24s %9s %8s %12.1f %12.1f %6s\n' "$name" "$wall" "$syncs" "$(awk -v b="$blocks" 'BEGIN { print b * 512 / 1048576 }')" \
    "$(awk -v z="$zone" 'BEGIN { print z / 1024 }')" "$load"
}
one full-index
one update-unchanged
python3 "$HERE/bench/compare.py" touch "$WORK/corpus" "$WORK/out/touched.tsv" >/dev/null
one update-1pct-touched
echo "fsync/fdatasync split per step: $WORK/out/*.strace (kept with -k)"
