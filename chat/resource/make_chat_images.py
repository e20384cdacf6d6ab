#!/usr/bin/env python3
"""Draws the chat client's pictures (ChatImages.qrc) into images/ beside it.

    make_chat_images.py           rewrites every picture
    make_chat_images.py --check   exits 1 naming each committed picture whose
                                  pixels differ from what this script draws

  images/dv_roster/online.png        32 x 32, a person in white on a green disc:
                                     the window's and the terminal's icon
  images/dv_roster/disconnected.png  32 x 32, the same person on a grey disc:
                                     the tray without a session
  images/options.png                 16 x 16, a grey-blue gear
  images/quit.png                    16 x 16, a red power sign: the tray
                                     menu's Exit
  images/signing_in.png              384 x 48, eight 48-pixel frames of a ring
                                     of dots whose bright head turns clockwise
  images/group_closed.png            16 x 16, a closed tan folder: a roster
                                     group shown collapsed
  images/group_opened.png            16 x 16, the folder open, its lighter
                                     front leaning right: shown expanded
  images/logo.png                    120 x 40, the terminal's mark: a blue
                                     badge with three candles and a rising
                                     line over a shaded area; no lettering
  images/dv_roster/freechat.png, away.png, xa.png, dnd.png, offline.png
                                     32 x 32, the person on a lime, amber,
                                     orange, red and dark grey disc: the tray
                                     for the other shows
  images/roster/freechat.png, online.png, away.png, xa.png, dnd.png,
  offline.png                        16 x 16, a contact's show: a lime disc
                                     with a white dot, a green disc, an amber
                                     and an orange disc with a clock hand, a
                                     red disc with a white bar, a grey disc
  images/roster/noauth.png           16 x 16, a grey disc crossed in white:
                                     offline, no authorisation
  images/roster/ask.png              16 x 16, a grey disc in a yellow rim:
                                     offline, the user's request waits
  images/roster/block.png            16 x 16, a red no-entry ring: blocked
  images/roster/chat.png             16 x 16, a blue speech bubble: chat
                                     events, Open Chat Window
  images/roster/system.png           16 x 16, a white "i" on a dark blue
                                     disc: subscription notices
  images/roster/remove.png           16 x 16, a red cross: Remove
  images/roster/add_contact.png      16 x 16, a green plus: Add to Roster
  images/roster/roster.png           16 x 16, a white person on a blue disc:
                                     the roster plug-in
  images/parlo_16.png                16 x 16, a white person on a green disc:
                                     the options' "Application" page
  images/plugins.png                 16 x 16, a grey-blue plug with two pins:
                                     the options' plug-in page
  images/tab_normal.png, tab_hilighted.png, tab_selected.png
                                     40 x 45, a node tab with rounded left
                                     corners: blue-grey, lighter under the
                                     mouse, and the selected one in the
                                     content frame's colours, open at its
                                     right edge where it joins the content
  images/tab_roster.png              32 x 32, the roster tab's icon: two
                                     people, blue in front of grey
  images/roster_bg.png               96 x 50, the status button's
                                     background: pale blue waves rising to
                                     its bottom-right corner
  images/dropdown_buttons.png        54 x 18, three 18 x 18 cells of the
                                     status button's drop-down arrow on a
                                     disc: normal, under the mouse, pressed

Only the standard library. Each pixel is the 4 x 4 supersampled composite of
the shapes over a transparent background. The check compares decoded pixels,
not file bytes, so another zlib's compression does not count as a change.
"""

import math
import os
import struct
import sys
import zlib

SAMPLES = 4
HERE = os.path.dirname(os.path.abspath(__file__))


