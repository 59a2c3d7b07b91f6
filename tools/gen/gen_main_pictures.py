#!/usr/bin/env python3
"""Draws the main window's pictures as PNG files (our own drawing).

  gen_main_pictures.py OUT_DIR

writes into OUT_DIR:
  main_bg.png       325 x 380  the window's background: a soft green band
                               behind the logo and the links, white below
  main_logo.png     184 x 168  the logo: a fern frond in a teal disc and the
                               word "Fernwhistle" in a stroke lettering
  main_rule.png     313 x 6    the thin rule above the zone manager panel
  fernwhistle.png    64 x 64   the window and tray icon: the disc and frond

Shapes are drawn with 4 x 4 samples per pixel; only the standard library is
used (zlib for the PNG data).
"""
import math
import os
import struct
import sys
import zlib

SS = 4  # samples per pixel along each axis


class Canvas:
    def __init__(self, w, h, bg=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [list(bg) for _ in range(w * h)]

    def blend(self, x, y, colour, coverage):
        if coverage <= 0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        r, g, b, a = colour
        a = a / 255.0 * min(1.0, coverage)
        d = self.px[y * self.w + x]
        da = d[3] / 255.0
        oa = a + da * (1 - a)
        if oa <= 0:
            return
        for i, c in enumerate((r, g, b)):
            d[i] = (c * a + d[i] * da * (1 - a)) / oa
        d[3] = oa * 255.0

    def fill(self, bbox, inside, colour):
        """Covers every pixel of bbox by the share of its samples inside."""
        x0, y0, x1, y1 = bbox
        x0, y0 = max(0, int(math.floor(x0))), max(0, int(math.floor(y0)))
        x1, y1 = min(self.w - 1, int(math.ceil(x1))), min(self.h - 1, int(math.ceil(y1)))
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                n = 0
                for sy in range(SS):
                    for sx in range(SS):
                        if inside(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS):
                            n += 1
                if n:
                    self.blend(x, y, colour, n / (SS * SS))

    def ellipse(self, cx, cy, rx, ry, angle, colour):
        ca, sa = math.cos(angle), math.sin(angle)
        r = max(rx, ry)

        def inside(x, y):
            dx, dy = x - cx, y - cy
            u = dx * ca + dy * sa
            v = -dx * sa + dy * ca
            return (u / rx) ** 2 + (v / ry) ** 2 <= 1.0

        self.fill((cx - r, cy - r, cx + r, cy + r), inside, colour)

    def stroke(self, points, width, colour):
        """A polyline with round joins and ends."""
        half = width / 2.0
        segs = list(zip(points, points[1:])) or [(points[0], points[0])]
        for (ax, ay), (bx, by) in segs:
            vx, vy = bx - ax, by - ay
            ll = vx * vx + vy * vy

            def inside(x, y, ax=ax, ay=ay, vx=vx, vy=vy, ll=ll):
                t = 0.0 if ll == 0 else max(0.0, min(1.0, ((x - ax) * vx + (y - ay) * vy) / ll))
                dx, dy = x - (ax + t * vx), y - (ay + t * vy)
                return dx * dx + dy * dy <= half * half

            self.fill((min(ax, bx) - half, min(ay, by) - half, max(ax, bx) + half, max(ay, by) + half), inside,
                      colour)

    def png(self, path):
        raw = bytearray()
        for y in range(self.h):
            raw.append(0)
            for x in range(self.w):
                r, g, b, a = self.px[y * self.w + x]
                raw += bytes((int(round(r)), int(round(g)), int(round(b)), int(round(a))))

        def chunk(kind, data):
            c = struct.pack(">I", len(data)) + kind + data
            return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

        data = b"\x89PNG\r\n\x1a\n"
        data += chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        data += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
        data += chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(data)


TEAL = (38, 122, 112, 255)
DARK = (28, 84, 76, 255)
WHITE = (255, 255, 255, 255)


def arc(cx, cy, rx, ry, a0, a1, steps=14):
    """Points of an elliptic arc, angles in degrees, y up (converted later)."""
    return [(cx + rx * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
             cy + ry * math.sin(math.radians(a0 + (a1 - a0) * i / steps))) for i in range(steps + 1)]


# A stroke lettering in units: baseline 0, x-height 5, ascender 8, y up.
def glyphs():
    hump = arc(1.8, 3.1, 1.8, 1.9, 180, 0) + [(3.6, 0)]
    e = [(0.1, 2.6), (4.1, 2.6)] + arc(2.1, 2.5, 2.0, 2.5, 0, 310)
    return {
        "F": (4.6, [[(0, 0), (0, 8), (4.4, 8)], [(0, 4.3), (3.6, 4.3)]]),
        "e": (4.8, [e]),
        "r": (3.4, [[(0, 0), (0, 5)], [(0, 2.6)] + arc(2.7, 2.5, 2.7, 2.5, 180, 80, 8)]),
        "n": (4.3, [[(0, 0), (0, 5)], [(0, 3.1)] + hump]),
        "w": (5.8, [[(0, 5), (1.3, 0), (2.6, 3.8), (3.9, 0), (5.2, 5)]]),
        "h": (4.3, [[(0, 0), (0, 8)], [(0, 3.1)] + hump]),
        "i": (1.0, [[(0, 0), (0, 5)], [(0, 6.7), (0, 6.8)]]),
        "s": (4.0, [arc(1.8, 3.7, 1.8, 1.3, 20, 270, 12) + arc(1.8, 1.3, 1.8, 1.3, 90, -160, 12)]),
        "t": (2.8, [[(0.8, 7), (0.8, 1.0)] + arc(2.0, 1.0, 1.2, 1.0, 180, 290, 6), [(-0.3, 5), (2.4, 5)]]),
        "l": (1.0, [[(0, 0), (0, 8)]]),
    }


def word(canvas, text, x, baseline, unit, width, colour):
    g = glyphs()
    for ch in text:
        adv, strokes = g[ch]
        for s in strokes:
            canvas.stroke([(x + px * unit, baseline - py * unit) for px, py in s], width, colour)
        x += (adv + 1.3) * unit


def word_width(text, unit):
    g = glyphs()
    return sum((g[c][0] + 1.3) * unit for c in text) - 1.3 * unit


def frond(canvas, cx, cy, size, colour):
    """A fern frond: a curved stem with leaflets on both sides, smaller
    towards the tip."""
    stem = []
    n = 24
    for i in range(n + 1):
        t = i / n
        # From bottom left, curving up to the tip at the top right.
        x = cx + size * (-0.55 + 1.05 * t + 0.18 * math.sin(math.pi * t))
        y = cy + size * (0.75 - 1.45 * t + 0.12 * t * t)
        stem.append((x, y))
    canvas.stroke(stem, max(1.2, size * 0.05), colour)
    pairs = 9
    for k in range(pairs):
        t = 0.12 + 0.82 * k / pairs
        i = int(t * n)
        (x0, y0), (x1, y1) = stem[i], stem[min(n, i + 1)]
        ang = math.atan2(y1 - y0, x1 - x0)
        length = size * (0.36 - 0.30 * t)
        for side in (-1, 1):
            a = ang + side * math.radians(62 - 20 * t)
            ex = x0 + math.cos(a) * length * 0.55
            ey = y0 + math.sin(a) * length * 0.55
            canvas.ellipse(ex, ey, length * 0.55, max(0.9, length * 0.2), a, colour)
    canvas.ellipse(stem[-1][0], stem[-1][1], size * 0.07, size * 0.05, 0, colour)


def emblem(canvas, cx, cy, r):
    canvas.ellipse(cx, cy, r, r, 0, TEAL)
    canvas.ellipse(cx, cy, r * 0.93, r * 0.93, 0, (46, 140, 128, 255))
    frond(canvas, cx, cy, r * 0.95, WHITE)


def background(path):
    w, h = 325, 380
    c = Canvas(w, h, (255, 255, 255, 255))
    band = 176
    for y in range(band):
        t = y / band
        col = (226 + 29 * t, 240 + 15 * t, 234 + 21 * t, 255)
        for x in range(w):
            c.px[y * w + x] = list(col)
    for x in range(w):
        c.px[band * w + x] = [196, 222, 212, 255]
    c.png(path)


def logo(path):
    w, h = 184, 168
    c = Canvas(w, h)
    emblem(c, w / 2, 60, 52)
    unit = 2.9
    text = "Fernwhistle"
    x = (w - word_width(text, unit)) / 2
    word(c, text, x, 154, unit, 2.3, DARK)
    c.png(path)


def rule(path):
    w, h = 313, 6
    c = Canvas(w, h)
    for x in range(w):
        t = x / (w - 1)
        a = 255 * min(1.0, 4 * min(t, 1 - t))
        for y in (2, 3):
            c.px[y * w + x] = [46, 140, 128, a]
    c.png(path)


def icon(path):
    c = Canvas(64, 64)
    emblem(c, 32, 32, 30)
    c.png(path)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    background(os.path.join(out, "main_bg.png"))
    logo(os.path.join(out, "main_logo.png"))
    rule(os.path.join(out, "main_rule.png"))
    icon(os.path.join(out, "fernwhistle.png"))


if __name__ == "__main__":
    main()
