#!/bin/sh
# Installs the dependencies, builds and runs every test.
#   tools/test.sh [BUILD_DIR] [extra cmake arguments...] [-- extra ctest arguments...]
set -e
cd "$(dirname "$0")/.."
tools/setup-deps.sh
BUILD=${1:-build}
[ $# -gt 0 ] && shift
# The cmake arguments are the ones before "--"; the rest go to ctest.
n=0
for a in "$@"; do
  [ "$a" = "--" ] && break
  n=$((n + 1))
done
i=0
for a in "$@"; do
  shift
  if [ "$i" -lt "$n" ]; then
    set -- "$@" "$a"
  elif [ "$i" -gt "$n" ]; then
    CTEST_ARGS="$CTEST_ARGS
$a"
  fi
  i=$((i + 1))
done
cmake -S . -B "$BUILD" -G Ninja "$@"
cmake --build "$BUILD"
cd "$BUILD"
IFS='
'
# shellcheck disable=SC2086 # one argument per line
ctest --output-on-failure -j"$(nproc)" $CTEST_ARGS
