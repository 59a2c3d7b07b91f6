#!/usr/bin/env bash
# compare.sh - indexes and searches one benchmark corpus with fwtool and with
# recoll (recollindex/recollq) and prints one table of wall time, CPU time,
# peak memory and index size, with the ratio ours/theirs of each figure.
#
# Usage: bench/compare.sh [-s small|full] [-b BUILD_DIR] [-c CORPUS_DIR] [-w WORK_DIR] [-p CPUS] [-t] [-k]
#   -s SIZE    corpus size (default small)
#   -b DIR     build folder holding fwtool (default build; relative to the repository)
#   -c DIR     corpus folder (default ../corpus/SIZE next to the repository); built with
#              make-corpus.sh (MAKE_CORPUS, default ../shared/bench/make-corpus.sh) when missing
#   -w DIR     work folder (default a new temporary folder, removed at the end unless -k)
#   -p CPUS    run both tools pinned to these processors (taskset -c CPUS, e.g. 0-1)
#   -t         also every query with fwtool search --text-only (a word without a field in the
#              text alone), beside the search a new user's options make (in every field)
#   -k         keep the work folder (indexes, query outputs, time reports)
# Needs: recollcmd, antiword, catdoc, unrtf, python3, /usr/bin/time (package time);
# python3-recoll for the resident-process figures (RRUNS runs each, default 9);
# strace for the stat count of an update.
# Both tools index a copy of the corpus in the work folder (the 1%-touched step
# changes files). When /proc/sys/vm/drop_caches is writable (root) the page
# cache is dropped before each full index, and the updates are measured twice
# with both tools in the same cache state: warm (the corpus and both indexes
# read just before) and cold (the cache dropped before each tool's run).
# The re-runs with nothing changed are run three times each (the median kept).
# recollindex's re-runs do not retry files that failed before (its retry check
# is off), and the table shows what each run of each tool updated. Then come the
# queries (one that finds nothing among them), the stat calls of one traced
# update with nothing changed (strace, when installed) and the missed-document
# check; the figures end as one Markdown table (ours, theirs, ratio, target, load).
# Every step records the load average (1 minute) at its start.
set -euo pipefail

ARGS=("$@")
SIZE=small
BUILD=build
CORPUS=
WORK=
KEEP=0
PIN=
QRUNS=15
RRUNS=${RRUNS:-9}
TEXTONLY=0
usage() { sed -n '2,29p' "$0" >&2; exit 2; }
while getopts "s:b:c:w:p:tkh" o; do
  case $o in
    s) SIZE=$OPTARG ;;
    b) BUILD=$OPTARG ;;
    c) CORPUS=$OPTARG ;;
    w) WORK=$OPTARG ;;
    p) PIN=$OPTARG ;;
    t) TEXTONLY=1 ;;
    k) KEEP=1 ;;
    *) usage ;;
  esac
done
case $SIZE in small|full) ;; *) usage ;; esac

