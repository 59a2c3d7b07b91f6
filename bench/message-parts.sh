#!/bin/sh
# Memory and search waits of an update that stores one message file of
# COUNT text attachments of PART_MIB MiB each, beside the same text as COUNT
# plain text files: per COUNT and shape one line with the largest resident
# set of `fwtool zone index` (/usr/bin/time -v), its wall time, and the
# searches that `fwtool search` processes ran one after another on the zone
# while it ran (how many, their median and worst wall time in ms, how many
# failed). The zone holds one small text before the update, which every
# search finds.
#   bench/message-parts.sh [BUILD_DIR] [PART_MIB] [COUNT ...]
# Defaults: build, 30, then 1 4 8 16.
set -e
BUILD=${1:-build}
PART=${2:-30}
[ $# -gt 2 ] && shift 2 || set -- 1 4 8 16
HERE=$(cd "$(dirname "$0")/.." && pwd)
case "$BUILD" in /*) TOOL="$BUILD/fwtool" ;; *) TOOL="$HERE/$BUILD/fwtool" ;; esac
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share"
mkdir -p "$HOME"
now_ms() { date +%s%3N; }
printf '%-6s %-8s %9s %7s %9s %9s %9s %7s\n' count shape "peak MiB" "wall s" searches "median ms" "worst ms" failed
for COUNT in "$@"; do
  for SHAPE in message texts; do
    rm -rf "$WORK/docs" "$HOME/.config" "$HOME/.local" "$WORK/times"
    mkdir -p "$WORK/docs"
    echo "harbourword lies in the small text" >"$WORK/docs/small.txt"
    "$TOOL" zone create Bench --place "$WORK/docs" >/dev/null
    "$TOOL" zone index Bench >/dev/null 2>&1
    if [ "$SHAPE" = message ]; then
      python3 "$HERE/bench/gen_message.py" "$WORK/docs/big.eml" "$PART" parts "$COUNT"
    else
      python3 "$HERE/bench/gen_message.py" "$WORK/part.txt" "$PART" text
      i=1
      while [ "$i" -le "$COUNT" ]; do cp "$WORK/part.txt" "$WORK/docs/part$i.txt"; i=$((i + 1)); done
      rm -f "$WORK/part.txt"
    fi
    /usr/bin/time -v -o "$WORK/time.txt" "$TOOL" zone index Bench >"$WORK/out.txt" 2>"$WORK/err.txt" &
    INDEX=$!
    : >"$WORK/times"
    : >"$WORK/failed.txt"
    FAILED=0
    while kill -0 "$INDEX" 2>/dev/null; do
      T0=$(now_ms)
      if "$TOOL" search Bench harbourword >/dev/null 2>"$WORK/search-err.txt"; then
        echo $(($(now_ms) - T0)) >>"$WORK/times"
      else
        FAILED=$((FAILED + 1))
        # What a failed search said, once per run.
        [ -s "$WORK/failed.txt" ] || cp "$WORK/search-err.txt" "$WORK/failed.txt"
      fi
    done
    wait "$INDEX" || true
    PEAK=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$WORK/time.txt")
    WALL=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$WORK/time.txt")
    N=$(wc -l <"$WORK/times")
    MEDIAN=$(sort -n "$WORK/times" | awk '{a[NR]=$1} END {print NR ? a[int((NR+1)/2)] : "-"}')
    WORST=$(sort -n "$WORK/times" | tail -1)
    printf '%-6s %-8s %9s %7s %9s %9s %9s %7s\n' "$COUNT" "$SHAPE" "$((PEAK / 1024))" "$WALL" "$N" "$MEDIAN" \
      "${WORST:--}" "$FAILED"
    grep -v '^$' "$WORK/err.txt" | grep -v 'indexing' | sed 's/^/    /' | head -5
    sed 's/^/    a failed search: /' "$WORK/failed.txt" | head -3
    "$TOOL" zone drop Bench >/dev/null 2>&1 || true
  done
done
