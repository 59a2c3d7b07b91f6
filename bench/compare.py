#!/usr/bin/env python3
"""Helpers of bench/compare.sh: touching 1% of a corpus, the missed-document
check (a distinctive word per document, searched with fwtool) and the table.

  compare.py touch CORPUS LIST            change 1% of the files, paths to LIST
  compare.py check TOOL ZONE CORPUS OUT   search each document's word, report to OUT
  compare.py table WORK                   print the comparison table from WORK
"""
import concurrent.futures
import email
import email.policy
import html
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

# ---------------------------------------------------------------- touch

TOUCH_MARK = "fwbenchtouched"
QRUNS = 15  # runs of each query (compare.sh QRUNS)


def corpus_files(corpus):
    out = []
    for root, dirs, files in os.walk(corpus):
        dirs[:] = sorted(d for d in dirs if not d.startswith("."))
        for f in sorted(files):
            if root == corpus and f in ("MANIFEST.tsv", "SUMMARY.txt"):
                continue
            out.append(os.path.join(root, f))
    return out


def touch(corpus, listfile):
    """Every 100th file: plain text gets an extra ASCII line (a real content
    change, still plain text); other formats get a new modification time
    only, so they are read again but keep their bytes and format."""
    files = corpus_files(corpus)
    picked = files[::100]
    now = time.time()
    with open(listfile, "w") as out:
        for p in picked:
            if p.endswith(".txt"):
                with open(p, "ab") as f:
                    f.write(b"\n" + TOUCH_MARK.encode() + b"\n")
                how = "content"
            else:
                how = "mtime"
            os.utime(p, (now, now))
            out.write(f"{how}\t{p}\n")
    print(f"touched {len(picked)} of {len(files)} files")


# ---------------------------------------------------------------- text extraction

# Candidate words: whole blank- or punctuation-bounded tokens of 6-24 Latin or
# Cyrillic letters (a token joined by "-", "_", "@" or digits is one word of
# the index's word breaker, so its parts are not candidates).
TOKEN = re.compile(r"[^\s.,;:!?\"'()\[\]{}<>/\\|=+*&^%$#~`«»“”„]+")
WORD = re.compile(r"[A-Za-zА-яЁё]{6,24}")
META_CHARSET = re.compile(rb"""<meta[^>]*charset\s*=\s*["']?([A-Za-z0-9_-]+)""", re.I)


def path_charset(path):
    for key, cs in (("koi8r", "koi8-r"), ("cp866", "cp866"), ("cp1251", "cp1251"),
                    ("utf8", "utf-8")):
        if key in path:
            return cs
    return None


# The folder the extraction tools run in: unrtf writes an RTF's pictures
# (pict001.bmp ...) into its current folder.
SCRATCH = None


def run_text(cmd):
    try:
        r = subprocess.run(cmd, capture_output=True, timeout=120, cwd=SCRATCH)
        return r.stdout.decode("utf-8", "replace")
    except (OSError, subprocess.TimeoutExpired):
        return ""


def html_text(raw, path):
    m = META_CHARSET.search(raw[:4096])
    cs = m.group(1).decode() if m else (path_charset(path) or "utf-8")
    try:
        text = raw.decode(cs, "replace")
    except LookupError:
        text = raw.decode("utf-8", "replace")
    text = re.sub(r"(?is)<(script|style|head)\b.*?</\1\s*>", " ", text)
    text = re.sub(r"(?s)<[^>]*>", " ", text)
    return html.unescape(text)


def message_leaves(msg, forwarded=False):
    """(part, inside a forwarded message) for every leaf part."""
    if msg.get_content_maintype() == "message":
        payload = msg.get_payload()
        for sub in payload if isinstance(payload, list) else []:
            yield from message_leaves(sub, True)
    elif msg.is_multipart():
        for sub in msg.get_payload():
            yield from message_leaves(sub, forwarded)
    else:
        yield msg, forwarded


