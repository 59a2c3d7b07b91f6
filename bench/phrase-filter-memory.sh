#!/bin/sh
# Peak memory (largest resident set, /usr/bin/time -v) of indexing N large
# generated texts (default ten of 60 MiB), and what the phrase filters'
# build adds to it:
#   1. the first index run of a new zone (walk, conversion, store, word
#      index, then the phrase filters);
#   2. an update with nothing changed after the filter files were deleted
#      (it builds every filter again, nothing else);
#   3. the same update with the filters in place (nothing to build).
# Run 2 less run 3 is the filter build's share, in memory and in time.
#   bench/phrase-filter-memory.sh [BUILD_DIR] [COUNT] [MIB_EACH]
set -e
BUILD=${1:-build}
COUNT=${2:-10}
MIB=${3:-60}
HERE=$(cd "$(dirname "$0")/.." && pwd)
TOOL="$HERE/$BUILD/fwtool"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share"
mkdir -p "$HOME" "$WORK/docs"
python3 - "$WORK/docs" "$COUNT" "$MIB" <<'PY'
import os, random, sys
folder, count, mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(7)
syll = ["ka", "lo", "mi", "ne", "ru", "ta", "vo", "shi", "den", "par", "tor", "qua", "bel", "zin", "fer"]
vocab = sorted({"".join(rng.choice(syll) for _ in range(rng.randint(2, 4))) for _ in range(40000)})
weights = [1.0 / (i + 1) for i in range(len(vocab))]
# 64 blocks of about 1 MiB of words, lines of 12 words; each text is a
# different draw of them.
blocks = []
for _ in range(64):
    words = rng.choices(vocab, weights=weights, k=150000)
    lines = [" ".join(words[i:i + 12]) for i in range(0, len(words), 12)]
    blocks.append(("\n".join(lines) + "\n").encode())
for i in range(count):
    size, parts = 0, []
    while size < mib << 20:
        b = rng.choice(blocks)
        parts.append(b)
        size += len(b)
    data = b"".join(parts)[: mib << 20]
    with open(os.path.join(folder, "big%02d.txt" % i), "wb") as f:
        f.write(data)
PY
"$TOOL" zone create Big --place "$WORK/docs" >/dev/null
ZONE="$XDG_DATA_HOME/fernwhistle/zones/Big"
run() {
  /usr/bin/time -f "%M %e" -o "$WORK/t" "$TOOL" zone index Big >"$WORK/out" 2>/dev/null
  read -r kb secs <"$WORK/t"
  echo "$1: peak $((kb / 1024)) MiB, $secs s ($(cat "$WORK/out"))"
}
run "first index run"
ls -l "$ZONE/phrases.dat" | awk '{printf "phrases.dat: %.1f MiB\n", $5 / 1048576}'
rm -f "$ZONE/phrases.dat" "$ZONE/phrases.idx"
run "update, every filter built again"
run "update, nothing to build"
