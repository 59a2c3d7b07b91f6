#!/usr/bin/env python3
"""Writes the animated pictures of the program and of its tests as GIF files.

  gen_busy_gif.py busy OUT.gif     the progress box's 50 x 50 busy ring, 8 frames
  gen_busy_gif.py steps OUT.gif    a 16 x 16 test picture of 8 frames, each one
                                   solid colour, so a test can tell them apart
  gen_busy_gif.py strip OUT.gif    the main window's 75 x 15 preview animation
                                   for its status bar: blocks running to the
                                   right, 20 frames of 60 ms

Frames are 20 ms each (unless said otherwise) and loop for ever. The image data is written with a
clear code every 200 codes, so every code is 9 bits wide: simple and valid.
"""
import math
import struct
import sys


def lzw_uncompressed(pixels):
    """Image data of a GIF with minimum code size 8, as sub-blocks."""
    clear, end = 256, 257
    codes = [clear]
    for i, p in enumerate(pixels):
        if i and i % 200 == 0:
            codes.append(clear)
        codes.append(p)
    codes.append(end)
    acc = 0
    nbits = 0
    out = bytearray()
    for c in codes:
        acc |= c << nbits
        nbits += 9
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8
    if nbits:
        out.append(acc & 0xFF)
    blocks = bytearray([8])
    for i in range(0, len(out), 255):
        chunk = out[i:i + 255]
        blocks.append(len(chunk))
        blocks += chunk
    blocks.append(0)
    return bytes(blocks)


def write_gif(path, width, height, palette, frames, transparent=None, delay=2):
    palette = list(palette) + [(0, 0, 0)] * (256 - len(palette))
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", width, height, 0xF7, 0, 0)  # global table of 256
    for r, g, b in palette:
        data += bytes([r, g, b])
    # Loop for ever.
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for pixels in frames:
        flags = 0x08  # dispose to background
        tidx = 0
        if transparent is not None:
            flags |= 0x01
            tidx = transparent
        data += struct.pack("<BBBBHBB", 0x21, 0xF9, 4, flags, delay, tidx, 0)
        data += struct.pack("<BHHHHB", 0x2C, 0, 0, width, height, 0)
        data += lzw_uncompressed(pixels)
    data += b"\x3B"
    with open(path, "wb") as f:
        f.write(data)


def busy(path):
    size, dots = 50, 8
    # 0 transparent; 1..8 shades from the lead dot (dark blue) to the tail.
    palette = [(255, 255, 255)]
    for k in range(dots):
        t = k / (dots - 1)
        palette.append((int(30 + t * 180), int(90 + t * 130), int(200 + t * 45)))
    centres = []
    for d in range(dots):
        a = 2 * math.pi * d / dots - math.pi / 2
        centres.append((24.5 + 17 * math.cos(a), 24.5 + 17 * math.sin(a)))
    frames = []
    for f in range(dots):
        pixels = []
        for y in range(size):
            for x in range(size):
                p = 0
                for d, (cx, cy) in enumerate(centres):
                    if (x - cx) ** 2 + (y - cy) ** 2 <= 4.6 ** 2:
                        p = 1 + (f - d) % dots
                pixels.append(p)
        frames.append(pixels)
    write_gif(path, size, size, palette, frames, transparent=0)


def steps(path):
    palette = [(32 * k, 255 - 32 * k, (97 * k) % 256) for k in range(8)]
    frames = [[k] * (16 * 16) for k in range(8)]
    write_gif(path, 16, 16, palette, frames)


def strip(path):
    width, height, count = 75, 15, 20
    # 0 the trough, 1 its border, 2 the blocks (the gauge's blue).
    palette = [(236, 236, 232), (160, 160, 160), (62, 108, 200)]
    frames = []
    for f in range(count):
        pixels = []
        for y in range(height):
            for x in range(width):
                if x in (0, width - 1) or y in (0, height - 1):
                    pixels.append(1)
                    continue
                # Three blocks 7 wide, 4 apart, moving 4 pixels a frame.
                pos = (x - 2 - 4 * f) % (width + 10)
                pixels.append(2 if 2 <= y <= height - 3 and any(b <= pos < b + 7 for b in (0, 11, 22)) else 0)
        frames.append(pixels)
    write_gif(path, width, height, palette, frames, delay=6)


if __name__ == "__main__":
    modes = {"busy": busy, "steps": steps, "strip": strip}
    if len(sys.argv) != 3 or sys.argv[1] not in modes:
        sys.exit(__doc__)
    modes[sys.argv[1]](sys.argv[2])
