#!/bin/sh
# Search latency while an update runs beside it, against the same searches
# on the idle zone: N generated documents (default 6000) are indexed, then
# every one of them is changed (a line added, a new time) and `fwtool zone
# index` runs again while `fwtool search` processes are started one after
# another (SEARCHES, default 50, 40 ms apart). Prints the median and worst
# wall time of the searches during the update and of the same searches on
# the idle zone afterwards, the ratios of the two, and how many searches
# failed (none should).
#   bench/search-during-update.sh [N] [BUILD_DIR] [SEARCHES]
set -e
N=${1:-6000}
BUILD=${2:-build}
SEARCHES=${3:-50}
HERE=$(cd "$(dirname "$0")/.." && pwd)
TOOL="$HERE/$BUILD/fwtool"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share"
mkdir -p "$HOME"
python3 "$HERE/bench/gen_texts.py" "$WORK/docs" "$N" 400
"$TOOL" zone create Bench --place "$WORK/docs" >/dev/null
"$TOOL" zone index Bench >/dev/null 2>&1
WORD=$(head -c 4000 "$WORK/docs/d0000/doc000000.txt" | tr ' ' '\n' | grep -E '^[a-z]{6,}$' | head -1)

# One search: its wall time in ms and its status ("ok" or the exit code).
search() {
  T0=$(date +%s%N)
  if "$TOOL" search Bench "$WORD" --limit 10 >/dev/null 2>"$WORK/err"; then S=ok; else S=fail; fi
  T1=$(date +%s%N)
  echo "$(( (T1 - T0) / 1000000 )) $S"
}

# Every document changes: the update stores each again (and deletes its
# old copy with it).
find "$WORK/docs" -name '*.txt' | while read -r F; do echo "changed line" >>"$F"; done
START=$(date +%s%N)
"$TOOL" zone index Bench >"$WORK/update.out" 2>&1 &
UPDATE=$!
sleep 0.3
: >"$WORK/during"
I=0
while [ "$I" -lt "$SEARCHES" ]; do
  search >>"$WORK/during"
  sleep 0.04
  I=$((I + 1))
done
RUNNING=yes
kill -0 "$UPDATE" 2>/dev/null || RUNNING=no
wait "$UPDATE" || echo "the update failed: $(cat "$WORK/update.out")"
echo "update took $(( ($(date +%s%N) - START) / 1000000 )) ms; still running after the last search: $RUNNING"
: >"$WORK/idle"
I=0
while [ "$I" -lt "$SEARCHES" ]; do
  search >>"$WORK/idle"
  sleep 0.04
  I=$((I + 1))
done
python3 - "$WORK/during" "$WORK/idle" <<'PY'
import statistics, sys
def load(p):
    rows = [l.split() for l in open(p) if l.strip()]
    return [int(r[0]) for r in rows], sum(1 for r in rows if r[1] != "ok")
d, df = load(sys.argv[1])
i, fi = load(sys.argv[2])
md, mi = statistics.median(d), statistics.median(i)
print("%-16s %10s %10s %8s" % ("searches", "median ms", "worst ms", "failed"))
print("%-16s %10.0f %10d %8d" % ("during update", md, max(d), df))
print("%-16s %10.0f %10d %8d" % ("idle", mi, max(i), fi))
print("ratio during/idle: median %.2f, worst %.2f" % (md / max(mi, 1), max(d) / max(max(i), 1)))
PY
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
