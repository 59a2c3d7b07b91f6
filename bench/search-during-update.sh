#!/bin/sh
# Searches beside an update, measured two ways.
#
# Search latency (SEARCHERS 0, the default): N generated documents (default
# 15000) are indexed, then every one of them is changed (a line added, a new
# time) and `fwtool zone index` runs again while `fwtool search` processes
# are started one after another (SEARCHES at most, default 50, 40 ms apart;
# those that started before the update ended count). Prints the median and
# worst wall time of the searches during the update and of as many searches
# on the idle zone afterwards, the ratios of the two, and how many searches
# failed (none should).
#
# The writer's speed (SEARCHERS > 0): zone A of N generated texts (default
# 3000) and zone B of as many others; every text of A changes and A is
# updated while SEARCHERS threads each start `fwtool search` one after
# another (back to back) on A, then the same again with the searchers on B,
# ROUNDS times (default 3; the order of the two alternates). Prints per
# round both update times and their ratio (searchers on the zone being
# updated / on another zone), the searches that ran during each update,
# how many failed, and the worst search's wall time.
#   bench/search-during-update.sh [N] [BUILD_DIR] [SEARCHES] [SEARCHERS] [ROUNDS]
set -e
SEARCHERS=${4:-0}
if [ "$SEARCHERS" -gt 0 ]; then N=${1:-3000}; else N=${1:-15000}; fi
BUILD=${2:-build}
SEARCHES=${3:-50}
ROUNDS=${5:-3}
HERE=$(cd "$(dirname "$0")/.." && pwd)
case $BUILD in
  /*) TOOL="$BUILD/fwtool" ;;
  *) TOOL="$HERE/$BUILD/fwtool" ;;
esac
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share"
mkdir -p "$HOME"

if [ "$SEARCHERS" -gt 0 ]; then
  python3 "$HERE/bench/gen_texts.py" "$WORK/docs" "$N" 400
  python3 "$HERE/bench/gen_texts.py" "$WORK/other" "$N" 400 2
  "$TOOL" zone create A --place "$WORK/docs" >/dev/null
  "$TOOL" zone create B --place "$WORK/other" >/dev/null
  "$TOOL" zone index A >/dev/null 2>&1
  "$TOOL" zone index B >/dev/null 2>&1
  WORD=$(head -c 4000 "$WORK/docs/d0000/doc000000.txt" | tr ' ' '\n' | grep -E '^[a-z]{6,}$' | head -1)
  # One update of A with the searchers on zone $1: "ms searches failed worst".
  update_beside() {
    find "$WORK/docs" -name '*.txt' | while read -r F; do echo "changed line $1" >>"$F"; done
    python3 - "$TOOL" A "$1" "$WORD" "$SEARCHERS" <<'PY'
import subprocess, sys, threading, time
tool, zone, target, word, count = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
done = threading.Event()
rows, lock = [], threading.Lock()
def searcher():
    while not done.is_set():
        t0 = time.monotonic()
        r = subprocess.run([tool, "search", target, word, "--limit", "10"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        with lock:
            rows.append((t0, (time.monotonic() - t0) * 1000, r.returncode))
threads = [threading.Thread(target=searcher) for _ in range(count)]
for t in threads:
    t.start()
time.sleep(0.3)
start = time.monotonic()
u = subprocess.run([tool, "zone", "index", zone], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
end = time.monotonic()
done.set()
for t in threads:
    t.join()
if u.returncode != 0:
    sys.exit("the update failed: " + u.stderr.decode(errors="replace"))
kept = [r for r in rows if start <= r[0] < end]
print("%d %d %d %d" % ((end - start) * 1000, len(kept), sum(1 for r in kept if r[2] != 0),
                       max([r[1] for r in kept] or [0])))
PY
  }
  printf '%-6s %22s %22s %7s\n' round "beside A: ms/srch/fail" "beside B: ms/srch/fail" "A / B"
  WORST=0
  R=1
  while [ "$R" -le "$ROUNDS" ]; do
    if [ $((R % 2)) -eq 1 ]; then
      set -- $(update_beside A); A_MS=$1 A_N=$2 A_F=$3 A_W=$4
      set -- $(update_beside B); B_MS=$1 B_N=$2 B_F=$3 B_W=$4
    else
      set -- $(update_beside B); B_MS=$1 B_N=$2 B_F=$3 B_W=$4
      set -- $(update_beside A); A_MS=$1 A_N=$2 A_F=$3 A_W=$4
    fi
    [ "$A_W" -gt "$WORST" ] && WORST=$A_W
    printf '%-6s %22s %22s %7s\n' "$R" "$A_MS/$A_N/$A_F" "$B_MS/$B_N/$B_F" \
      "$(awk -v a="$A_MS" -v b="$B_MS" 'BEGIN { printf "%.2f", a / b }')"
    R=$((R + 1))
  done
  echo "worst search beside A: $WORST ms (wall time of the process)"
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  exit 0
fi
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
