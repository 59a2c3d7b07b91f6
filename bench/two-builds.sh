#!/usr/bin/env bash
# two-builds.sh - fwtool of two builds side by side on one corpus, without recoll:
# what a change costs as ratios new/base within one run.
#
#   bench/two-builds.sh [-c CORPUS_DIR] [-w WORK_DIR] [-n RUNS] BASE_BUILD NEW_BUILD
#
# Each build indexes the corpus into a zone of its own (Base, New; one home in the
# work folder), the builds taking turns, RUNS times (default 3; the zone dropped and
# made again before each): the full index (wall, CPU, peak memory). Then, the builds
# taking turns RUNS times each: an update with nothing changed; the same after the
# zone's word index files were touched (a new change time: an update of this tree
# then reads every node and chunk of the block against its checks again, an earlier
# tree does nothing more); an update after 1% of the corpus was touched
# (compare.py touch, done once for both zones). The medians are printed with the
# ratios. Then the queries of compare.sh, each build over the zone it wrote (a
# build that changed a zone file's format would read the other's as an earlier
# version's): as separate processes (bench/search-processes.py, RUNS x 5 rounds),
# and inside one resident process each (fwtool search --repeat, 9 runs), the
# median of each.
# The index sizes of both zones close the table. Each build's fwtool finds its own
# plug-ins and registry in its build folder.
set -euo pipefail
HERE=$(cd "$(dirname "$0")/.." && pwd)
CORPUS=""
WORK=""
RUNS=3
while getopts "c:w:n:" o; do
  case $o in
    c) CORPUS=$OPTARG ;;
    w) WORK=$OPTARG ;;
    n) RUNS=$OPTARG ;;
    *) sed -n '2,20p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# = 2 ] || { sed -n '2,20p' "$0" >&2; exit 2; }
BASE=$(cd "$1" && pwd)/fwtool
NEW=$(cd "$2" && pwd)/fwtool
CORPUS=${CORPUS:-$HERE/../corpus/full}
WORK=${WORK:-$(mktemp -d)}
mkdir -p "$WORK"
cp -a "$CORPUS" "$WORK/docs" 2>/dev/null || { rm -rf "$WORK/docs"; cp -a "$CORPUS" "$WORK/docs"; }
DOCS=$WORK/docs
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config XDG_DATA_HOME=$WORK/home/.local/share \
  XDG_STATE_HOME=$WORK/home/.local/state XDG_RUNTIME_DIR=$WORK/run TMPDIR=$WORK/tmp
unset FERNWHISTLE_PROGRAM_DIR
mkdir -p "$HOME/.config" "$XDG_RUNTIME_DIR" "$TMPDIR" && chmod 700 "$XDG_RUNTIME_DIR"
T=$WORK/times
mkdir -p "$T"

# timed NAME TOOL ARGS...: wall s, CPU s, peak KB into $T/NAME (one line per run).
timed() {
  local name=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$T/.one" "$@" >/dev/null 2>"$T/.err" || { cat "$T/.err" >&2; return 1; }
  awk '{printf "%s %.2f %s\n", $1, $2 + $3, $4}' "$T/.one" >>"$T/$name"
}
zone_of() { [ "$1" = "$BASE" ] && echo Base || echo New; }
folder_of() { echo "$XDG_DATA_HOME/fernwhistle/zones/$1"; }

echo "full index, $RUNS runs each"
for r in $(seq 1 "$RUNS"); do
  for tool in "$BASE" "$NEW"; do
    z=$(zone_of "$tool")
    "$tool" zone drop "$z" >/dev/null 2>&1 || true
    rm -rf "$(folder_of "$z")"
    "$tool" zone create "$z" --place "$DOCS" >/dev/null
    timed "index_$z" "$tool" zone index "$z"
  done
done
echo "updates, $RUNS runs each"
for r in $(seq 1 "$RUNS"); do
  for tool in "$BASE" "$NEW"; do
    z=$(zone_of "$tool")
    timed "nochange_$z" "$tool" zone index "$z"
    touch "$(folder_of "$z")"/Block_*.IND
    timed "touched_$z" "$tool" zone index "$z"
  done
done
python3 "$HERE/bench/compare.py" touch "$DOCS" "$T/touched.lst" >/dev/null
for tool in "$BASE" "$NEW"; do timed "onepct_$(zone_of "$tool")" "$tool" zone index "$(zone_of "$tool")"; done

median() { sort -n -k"$2" "$T/$1" | awk -v k="$2" '{v[NR] = $k} END {print v[int((NR + 1) / 2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (a > 0) printf "%.2f", b / a; else print "-"}'; }
printf '\n%-44s %10s %10s %8s\n' step base new new/base
row() {
  local what=$1 step=$2 col=$3 unit=$4
  local b n
  b=$(median "${step}_Base" "$col")
  n=$(median "${step}_New" "$col")
  printf '%-44s %10s %10s %8s\n' "$what ($unit)" "$b" "$n" "$(ratio "$b" "$n")"
}
row "full index, wall" index 1 s
row "full index, CPU" index 2 s
row "full index, peak memory" index 3 KB
row "update, nothing changed, wall" nochange 1 s
row "update, nothing changed, CPU" nochange 2 s
row "update, block files touched, wall" touched 1 s
row "update, block files touched, CPU" touched 2 s
row "update, 1% touched, wall (one run)" onepct 1 s
for z in Base New; do
  printf '%-44s %10s\n' "index size $z (bytes)" "$(du -sb "$(folder_of "$z")" | cut -f1)"
done

echo
echo "queries as separate processes, each build over its own zone"
python3 "$HERE/bench/search-processes.py" -n $((RUNS * 5)) --base-zone Base New "$BASE" "$NEW"
echo
echo "queries in one resident process (median of 9 runs)"
printf '%-20s %10s %10s %8s\n' query "base ms" "new ms" new/base
python3 - "$BASE" "$NEW" <<'EOF'
import subprocess, sys, re
QUERIES = [("one word", "scheduler"), ("two-word AND", "memory barrier"), ("OR", "mutex OR spinlock"),
           ("NOT", "interrupt NOT timer"), ("phrase", '"page cache"'), ("prefix", "filesys*"),
           ("field prefix", "NAME:net*"), ("date range", "DATE:[2001.06.01 2003.06.01]"),
           ("Cyrillic word", "файл"), ("Cyrillic phrase", '"командной строки"')]
def ms(tool, q):
    zone = "Base" if tool == sys.argv[1] else "New"
    r = subprocess.run([tool, "search", zone, q, "--limit", "10", "--excerpts", "--repeat", "9"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    m = re.search(r"median ([0-9.]+) ms", r.stderr)
    return float(m.group(1)) if m else float("nan")
for name, q in QUERIES:
    b, n = [], []
    for _ in range(3):  # the programs take turns
        b.append(ms(sys.argv[1], q))
        n.append(ms(sys.argv[2], q))
    b.sort(); n.sort()
    print(f"{name:20s} {b[1]:10.2f} {n[1]:10.2f} {n[1] / b[1]:8.2f}")
EOF
echo
echo "work folder: $WORK; load now $(cut -d' ' -f1-3 /proc/loadavg)"
