#!/usr/bin/env python3
"""race_corpus.py - documents of every kind the converting threads read, for
tools/tsan-corpus.sh and tools/mail-loop.sh.

  race_corpus.py mail DIR [N]     N message files (default 64), each with three
                                  attachments: a text, an HTML page and an RTF
                                  document; message i's attachments hold the words
                                  TXTPART/HTMPART/RTFPART and M<i>TXT/M<i>HTM/M<i>RTF
  race_corpus.py docs DIR FIXTURES
                                  texts, HTML pages, RTF and Word documents, Excel
                                  workbooks (copies of the test fixtures, each copy
                                  with a word of its own where the format lets it), a
                                  folder of messages with Word and Excel attachments,
                                  and an mbox file
  race_corpus.py dbx DIR N        a mailbox store (Folders.dbx and Inbox.dbx) of N
                                  messages, each with three attachments as above
  race_corpus.py touch DIR        changes a few files of a docs folder (an update)

Everything is written from the arguments alone: the same call writes the same
bytes (file times aside).
"""
import base64
import os
import shutil
import struct
import sys


def attachment(name, ctype, data):
    body = base64.encodebytes(data).decode("ascii").replace("\n", "\r\n")
    return (f'Content-Type: {ctype}; name="{name}"\r\n'
            f'Content-Disposition: attachment; filename="{name}"\r\n'
            f"Content-Transfer-Encoding: base64\r\n\r\n{body}")


def message(i, parts, subject=None):
    """A multipart/mixed message: a body and the given (name, type, bytes)."""
    boundary = f"=_part_{i}_"
    out = [f"From: Ivan Petrov <ivan{i}@example.com>\r\n",
           "To: anna@example.com\r\n",
           f"Subject: {subject or f'Message number {i}'}\r\n",
           f"Date: Sun, 07 Mar 2004 09:{i % 60:02d}:03 +0000\r\n",
           f"Message-ID: <m{i}@example.com>\r\n",
           "MIME-Version: 1.0\r\n",
           f'Content-Type: multipart/mixed; boundary="{boundary}"\r\n\r\n',
           f"--{boundary}\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n",
           f"The body of message {i}: BODYWORD M{i}BODY.\r\n"]
    for name, ctype, data in parts:
        out.append(f"--{boundary}\r\n" + attachment(name, ctype, data))
    out.append(f"--{boundary}--\r\n")
    return "".join(out).encode("ascii")


def three_parts(i):
    return [(f"notes{i}.txt", "text/plain", f"Attached notes TXTPART M{i}TXT of message {i}.\n".encode()),
            (f"page{i}.htm", "text/html",
             f"<html><head><title>Page {i}</title></head><body><p>HTMPART M{i}HTM</p></body></html>\n".encode()),
            (f"memo{i}.rtf", "application/rtf",
             (r"{\rtf1\ansi\deff0 {\fonttbl{\f0 Arial;}}\f0 RTFPART M" + str(i) + r"RTF\par}" + "\n").encode())]


def write_mail(folder, n):
    os.makedirs(folder, exist_ok=True)
    for i in range(n):
        with open(os.path.join(folder, f"msg{i:03d}.eml"), "wb") as f:
            f.write(message(i, three_parts(i)))


def write_docs(folder, fixtures):
    """Copies of the converter fixtures, each with a word of its own where the
    format lets one be added without breaking it."""
    for sub in ("text", "html", "rtf", "word", "excel", "mail", "mbox"):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
    for k in range(24):
        with open(os.path.join(folder, "text", f"note{k:02d}.txt"), "w") as f:
            f.write(f"Plain text note {k} TEXTWORD T{k}WORD\n" + "filler line of a text\n" * (50 * (k + 1)))
        with open(os.path.join(folder, "text", f"readme{k:02d}.md"), "w") as f:
            f.write(f"# Read me {k}\n\nMARKDOWNWORD M{k}WORD\n")
    html = [n for n in sorted(os.listdir(os.path.join(fixtures, "converters"))) if n.endswith(".html")]
    rtf = [n for n in sorted(os.listdir(os.path.join(fixtures, "converters"))) if n.endswith(".rtf")]
    docs = [n for n in sorted(os.listdir(os.path.join(fixtures, "office"))) if n.endswith(".doc")]
    xls = [os.path.join("excel", n) for n in sorted(os.listdir(os.path.join(fixtures, "excel"))) if n.endswith(".xls")]
    xls += [os.path.join("office", n) for n in sorted(os.listdir(os.path.join(fixtures, "office"))) if n.endswith(".xls")]
    for k in range(4):
        for n in html:
            shutil.copy(os.path.join(fixtures, "converters", n), os.path.join(folder, "html", f"{k}_{n}"))
        with open(os.path.join(folder, "html", f"page{k}.html"), "w") as f:
            f.write(f"<html><head><title>Page {k}</title></head><body>HTMLWORD H{k}WORD</body></html>\n")
        for n in rtf:
            shutil.copy(os.path.join(fixtures, "converters", n), os.path.join(folder, "rtf", f"{k}_{n}"))
        for n in docs:
            shutil.copy(os.path.join(fixtures, "office", n), os.path.join(folder, "word", f"{k}_{n}"))
        for n in xls:
            shutil.copy(os.path.join(fixtures, n), os.path.join(folder, "excel", f"{k}_{os.path.basename(n)}"))
    # Messages with Word and Excel attachments, and a message inside a message.
    with open(os.path.join(fixtures, "office", docs[0]), "rb") as f:
        doc = f.read()
    with open(os.path.join(fixtures, xls[0]), "rb") as f:
        book = f.read()
    for i in range(20):
        parts = [(f"report{i}.doc", "application/msword", doc), (f"book{i}.xls", "application/vnd.ms-excel", book),
                 (f"inner{i}.eml", "message/rfc822", message(1000 + i, three_parts(1000 + i)))]
        with open(os.path.join(folder, "mail", f"office{i:02d}.eml"), "wb") as f:
            f.write(message(500 + i, parts))
    # An mbox file: messages one after another, each after a "From " line.
    with open(os.path.join(folder, "mbox", "box.mbox"), "wb") as f:
        for i in range(10):
            f.write(f"From sender{i}@example.com Sun Mar  7 09:05:03 2004\n".encode())
            f.write(message(2000 + i, three_parts(2000 + i)).replace(b"\r\n", b"\n"))
            f.write(b"\n")


