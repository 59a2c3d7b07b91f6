#!/usr/bin/env python3
"""excerpt-check.py - indexes a benchmark corpus with fwtool, runs one-word, phrase and pasted
queries with `fwtool search --excerpts --limit 5` and counts the excerpts that lack a hit of
their query although the document's text holds one. A check, not a timing: it prints the counts
and ends with status 1 when an excerpt lacks its hit.

Usage: bench/excerpt-check.py [-s small|full] [-c CORPUS_DIR] [-b BUILD_DIR] [-w WORK_DIR] [-k]
                              [-n QUERIES] [--seed N]
  -s SIZE   corpus size (default full)
  -c DIR    corpus folder (default ../corpus/SIZE next to the repository, as bench/compare.sh);
            while its SUMMARY.txt is missing (make-corpus.sh still building it) the script waits
  -b DIR    build folder holding fwtool (default build; relative to the repository)
  -w DIR    work folder (default a new temporary folder, removed at the end unless -k)
  -k        keep the work folder (the zone, and lacking.txt with every excerpt that lacks its hit)
  -n N      queries of each kind (default 250): one word; a phrase of 2-4 words in quotes;
            pasted text, half a piece of a line as it stands (signs, operator words) in quotes
            and half the same piece without them
  --seed N  the queries' random choice (default 81)

An excerpt is the text fwtool prints under a result, its hits marked [[ ]] by the finder that
marks them (run over the excerpt alone). One without a mark lacks a hit when the document holds
the query in its text: when it is among the results of the query with every word in the text
field, TXT:( ... ); a document found by another field alone (its name, a subject) shows its
description and is counted apart. The queries are taken from the corpus's own plain text, HTML
and mail; their results come from every kind of document (.doc and .rtf copies too).
"""
import argparse
import email
import email.policy
import html.parser
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def parse_args():
    p = argparse.ArgumentParser(add_help=False)
    p.add_argument("-s", dest="size", default="full", choices=["small", "full"])
    p.add_argument("-c", dest="corpus")
    p.add_argument("-b", dest="build", default="build")
    p.add_argument("-w", dest="work")
    p.add_argument("-k", dest="keep", action="store_true")
    p.add_argument("-n", dest="count", type=int, default=250)
    p.add_argument("--seed", type=int, default=81)
    p.add_argument("-h", "--help", action="store_true")
    a = p.parse_args()
    if a.help:
        print(__doc__)
        sys.exit(0)
    return a


