#!/usr/bin/python3
# recoll_resident.py - times one query inside a resident process with recoll's
# Python module (Debian package python3-recoll): the database is opened once,
# then each run executes the query, fetches its first page and makes the
# abstract (excerpt) of each document on it, as recollq -A does per process.
#
# Usage: recoll_resident.py CONFDIR QUERY [PAGE] [REPEATS]
# Prints "median MS over N runs" and "hits N" on stdout.
import statistics
import sys
import time

from recoll import recoll


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: recoll_resident.py CONFDIR QUERY [PAGE] [REPEATS]")
    conf, text = sys.argv[1], sys.argv[2]
    page = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    repeats = int(sys.argv[4]) if len(sys.argv) > 4 else 7
    db = recoll.connect(confdir=conf)
    times = []
    hits = 0
    for _ in range(repeats):
        t0 = time.perf_counter()
        q = db.query()
        hits = q.execute(text, stemming=0)
        for doc in q.fetchmany(page):
            q.makedocabstract(doc)
        times.append((time.perf_counter() - t0) * 1000.0)
    print(f"median {statistics.median(times):.2f} ms over {repeats} runs")
    print(f"hits {hits}")


if __name__ == "__main__":
    main()
