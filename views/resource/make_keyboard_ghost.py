#!/usr/bin/env python3
"""Draws KeyBoardGhost.bmp, the quick search popup's 173 x 228 background.

Run from this folder; it rewrites KeyBoardGhost.bmp. A yellow frame, a
title bar with the title and a close mark at (158..163, 11..16), and a dark
blue body that lightens downwards behind the line edit and the list. The
title is written by ImageMagick's convert in the face that serves SimSun
(scripts/install.sh's alias), the popup's own font: a face without Chinese
would bake empty boxes into the picture.
"""

import os
import struct
import subprocess
import tempfile

WIDTH, HEIGHT = 173, 228
FRAME = (200, 200, 0)
BAR = (30, 50, 110)
BAR_END = 20  # the bar's rows are 1 .. BAR_END - 1
BODY_TOP = (12, 25, 63)
BODY_BOTTOM = (12, 39, 99)
CLOSE = (230, 230, 230)
TITLE = "键盘精灵"


def colour(x, y):
    if x in (0, WIDTH - 1) or y in (0, HEIGHT - 1):
        return FRAME
    if y < BAR_END:
        # The close mark: the two diagonals of a 6 x 6 square.
        dx, dy = x - 158, y - 11
        if 0 <= dx < 6 and 0 <= dy < 6 and (dx == dy or dx == 5 - dy):
            return CLOSE
        return BAR
    t = (y - BAR_END) / (HEIGHT - 2 - BAR_END)
    return tuple(round(a + (b - a) * t) for a, b in zip(BODY_TOP, BODY_BOTTOM))


def write_bmp(path):
    # 24 bits, bottom row first, rows padded to four bytes.
    row_size = (WIDTH * 3 + 3) // 4 * 4
    pixels = bytearray()
    for y in range(HEIGHT - 1, -1, -1):
        row = bytearray()
        for x in range(WIDTH):
            r, g, b = colour(x, y)
            row += bytes((b, g, r))
        pixels += row + bytes(row_size - len(row))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as out:
        out.write(header + info + pixels)


def main():
    face = subprocess.run(["fc-match", "-f", "%{file}", "SimSun"], check=True, capture_output=True,
                          text=True).stdout
    with tempfile.TemporaryDirectory() as scratch:
        plain = os.path.join(scratch, "plain.bmp")
        write_bmp(plain)
        subprocess.run(["convert", plain, "-font", face, "-pointsize", "12", "-fill", "#%02X%02X%02X" % FRAME,
                        "-annotate", "+8+15", TITLE, "-type", "TrueColor", "BMP3:KeyBoardGhost.bmp"], check=True)


if __name__ == "__main__":
    main()
