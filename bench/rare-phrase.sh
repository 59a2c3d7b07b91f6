#!/usr/bin/env bash
# rare-phrase.sh - the phrase whose words are common and whose phrase is rare,
# as separate search processes of two fwtool builds and recollq, side by side.
#
#   bench/rare-phrase.sh [-w WORK_DIR] [-n RUNS] [-p CPUS] [-d DOCS] [-x FWTOOL_FLAG] BASE_BUILD NEW_BUILD
#
# Writes DOCS generated texts (default 4000, bench/gen_texts.py, 300 words each,
# seed 3) into which "quiet" and "harbor" are put apart in every text, and the
# phrase "quiet harbor" in 62 of them. Each build indexes them into a zone of
# its own (Base, New: each build searches the zone it wrote), recollindex into
# its own configuration. Then, all pinned to the same processors (taskset -c
# CPUS, default 0,1), RUNS rounds (default 31) of: the phrase through the base
# fwtool, through the new one, through recollq (-s "" -A -n 10) and /bin/true,
# the order turning every round; fwtool searches with --limit 10 --excerpts.
# -x adds a flag to both fwtool searches (e.g. --text-only: no expansion of
# the phrase into the name, subject and address fields).
# Prints the median wall time of each less /bin/true's, the median CPU time
# (user + system of the process), the ratios, and the system calls of one search
# of each fwtool (strace -f -c, pinned alike).
set -euo pipefail
HERE=$(cd "$(dirname "$0")/.." && pwd)
WORK=""
RUNS=31
CPUS=0,1
DOCS_N=4000
EXTRA=""
while getopts "w:n:p:d:x:" o; do
  case $o in
    w) WORK=$OPTARG ;;
    n) RUNS=$OPTARG ;;
    p) CPUS=$OPTARG ;;
    d) DOCS_N=$OPTARG ;;
    x) EXTRA=$OPTARG ;;
    *) sed -n '2,19p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# = 2 ] || { sed -n '2,19p' "$0" >&2; exit 2; }
BASE=$(cd "$1" && pwd)/fwtool
NEW=$(cd "$2" && pwd)/fwtool
WORK=${WORK:-$(mktemp -d)}
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
DOCS=$WORK/docs
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config XDG_DATA_HOME=$WORK/home/.local/share \
  XDG_STATE_HOME=$WORK/home/.local/state XDG_RUNTIME_DIR=$WORK/run TMPDIR=$WORK/tmp
unset FERNWHISTLE_PROGRAM_DIR
mkdir -p "$HOME/.config" "$XDG_RUNTIME_DIR" "$TMPDIR" && chmod 700 "$XDG_RUNTIME_DIR"

if [ ! -d "$DOCS" ]; then
  python3 "$HERE/bench/gen_texts.py" "$DOCS" "$DOCS_N" 300 3
  python3 - "$DOCS" <<'EOF'
import os, random, sys
rng = random.Random(5)
files = sorted(os.path.join(d, f) for d, _, fs in os.walk(sys.argv[1]) for f in fs)
phrase = set(rng.sample(range(len(files)), 62))
# gen_texts.py's common words are stop words: "quiet the harbor" is the phrase.
stop = {b"the", b"and", b"of", b"to", b"in", b"is", b"for", b"with", b"on", b"that"}
def apart(words):
    after = None
    for w in words:
        if w in stop:
            continue
        if after == b"quiet" and w == b"harbor":
            return False
        after = w
    return True
for i, path in enumerate(files):
    text = open(path, "rb").read().split(b" ")
    # "quiet" and "harbor" each once or twice, never next to each other
    # (stop words between them count as nothing).
    while True:
        words = list(text)
        for w in [b"quiet", b"harbor"] * rng.randint(1, 2):
            words.insert(rng.randrange(len(words) + 1), w)
        if apart(words):
            break
    if i in phrase:
        k = rng.randrange(len(words) + 1)
        words[k:k] = [b"quiet", b"harbor"]
    open(path, "wb").write(b" ".join(words))