def render(width, height, paint):
    """RGBA rows (filter byte 0 first) of paint(x, y) -> (r, g, b, a) or None,
    a in 0..1, sampled SAMPLES x SAMPLES times per pixel."""
    rows = []
    count = SAMPLES * SAMPLES
    for py in range(height):
        row = bytearray([0])
        for px in range(width):
            total = [0.0, 0.0, 0.0]
            cover = 0.0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    found = paint(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                    if found is None:
                        continue
                    r, g, b, a = found
                    total[0] += r * a
                    total[1] += g * a
                    total[2] += b * a
                    cover += a
            rgb = [round(t / cover) for t in total] if cover > 0 else [0, 0, 0]
            row += bytes(rgb) + bytes([round(255 * cover / count)])
        rows.append(bytes(row))
    return b"".join(rows)


def over(top, below):
    """top composited over below; either may be None (nothing there)."""
    if top is None:
        return below
    if below is None or top[3] >= 1.0:
        return top
    ta, ba = top[3], below[3]
    a = ta + ba * (1 - ta)
    if a <= 0:
        return None
    mix = [(top[i] * ta + below[i] * ba * (1 - ta)) / a for i in range(3)]
    return (mix[0], mix[1], mix[2], a)


def mix(c1, c2, t):
    return tuple(c1[i] + (c2[i] - c1[i]) * t for i in range(3))


# --- the roster's status discs ------------------------------------------------

def status_disc(rim, disc, person):
    def paint(x, y):
        c = 16.0
        d = math.hypot(x - c, y - c)
        if d > 15.0:
            return None
        # Head, and the shoulders: the top of a wide ellipse cut by the disc.
        if math.hypot(x - c, y - 11.5) <= 5.0:
            return person + (1.0,)
        if y >= 18.5 and ((x - c) / 9.5) ** 2 + ((y - 27.5) / 9.0) ** 2 <= 1.0 and d <= 13.0:
            return person + (1.0,)
        return (rim if d > 13.0 else disc) + (1.0,)
    return paint


ONLINE = status_disc((0, 110, 40), (40, 170, 70), (255, 255, 255))
DISCONNECTED = status_disc((96, 96, 96), (150, 150, 150), (225, 225, 225))


# --- the options gear ---------------------------------------------------------

GEAR = (70, 90, 125)


def options(x, y):
    c = 8.0
    dx, dy = x - c, y - c
    d = math.hypot(dx, dy)
    if d < 2.4 or d > 7.6:
        return None
    if d <= 5.2:
        return GEAR + (1.0,)
    # Eight teeth: the outer ring where the angle is near a tooth's middle.
    angle = math.atan2(dy, dx) % (math.pi / 4)
    if abs(angle - math.pi / 8) <= 0.24:
        return GEAR + (1.0,)
    return None


# --- the Exit sign ------------------------------------------------------------

QUIT = (190, 35, 35)


def quit_sign(x, y):
    c = 8.0
    dx, dy = x - c, y - 8.5
    # The bar, from above the ring's gap down to the middle.
    if abs(dx) <= 1.0 and 1.0 <= y <= 8.5:
        return QUIT + (1.0,)
    # The ring, open around the bar.
    if 4.4 <= math.hypot(dx, dy) <= 6.4 and abs(math.atan2(dx, -dy)) >= math.radians(40):
        return QUIT + (1.0,)
    return None


# --- the signing-in strip -----------------------------------------------------

FRAME = 48
FRAMES = 8
DOT = (30, 80, 170)
# The head of the ring at full strength, the dots behind it fading out.
TRAIL = [1.0, 0.72, 0.5, 0.34, 0.24, 0.2, 0.2, 0.2]


def signing_in(x, y):
    frame = int(x // FRAME)
    fx = x - frame * FRAME
    for dot in range(FRAMES):
        angle = -math.pi / 2 + dot * 2 * math.pi / FRAMES
        cx = FRAME / 2 + 15.0 * math.cos(angle)
        cy = FRAME / 2 + 15.0 * math.sin(angle)
        if math.hypot(fx - cx, y - cy) <= 4.2:
            # Frame n lights dot n; the head moves clockwise frame by frame.
            return DOT + (TRAIL[(frame - dot) % FRAMES],)
    return None


# --- the logo -----------------------------------------------------------------

BADGE_TOP = (50, 105, 200)
BADGE_BOTTOM = (12, 40, 125)
WHITE = (255, 255, 255)
LINE = (18, 55, 150)
AREA = (110, 150, 225)
# The rising line: points (x, y) left to right.
LINE_POINTS = [(46, 31), (56, 27), (64, 29), (74, 21), (83, 24), (93, 15), (102, 18), (115, 7)]
# Candles in the badge: x, wick top, body top, body bottom, wick bottom.
CANDLES = [(11.0, 20.0, 23.0, 31.0, 33.0), (20.0, 12.0, 16.0, 27.0, 30.0), (29.0, 6.0, 9.0, 21.0, 24.0)]


def rounded_box(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return math.hypot(x - cx, y - cy) <= radius


def segment_distance(x, y, a, b):
    (ax, ay), (bx, by) = a, b
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy)))
    return math.hypot(x - ax - t * vx, y - ay - t * vy)


