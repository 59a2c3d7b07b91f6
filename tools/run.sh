#!/bin/sh
# Installs the dependencies, builds what the program needs and starts it on
# the user's display. Without a display it says so and shows how to use the
# command-line program instead.
set -e
cd "$(dirname "$0")/.."
tools/setup-deps.sh
cmake -S . -B build -G Ninja
cmake --build build --target fw_program
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so Fernix cannot start here."
  cat <<'USAGE'
Use fwtool instead; for example, index a folder and search it:
    build/fwtool zone create Docs --place ~/Documents
    build/fwtool zone index Docs
    build/fwtool search Docs 'report AND (draft OR final)' --excerpts
    build/fwtool report Docs 'report AND draft' report.html
build/fwtool --help lists every command.
USAGE
  exit 0
fi
if [ -x build/Fernix ]; then
  exec build/Fernix "$@"
fi
exec build/fwtool --help
