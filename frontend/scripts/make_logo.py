#!/usr/bin/python3
"""Draws the application logo, public/logo.png: a 512 x 512 square with the accent gradient
(#6366f1 at the top left to #8b5cf6 at the bottom right) and three white bars of falling length.
The bars' edges are anti-aliased by their exact pixel coverage. Usage: make_logo.py [OUT.png]"""
import os
import struct
import sys
import zlib

SIZE = 512
START, END = (0x63, 0x66, 0xF1), (0x8B, 0x5C, 0xF6)
# The drawing's own grid is 110 units wide; bars as (left, top, right, bottom) in those units.
GRID = 110
BARS = [(27, 30, 83, 41), (27, 50, 69, 61), (27, 70, 55, 81)]


def coverage(lo, hi, pixel):
    """The part of the pixel [pixel, pixel + 1) that lies within [lo, hi)."""
    return max(0.0, min(hi, pixel + 1) - max(lo, pixel))


def pixel(x, y):
    t = (x + y + 1) / (2 * SIZE)
    base = [a + (b - a) * t for a, b in zip(START, END)]
    scale = SIZE / GRID
    white = 0.0
    for left, top, right, bottom in BARS:
        white += coverage(left * scale, right * scale, x) * coverage(top * scale, bottom * scale, y)
    return bytes(round(c + (255 - c) * min(1.0, white)) for c in base) + b"\xff"


def png(width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "public", "logo.png")
    rows = [b"".join(pixel(x, y) for x in range(SIZE)) for y in range(SIZE)]
    with open(out, "wb") as f:
        f.write(png(SIZE, SIZE, rows))


if __name__ == "__main__":
    main()