def line_height(x):
    """The line's y at x, or None beyond its ends."""
    for (ax, ay), (bx, by) in zip(LINE_POINTS, LINE_POINTS[1:]):
        if ax <= x <= bx:
            return ay + (by - ay) * (x - ax) / (bx - ax)
    return None


def logo(x, y):
    if rounded_box(x, y, 1.0, 1.0, 38.0, 38.0, 7.0):
        colour = mix(BADGE_TOP, BADGE_BOTTOM, (y - 1.0) / 37.0) + (1.0,)
        for cx, wick_top, body_top, body_bottom, wick_bottom in CANDLES:
            if abs(x - cx) <= 3.0 and body_top <= y <= body_bottom:
                return WHITE + (1.0,)
            if abs(x - cx) <= 0.75 and wick_top <= y <= wick_bottom:
                return WHITE + (1.0,)
        return colour
    found = None
    top = line_height(x)
    if top is not None and top <= y <= 36.0:
        # The area fades from the line down to the base.
        found = AREA + (0.55 * (1 - (y - top) / (36.0 - top + 1e-9)),)
    if 44.0 <= x <= 118.0 and 36.0 <= y <= 37.0:
        found = over(AREA + (0.8,), found)
    if any(segment_distance(x, y, a, b) <= 1.1 for a, b in zip(LINE_POINTS, LINE_POINTS[1:])):
        found = over(LINE + (1.0,), found)
    # A dot at the line's end.
    if math.hypot(x - LINE_POINTS[-1][0], y - LINE_POINTS[-1][1]) <= 2.6:
        found = over(LINE + (1.0,), found)
    return found


# --- the group folders ---------------------------------------------------------

FOLDER_BACK = (176, 132, 48)
FOLDER_FRONT = (232, 196, 104)


def group_closed(x, y):
    # The tab on the back, then the body.
    if 2.0 <= x <= 7.0 and 3.0 <= y <= 5.0:
        return FOLDER_BACK + (1.0,)
    if 2.0 <= x <= 14.0 and 5.0 <= y <= 13.0:
        return FOLDER_BACK + (1.0,) if y < 6.0 else FOLDER_FRONT + (1.0,)
    return None


def group_opened(x, y):
    # The back as closed; the front a parallelogram leaning right, open above.
    if 2.0 <= x <= 7.0 and 3.0 <= y <= 5.0:
        return FOLDER_BACK + (1.0,)
    if 7.0 <= y <= 13.0:
        shift = (13.0 - y) * 0.5
        if 2.0 + shift <= x <= 14.5 + shift * 0.2:
            return FOLDER_FRONT + (1.0,)
    if 2.0 <= x <= 4.0 and 5.0 <= y <= 13.0:
        return FOLDER_BACK + (1.0,)
    if 2.0 <= x <= 13.0 and 5.0 <= y <= 7.0:
        return FOLDER_BACK + (1.0,)
    return None


# --- the roster's contact pictures --------------------------------------------

def small_disc(disc, rim=None, radius=6.5, mark=None):
    """A 16 x 16 disc, its rim one pixel wide, with mark(x, y) -> colour or
    None drawn on top."""
    rim = rim or tuple(max(0, c - 60) for c in disc)

    def paint(x, y):
        d = math.hypot(x - 8.0, y - 8.0)
        if d > radius:
            return None
        if mark is not None:
            found = mark(x - 8.0, y - 8.0)
            if found is not None:
                return found + (1.0,)
        return (rim if d > radius - 1.2 else disc) + (1.0,)
    return paint


def centre_dot(dx, dy):
    return WHITE if math.hypot(dx, dy) <= 2.0 else None


def clock_hand(dx, dy):
    if abs(dx) <= 0.8 and -4.0 <= dy <= 0.5:
        return WHITE
    if abs(dy) <= 0.8 and -0.5 <= dx <= 3.0:
        return WHITE
    return None


def white_bar(dx, dy):
    return WHITE if abs(dy) <= 1.2 and abs(dx) <= 4.0 else None


def white_cross(dx, dy):
    if math.hypot(dx, dy) <= 4.5 and (abs(dx - dy) <= 1.3 or abs(dx + dy) <= 1.3):
        return WHITE
    return None


