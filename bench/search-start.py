#!/usr/bin/env python3
"""The cost of a search process before it searches: a query that finds
nothing (`fwtool search ZONE WORD`) on a small zone, through one or more
fwtool programs taking turns with /bin/true (their order changing every
round, so the load of a shared machine falls on all alike). Prints each
program's median wall time, its time above /bin/true's and the ratios to the
first program; then, per program, the system calls of one such process
(`strace -f -c`) and those of the kinds that touch names (stat, newfstatat,
statx, mkdir, openat, access, readlink) by kind and by the file they name.

  bench/search-start.py [-n RUNS] [--docs N] FWTOOL [FWTOOL...]

Each FWTOOL is a program inside its build or installation folder (it finds
its plug-ins from there). The zone is made by the first program in a fresh
home under a temporary folder (N generated texts, default 200) and removed
at the end."""
import argparse
import collections
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

NO_HIT = "zzqvxnothere"


def run(argv, env):
    """Wall time and CPU time (user + system of the child) in ms."""
    r0 = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter_ns()
    subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    wall = (time.perf_counter_ns() - t0) / 1e6
    r1 = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (r1.ru_utime - r0.ru_utime + r1.ru_stime - r0.ru_stime) * 1000


def make_zone(tool, root, docs):
    home = os.path.join(root, "home")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
               XDG_STATE_HOME=home + "/.local/state", TMPDIR=root + "/tmp", LC_ALL="C.UTF-8")
    texts = os.path.join(root, "texts")
    for d in (home, texts, root + "/tmp"):
        os.makedirs(d, exist_ok=True)
    words = ["alpha", "brown", "cellar", "delta", "engine", "fox", "garden", "harbour", "index", "jacket"]
    for i in range(docs):
        with open(os.path.join(texts, "t%04d.txt" % i), "w") as f:
            f.write(" ".join(words[(i + k) % len(words)] + str(k % 7) for k in range(200)) + "\n")
    subprocess.run([tool, "zone", "create", "S", "--place", texts], env=env, check=True, stdout=subprocess.DEVNULL)
    subprocess.run([tool, "zone", "index", "S"], env=env, check=True, stdout=subprocess.DEVNULL)
    out = subprocess.run([tool, "search", "S", NO_HIT], env=env, capture_output=True, text=True)
    return env, out.stdout


def syscalls(tool, env, root):
    argv = [tool, "search", "S", NO_HIT]
    summary = os.path.join(root, "strace-c")
    subprocess.run(["strace", "-f", "-c", "-o", summary] + argv, env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    total = 0
    with open(summary) as f:
        for line in f:
            m = re.match(r"\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?total", line)
            if m:
                total = int(m.group(1))
    names = os.path.join(root, "strace-e")
    subprocess.run(["strace", "-f", "-o", names, "-e",
                    "trace=stat,newfstatat,statx,lstat,mkdir,openat,access,readlink"] + argv,
                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    kinds = collections.Counter()
    files = collections.Counter()
    with open(names) as f:
        for line in f:
            m = re.match(r"(?:\d+\s+)?(\w+)\((?:AT_FDCWD, |\d+, )?\"([^\"]*)\"", line)
            if not m:
                continue
            kinds[m.group(1)] += 1
            files[(m.group(1), os.path.basename(m.group(2)) or m.group(2))] += 1
    return total, kinds, files


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("-n", type=int, default=200)
    ap.add_argument("--docs", type=int, default=200)
    ap.add_argument("tools", nargs="+")
    a = ap.parse_args()
    tools = [os.path.abspath(t) for t in a.tools]
    root = tempfile.mkdtemp(prefix="fw-start-")
    try:
        env, out = make_zone(tools[0], root, a.docs)
        print("zone: %d texts; the no-hit search prints %r" % (a.docs, out.strip()[:60]))
        print("load (1/5/15 min) at start: %s" % open("/proc/loadavg").read().split()[:3])
        progs = [("/bin/true", ["/bin/true"])] + [(t, [t, "search", "S", NO_HIT]) for t in tools]
        times = {name: [] for name, _ in progs}
        cpus = {name: [] for name, _ in progs}
        for i in range(a.n):
            order = progs if i % 2 == 0 else list(reversed(progs))
            for name, argv in order:
                wall, cpu = run(argv, env)
                times[name].append(wall)
                cpus[name].append(cpu)
        print("load (1/5/15 min) at end:   %s" % open("/proc/loadavg").read().split()[:3])
        true_ms = statistics.median(times["/bin/true"])
        print("\n%d rounds, medians (ms):" % a.n)
        print("  /bin/true: %.2f (CPU %.2f)" % (true_ms, statistics.median(cpus["/bin/true"])))
        first = None
        for name, _ in progs[1:]:
            ms = statistics.median(times[name])
            cpu = statistics.median(cpus[name])
            above = ms - true_ms
            if first is None:
                first = (ms, above, cpu)
            print("  %s: %.2f, %.2f above /bin/true, %.2f x /bin/true; CPU %.2f; against the first: wall %.2f x,"
                  " above /bin/true %.2f x, CPU %.2f x" %
                  (name, ms, above, ms / true_ms, cpu, ms / first[0], above / first[1] if first[1] > 0 else 0,
                   cpu / first[2] if first[2] > 0 else 0))
        for t in tools:
            total, kinds, files = syscalls(t, env, root)
            print("\n%s: %d system calls (strace -f -c)" % (t, total))
            print("  by kind: " + ", ".join("%s %d" % kv for kv in sorted(kinds.items())))
            top = [(k, n) for k, n in files.most_common() if n > 1][:12]
            print("  named more than once: " + ", ".join("%s %s %d" % (k[0], k[1], n) for k, n in top))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