HERE=$(cd "$(dirname "$0")/.." && pwd)
case $BUILD in /*) TOOL=$BUILD/fwtool ;; *) TOOL=$HERE/$BUILD/fwtool ;; esac
CORPUS=${CORPUS:-$(dirname "$HERE")/corpus/$SIZE}
MAKE_CORPUS=${MAKE_CORPUS:-$(dirname "$HERE")/shared/bench/make-corpus.sh}
PY="$HERE/bench/compare.py"

# Both tools run through RUN: pinned to the processors of -p, or as they are.
RUN=()
if [ -n "$PIN" ]; then
  command -v taskset >/dev/null || { echo "compare.sh: taskset is missing (util-linux)" >&2; exit 1; }
  taskset -c "$PIN" true || { echo "compare.sh: -p $PIN is no processor list taskset takes" >&2; exit 2; }
  RUN=(taskset -c "$PIN")
fi

for t in "$TOOL" /usr/bin/time; do
  [ -x "$t" ] || { echo "compare.sh: $t is missing" >&2; exit 1; }
done
for t in recollindex recollq antiword catdoc xls2csv unrtf python3; do
  command -v "$t" >/dev/null || { echo "compare.sh: $t is missing (apt-get install recollcmd antiword catdoc unrtf python3)" >&2; exit 1; }
done

if [ ! -d "$CORPUS" ]; then
  echo "building the $SIZE corpus in $CORPUS"
  "$MAKE_CORPUS" -s "$SIZE" "$CORPUS"
fi

if [ -z "$WORK" ]; then
  WORK=$(mktemp -d /tmp/fwcompare.XXXXXX)
else
  mkdir -p "$WORK"
fi
cleanup() { [ "$KEEP" = 1 ] || rm -rf "$WORK"; }
trap cleanup EXIT
# A work folder given again starts afresh (its zone and recoll index too).
rm -rf "$WORK/times" "$WORK/out" "$WORK/home" "$WORK/recoll"
mkdir -p "$WORK/times" "$WORK/out" "$WORK/home"
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share"
export LC_ALL=C.UTF-8

echo "copying the corpus to $WORK/corpus"
rm -rf "$WORK/corpus"
cp -a "$CORPUS" "$WORK/corpus"
DOCS=$WORK/corpus
RCONF=$WORK/recoll
mkdir -p "$RCONF"
# Private configuration; spelling data off since we build none.
# recoll reads topdirs as a blank-separated list: the folder goes in quotes.
# The re-runs must index what changed and nothing else: recollindex retries
# the files that failed before whenever its retry check (a script that
# compares the times of /usr/bin and /usr/local/bin with the last run's)
# exits with 0, e.g. after a package install; its -K exists only for -r,
# so the check is /bin/false here, which never asks for a retry. What each
# run did is kept from its idxstatus.txt (docsdone: documents it indexed).
# recollindex lowers its own CPU and I/O priority (nice 19, the idle I/O
# class) by default; fwtool runs at the caller's. On a busy machine that
# would time recollindex's waits for the others, so both run at the same
# priority: nice 0 and the best-effort I/O class.
case "$DOCS" in *'"'*) echo "compare.sh: the work folder's path must not hold a double quote" >&2; exit 2 ;; esac
printf 'topdirs = "%s"\nnoaspell = 1\ncheckneedretryindexscript = /bin/false\nidxniceprio = 0\nmonioniceclass = 2\n' \
  "$DOCS" > "$RCONF/recoll.conf"
"$TOOL" zone create Bench --place "$DOCS" >/dev/null
ZONEDIR=$XDG_DATA_HOME/fernwhistle/zones/Bench

DROP=skipped
drop_cache() {
  if [ -w /proc/sys/vm/drop_caches ] && sync && (echo 3 > /proc/sys/vm/drop_caches) 2>/dev/null; then
    DROP=done
  else
    DROP=skipped
  fi
}

# load NAME: the 1-minute load average now, to times/NAME.load
load() { cut -d' ' -f1 /proc/loadavg > "$WORK/times/$1.load"; }

# measure NAME COMMAND...: time one process tree, its output to out/NAME.out
measure() {
  local name=$1; shift
  load "$name"
  rm -f "$RCONF/idxstatus.txt"
  /usr/bin/time -v -o "$WORK/times/$name.txt" "${RUN[@]}" "$@" >"$WORK/out/$name.out" 2>"$WORK/out/$name.err" ||
    { echo "compare.sh: $name failed, see $WORK/out/$name.err" >&2; KEEP=1; exit 1; }
  # recollindex's own count of what the run indexed
  [ ! -f "$RCONF/idxstatus.txt" ] || cp "$RCONF/idxstatus.txt" "$WORK/times/$name.idxstatus"
}

# warm: the corpus and both indexes read, so that both tools start warm
warm() { find "$DOCS" "$ZONEDIR" "$RCONF" -type f -print0 | xargs -0 cat > /dev/null 2>&1 || true; }

step() { printf '%-44s' "$1"; }
took() { python3 - "$WORK/times/$1.txt" <<'PY'
import sys
for l in open(sys.argv[1]):
    if "Elapsed" in l: print(l.rsplit(": ", 1)[1].strip())
PY
}

drop_cache; step "fwtool full index (cache drop: $DROP)";   measure fw_full "$TOOL" zone index Bench;    took fw_full
drop_cache; step "recollindex full index (cache drop: $DROP)"; measure rc_full recollindex -c "$RCONF"; took rc_full
FULLDROP=$DROP
# The updates: both tools warm, then (where the cache can be dropped) both cold.
# A re-run with nothing changed leaves both indexes as they are, so each is
# run three times, the tools taking turns, and the run of median wall time
# is the one kept (NAME.1-3 -> NAME): a single run swung by a quarter between
# runs on a shared machine, a cold one more.
median_of_runs() {
  local name=$1 k
  k=$(python3 - "$WORK/times/$name" <<'PY'
import sys
walls = []
for k in (1, 2, 3):
    for l in open(f"{sys.argv[1]}.{k}.txt"):
        if "Elapsed" in l:
            t = l.rsplit(": ", 1)[1].strip().split(":")
            walls.append((sum(float(x) * 60 ** i for i, x in enumerate(reversed(t))), k))
print(sorted(walls)[1][1])
PY
)
  for f in "$WORK/times/$name.$k".*; do cp "$f" "$WORK/times/$name.${f##*.}"; done
  for f in "$WORK/out/$name.$k".*; do cp "$f" "$WORK/out/$name.${f##*.}"; done
}
same_runs() {  # same_runs warm|cold SUFFIX
  local i
  for i in 1 2 3; do
    [ "$1" = cold ] && drop_cache
    measure "fw_same$2.$i" "$TOOL" zone index Bench
    [ "$1" = cold ] && drop_cache
    measure "rc_same$2.$i" recollindex -c "$RCONF"
  done
  median_of_runs "fw_same$2"
  median_of_runs "rc_same$2"
  step "fwtool re-run, nothing changed, $1";      took "fw_same$2"
  step "recollindex re-run, nothing changed, $1"; took "rc_same$2"
}
warm
same_runs warm ""
drop_cache
if [ "$DROP" = done ]; then
  same_runs cold _cold
fi
python3 "$PY" touch "$DOCS" "$WORK/touched.tsv"
warm
step "fwtool re-run, 1% touched, warm";           measure fw_touch "$TOOL" zone index Bench;  took fw_touch
step "recollindex re-run, 1% touched, warm";      measure rc_touch recollindex -c "$RCONF"; took rc_touch
drop_cache
if [ "$DROP" = done ]; then
  # The same files touched again (one more line each, a new time).
  python3 "$PY" touch "$DOCS" "$WORK/touched2.tsv"
  sync
  drop_cache
  step "fwtool re-run, 1% touched, cold";         measure fw_touch_cold "$TOOL" zone index Bench;  took fw_touch_cold
  drop_cache
  step "recollindex re-run, 1% touched, cold";    measure rc_touch_cold recollindex -c "$RCONF"; took rc_touch_cold
fi
DROP=$FULLDROP
warm

# The same queries in both languages: name, ours, theirs. recollq runs without
# stem expansion (-s "") so that both tools look for the same words.
cat > "$WORK/queries.tsv" <<'EOF'
one word	scheduler	scheduler
two-word AND	memory barrier	memory barrier
OR	mutex OR spinlock	mutex OR spinlock
NOT	interrupt NOT timer	interrupt -timer
phrase	"page cache"	"page cache"
prefix	filesys*	filesys*
field prefix	NAME:net*	filename:net*
date range	DATE:[2001.06.01 2003.06.01]	date:2001-06-01/2003-06-01
Cyrillic word	файл	файл
Cyrillic phrase	"командной строки"	"командной строки"
no hit	fwbenchabsent	fwbenchabsent
EOF
# timed NAME COMMAND...: like measure, and the wall time in ns (time -v only
# has centiseconds) in times/NAME.wall
timed() {
  local name=$1 out=$2 t0 t1; shift 2
  load "$name"
  t0=$(date +%s%N)
  /usr/bin/time -v -o "$WORK/times/$name.txt" "$@" >"$out" 2>&1 || true
  t1=$(date +%s%N)
  echo $((t1 - t0)) > "$WORK/times/$name.wall"
}
echo "running the queries ($QRUNS times each, median)"
n=0
while IFS=$'\t' read -r name ours theirs; do
  for r in $(seq 0 $((QRUNS - 1))); do
    # The timing wrapper's own cost (date, time -v, an exec), taken off both.
    timed "null_q${n}_$r" /dev/null "${RUN[@]}" true
    # The tools take turns at going first: a burst of load falls on both.
    # With -t ours runs twice, in every field and in the text alone, the
    # two one after the other and in turns too.
    if [ $((r % 2)) = 0 ]; then
      timed "fw_q${n}_$r" "$WORK/out/fw_q$n.out" "${RUN[@]}" "$TOOL" search Bench "$ours" --limit 10 --excerpts
      [ "$TEXTONLY" = 0 ] ||
        timed "ft_q${n}_$r" "$WORK/out/ft_q$n.out" "${RUN[@]}" "$TOOL" search Bench "$ours" --limit 10 --excerpts --text-only
      timed "rc_q${n}_$r" "$WORK/out/rc_q$n.out" "${RUN[@]}" recollq -c "$RCONF" -s "" -A -n 10 "$theirs"
    else
      timed "rc_q${n}_$r" "$WORK/out/rc_q$n.out" "${RUN[@]}" recollq -c "$RCONF" -s "" -A -n 10 "$theirs"
      [ "$TEXTONLY" = 0 ] ||
        timed "ft_q${n}_$r" "$WORK/out/ft_q$n.out" "${RUN[@]}" "$TOOL" search Bench "$ours" --limit 10 --excerpts --text-only
      timed "fw_q${n}_$r" "$WORK/out/fw_q$n.out" "${RUN[@]}" "$TOOL" search Bench "$ours" --limit 10 --excerpts
    fi
  done
  n=$((n + 1))
done < "$WORK/queries.tsv"

# The same queries inside one resident process per tool: fwtool search --repeat
# and recoll's Python module (python3-recoll), each the median of RRUNS runs
# of the query with its first page of 10 excerpts.
if /usr/bin/python3 -c 'from recoll import recoll' 2>/dev/null; then
  echo "running the queries in a resident process ($RRUNS runs each, median)"
  n=0
  while IFS=$'\t' read -r name ours theirs; do
    load "fw_r$n"
    "${RUN[@]}" "$TOOL" search Bench "$ours" --limit 10 --excerpts --repeat "$RRUNS" >/dev/null 2>"$WORK/times/fw_r$n.txt" || true
    if [ "$TEXTONLY" = 1 ]; then
      load "ft_r$n"
      "${RUN[@]}" "$TOOL" search Bench "$ours" --limit 10 --excerpts --text-only --repeat "$RRUNS" >/dev/null \
        2>"$WORK/times/ft_r$n.txt" || true
    fi
    load "rc_r$n"
    "${RUN[@]}" /usr/bin/python3 "$HERE/bench/recoll_resident.py" "$RCONF" "$theirs" 10 "$RRUNS" \
      >"$WORK/times/rc_r$n.txt" 2>/dev/null || true
    n=$((n + 1))
  done < "$WORK/queries.tsv"
else
  echo "no resident-process figures: recoll's Python module is missing (apt-get install python3-recoll)"
fi

# The stat calls of one more update with nothing changed (warm), traced apart
# from the timed runs; beside them the corpus's folders and files.
if command -v strace >/dev/null; then
  warm
  strace -f -c -e trace=%%stat -o "$WORK/times/fw_stat.strace" "${RUN[@]}" "$TOOL" zone index Bench \
    >"$WORK/out/fw_stat.out" 2>&1 || echo "compare.sh: the traced update failed, see $WORK/out/fw_stat.out" >&2
  echo "$(find "$DOCS" -type d | wc -l) $(find "$DOCS" -type f | wc -l)" > "$WORK/times/fw_stat.tree"
else
  echo "no stat count of the update: strace is missing (apt-get install strace)"
fi

{
  echo "corpus $(du -sb "$DOCS" | cut -f1)"
  echo "ours $(du -sb "$ZONEDIR" | cut -f1)"
  echo "theirs $(du -sb --exclude=recoll.conf "$RCONF" | cut -f1)"
} > "$WORK/sizes.tsv"

echo "checking that every document is found by a word it contains"
python3 "$PY" check "$TOOL" Bench "$DOCS" "$WORK/missed.tsv"

{
  echo "\`bench/compare.sh ${ARGS[*]}\`, $(date -u '+%Y-%m-%d %H:%M UTC'), $((SECONDS / 60)) min for the run"
  echo "corpus $SIZE ($CORPUS), $(nproc) cores${PIN:+, both tools pinned to processors $PIN (taskset)}, page cache drop before full index: $DROP"
  echo "load average (1 min) at the start of each step in the column load; now $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "fwtool $TOOL (repository at $(git -C "$HERE" rev-parse --short HEAD 2>/dev/null || echo "?")$(git -C "$HERE" diff --quiet HEAD 2>/dev/null || echo ", with changes")), recoll $(dpkg-query -W -f '${Version}' recollcmd 2>/dev/null || echo '?')"
} > "$WORK/heading.txt"
echo
cat "$WORK/heading.txt"
echo
python3 "$PY" table "$WORK"
[ "$KEEP" = 1 ] && echo "work folder kept: $WORK"
exit 0