def letter_i(dx, dy):
    if abs(dx) <= 1.0 and -1.5 <= dy <= 4.0:
        return WHITE
    if math.hypot(dx, dy + 4.0) <= 1.2:
        return WHITE
    return None


def small_person(dx, dy):
    if math.hypot(dx, dy + 2.0) <= 2.4:
        return WHITE
    if dy >= 1.5 and (dx / 4.5) ** 2 + ((dy - 6.0) / 4.0) ** 2 <= 1.0:
        return WHITE
    return None


GREY_DISC = (150, 150, 150)
BLOCK_RED = (200, 30, 30)
BUBBLE = (40, 110, 210)


def no_entry(x, y):
    dx, dy = x - 8.0, y - 8.0
    d = math.hypot(dx, dy)
    if 5.0 <= d <= 7.0:
        return BLOCK_RED + (1.0,)
    if d < 5.0 and abs(dx + dy) <= 1.3:
        return BLOCK_RED + (1.0,)
    return None


def speech_bubble(x, y):
    if rounded_box(x, y, 1.0, 2.0, 15.0, 11.0, 3.0):
        return BUBBLE + (1.0,)
    # The tail, below the left half.
    if 11.0 <= y <= 15.0 and 4.0 <= x <= 4.0 + (15.0 - y) * 0.9:
        return BUBBLE + (1.0,)
    return None


def plug(x, y):
    # Two pins above a rounded body, the cable leaving at the bottom.
    if (abs(x - 5.5) <= 0.9 or abs(x - 10.5) <= 0.9) and 1.0 <= y <= 5.0:
        return GEAR + (1.0,)
    if rounded_box(x, y, 2.5, 5.0, 13.5, 11.5, 2.5):
        return GEAR + (1.0,)
    if abs(x - 8.0) <= 1.2 and 11.5 <= y <= 15.0:
        return GEAR + (1.0,)
    return None


def red_cross(x, y):
    dx, dy = x - 8.0, y - 8.0
    if max(abs(dx), abs(dy)) <= 6.0 and (abs(dx - dy) <= 1.6 or abs(dx + dy) <= 1.6):
        return (200, 35, 35, 1.0)
    return None


def green_plus(x, y):
    dx, dy = x - 8.0, y - 8.0
    if (abs(dx) <= 1.6 and abs(dy) <= 6.0) or (abs(dy) <= 1.6 and abs(dx) <= 6.0):
        return (30, 150, 50, 1.0)
    return None


ROSTER_IMAGES = [
    ("images/dv_roster/freechat.png", 32, 32, status_disc((70, 140, 10), (130, 205, 40), (255, 255, 255))),
    ("images/dv_roster/away.png", 32, 32, status_disc((170, 120, 0), (235, 180, 30), (255, 255, 255))),
    ("images/dv_roster/xa.png", 32, 32, status_disc((150, 70, 0), (215, 115, 30), (255, 255, 255))),
    ("images/dv_roster/dnd.png", 32, 32, status_disc((140, 10, 10), (205, 45, 45), (255, 255, 255))),
    ("images/dv_roster/offline.png", 32, 32, status_disc((60, 60, 60), (105, 105, 105), (200, 200, 200))),
    ("images/roster/freechat.png", 16, 16, small_disc((130, 205, 40), mark=centre_dot)),
    ("images/roster/online.png", 16, 16, small_disc((40, 170, 70))),
    ("images/roster/away.png", 16, 16, small_disc((235, 180, 30), mark=clock_hand)),
    ("images/roster/xa.png", 16, 16, small_disc((215, 115, 30), mark=clock_hand)),
    ("images/roster/dnd.png", 16, 16, small_disc((205, 45, 45), mark=white_bar)),
    ("images/roster/offline.png", 16, 16, small_disc(GREY_DISC)),
    ("images/roster/noauth.png", 16, 16, small_disc(GREY_DISC, mark=white_cross)),
    ("images/roster/ask.png", 16, 16, small_disc(GREY_DISC, rim=(240, 200, 0))),
    ("images/roster/block.png", 16, 16, no_entry),
    ("images/roster/chat.png", 16, 16, speech_bubble),
    ("images/roster/system.png", 16, 16, small_disc((30, 70, 160), mark=letter_i)),
    ("images/roster/remove.png", 16, 16, red_cross),
    ("images/roster/add_contact.png", 16, 16, green_plus),
    ("images/roster/roster.png", 16, 16, small_disc((50, 105, 200), mark=small_person)),
    ("images/parlo_16.png", 16, 16, small_disc((40, 170, 70), mark=small_person)),
    ("images/plugins.png", 16, 16, plug),
]