def message_text(msg, segments):
    """Text of the message's own text parts (attachments that are corpus
    files are found under their own names); segments receives (label, text)
    per part, the label being the part's charset (a forwarded message is read
    as a message of its own, in its own charset) or "<no-separator>" for a
    message whose header runs into its body."""
    parts = []
    # Only the body: the subject becomes the document's NAME, not its text.
    no_sep = any(type(d).__name__ == "MissingHeaderBodySeparatorDefect" for d in msg.defects)
    for part, _ in message_leaves(msg):
        ctype = part.get_content_type()
        if part.get_filename() or not ctype.startswith("text/"):
            continue
        cs = part.get_content_charset() or "us-ascii"
        payload = part.get_payload(decode=True) or b""
        try:
            t = payload.decode(cs, "replace")
        except LookupError:
            t = payload.decode("latin-1")
        if ctype == "text/html":
            t = html_text(t.encode("utf-8"), "utf8")
        label = "<no-separator>" if no_sep else cs.lower()
        segments.append((label, t))
        parts.append(t)
    return "\n".join(parts)


def doc_text(path):
    """(text, segments) of one corpus file (segments: see message_text), or
    None for a format the check leaves out."""
    ext = os.path.splitext(path)[1].lower()
    charsets = []
    if ext == ".txt":
        with open(path, "rb") as f:
            raw = f.read()
        return raw.decode(path_charset(path) or "utf-8", "replace"), charsets
    if ext in (".html", ".htm"):
        with open(path, "rb") as f:
            return html_text(f.read(), path), charsets
    if ext == ".doc":
        t = run_text(["antiword", "-m", "UTF-8.txt", path])
        return (t if t.strip() else run_text(["catdoc", "-d", "utf-8", path])), charsets
    if ext == ".rtf":
        return run_text(["unrtf", "--text", path]), charsets
    if ext == ".xls":
        return run_text(["xls2csv", "-d", "utf-8", path]), charsets
    if ext == ".eml":
        with open(path, "rb") as f:
            msg = email.message_from_binary_file(f, policy=email.policy.compat32)
        return message_text(msg, charsets), charsets
    # Mailbox files (.mbox) are not a format that the zone's file sources read.
    return None


def koi8_test_fails(path):
    """The HTML converter takes a page without a charset as KOI8-R only when
    its small letters (0xC0-0xDF in KOI8-R) outnumber twice its capitals."""
    with open(path, "rb") as f:
        raw = f.read()
    lower = sum(1 for b in raw if 0xC0 <= b <= 0xDF)
    upper = sum(1 for b in raw if b >= 0xE0)
    return not 2 * upper < lower


SEGMENT_CAUSES = {
    "ibm866": "mail charset ibm866: the charset lookup maps it to ISO-8859-1",
    "cp866": "mail charset cp866: the charset lookup maps it to ISO-8859-1",
    "<no-separator>": "no blank line after the header: the mail reader takes the text for header lines",
}


def known_cause(rel, segments, path, word):
    """Misses that follow from the converters' designed behaviour. For a
    message: every part that holds the word has such a cause."""
    if "html-koi8r-nometa" in rel and koi8_test_fails(path):
        return "KOI8-R HTML without a charset: the converter's KOI8 test (small vs capital letters) fails"
    if "txt-koi8r" in rel:
        return "KOI8-R plain text: the plain-text converter's guess reads it as Windows-1251"
    labels = [label for label, text in segments
              if word in {w.lower() for w in candidate_tokens(text)}]
    if labels and all(label in SEGMENT_CAUSES for label in labels):
        return SEGMENT_CAUSES[labels[0]]
    return None


# ---------------------------------------------------------------- missed-document check

def search_paths(tool, zone, query):
    r = subprocess.run([tool, "search", zone, query, "--limit", "100000"],
                       capture_output=True)
    paths = set()
    for line in r.stdout.decode("utf-8", "replace").splitlines():
        f = line.split("\t")
        if len(f) >= 2 and f[0].isdigit():
            paths.add(f[1])
    return paths