class TextOf(html.parser.HTMLParser):
    """The text of an HTML page, without scripts and styles, a line per block."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts = []
        self.skip = 0

    def handle_starttag(self, tag, attrs):
        if tag in ("script", "style"):
            self.skip += 1
        elif tag in ("p", "br", "div", "li", "tr", "h1", "h2", "h3", "h4", "pre", "dt", "dd"):
            self.parts.append("\n")

    def handle_endtag(self, tag):
        if tag in ("script", "style") and self.skip:
            self.skip -= 1

    def handle_data(self, data):
        if not self.skip:
            self.parts.append(data)


def read_text(path):
    """The text of a corpus file of a kind the queries are taken from, or None."""
    ext = os.path.splitext(path)[1].lower()
    try:
        raw = open(path, "rb").read()
    except OSError:
        return None
    if ext == ".txt":
        for enc in ("utf-8", "cp1251"):
            try:
                return raw.decode(enc)
            except UnicodeDecodeError:
                pass
        return None
    if ext in (".html", ".htm"):
        m = re.search(rb'charset=["\']?([A-Za-z0-9_-]+)', raw[:4096])
        enc = m.group(1).decode("ascii") if m else "utf-8"
        try:
            text = raw.decode(enc, errors="replace")
        except LookupError:
            return None
        t = TextOf()
        t.feed(text)
        return "".join(t.parts)
    if ext == ".eml":
        texts = []
        try:
            for part in email.message_from_bytes(raw, policy=email.policy.default).walk():
                if part.get_content_type() == "text/plain" and not part.is_attachment():
                    texts.append(part.get_content())
        except Exception:  # a message the library cannot take apart: what it gave so far
            pass
        return "\n".join(texts)
    return None


WORD = re.compile(r"[A-Za-z\u0400-\u04FF]{4,}")
TOKEN = re.compile(r"[A-Za-z0-9\u0400-\u04FF]+")


def make_queries(corpus, count, seed):
    rng = random.Random(seed)
    files = []
    for root, dirs, names in os.walk(corpus):
        dirs[:] = sorted(d for d in dirs if not d.startswith("."))
        for n in sorted(names):
            if os.path.splitext(n)[1].lower() in (".txt", ".html", ".htm", ".eml"):
                files.append(os.path.join(root, n))
    rng.shuffle(files)
    lines = []  # lines of at least six words, a few from each file
    for path in files:
        text = read_text(path)
        if not text:
            continue
        good = [l.strip() for l in text.splitlines() if len(TOKEN.findall(l)) >= 6 and len(WORD.findall(l)) >= 3]
        lines += rng.sample(good, min(3, len(good)))
        if len(lines) >= 6 * count:
            break
    rng.shuffle(lines)
    queries = {"one word": [], "phrase": [], "pasted": []}
    for line in lines:
        tokens = list(TOKEN.finditer(line))
        if len(queries["one word"]) < count:
            words = WORD.findall(line)
            queries["one word"].append(rng.choice(words))
            continue
        if len(queries["phrase"]) < count:
            n = rng.randint(2, 4)
            i = rng.randrange(0, len(tokens) - n + 1)
            queries["phrase"].append('"' + " ".join(t.group() for t in tokens[i:i + n]) + '"')
            continue
        if len(queries["pasted"]) < count:
            n = rng.randint(3, min(10, len(tokens)))
            i = rng.randrange(0, len(tokens) - n + 1)
            piece = line[tokens[i].start():tokens[i + n - 1].end()].replace('"', " ")
            quoted = len(queries["pasted"]) % 2 == 0
            queries["pasted"].append('"' + piece + '"' if quoted else piece)
            continue
        break
    return queries


def results(tool, query, limit, excerpts):
    """(status line, [(result line, excerpt or None)]) of one fwtool search."""
    cmd = [tool, "search", "Check", query, "--limit", str(limit)] + (["--excerpts"] if excerpts else [])
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = p.stdout.decode("utf-8", errors="replace").split("\n")
    if not out or out[0] != "status 1":
        return None, []
    rows = []
    for line in out[2:]:
        if not line:
            continue
        if line.startswith("\t"):
            if rows:
                rows[-1] = (rows[-1][0], line[1:])
        else:
            rows.append((line.split("\t", 1)[1] if "\t" in line else line, None))
    return out[0], rows


def main():
    a = parse_args()
    tool = a.build if os.path.isabs(a.build) else os.path.join(HERE, a.build)
    tool = os.path.join(tool, "fwtool")
    corpus = a.corpus or os.path.join(os.path.dirname(HERE), "corpus", a.size)
    if not os.access(tool, os.X_OK):
        sys.exit("excerpt-check: %s is missing" % tool)
    if not os.path.isdir(corpus):
        sys.exit("excerpt-check: no corpus in %s (build it with ../shared/bench/make-corpus.sh -s %s %s)"
                 % (corpus, a.size, corpus))
    waited = False
    while not os.path.exists(os.path.join(corpus, "SUMMARY.txt")):
        if not waited:
            print("waiting for %s/SUMMARY.txt (the corpus is still being built)" % corpus, flush=True)
            waited = True
        time.sleep(10)
    work = a.work or tempfile.mkdtemp(prefix="excerpt-check.")
    os.makedirs(work, exist_ok=True)
    home = os.path.join(work, "home")
    shutil.rmtree(home, ignore_errors=True)  # a zone of an earlier run in the same work folder
    os.environ.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                      XDG_DATA_HOME=os.path.join(home, ".local", "share"))
    os.makedirs(home, exist_ok=True)
    try:
        subprocess.run([tool, "zone", "create", "Check", "--place", corpus], check=True, stdout=subprocess.DEVNULL)
        start = time.time()
        subprocess.run([tool, "zone", "index", "Check"], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        print("corpus %s indexed in %.0f s" % (corpus, time.time() - start), flush=True)
        queries = make_queries(corpus, a.count, a.seed)
        lacking_log = open(os.path.join(work, "lacking.txt"), "w", encoding="utf-8")
        totals = {}
        by_ext = {}
        for kind, qs in queries.items():
            t = totals[kind] = {"queries": 0, "answered": 0, "excerpts": 0, "lacking": 0, "elsewhere": 0}
            for q in qs:
                t["queries"] += 1
                status, rows = results(tool, q, 5, True)
                if status is None:
                    continue  # a query of stop words alone, or one that does not parse
                t["answered"] += 1
                unmarked = [(r, e) for r, e in rows if e is not None and "[[" not in e]
                t["excerpts"] += sum(1 for _, e in rows if e is not None)
                if not unmarked:
                    continue
                # Which of them hold the query in their text.
                _, in_text = results(tool, "TXT:(" + q + ")", 1000000, False)
                in_text = {r for r, _ in in_text}
                for r, e in unmarked:
                    if r in in_text:
                        t["lacking"] += 1
                        ext = os.path.splitext(r.split("\t")[0])[1].lower() or "(none)"
                        by_ext[ext] = by_ext.get(ext, 0) + 1
                        lacking_log.write("%s\t%s\t%s\n" % (q, r, e))
                    else:
                        t["elsewhere"] += 1
        lacking_log.close()
        print("%-9s %8s %9s %9s %18s %26s" % ("queries", "asked", "answered", "excerpts", "lacking their hit",
                                             "no hit in the text (apart)"))
        sums = {k: 0 for k in ("queries", "answered", "excerpts", "lacking", "elsewhere")}
        for kind, t in totals.items():
            print("%-9s %8d %9d %9d %18d %26d" % (kind, t["queries"], t["answered"], t["excerpts"], t["lacking"],
                                                 t["elsewhere"]))
            for k in sums:
                sums[k] += t[k]
        print("%-9s %8d %9d %9d %18d %26d" % ("all", sums["queries"], sums["answered"], sums["excerpts"],
                                             sums["lacking"], sums["elsewhere"]))
        if by_ext:
            print("lacking by file type: " + ", ".join("%s %d" % kv for kv in sorted(by_ext.items())))
        if sums["lacking"] and a.keep:
            print("each one: %s" % os.path.join(work, "lacking.txt"))
        return 1 if sums["lacking"] else 0
    finally:
        if not a.keep and not a.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
