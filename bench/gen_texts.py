#!/usr/bin/env python3
"""Writes N generated text documents (English-like words from a fixed
vocabulary with a Zipf-like spread, a little Windows-1251 Cyrillic) into
a folder tree, 200 files per folder. Deterministic for a given seed."""
import os
import random
import sys

def main():
    if len(sys.argv) < 3:
        print("usage: gen_texts.py FOLDER COUNT [WORDS_PER_DOC] [SEED]", file=sys.stderr)
        return 2
    folder, count = sys.argv[1], int(sys.argv[2])
    words_per_doc = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 1)
    syll = ["ka", "lo", "mi", "ne", "ru", "ta", "vo", "shi", "den", "par", "tor", "qua", "bel", "zin", "fer"]
    vocab = sorted({"".join(rng.choice(syll) for _ in range(rng.randint(2, 4))) for _ in range(40000)})
    common = ["the", "and", "of", "to", "in", "is", "for", "with", "on", "that"]
    cyr = [w.encode("cp1251") for w in ["дом", "город", "река", "книга", "письмо", "работа", "время", "земля"]]
    weights = [1.0 / (i + 1) for i in range(len(vocab))]
    for i in range(count):
        sub = os.path.join(folder, "d%04d" % (i // 200))
        os.makedirs(sub, exist_ok=True)
        picks = rng.choices(vocab, weights=weights, k=words_per_doc)
        out = []
        for j, w in enumerate(picks):
            out.append(w.encode())
            if j % 7 == 3:
                out.append(rng.choice(common).encode())
            if j % 50 == 25:
                out.append(rng.choice(cyr))
            if j % 12 == 11:
                out[-1] += b".\n"
        with open(os.path.join(sub, "doc%06d.txt" % i), "wb") as f:
            f.write(b" ".join(out))
    return 0

if __name__ == "__main__":
    sys.exit(main())
