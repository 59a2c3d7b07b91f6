#!/bin/sh
# What keeping a zone compact costs: a zone over a copy of a corpus, indexed
# once, then updated UPDATES times, each update after PERCENT of the files
# (every (100/PERCENT)-th, taking turns) got a new modification time, so
# that each is converted and stored again and its old copy becomes dead data;
# with -w every plain-text and HTML file of the share also gets a line of 40
# words of that update's own (its text changes: the word index gets new
# words too). Per run: wall time, the zone's size and its ratio to the first
# index, and whether the update compacted the zone; then the ratios of the
# compacting updates' time to the first index's and to the other updates'.
#   bench/compaction.sh [-b BUILD_DIR] [-c CORPUS_DIR] [-p PERCENT] [-n UPDATES] [-w]
# CORPUS_DIR defaults to ../corpus/small beside the repository
# (../shared/bench/make-corpus.sh -s small makes it).
set -e
HERE=$(cd "$(dirname "$0")/.." && pwd)
BUILD=build
CORPUS="$HERE/../corpus/small"
PERCENT=100
UPDATES=6
WORDS=0
while getopts "b:c:p:n:w" o; do
  case $o in
    b) BUILD=$OPTARG ;;
    c) CORPUS=$OPTARG ;;
    p) PERCENT=$OPTARG ;;
    n) UPDATES=$OPTARG ;;
    w) WORDS=1 ;;
    *) sed -n '2,15p' "$0" >&2; exit 2 ;;
  esac
done
case $BUILD in /*) ;; *) BUILD="$HERE/$BUILD" ;; esac
TOOL="$BUILD/fwtool"
[ -x "$TOOL" ] || { echo "no fwtool in $BUILD" >&2; exit 2; }
[ -d "$CORPUS" ] || { echo "no corpus in $CORPUS (../shared/bench/make-corpus.sh -s small makes it)" >&2; exit 2; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share"
mkdir -p "$HOME"
cp -a "$CORPUS" "$WORK/docs"
rm -rf "$WORK/docs/.work"
"$TOOL" zone create Bench --place "$WORK/docs" >/dev/null
ZONE="$XDG_DATA_HOME/fernwhistle/zones/Bench"
find "$WORK/docs" -type f | sort > "$WORK/files"
EVERY=$((100 / PERCENT))

# run LABEL: one zone index, its line on stdout ("label seconds bytes compacted").
run() {
  START=$(date +%s.%N)
  "$TOOL" zone index Bench >/dev/null 2>"$WORK/err" || { cat "$WORK/err" >&2; exit 1; }
  END=$(date +%s.%N)
  C=no
  grep -q ": compacted, its files" "$WORK/err" && C=yes
  BYTES=$(find "$ZONE" -maxdepth 1 -type f -printf '%s\n' | awk '{s += $1} END {print s}')
  echo "$1 $START $END $BYTES $C" >> "$WORK/runs"
}

run first
i=1
while [ "$i" -le "$UPDATES" ]; do
  # This update's share of the files, a new time each (taking turns).
  awk -v e="$EVERY" -v k="$i" 'NR % e == k % e' "$WORK/files" | while IFS= read -r f; do
    if [ "$WORDS" = 1 ]; then
      case $f in
        *.txt | *.TXT | *.htm | *.html | *.HTM | *.HTML)
          awk -v u="$i" -v f="$f" 'BEGIN { srand(u * 7919 + length(f)); for (k = 0; k < 40; k++) printf "u%dw%d ", u, int(rand() * 100000); print "" }' >> "$f" ;;
      esac
    fi
    touch -d "@$((1700000000 + i * 1000))" "$f"
  done
  run "update$i"
  i=$((i + 1))
done

python3 - "$WORK/runs" "$PERCENT" "$WORDS" <<'PY'
import sys
runs = []
for line in open(sys.argv[1]):
    label, s, e, b, c = line.split()
    runs.append((label, float(e) - float(s), int(b), c == "yes"))
first_t, first_b = runs[0][1], runs[0][2]
print(f"every update changes {sys.argv[2]}% of the files" + (", adding words to its texts" if sys.argv[3] == "1" else ""))
print(f"{'run':<10} {'seconds':>8} {'zone MB':>8} {'x first':>8}  compacted")
for label, t, b, c in runs:
    print(f"{label:<10} {t:8.2f} {b / 1e6:8.1f} {b / first_b:8.2f}  {'yes' if c else ''}")
plain = [t for label, t, b, c in runs[1:] if not c]
comp = [t for label, t, b, c in runs[1:] if c]
print(f"largest zone / first index: {max(b for _, _, b, _ in runs) / first_b:.2f}")
if comp:
    mc = sum(comp) / len(comp)
    print(f"compacting update / first index: {mc / first_t:.2f}")
    if plain:
        mp = sum(plain) / len(plain)
        print(f"compacting update / other update: {mc / mp:.2f}")
        total = sum(t for _, t, _, _ in runs[1:])
        print(f"all {len(runs) - 1} updates / as many other updates: {total / ((len(runs) - 1) * mp):.2f}")
PY