def candidate_tokens(text):
    """Tokens of the text, leaving out blank-separated pieces that the
    index's word breaker or the reference extraction cut differently: an
    e-mail address (one word for the breaker), a table cell of antiword's
    layout (a word wrapped inside its cell) and the piece after a line-end
    hyphen."""
    after_hyphen = False
    for chunk in text.split():
        skip = after_hyphen or "@" in chunk or "|" in chunk
        after_hyphen = chunk.endswith("-")
        if not skip:
            yield from TOKEN.findall(chunk)


def stop_words():
    """The word breaker's stop words (a stop word finds nothing)."""
    here = os.path.dirname(os.path.abspath(__file__))
    try:
        with open(os.path.join(here, "..", "data", "Dictionary", "wrdstop.wrd"), "rb") as f:
            return {w.strip().lower() for w in f.read().decode("cp1251").splitlines()}
    except OSError:
        return set()


def check(tool, zone, corpus, outfile):
    global SCRATCH
    with tempfile.TemporaryDirectory(prefix="fwcheck.") as scratch:
        SCRATCH = scratch
        check_in(os.path.abspath(tool), zone, os.path.abspath(corpus), outfile)
    SCRATCH = None


def check_in(tool, zone, corpus, outfile):
    files = corpus_files(corpus)
    stops = stop_words()
    texts = {}

    def extract(p):
        return p, doc_text(p)

    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 4) as ex:
        for p, r in ex.map(extract, files):
            if r is not None:
                texts[p] = r
    counts = {}
    df = {}
    for p, (t, _) in texts.items():
        c = {}
        for w in candidate_tokens(t):
            if not WORD.fullmatch(w):
                continue
            w = w.lower()
            if w == TOUCH_MARK or w in stops:
                continue
            c[w] = c.get(w, 0) + 1
        counts[p] = c
        for w in c:
            df[w] = df.get(w, 0) + 1
    picks = {}
    nowords = []
    for p, c in counts.items():
        if not c:
            nowords.append(p)
            continue
        # The rarest word in the corpus, preferring one the document repeats
        # (a word seen once may be an artefact of the reference extraction).
        picks[p] = min(c, key=lambda w: (c[w] < 2, df[w], -len(w), w))

    def probe(p):
        found = search_paths(tool, zone, picks[p])
        hit = any(f == p or f.startswith(p + "//") or f.startswith(p + "/") for f in found)
        return p, hit

    misses = []
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 4) as ex:
        for p, hit in ex.map(probe, sorted(picks)):
            if not hit:
                misses.append(p)
    with open(outfile, "w") as out:
        out.write(f"checked\t{len(picks)}\n")
        out.write(f"noword\t{len(nowords)}\n")
        for p in misses:
            rel = os.path.relpath(p, corpus)
            cause = known_cause(rel, texts[p][1], p, picks[p])
            out.write(f"{'expected' if cause else 'miss'}\t{rel}\t{picks[p]}\t{cause or ''}\n")
        for p in nowords:
            out.write(f"noword-file\t{os.path.relpath(p, corpus)}\n")


# ---------------------------------------------------------------- table

def read_time(path):
    """Wall s, CPU s and peak kB of a /usr/bin/time -v report."""
    v = {}
    try:
        with open(path) as f:
            for line in f:
                k, _, val = line.strip().rpartition(": ")
                v[k] = val
    except OSError:
        return None
    wall = v.get("Elapsed (wall clock) time (h:mm:ss or m:ss)", "0")
    secs = 0.0
    for part in wall.split(":"):
        secs = secs * 60 + float(part)
    cpu = float(v.get("User time (seconds)", 0)) + float(v.get("System time (seconds)", 0))
    try:
        with open(path[:-4] + ".wall") as f:
            secs = int(f.read()) / 1e9
    except (OSError, ValueError):
        pass
    return secs, cpu, int(v.get("Maximum resident set size (kbytes)", 0))