EOF
fi
for z in Base New; do
  tool=$([ $z = Base ] && echo "$BASE" || echo "$NEW")
  "$tool" zone drop $z >/dev/null 2>&1 || true
  rm -rf "$XDG_DATA_HOME/fernwhistle/zones/$z"
  "$tool" zone create $z --place "$DOCS" >/dev/null
  "$tool" zone index $z >/dev/null 2>&1
done
RCONF=$WORK/recoll
if [ ! -d "$RCONF/xapiandb" ]; then
  mkdir -p "$RCONF"
  printf 'topdirs = "%s"\nnoaspell = 1\ncheckneedretryindexscript = /bin/false\nidxniceprio = 0\nmonioniceclass = 2\n' \
    "$DOCS" >"$RCONF/recoll.conf"
  recollindex -c "$RCONF" >/dev/null 2>&1
fi
echo "hits: base $("$BASE" search Base '"quiet harbor"' --limit 100000 2>/dev/null | grep -c '^[0-9]')," \
  "new $("$NEW" search New '"quiet harbor"' --limit 100000 2>/dev/null | grep -c '^[0-9]')," \
  "recollq $(recollq -c "$RCONF" -s "" -n 0-100000 '"quiet harbor"' 2>/dev/null | grep -c '^text/plain')"
python3 - "$RUNS" "$CPUS" "$BASE" "$NEW" "$RCONF" "$EXTRA" <<'EOF'
import os, statistics, sys, time
runs, cpus, base, new, rconf = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
extra = sys.argv[6].split()
pin = ["/usr/bin/taskset", "-c", cpus]
progs = {
    "base": pin + [base, "search", "Base", '"quiet harbor"', "--limit", "10", "--excerpts"] + extra,
    "new": pin + [new, "search", "New", '"quiet harbor"', "--limit", "10", "--excerpts"] + extra,
    "recollq": pin + ["/usr/bin/recollq", "-c", rconf, "-s", "", "-A", "-n", "10", '"quiet harbor"'],
    "true": pin + ["/bin/true"],
}
devnull = os.open("/dev/null", os.O_WRONLY)
def run(argv):
    t0 = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, os.environ,
                         file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)])
    _, _, ru = os.wait4(pid, 0)
    return (time.perf_counter_ns() - t0) / 1e6, (ru.ru_utime + ru.ru_stime) * 1000
wall = {k: [] for k in progs}
cpu = {k: [] for k in progs}
keys = list(progs)
for k in keys:
    run(progs[k])  # the page cache warm for all alike
for i in range(runs):
    for k in keys[i % len(keys):] + keys[:i % len(keys)]:
        w, c = run(progs[k])
        wall[k].append(w)
        cpu[k].append(c)
null = statistics.median(wall["true"])
m = {k: statistics.median(v) - null for k, v in wall.items() if k != "true"}
c = {k: statistics.median(v) for k, v in cpu.items() if k != "true"}
print(f"fwtool flags: {' '.join(extra) or '(none)'}")
print(f"pinned to {cpus}, {runs} rounds; wall ms less /bin/true's ({null:.2f} ms), CPU ms")
print(f"{'':10s} {'wall':>8s} {'cpu':>8s} {'/recollq':>9s} {'/base':>7s}")
for k in ("base", "new", "recollq"):
    print(f"{k:10s} {m[k]:8.2f} {c[k]:8.2f} {m[k] / m['recollq']:9.2f} {m[k] / m['base']:7.2f}")
print("load average:", " ".join(open("/proc/loadavg").read().split()[:3]))
EOF
for z in Base New; do
  tool=$([ $z = Base ] && echo "$BASE" || echo "$NEW")
  # shellcheck disable=SC2086
  taskset -c "$CPUS" strace -f -c -o "$WORK/strace.$z" "$tool" search $z '"quiet harbor"' --limit 10 --excerpts $EXTRA >/dev/null 2>&1
  printf '%s: %s system calls, %s pread64\n' $z "$(awk '/total/ {print $4}' "$WORK/strace.$z")" \
    "$(awk '$NF == "pread64" {print $4}' "$WORK/strace.$z")"
done
echo "work folder: $WORK"
