#!/usr/bin/env python3
"""Draws the about box's picture (AboutImages.qrc) into images/ beside it.

    make_about_image.py           rewrites the picture
    make_about_image.py --check   exits 1 when the committed picture's pixels
                                  differ from what this script draws

  images/parlo_32.png   32 x 32, a blue speech bubble with its tail at the
                        lower left and three white dots: the chat client's
                        mark in its about box

The sampling and the PNG writer are the chat pictures' own
(chat/resource/make_chat_images.py), so both scripts draw alike.
"""

import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "chat", "resource"))

import make_chat_images as draw  # noqa: E402

RIM = (20, 70, 150)
BUBBLE = (45, 120, 210)
DOTS = (255, 255, 255)


def parlo(x, y):
    # The dots on the bubble's middle line.
    for cx in (10.0, 16.0, 22.0):
        if math.hypot(x - cx, y - 13.5) <= 2.1:
            return DOTS + (1.0,)
    inside = draw.rounded_box(x, y, 2.0, 3.0, 30.0, 24.0, 6.0)
    rim = not draw.rounded_box(x, y, 3.2, 4.2, 28.8, 22.8, 4.8)
    # The tail: a triangle from the bubble's lower edge, (7, 23) to (15, 23),
    # down to its point at (5, 30).
    t = (y - 23.0) / 7.0
    tail = 0.0 <= t <= 1.0 and 7.0 - 2.0 * t <= x <= 15.0 - 10.0 * t
    if inside:
        return (RIM if rim else BUBBLE) + (1.0,)
    if tail:
        return RIM + (1.0,)
    return None


IMAGES = [("images/parlo_32.png", 32, 32, parlo)]


def main():
    check = sys.argv[1:] == ["--check"]
    if sys.argv[1:] and not check:
        sys.exit("usage: make_about_image.py [--check]")
    differ = []
    for name, width, height, paint in IMAGES:
        raw = draw.render(width, height, paint)
        path = os.path.join(HERE, name)
        if check:
            if draw.decoded(path) != (width, height, raw):
                differ.append(name)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(draw.png(width, height, raw))
    for name in differ:
        print("make_about_image.py: %s differs from what the script draws; run it and commit the picture" % name,
              file=sys.stderr)
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
