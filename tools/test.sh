#!/bin/sh
# Installs the dependencies, builds and runs every test.
#   tools/test.sh [BUILD_DIR] [extra cmake arguments...]
set -e
cd "$(dirname "$0")/.."
tools/setup-deps.sh
BUILD=${1:-build}
[ $# -gt 0 ] && shift
cmake -S . -B "$BUILD" -G Ninja "$@"
cmake --build "$BUILD"
cd "$BUILD"
ctest --output-on-failure -j"$(nproc)"
