#!/usr/bin/env python3
"""Draws images/dv_roster/online.png, the terminal's window and tray icon.

Run from this folder; it rewrites the 32 x 32 picture: a person in white on
a green disc with a darker rim, the chat roster's "online" mark. Only the
standard library: each pixel the 4 x 4 supersampled colour of the shapes
above it, anti-aliased against a transparent background.
"""

import math
import struct
import zlib

SIZE = 32
SAMPLES = 4

RIM = (0, 110, 40)
DISC = (40, 170, 70)
PERSON = (255, 255, 255)


def shade(x, y):
    """The colour at (x, y), or None outside the disc."""
    c = SIZE / 2
    d = math.hypot(x - c, y - c)
    if d > 15.0:
        return None
    # Head, and the shoulders: the top of a wide ellipse cut by the disc.
    if math.hypot(x - c, y - 11.5) <= 5.0:
        return PERSON
    if y >= 18.5 and ((x - c) / 9.5) ** 2 + ((y - 27.5) / 9.0) ** 2 <= 1.0 and d <= 13.0:
        return PERSON
    return RIM if d > 13.0 else DISC


def pixels():
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # filter: none
        for px in range(SIZE):
            total = [0, 0, 0]
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    found = shade(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                    if found is not None:
                        hits += 1
                        total = [t + f for t, f in zip(total, found)]
            rgb = [round(t / hits) for t in total] if hits else [0, 0, 0]
            row += bytes(rgb) + bytes([round(255 * hits / (SAMPLES * SAMPLES))])
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path):
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels(), 9)) + chunk(
        b"IEND", b"")
    with open(path, "wb") as out:
        out.write(data)


if __name__ == "__main__":
    write_png("images/dv_roster/online.png")
