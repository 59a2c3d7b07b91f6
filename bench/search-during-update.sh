#!/bin/sh
# Search latency while an update runs beside it, against the same searches
# on the idle zone: N generated documents (default 15000) are indexed, then
# every one of them is changed (a line added, a new time) and `fwtool zone
# index` runs again while `fwtool search` processes are started one after
# another (SEARCHES at most, default 50, 40 ms apart; those that started
# before the update ended count). Prints the median and worst wall time of
# the searches during the update and of as many searches on the idle zone
# afterwards, the ratios of the two, and how many searches failed (none
# should).
#   bench/search-during-update.sh [N] [BUILD_DIR] [SEARCHES]
set -e
N=${1:-15000}
BUILD=${2:-build}
SEARCHES=${3:-50}
HERE=$(cd "$(dirname "$0")/.." && pwd)
case $BUILD in
  /*) TOOL="$BUILD/fwtool" ;;
  *) TOOL="$HERE/$BUILD/fwtool" ;;
esac
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share"
mkdir -p "$HOME"
python3 "$HERE/bench/gen_texts.py" "$WORK/docs" "$N" 400
"$TOOL" zone create Bench --place "$WORK/docs" >/dev/null
"$TOOL" zone index Bench >/dev/null 2>&1
WORD=$(head -c 4000 "$WORK/docs/d0000/doc000000.txt" | tr ' ' '\n' | grep -E '^[a-z]{6,}$' | head -1)

# One search: its start (ns), its wall time in ms and its status.
search() {
  T0=$(date +%s%N)
  if "$TOOL" search Bench "$WORD" --limit 10 >/dev/null 2>"$WORK/err"; then S=ok; else S=fail; fi
  T1=$(date +%s%N)
  echo "$T0 $(( (T1 - T0) / 1000000 )) $S"
}

# Every document changes: the update stores each again (and deletes its
# old copy with it).
find "$WORK/docs" -name '*.txt' | while read -r F; do echo "changed line" >>"$F"; done
START=$(date +%s%N)
( "$TOOL" zone index Bench >"$WORK/update.out" 2>&1; echo $? >"$WORK/update.rc"; date +%s%N >"$WORK/update.end" ) &
sleep 0.3
: >"$WORK/during"
# Searches one after another while the update runs (SEARCHES at most).
I=0
while [ "$I" -lt "$SEARCHES" ] && [ ! -e "$WORK/update.end" ]; do
  search >>"$WORK/during"
  sleep 0.04
  I=$((I + 1))
done
wait
END=$(cat "$WORK/update.end")
[ "$(cat "$WORK/update.rc")" = 0 ] || echo "the update failed: $(cat "$WORK/update.out")"
echo "update took $(( (END - START) / 1000000 )) ms"
# Only the searches that started before the update ended count as during it.
awk -v end="$END" '$1 < end' "$WORK/during" >"$WORK/during.kept"
echo "searches during the update: $(wc -l <"$WORK/during.kept")"
: >"$WORK/idle"
I=0
while [ "$I" -lt "$(wc -l <"$WORK/during.kept")" ]; do
  search >>"$WORK/idle"
  sleep 0.04
  I=$((I + 1))
done
python3 - "$WORK/during.kept" "$WORK/idle" <<'PY'
import statistics, sys
def load(p):
    rows = [l.split() for l in open(p) if l.strip()]
    return [int(r[1]) for r in rows], sum(1 for r in rows if r[2] != "ok")
d, df = load(sys.argv[1])
i, fi = load(sys.argv[2])
if not d or not i:
    sys.exit("no search ran %s; try more documents" % ("during the update" if not d else "on the idle zone"))
md, mi = statistics.median(d), statistics.median(i)
print("%-16s %10s %10s %8s" % ("searches", "median ms", "worst ms", "failed"))
print("%-16s %10.0f %10d %8d" % ("during update", md, max(d), df))
print("%-16s %10.0f %10d %8d" % ("idle", mi, max(i), fi))
print("ratio during/idle: median %.2f, worst %.2f" % (md / max(mi, 1), max(d) / max(max(i), 1)))
PY
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