def touch(folder):
    """An update: two texts changed, one added, one deleted; a message changed."""
    with open(os.path.join(folder, "text", "note00.txt"), "a") as f:
        f.write("CHANGEDWORD appended\n")
    with open(os.path.join(folder, "text", "readme01.md"), "w") as f:
        f.write("# Read me again\n\nCHANGEDWORD\n")
    with open(os.path.join(folder, "text", "added.txt"), "w") as f:
        f.write("ADDEDWORD\n")
    gone = os.path.join(folder, "text", "note23.txt")
    if os.path.exists(gone):
        os.remove(gone)
    mail = os.path.join(folder, "mail", "office00.eml")
    with open(mail, "rb") as f:
        data = f.read()
    with open(mail, "wb") as f:
        f.write(data.replace(b"BODYWORD", b"CHANGEDWORD BODYWORD", 1))


# --- mailbox store ---------------------------------------------------------
# The layout the store's reader reads (tests/oe/DbxBuilder.h builds the same):
# a file header whose value at 48 names the root table; tables (24-byte header
# pointing to itself, 12-byte entries of record and child table, ended by
# zeros); records (16-byte header pointing to itself, index entries of index
# byte + 24-bit value); text chains of blocks (16-byte header: itself, 0x200,
# data length, next block).

class Dbx:
    def __init__(self, size=0x200):
        self.b = bytearray(size)
        self.put32(0, 0xFE12ADCF)

    def grow(self, end):
        if len(self.b) < end:
            self.b.extend(bytes(end - len(self.b)))

    def put32(self, pos, v):
        self.grow(pos + 4)
        self.b[pos:pos + 4] = struct.pack("<I", v & 0xFFFFFFFF)

    def put(self, pos, data):
        self.grow(pos + len(data))
        self.b[pos:pos + len(data)] = data

    def table(self, pos, entries):
        self.put32(pos, pos)
        p = pos + 24
        for rec in entries:
            self.put32(p, rec)
            self.put32(p + 4, 0)
            self.put32(p + 8, 0)
            p += 12
        for k in range(3):
            self.put32(p + 4 * k, 0)

    def message_record(self, pos, text):
        self.put32(pos, pos)
        self.put32(pos + 16, 0)
        self.put32(pos + 20, 0x02 | (7 << 8))
        self.put32(pos + 24, 0x84 | (text << 8))
        self.put32(pos + 28, 0)

    def folder_record(self, pos, display, file):
        self.put32(pos, pos)
        self.put32(pos + 16, 0)
        self.put32(pos + 20, 0x8A)
        self.put32(pos + 24, 906)
        names = (display + "\0" + file + "\0").encode().ljust(256, b"\0")
        self.put(pos + 28, names)

    def block(self, pos, data, nxt):
        self.put32(pos, pos)
        self.put32(pos + 4, 0x200)
        self.put32(pos + 8, len(data))
        self.put32(pos + 12, nxt)
        self.put(pos + 16, data)


def write_dbx(folder, n):
    os.makedirs(folder, exist_ok=True)
    texts = [message(3000 + i, three_parts(3000 + i), subject=f"Store message {i}") for i in range(n)]
    box = Dbx()
    box.put32(48, 0x100)
    rec = 0x180 + 12 * n
    pos = (rec + 40 * n + 0xFF) & ~0xFF
    records = []
    for text in texts:
        box.message_record(rec, pos)
        records.append(rec)
        half = len(text) // 2
        second = pos + 16 + half
        box.block(pos, text[:half], second)
        box.block(second, text[half:], 0)
        rec += 40
        pos = (second + 16 + len(text) - half + 0xF) & ~0xF
    box.table(0x100, records)
    with open(os.path.join(folder, "Inbox.dbx"), "wb") as f:
        f.write(box.b)
    names = Dbx()
    names.put32(48, 0x100)
    names.folder_record(0x400, "Inbox", "Inbox.dbx")
    names.table(0x100, [0x400])
    with open(os.path.join(folder, "Folders.dbx"), "wb") as f:
        f.write(names.b)


def main(argv):
    if len(argv) >= 2 and argv[0] == "mail":
        write_mail(argv[1], int(argv[2]) if len(argv) > 2 else 64)
    elif len(argv) == 3 and argv[0] == "docs":
        write_docs(argv[1], argv[2])
    elif len(argv) == 3 and argv[0] == "dbx":
        write_dbx(argv[1], int(argv[2]))
    elif len(argv) == 2 and argv[0] == "touch":
        touch(argv[1])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
