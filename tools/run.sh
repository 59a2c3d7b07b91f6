#!/bin/sh
# Installs the dependencies, builds and starts the program.
set -e
cd "$(dirname "$0")/.."
tools/setup-deps.sh
cmake -S . -B build -G Ninja
cmake --build build
if [ -x build/Fernix ]; then
  exec build/Fernix "$@"
fi
exec build/fwtool --help
