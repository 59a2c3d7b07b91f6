#!/usr/bin/env python3
"""Writes one large message file of about SIZE MiB of generated text
(English-like words, a little Windows-1251 Cyrillic, lines of about 70
characters).

Shapes:
  body    one text/plain body (8bit) that holds the whole text
  attach  a short body and the text in Base64 text attachments of 32 MiB
          (decoded) each, the last one shorter
  parts   a short body and COUNT Base64 text attachments of SIZE MiB
          (decoded) each: gen_message.py FILE SIZE_MIB parts COUNT
  text    no message: a plain text file of SIZE MiB (what one attachment
          of the parts shape holds)

The subject is "Harvest report", the short body (or the start of the
long one) holds the word "pelicanfirst", and every attachment starts with
"attachword<N>" (N from 1). Deterministic.

    gen_message.py FILE SIZE_MIB SHAPE [COUNT]
"""
import base64
import random
import sys

MIB = 1 << 20


def text_pool(size):
    """About size bytes of text lines ending in CR LF."""
    rng = random.Random(1)
    syll = ["ka", "lo", "mi", "ne", "ru", "ta", "vo", "shi", "den", "par", "tor", "qua", "bel", "zin", "fer"]
    vocab = sorted({"".join(rng.choice(syll) for _ in range(rng.randint(2, 4))) for _ in range(40000)})
    common = ["the", "and", "of", "to", "in", "is", "for", "with", "on", "that"]
    cyr = [w.encode("cp1251") for w in ["дом", "город", "река", "книга", "письмо", "работа", "время", "земля"]]
    weights = [1.0 / (i + 1) for i in range(len(vocab))]
    lines, line, total = [], [], 0
    while total < size:
        for j, w in enumerate(rng.choices(vocab, weights=weights, k=4096)):
            line.append(w.encode())
            if j % 7 == 3:
                line.append(rng.choice(common).encode())
            if j % 50 == 25:
                line.append(rng.choice(cyr))
            if sum(len(x) + 1 for x in line) > 68:
                lines.append(b" ".join(line) + b"\r\n")
                total += len(lines[-1])
                line = []
    return lines


def text_of(lines, size, first_word, block):
    """size bytes of text: first_word, then the pool over and over, each
    pass led by a marker word of its own."""
    out = [first_word.encode() + b"\r\n"]
    n = len(out[0])
    k = 0
    while n < size:
        marker = ("%s%05d marks another block\r\n" % (block, k)).encode()
        out.append(marker)
        n += len(marker)
        for line in lines:
            if n >= size:
                break
            out.append(line)
            n += len(line)
        k += 1
    return b"".join(out)[:size]


def main():
    shapes = ("body", "attach", "parts", "text")
    if len(sys.argv) not in (4, 5) or sys.argv[3] not in shapes or (len(sys.argv) == 5) != (sys.argv[3] == "parts"):
        print(__doc__, file=sys.stderr)
        return 2
    path, size, shape = sys.argv[1], int(float(sys.argv[2]) * MIB), sys.argv[3]
    lines = text_pool(4 * MIB)
    if shape == "text":
        with open(path, "wb") as f:
            f.write(text_of(lines, size, "attachword1", "partblock"))
        return 0
    head = (b"From: Ivan Petrov <ivan@example.com>\r\nTo: anna@example.com\r\n"
            b"Subject: Harvest report\r\nDate: Tue, 5 Mar 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n")
    with open(path, "wb") as f:
        if shape == "body":
            f.write(head + b"Content-Type: text/plain; charset=windows-1251\r\n"
                    b"Content-Transfer-Encoding: 8bit\r\n\r\n")
            left = size - f.tell()
            while left > 0:
                piece = text_of(lines, min(left, 64 * MIB), "pelicanfirst", "bodyblock")
                f.write(piece)
                left -= len(piece)
            return 0
        f.write(head + b'Content-Type: multipart/mixed; boundary="=_harvest"\r\n\r\n'
                b"--=_harvest\r\nContent-Type: text/plain; charset=windows-1251\r\n\r\n"
                b"pelicanfirst: the figures are attached.\r\n")
        number = 1
        if shape == "parts":
            for number in range(1, int(sys.argv[4]) + 1):
                data = base64.encodebytes(text_of(lines, size, "attachword%d" % number, "partblock"))
                f.write(b'--=_harvest\r\nContent-Type: text/plain; charset=windows-1251; name="part%d.txt"\r\n'
                        b"Content-Transfer-Encoding: base64\r\n"
                        b'Content-Disposition: attachment; filename="part%d.txt"\r\n\r\n' % (number, number))
                f.write(data.replace(b"\n", b"\r\n"))
            f.write(b"--=_harvest--\r\n")
            return 0
        while f.tell() < size - 1024:
            # Base64 takes 4 bytes for 3 and a line break for every 76.
            decoded = min(32 * MIB, int((size - f.tell()) * 3 / 4 * 76 / 78))
            data = base64.encodebytes(text_of(lines, decoded, "attachword%d" % number, "partblock"))
            f.write(b'--=_harvest\r\nContent-Type: text/plain; charset=windows-1251; name="part%d.txt"\r\n'
                    b"Content-Transfer-Encoding: base64\r\n"
                    b'Content-Disposition: attachment; filename="part%d.txt"\r\n\r\n' % (number, number))
            f.write(data.replace(b"\n", b"\r\n"))
            number += 1
        f.write(b"--=_harvest--\r\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
