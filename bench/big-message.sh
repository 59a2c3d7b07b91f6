#!/bin/sh
# Peak memory and time of indexing one large message file into a fresh zone,
# one line per size: the largest resident set of `fwtool zone index`
# (/usr/bin/time -v), its wall time, the run's counts, and what a search for
# the subject, the first words and the first attachment's word finds.
#   bench/big-message.sh [BUILD_DIR] [SHAPE] [SIZE_MIB ...]
# SHAPE is "body" (one text body holding the whole text) or "attach" (a
# short body and Base64 text attachments of 32 MiB each); see
# bench/gen_message.py. Defaults: build, body, 65 200 511.
set -e
BUILD=${1:-build}
SHAPE=${2:-body}
[ $# -gt 2 ] && shift 2 || set -- 65 200 511
HERE=$(cd "$(dirname "$0")/.." && pwd)
case "$BUILD" in /*) TOOL="$BUILD/fwtool" ;; *) TOOL="$HERE/$BUILD/fwtool" ;; esac
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share"
mkdir -p "$HOME"
printf '%-6s %-7s %10s %8s  %s\n' MiB shape "peak MiB" "wall s" "run; found by SUBJ:harvest, pelicanfirst, attachword1"
for SIZE in "$@"; do
  rm -rf "$WORK/docs" "$HOME/.config" "$HOME/.local"
  mkdir -p "$WORK/docs"
  python3 "$HERE/bench/gen_message.py" "$WORK/docs/big.eml" "$SIZE" "$SHAPE"
  "$TOOL" zone create Bench --place "$WORK/docs" >/dev/null
  /usr/bin/time -v -o "$WORK/time.txt" "$TOOL" zone index Bench >"$WORK/out.txt" 2>"$WORK/err.txt" || true
  PEAK=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$WORK/time.txt")
  WALL=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$WORK/time.txt")
  RUN=$(sed -n 's/^\(added [0-9]*\).*failed \([0-9]*\).*/\1, failed \2/p' "$WORK/out.txt")
  FOUND=""
  for Q in SUBJ:harvest pelicanfirst attachword1; do
    N=$("$TOOL" search Bench "$Q" 2>/dev/null | sed -n 's/^total \([0-9]*\)$/\1/p')
    FOUND="$FOUND ${N:-?}"
  done
  printf '%-6s %-7s %10s %8s  %s;%s\n' "$SIZE" "$SHAPE" "$((PEAK / 1024))" "$WALL" "${RUN:-no result}" "$FOUND"
  grep -v '^$' "$WORK/err.txt" | sed 's/^/    /' | head -5
  "$TOOL" zone drop Bench >/dev/null 2>&1 || true
done