def read_load(work, names):
    """The 1-minute load averages recorded at the start of the named steps
    (times/NAME.load): their range as text, "?" when none was recorded."""
    vals = []
    for name in names:
        try:
            with open(f"{work}/times/{name}.load") as f:
                vals.append(float(f.read().strip()))
        except (OSError, ValueError):
            pass
    if not vals:
        return "?"
    lo, hi = f"{min(vals):.1f}", f"{max(vals):.1f}"
    return lo if lo == hi else f"{lo}-{hi}"


def ratio(a, b):
    return a / b if b else float("nan")


def mark(r, target):
    if target is None:
        return " "
    return "ok" if r <= target else "NO"


class Above:
    """A wall-time target in seconds above /bin/true's, not a ratio."""
    def __init__(self, secs):
        self.secs = secs


NO_HIT = "no hit"  # the query of compare.sh that finds nothing
TEXT_ONLY = ", text only"  # the rows of fwtool search --text-only (compare.sh -t)
NO_HIT_TARGET = Above(0.012)


def resident_target(name):
    """Inside a resident process each query kind is held to 0.5 x; the
    no-hit search is there for the cost of a process's start only."""
    return None if name in (NO_HIT, NO_HIT + TEXT_ONLY) else 0.5


def table(work):
    steps = [("full index", "full", 0.5, 0.5),
             ("re-run, nothing changed, warm", "same", 0.5, None),
             ("re-run, nothing changed, cold", "same_cold", 0.5, None),
             ("re-run, 1% touched, warm", "touch", 0.3, None),
             ("re-run, 1% touched, cold", "touch_cold", 0.3, None)]
    rows = []
    for label, key, wall_target, mem_target in steps:
        a = read_time(f"{work}/times/fw_{key}.txt")
        b = read_time(f"{work}/times/rc_{key}.txt")
        if a and b:
            rows.append((label, a, b, wall_target, mem_target,
                         f"updated {updated(work, key)}",
                         read_load(work, [f"fw_{key}", f"rc_{key}"])))
    queries = []
    nulls = []
    with open(f"{work}/queries.tsv") as f:
        lines = list(enumerate(f))
    # Ours as a new user searches (fw: a word without a field looked for in
    # every field), then, where compare.sh -t ran them, the same queries
    # with fwtool search --text-only (ft).
    for tag, suffix in (("fw", ""), ("ft", TEXT_ONLY)):
        for n, line in lines:
            name, ours, theirs = line.rstrip("\n").split("\t")
            runs_a = [read_time(f"{work}/times/{tag}_q{n}_{r}.txt") for r in range(QRUNS)]
            runs_b = [read_time(f"{work}/times/rc_q{n}_{r}.txt") for r in range(QRUNS)]
            runs_n = [read_time(f"{work}/times/null_q{n}_{r}.txt") for r in range(QRUNS)]
            runs_a = [r for r in runs_a if r]
            runs_b = [r for r in runs_b if r]
            runs_n = [r for r in runs_n if r]
            if runs_a and runs_b:
                med = lambda runs, i: statistics.median(r[i] for r in runs)
                # The wrapper's wall time (timing `true` the same way) is the
                # same for both tools: it is taken off, so the ratio compares
                # the tools' own processes.
                null = med(runs_n, 0) if runs_n else 0.0
                if tag == "fw":
                    nulls.append(null)
                a = (max(med(runs_a, 0) - null, 0.0), med(runs_a, 1), max(r[2] for r in runs_a))
                b = (max(med(runs_b, 0) - null, 0.0), med(runs_b, 1), max(r[2] for r in runs_b))
                queries.append((f"query: {name}{suffix}", a, b,
                                NO_HIT_TARGET if name == NO_HIT else 0.5, None,
                                f"hits {hits(work, n, tag)}",
                                read_load(work, [f"{t}_q{n}_{r}" for t in (tag, "rc") for r in range(QRUNS)])))

    def fmt_t(s):
        return f"{s:8.2f}" if s >= 0.995 else f"{s*1000:6.1f}ms"

    def wall_mark(a, b, target):
        # A ratio target, or (the no-hit search) seconds above /bin/true.
        if isinstance(target, Above):
            return mark(a, target.secs)
        return mark(ratio(a, b), target)

    hdr = (f"{'step':36} {'wall ours':>9} {'theirs':>9} {'ratio':>6}    "
           f"{'CPU ours':>9} {'theirs':>9} {'ratio':>6} "
           f"{'peak MB':>8} {'theirs':>8} {'ratio':>6}    {'load':>9}")
    print(hdr)
    print("-" * len(hdr))
    for row in rows + queries:
        label, a, b, wt, mt, extra, ld = row
        rw, rc, rm = ratio(a[0], b[0]), ratio(a[1], b[1]), ratio(a[2], b[2])
        print(f"{label[:36]:36} {fmt_t(a[0]):>9} {fmt_t(b[0]):>9} {rw:6.2f} {wall_mark(a[0], b[0], wt):2}  "
              f"{fmt_t(a[1]):>9} {fmt_t(b[1]):>9} {rc:6.2f} "
              f"{a[2]/1024:8.1f} {b[2]/1024:8.1f} {rm:6.2f} {mark(rm, mt):2} {ld:>9}"
              + (f"  {extra}" if extra else ""))
    if nulls:
        print(f"(query wall times: the median of {QRUNS} runs less that of /bin/true through the same"
              f" wrapper, {statistics.median(nulls)*1000:.1f} ms; the no-hit search's target: at most"
              f" {NO_HIT_TARGET.secs*1000:.0f} ms above it)")
    sizes = {}
    with open(f"{work}/sizes.tsv") as f:
        for line in f:
            k, v = line.split()
            sizes[k] = int(v)
    corpus, ours, theirs = sizes["corpus"], sizes["ours"], sizes["theirs"]
    print()
    print(f"index size: ours {ours/1e6:.1f} MB, theirs {theirs/1e6:.1f} MB, corpus {corpus/1e6:.1f} MB;"
          f" ours/theirs {ratio(ours, theirs):.2f}, ours/corpus {ratio(ours, corpus):.2f}"
          f" {mark(ratio(ours, corpus), 1.0)}")
    peaks = {key: read_time(f"{work}/times/fw_{key}.txt") for key in ("full", "touch", "touch_cold")}
    if peaks["full"] and (peaks["touch"] or peaks["touch_cold"]):
        top = max(p[2] for k, p in peaks.items() if k != "full" and p)
        print(f"ours, peak of the 1% touched update {top/1024:.1f} MB against the full index's"
              f" {peaks['full'][2]/1024:.1f} MB {mark(top, peaks['full'][2])}")
    stats = stat_calls(work)
    if stats:
        calls, folders, files = stats
        print(f"ours, update with nothing changed: {calls} stat calls (strace -f -c) for {folders} folders"
              f" and {files} files, {ratio(calls, folders + files):.2f} per folder or file")
    res = resident(work)
    missed = None
    try:
        with open(f"{work}/missed.tsv") as f:
            lines = [l.rstrip("\n").split("\t") for l in f]
        checked = int(lines[0][1])
        miss = [l for l in lines if l[0] == "miss"]
        expected = [l for l in lines if l[0] == "expected"]
        noword = [l for l in lines if l[0] == "noword-file"]
        missed = (checked, len(miss), len(expected))
        print(f"documents checked by a word they contain: {checked}; not found: "
              f"{len(miss)} unexplained, {len(expected)} by the converters' design"
              f" ({len(noword)} files without a usable word left out)")
        for l in miss:
            print(f"  MISS      {l[1]}  (word {l[2]})")
        for l in expected:
            print(f"  expected  {l[1]}  (word {l[2]}): {l[3]}")
    except OSError:
        pass
    markdown(work, rows, queries, res, nulls, (ours, theirs, corpus), peaks, stats, missed)