# --- the roster pane: node tabs and the status button -------------------------

def tab(fill, border, right):
    """A 40 x 45 tab with rounded left corners; right is its right edge."""
    def paint(x, y):
        if not rounded_box(x, y, 2.0, 1.0, right + 6.0, 44.0, 6.0) or x > right:
            return None
        inner = rounded_box(x, y, 3.0, 2.0, right + 6.0, 43.0, 5.0)
        return (fill if inner else border) + (1.0,)
    return paint


def tab_roster(x, y):
    def person(cx, cy, scale, colour):
        dx, dy = (x - cx) / scale, (y - cy) / scale
        if math.hypot(dx, dy + 5.0) <= 4.2:
            return colour + (1.0,)
        if dy >= 0.5 and (dx / 7.5) ** 2 + ((dy - 8.0) / 7.0) ** 2 <= 1.0:
            return colour + (1.0,)
        return None
    return over(person(12.0, 14.0, 1.0, (50, 105, 200)), person(21.0, 11.0, 0.9, (150, 160, 180)))


def roster_bg(x, y):
    # Waves rising from left to right, each a little darker.
    shade = None
    for k, colour in enumerate([(232, 239, 250), (214, 226, 246), (196, 213, 240)]):
        level = 50.0 - (x / 96.0) * (38.0 - 10.0 * k) - 3.0 * math.sin(x / 9.0 + k)
        if y >= level:
            shade = colour
    return shade + (1.0,) if shade is not None else None


def dropdown_buttons(x, y):
    cell = int(x // 18)
    dx, dy = x - (cell * 18 + 9.0), y - 9.0
    disc = [(150, 165, 195), (80, 130, 215), (40, 80, 160)][min(cell, 2)]
    d = math.hypot(dx, dy)
    if d > 7.5:
        return None
    # A white arrow pointing down.
    if -2.0 <= dy <= 2.5 and abs(dx) <= (2.5 - dy) * 1.1:
        return (255, 255, 255, 1.0)
    return disc + (1.0,)


PANE_IMAGES = [
    ("images/tab_normal.png", 40, 45, tab((214, 222, 236), (160, 172, 200), 40.0)),
    ("images/tab_hilighted.png", 40, 45, tab((232, 238, 250), (120, 145, 205), 40.0)),
    ("images/tab_selected.png", 40, 45, tab((238, 242, 248), (133, 150, 202), 40.0)),
    ("images/tab_roster.png", 32, 32, tab_roster),
    ("images/roster_bg.png", 96, 50, roster_bg),
    ("images/dropdown_buttons.png", 54, 18, dropdown_buttons),
]


IMAGES = [
    ("images/dv_roster/online.png", 32, 32, ONLINE),
    ("images/dv_roster/disconnected.png", 32, 32, DISCONNECTED),
    ("images/options.png", 16, 16, options),
    ("images/quit.png", 16, 16, quit_sign),
    ("images/signing_in.png", FRAME * FRAMES, FRAME, signing_in),
    ("images/group_closed.png", 16, 16, group_closed),
    ("images/group_opened.png", 16, 16, group_opened),
    ("images/logo.png", 120, 40, logo),
] + ROSTER_IMAGES + PANE_IMAGES


# --- PNG ----------------------------------------------------------------------

def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, raw):
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def decoded(path):
    """(width, height, raw rows) of a PNG this script wrote, or None when the
    file is missing or not one (another writer's filters count as a change)."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        return None
    pos, header, idat = 8, None, b""
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    if header is None or header[2:] != (8, 6, 0, 0, 0):
        return None
    try:
        return header[0], header[1], zlib.decompress(idat)
    except zlib.error:
        return None


def main():
    check = sys.argv[1:] == ["--check"]
    if sys.argv[1:] and not check:
        sys.exit("usage: make_chat_images.py [--check]")
    differ = []
    for name, width, height, paint in IMAGES:
        raw = render(width, height, paint)
        path = os.path.join(HERE, name)
        if check:
            if decoded(path) != (width, height, raw):
                differ.append(name)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(png(width, height, raw))
    for name in differ:
        print("make_chat_images.py: %s differs from what the script draws; run it and commit the picture" % name,
              file=sys.stderr)
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
