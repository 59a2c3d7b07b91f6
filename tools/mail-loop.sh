#!/bin/sh
# mail-loop.sh - indexes a folder of message files again and again and checks
# each time that every message and every attachment is found. The converting
# threads of an index run read the messages' parts at once; a race among them
# shows as a part missing (release) or a sanitizer report (a build with
# -DFW_SANITIZE=address,undefined or thread).
#
# Usage: tools/mail-loop.sh [-b BUILD] [-n RUNS] [-m first|rebuild] [-c COUNT] [-k]
#   -b BUILD   build folder (default build)
#   -n RUNS    index runs (default 20)
#   -m first   each run a first build of a new zone (default)
#   -m rebuild each run a rebuild of one zone whose files were deleted (all
#              but database.ini, which keeps the places and types)
#   -c COUNT   message files (default 64), each with three attachments
#   -k         keep the work folder
# Prints one line per run that missed a part or left a sanitizer report, then
# "runs N, all parts found in K, sanitizer reports R"; exit 1 unless K = N and
# R = 0. Sanitizer reports go to WORK/reports (kept when there are any).
set -eu
BUILD=build
RUNS=20
MODE=first
COUNT=64
KEEP=0
while getopts "b:n:m:c:k" o; do
  case $o in
    b) BUILD=$OPTARG ;;
    n) RUNS=$OPTARG ;;
    m) MODE=$OPTARG ;;
    c) COUNT=$OPTARG ;;
    k) KEEP=1 ;;
    *) sed -n '2,20p' "$0" >&2; exit 2 ;;
  esac
done
case $MODE in first|rebuild) ;; *) echo "mail-loop.sh: -m first or rebuild" >&2; exit 2 ;; esac
HERE=$(cd "$(dirname "$0")/.." && pwd)
case $BUILD in /*) ;; *) BUILD=$HERE/$BUILD ;; esac
TOOL=$BUILD/fwtool
[ -x "$TOOL" ] || { echo "mail-loop.sh: no $TOOL (build it first)" >&2; exit 2; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/mail-loop.XXXXXX")
cleanup() { if [ "$KEEP" = 0 ] && [ -z "$(ls -A "$WORK/reports" 2>/dev/null)" ]; then rm -rf "$WORK"; else echo "kept $WORK"; fi; }
trap cleanup EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share" \
  XDG_CACHE_HOME="$WORK/home/.cache" XDG_STATE_HOME="$WORK/home/.local/state" TMPDIR="$WORK/tmp"
mkdir -p "$HOME" "$TMPDIR" "$WORK/reports"
SAN=$WORK/reports
export ASAN_OPTIONS="log_path=$SAN/asan:${ASAN_OPTIONS:-}" UBSAN_OPTIONS="log_path=$SAN/ubsan:print_stacktrace=1:${UBSAN_OPTIONS:-}" \
  TSAN_OPTIONS="log_path=$SAN/tsan:${TSAN_OPTIONS:-}"

python3 "$HERE/tools/race_corpus.py" mail "$WORK/msgs" "$COUNT"
ZONES=$XDG_DATA_HOME/fernwhistle/zones

# Every body and every attachment kind is found once per message.
check() {
  for word in BODYWORD TXTPART HTMPART RTFPART; do
    total=$("$TOOL" search Mail "$word" --limit 1 2>>"$WORK/errors" | sed -n 's/^total //p')
    [ "$total" = "$COUNT" ] || { echo "$word ${total:-none}/$COUNT"; return 0; }
  done
}

good=0
reports_before=0
if [ "$MODE" = rebuild ]; then
  "$TOOL" zone create Mail --place "$WORK/msgs" >/dev/null
  "$TOOL" zone index Mail >/dev/null 2>>"$WORK/errors"
fi
run=1
while [ "$run" -le "$RUNS" ]; do
  if [ "$MODE" = first ]; then
    "$TOOL" zone drop Mail >/dev/null 2>&1 || true
    "$TOOL" zone create Mail --place "$WORK/msgs" >/dev/null
  else
    find "$ZONES/Mail" -type f ! -name 'database.ini' ! -name 'database.ini.prev' -delete
  fi
  status=0
  "$TOOL" zone index Mail >"$WORK/out" 2>>"$WORK/errors" || status=$?
  missed=$(check)
  reports=$(ls "$SAN" | wc -l)
  if [ "$status" != 0 ] || [ -n "$missed" ] || [ "$reports" != "$reports_before" ]; then
    echo "run $run: exit $status, $(cat "$WORK/out")${missed:+, missing: $missed}, sanitizer reports $((reports - reports_before))"
  fi
  [ "$status" = 0 ] && [ -z "$missed" ] && good=$((good + 1))
  reports_before=$reports
  run=$((run + 1))
done
echo "runs $RUNS ($MODE, $COUNT messages of 3 attachments), all parts found in $good, sanitizer reports $reports_before"
[ "$good" = "$RUNS" ] && [ "$reports_before" = 0 ]