def markdown(work, rows, queries, res, nulls, sizes, peaks, stats, missed):
    """The run's figures as one Markdown table, ready for README.md and
    bench/RESULTS.md: ours, theirs, the ratio, the target and the load."""
    def t(s):
        return f"{s:.2f} s" if s >= 0.995 else f"{s*1000:.1f} ms"

    def target(r, goal):
        return f"<= {goal}: {mark(r, goal)}" if goal is not None else ""

    print()
    try:
        with open(f"{work}/heading.txt") as f:
            print(f.read().strip())
    except OSError:
        pass
    print()
    print("| step | ours | theirs | ours/theirs | target | load |")
    print("|---|---|---|---|---|---|")
    for label, a, b, wt, mt, extra, ld in rows:
        r = ratio(a[0], b[0])
        print(f"| {label}, wall ({extra}) | {t(a[0])} | {t(b[0])} | {r:.2f} | {target(r, wt)} | {ld} |")
        if label == "full index":
            rc, rm = ratio(a[1], b[1]), ratio(a[2], b[2])
            print(f"| full index, CPU | {t(a[1])} | {t(b[1])} | {rc:.2f} | | {ld} |")
            print(f"| full index, peak memory | {a[2]/1024:.0f} MB | {b[2]/1024:.0f} MB | {rm:.2f} |"
                  f" {target(rm, mt)} | {ld} |")
    top = [p for k, p in peaks.items() if k != "full" and p]
    if peaks.get("full") and top:
        hi = max(p[2] for p in top)
        print(f"| 1% touched update, peak memory | {hi/1024:.0f} MB (full index {peaks['full'][2]/1024:.0f} MB)"
              f" | | | <= the full index's: {mark(hi, peaks['full'][2])} | |")
    resident_of = {name: (a, b, ld) for name, a, b, ld in res or []}
    for label, a, b, wt, mt, extra, ld in queries:
        name = label[len("query: "):]
        r = ratio(a[0], b[0])
        if isinstance(wt, Above):
            null = statistics.median(nulls) if nulls else 0.0
            print(f"| query {name}, a process ({extra}) | {t(a[0])} above /bin/true ({t(null)}) |"
                  f" {t(b[0])} | {r:.2f} | <= {wt.secs*1000:.0f} ms above: {mark(a[0], wt.secs)} | {ld} |")
        else:
            print(f"| query {name}, a process ({extra}) | {t(a[0])} | {t(b[0])} | {r:.2f} |"
                  f" {target(r, wt)} | {ld} |")
        if name in resident_of:
            ra, rb, rld = resident_of[name]
            rr = ratio(ra, rb)
            print(f"| query {name}, resident | {ra:.2f} ms | {rb:.2f} ms | {rr:.2f} |"
                  f" {target(rr, resident_target(name))} | {rld} |")
    ours, theirs, corpus = sizes
    print(f"| index size | {ours/1e6:.0f} MB | {theirs/1e6:.0f} MB | {ratio(ours, theirs):.2f} |"
          f" <= 1.0 x the corpus ({corpus/1e6:.0f} MB): {mark(ratio(ours, corpus), 1.0)} | |")
    if stats:
        calls, folders, files = stats
        print(f"| update, nothing changed: stat calls | {calls} ({ratio(calls, folders + files):.2f}"
              f" per folder or file) | | | O(folders + files) | |")
    if missed:
        checked, miss, expected = missed
        print(f"| documents not found by a word they hold | {miss} unexplained, {expected} by design,"
              f" of {checked} | | | 0 unexplained: {'ok' if miss == 0 else 'NO'} | |")
    # What the expansion of a word without a field costs (compare.sh -t):
    # ours as a new user searches against ours with --text-only, same run.
    shown = {label[len("query: "):]: a for label, a, b, wt, mt, extra, ld in queries}
    pairs = [(name, shown[name], shown[name + TEXT_ONLY]) for name in shown
             if not name.endswith(TEXT_ONLY) and name + TEXT_ONLY in shown]
    if pairs:
        print()
        print("| query | a process: every field / text only | resident: every field / text only |")
        print("|---|---|---|")
        for name, a, t_only in pairs:
            ra = resident_of.get(name)
            rt = resident_of.get(name + TEXT_ONLY)
            res = (f"{ra[0]:.2f} / {rt[0]:.2f} ms = {ratio(ra[0], rt[0]):.2f}" if ra and rt else "")
            print(f"| {name} | {t(a[0])} / {t(t_only[0])} = {ratio(a[0], t_only[0]):.2f} | {res} |")


