#!/usr/bin/env python3
"""Queries as separate processes, side by side: each query with its first
10 excerpts (`fwtool search ZONE QUERY --limit 10 --excerpts`) through two
fwtool builds and, when a recoll configuration folder is given, recollq
(-s "" -A -n 10), the programs taking turns (their order changing every
round) so that the load of a shared machine falls on all alike. Prints the
median wall and CPU time (user + system, of the process itself) of each, and
the ratios. /bin/true takes its turns too: its median wall time (starting a
process and waiting for it) is taken off every wall time, as compare.sh
does, so the ratios compare the programs' own processes. The environment (HOME, XDG_*) must name the home of the zone.

  bench/search-processes.py [-n RUNS] [--recoll CONFDIR] [--base-zone ZONE] ZONE BASE_FWTOOL NEW_FWTOOL

With --base-zone the base build searches that zone (one it wrote itself:
a build that changed a zone file's format reads the other's as an earlier
version's), the new build ZONE.

The queries are those of bench/compare.sh (ours, recoll's), and two reference
rows: the AND of each phrase's words against recollq's phrase, what a phrase
search would cost if an index told the hits without reading any text (the
least a phrase index could bring it to)."""
import argparse
import os
import statistics
import time

QUERIES = [
    ("one word", "scheduler", "scheduler"),
    ("two-word AND", "memory barrier", "memory barrier"),
    ("OR", "mutex OR spinlock", "mutex OR spinlock"),
    ("NOT", "interrupt NOT timer", "interrupt -timer"),
    ("phrase", '"page cache"', '"page cache"'),
    ("prefix", "filesys*", "filesys*"),
    ("field prefix", "NAME:net*", "filename:net*"),
    ("date range", "DATE:[2001.06.01 2003.06.01]", "date:2001-06-01/2003-06-01"),
    ("Cyrillic word", "файл", "файл"),
    ("Cyrillic phrase", '"командной строки"', '"командной строки"'),
    ("phrase words AND", "page cache", '"page cache"'),
    ("Cyr. words AND", "командной строки", '"командной строки"'),
]


def run(argv, devnull):
    t0 = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, os.environ,
                         file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)])
    _, _, ru = os.wait4(pid, 0)
    return (time.perf_counter_ns() - t0) / 1e6, (ru.ru_utime + ru.ru_stime) * 1000


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("-n", type=int, default=30)
    ap.add_argument("--recoll")
    ap.add_argument("--base-zone")
    ap.add_argument("zone")
    ap.add_argument("base")
    ap.add_argument("new")
    a = ap.parse_args()
    recollq = "/usr/bin/recollq"
    devnull = os.open("/dev/null", os.O_WRONLY)
    print(f"{'query':18s} {'base ms':>8s} {'new ms':>8s} {'new/base':>8s}  {'cpu base':>8s} {'cpu new':>8s}"
          + (f" {'recollq':>8s} {'new/rq':>7s} {'base/rq':>7s}" if a.recoll else ""))
    for name, ours, theirs in QUERIES:
        progs = {
            "base": [os.path.abspath(a.base), "search", a.base_zone or a.zone, ours, "--limit", "10", "--excerpts"],
            "new": [os.path.abspath(a.new), "search", a.zone, ours, "--limit", "10", "--excerpts"],
        }
        if a.recoll:
            progs["rq"] = [recollq, "-c", a.recoll, "-s", "", "-A", "-n", "10", theirs]
        progs["null"] = ["/bin/true"]
        wall = {k: [] for k in progs}
        cpu = {k: [] for k in progs}
        keys = list(progs)
        for i in range(a.n):
            order = keys[i % len(keys):] + keys[:i % len(keys)]
            for k in order:
                w, c = run(progs[k], devnull)
                wall[k].append(w)
                cpu[k].append(c)
        null = statistics.median(wall.pop("null"))
        m = {k: max(statistics.median(v) - null, 0.001) for k, v in wall.items()}
        c = {k: statistics.median(v) for k, v in cpu.items()}
        line = (f"{name:18s} {m['base']:8.2f} {m['new']:8.2f} {m['new'] / m['base']:8.2f}  "
                f"{c['base']:8.2f} {c['new']:8.2f}")
        if a.recoll:
            line += f" {m['rq']:8.2f} {m['new'] / m['rq']:7.2f} {m['base'] / m['rq']:7.2f}"
        print(line, flush=True)
    print("load average:", open("/proc/loadavg").read().split()[:3],
          "(wall times without the start of a process: /bin/true's median taken off)")


if __name__ == "__main__":
    main()
