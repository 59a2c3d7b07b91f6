#!/bin/sh
# Builds a zone of N generated documents (default 100000) and measures the
# median time of one-word, two-word AND, phrase and prefix queries, each
# with its first page of 10 results, without and with excerpts.
#   bench/search-zone.sh [N] [BUILD_DIR]
set -e
N=${1:-100000}
BUILD=${2:-build}
HERE=$(cd "$(dirname "$0")/.." && pwd)
TOOL="$HERE/$BUILD/fwtool"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share"
mkdir -p "$HOME"
python3 "$HERE/bench/gen_texts.py" "$WORK/docs" "$N"
"$TOOL" zone create Bench --place "$WORK/docs" >/dev/null
START=$(date +%s)
"$TOOL" zone index Bench 2>/dev/null
echo "indexing took $(( $(date +%s) - START )) s"
# Words of the generated vocabulary: a frequent one, a rarer one, a phrase
# that occurs, and a prefix.
FREQ=$(head -c 4000 "$WORK/docs/d0000/doc000000.txt" | tr ' ' '\n' | grep -E '^[a-z]{6,}$' | head -1)
RARE=$(head -c 4000 "$WORK/docs/d0001/doc000250.txt" | tr ' ' '\n' | grep -E '^[a-z]{8,}$' | tail -1)
PHRASE=$(head -c 400 "$WORK/docs/d0000/doc000001.txt" | tr -d '.\n' | awk '{print $3" "$4}')
PREFIX=$(echo "$FREQ" | cut -c1-4)
printf "%-28s %12s %12s\n" "query" "median ms" "excerpts ms"
for Q in "$FREQ" "$RARE" "$FREQ $RARE" "\"$PHRASE\"" "$PREFIX*"; do
  A=$("$TOOL" search Bench "$Q" --repeat 15 2>&1 >/dev/null | awk '{print $2}')
  B=$("$TOOL" search Bench "$Q" --repeat 15 --excerpts 2>&1 >/dev/null | awk '{print $2}')
  printf "%-28s %12s %12s\n" "$Q" "$A" "$B"
done
