#!/bin/sh
# Indexes N generated text files (default 10000) into a fresh zone and
# reports documents per second and megabytes per second, then the time of an
# update with nothing changed.
#   bench/index-texts.sh [N] [BUILD_DIR]
set -e
N=${1:-10000}
BUILD=${2:-build}
HERE=$(cd "$(dirname "$0")/.." && pwd)
TOOL="$HERE/$BUILD/fwtool"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share"
mkdir -p "$HOME"
python3 "$HERE/bench/gen_texts.py" "$WORK/docs" "$N"
BYTES=$(du -sb "$WORK/docs" | cut -f1)
"$TOOL" zone create Bench --place "$WORK/docs" >/dev/null
START=$(date +%s.%N)
"$TOOL" zone index Bench 2>/dev/null
END=$(date +%s.%N)
START2=$(date +%s.%N)
"$TOOL" zone index Bench 2>/dev/null
END2=$(date +%s.%N)
python3 - "$N" "$BYTES" "$START" "$END" "$START2" "$END2" <<'PY'
import sys
n, b, s, e, s2, e2 = int(sys.argv[1]), int(sys.argv[2]), *map(float, sys.argv[3:])
t = e - s
print(f"indexed {n} documents, {b/1e6:.1f} MB in {t:.2f} s: {n/t:.0f} documents/s, {b/1e6/t:.2f} MB/s")
print(f"update with nothing changed: {e2-s2:.2f} s")
PY
