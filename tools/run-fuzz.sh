#!/bin/sh
# Builds one fuzz target with clang and runs it.
#   tools/run-fuzz.sh NAME [SECONDS]      e.g. tools/run-fuzz.sh xml_fuzz 60
# Seeds come from fuzz/corpus/NAME (copied, so the run never writes there).
set -e
cd "$(dirname "$0")/.."
NAME=$1
SECS=${2:-60}
[ -n "$NAME" ] || { echo "usage: tools/run-fuzz.sh NAME [SECONDS]" >&2; exit 2; }
BUILD=${FW_FUZZ_BUILD:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DFW_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target "$NAME"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/corpus"
[ -d "fuzz/corpus/$NAME" ] && cp -r "fuzz/corpus/$NAME/." "$WORK/corpus/"
cd "$WORK"
"$OLDPWD/$BUILD/fuzz/$NAME" -max_total_time="$SECS" -rss_limit_mb=2048 -timeout=10 corpus
