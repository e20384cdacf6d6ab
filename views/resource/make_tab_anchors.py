#!/usr/bin/env python3
"""Draws the two 16 x 16 anchor images of the terminal's tabs.

Run from this folder; it rewrites images/tab_anchor_S.png (the current
terminal tab: blue, for the light selected tab) and images/tab_anchor_NS.png
(the other terminal tabs: grey, for the black tabs). Neither colour is a tab
text colour, so a probe of a tab's text never mistakes the anchor for ink.
Only the standard library: a 4 x 4 supersampled union of simple shapes.
"""

import math
import struct
import zlib

SIZE = 16
SAMPLES = 4

SELECTED = (20, 70, 180)
NOT_SELECTED = (128, 128, 128)


def inside(x, y):
    # Ring at the top.
    d = math.hypot(x - 8.0, y - 3.0)
    if 1.1 <= d <= 2.9:
        return True
    # Shank and stock.
    if 7.0 <= x <= 9.0 and 5.0 <= y <= 14.0:
        return True
    if 4.0 <= x <= 12.0 and 6.0 <= y <= 7.0:
        return True
    # The arms: the lower half of a ring, with flukes at both ends.
    d = math.hypot(x - 8.0, y - 8.0)
    if 4.5 <= d <= 6.2 and y >= 8.0:
        return True
    for cx in (2.6, 13.4):
        if abs(x - cx) + abs(y - 8.0) <= 1.8:
            return True
    return False


def pixels(colour):
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # filter: none
        for px in range(SIZE):
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    if inside(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES):
                        hits += 1
            alpha = round(255 * hits / (SAMPLES * SAMPLES))
            row += bytes(colour) + bytes([alpha])
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, colour):
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels(colour), 9)) + chunk(
        b"IEND", b"")
    with open(path, "wb") as out:
        out.write(data)


if __name__ == "__main__":
    write_png("images/tab_anchor_S.png", SELECTED)
    write_png("images/tab_anchor_NS.png", NOT_SELECTED)