def resident(work):
    """The resident-process table: each query's median inside one process."""
    def median_ms(path):
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = re.match(r"median ([0-9.]+) ms", line)
                    if m:
                        return float(m.group(1))
        except OSError:
            pass
        return None
    rows = []
    with open(f"{work}/queries.tsv") as f:
        names = [line.split("\t")[0] for line in f]
    for tag, suffix in (("fw", ""), ("ft", TEXT_ONLY)):
        for n, name in enumerate(names):
            a, b = median_ms(f"{work}/times/{tag}_r{n}.txt"), median_ms(f"{work}/times/rc_r{n}.txt")
            if a is not None and b is not None:
                rows.append((name + suffix, a, b, read_load(work, [f"{tag}_r{n}", f"rc_r{n}"])))
    if not rows:
        return rows
    print()
    print("resident process, query with its first page of 10 excerpts (median):")
    print(f"{'query':36} {'ours ms':>9} {'theirs ms':>9} {'ratio':>6}    {'load':>9}")
    for name, a, b, ld in rows:
        r = ratio(a, b)
        print(f"{name[:36]:36} {a:9.2f} {b:9.2f} {r:6.2f} {mark(r, resident_target(name)):2} {ld:>9}")
    return rows


def updated(work, key):
    """What one index run of each tool did: ours the documents added, changed
    or deleted (fwtool's summary line), theirs recollindex's docsdone."""
    ours = theirs = "?"
    try:
        with open(f"{work}/out/fw_{key}.out", encoding="utf-8", errors="replace") as f:
            m = re.search(r"added (\d+), changed (\d+), deleted (\d+)", f.read())
            if m:
                ours = str(sum(int(g) for g in m.groups()))
    except OSError:
        pass
    try:
        with open(f"{work}/times/rc_{key}.idxstatus", encoding="utf-8", errors="replace") as f:
            m = re.search(r"^docsdone = (\d+)", f.read(), re.M)
            if m:
                theirs = m.group(1)
    except OSError:
        pass
    return f"{ours}/{theirs}"


def stat_calls(work):
    """(stat-family calls, folders, files) of the traced update, or None."""
    try:
        with open(f"{work}/times/fw_stat.strace") as f:
            calls = None
            for line in f:
                p = line.split()
                if len(p) >= 4 and p[-1] == "total":
                    calls = int(p[3])
        with open(f"{work}/times/fw_stat.tree") as f:
            folders, files = (int(x) for x in f.read().split())
    except (OSError, ValueError):
        return None
    return (calls, folders, files) if calls is not None else None


def hits(work, n, tag="fw"):
    def count(path, pat):
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = re.match(pat, line)
                    if m:
                        return m.group(1)
        except OSError:
            pass
        return "?"
    return (count(f"{work}/out/{tag}_q{n}.out", r"total (\d+)") + "/"
            + count(f"{work}/out/rc_q{n}.out", r"(\d+) results"))


def main():
    cmd = sys.argv[1] if len(sys.argv) > 1 else ""
    if cmd == "touch" and len(sys.argv) == 4:
        touch(sys.argv[2], sys.argv[3])
    elif cmd == "check" and len(sys.argv) == 6:
        check(*sys.argv[2:])
    elif cmd == "table" and len(sys.argv) == 3:
        table(sys.argv[2])
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
