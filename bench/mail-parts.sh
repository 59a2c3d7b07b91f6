#!/bin/sh
# Indexes one message file with N small attachments (default 5000) into a
# fresh zone and reports the time, then the time of an update with nothing
# changed. A message is decoded once for the listing of its parts and their
# extraction, so the time grows with N, not with N squared.
#   bench/mail-parts.sh [N] [BUILD_DIR]
set -e
N=${1:-5000}
BUILD=${2:-build}
HERE=$(cd "$(dirname "$0")/.." && pwd)
TOOL="$HERE/$BUILD/fwtool"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share"
mkdir -p "$HOME" "$WORK/docs"
python3 - "$WORK/docs/many.eml" "$N" <<'PY'
import base64, sys
path, n = sys.argv[1], int(sys.argv[2])
with open(path, "w", newline="") as f:
    f.write('Subject: Many parts\r\nContent-Type: multipart/mixed; boundary="b"\r\n\r\n--b\r\n\r\nbody\r\n')
    for i in range(n):
        data = base64.b64encode(f"attachment number {i} word{i}\n".encode()).decode()
        f.write(f'--b\r\nContent-Type: text/plain; name="p{i}.txt"\r\n'
                f'Content-Transfer-Encoding: base64\r\n\r\n{data}\r\n')
    f.write("--b--\r\n")
PY
"$TOOL" zone create Bench --place "$WORK/docs" >/dev/null
START=$(date +%s.%N)
"$TOOL" zone index Bench >/dev/null 2>&1
END=$(date +%s.%N)
START2=$(date +%s.%N)
"$TOOL" zone index Bench >/dev/null 2>&1
END2=$(date +%s.%N)
python3 - "$N" "$START" "$END" "$START2" "$END2" <<'PY'
import sys
n, s, e, s2, e2 = int(sys.argv[1]), *map(float, sys.argv[2:])
print(f"one message with {n} attachments indexed in {e-s:.2f} s ({n/(e-s):.0f} parts/s)")
print(f"update with nothing changed: {e2-s2:.2f} s")
PY
