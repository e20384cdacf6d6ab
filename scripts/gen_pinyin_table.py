#!/usr/bin/env python3
"""Writes foundation/PinyinTableData.cpp: every GB2312 hanzi with its pinyin.

Source: Unihan_Readings.txt of the Unicode Character Database as Debian's
unicode-data package ships it (apt-get install unicode-data); see
docs/pinyin-table.md for origin, licence and the rules below.

- Characters: GB2312 rows 16-87 in code order (Python's gb2312 codec), checked
  against Unihan's own kGB0 positions.
- Reading: kMandarin, tone marks removed, u-diaeresis written "v".
- First-level characters (rows 16-55) are ordered by pinyin in GB2312, so a
  character whose kMandarin reading does not fit its position takes the one
  that does, from its other kMandarin readings, then kHanyuPinyin, kXHC1983
  and kTGHZ2013. The choice maximises agreement with kMandarin's first
  reading under the rule that the sequence never goes backwards.

Usage: scripts/gen_pinyin_table.py [unihan-folder] > foundation/PinyinTableData.cpp
"""

import bz2
import collections
import os
import sys
import unicodedata

FOLDER = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
FIRST_LEVEL_LAST_ROW = 0xD7  # row 55
PER_LINE = 8


def open_text(name):
    path = os.path.join(FOLDER, name)
    if os.path.exists(path + ".bz2"):
        return bz2.open(path + ".bz2", "rt", encoding="utf-8")
    if not os.path.exists(path):
        sys.exit("%s: %s missing; the Unihan files come with Debian's unicode-data package "
                 "(apt-get install unicode-data), which scripts/install.sh does not install"
                 % (sys.argv[0], path))
    return open(path, encoding="utf-8")


def read_fields(name, wanted):
    fields = collections.defaultdict(dict)
    with open_text(name) as f:
        for line in f:
            if not line.startswith("U+"):
                continue
            cp, field, value = line.rstrip("\n").split("\t", 2)
            if field in wanted:
                fields[field][chr(int(cp[2:], 16))] = value
    return fields


def toneless(reading):
    d = unicodedata.normalize("NFD", reading).replace("u\u0308", "v").replace("U\u0308", "v")
    return "".join(c for c in d if unicodedata.category(c) != "Mn").lower()


def unique(seq):
    out = []
    for s in seq:
        if s and s not in out:
            out.append(s)
    return out


readings = read_fields("Unihan_Readings.txt", {"kMandarin", "kHanyuPinyin", "kXHC1983", "kTGHZ2013"})
mappings = read_fields("Unihan_OtherMappings.txt", {"kGB0"})


def mandarin(ch):
    return unique(toneless(r) for r in readings["kMandarin"].get(ch, "").split())


def others(ch):
    found = []
    for part in readings["kHanyuPinyin"].get(ch, "").split():
        if ":" in part:
            found += part.split(":", 1)[1].split(",")
    for field in ("kXHC1983", "kTGHZ2013"):
        for part in readings[field].get(ch, "").split():
            if ":" in part:
                found.append(part.split(":", 1)[1])
    return unique(toneless(r) for r in found)


chars = []
for row in range(0xB0, 0xF8):
    for col in range(0xA1, 0xFF):
        try:
            ch = bytes([row, col]).decode("gb2312")
        except UnicodeDecodeError:
            continue
        kgb0 = mappings["kGB0"].get(ch)
        if kgb0 is None or int(kgb0) != (row - 0xA0) * 100 + (col - 0xA0):
            sys.exit("GB2312 position of %s disagrees with Unihan kGB0 %s" % (ch, kgb0))
        if not mandarin(ch):
            sys.exit("no kMandarin reading for %s" % ch)
        chars.append((row, col, ch))


def order_key(syllable):
    # GB2312 files lu, lv, luan, lve: v sorts as u, and after it on a tie.
    return (syllable.replace("v", "u"), syllable)


# Best nondecreasing choice over the first level: kMandarin's first reading
# scores 3, its others 2, the other fields 1.
first = [c for c in chars if c[0] <= FIRST_LEVEL_LAST_ROW]
candidates = []
for _, _, ch in first:
    m = mandarin(ch)
    cands = [(r, 3 if i == 0 else 2) for i, r in enumerate(m)]
    cands += [(r, 1) for r in others(ch) if r not in m]
    candidates.append(cands)

NONE = -1
score = [[s for _, s in candidates[0]]]
back = [[NONE] * len(candidates[0])]
for i in range(1, len(candidates)):
    row_score, row_back = [], []
    for reading, s in candidates[i]:
        best, best_j = None, NONE
        for j, (prev, _) in enumerate(candidates[i - 1]):
            if score[i - 1][j] is None or order_key(prev) > order_key(reading):
                continue
            if best is None or score[i - 1][j] > best:
                best, best_j = score[i - 1][j], j
        row_score.append(None if best is None else best + s)
        row_back.append(best_j)
    score.append(row_score)
    back.append(row_back)

last = [j for j, s in enumerate(score[-1]) if s is not None]
if not last:
    sys.exit("no reading sequence fits the first-level order")
j = max(last, key=lambda k: score[-1][k])
chosen = {}
for i in range(len(candidates) - 1, -1, -1):
    chosen[first[i][2]] = candidates[i][j][0]
    j = back[i][j]

pairs = [(ch, chosen.get(ch) or mandarin(ch)[0]) for _, _, ch in chars]
changed = sum(1 for ch, r in pairs if r != mandarin(ch)[0])

out = sys.stdout
out.write("// Generated by scripts/gen_pinyin_table.py; do not edit.\n")
out.write("// Every GB2312 hanzi (%d) in code order with its pinyin: kMandarin of the\n" % len(pairs))
out.write("// Unihan database, tone marks removed and u-diaeresis as \"v\"; %d first-level\n" % changed)
out.write("// characters take the reading their GB2312 position implies. Modified from\n")
out.write("// Unihan_Readings.txt of Unicode 15.0.0, (c) 2022 Unicode, Inc., under the\n")
out.write("// Unicode, Inc. licence for data files quoted in docs/pinyin-table.md.\n\n")
out.write('#include "PinyinTableData.h"\n\n')
out.write("const PinyinPair PINYIN_TABLE[] = {\n")
for i in range(0, len(pairs), PER_LINE):
    out.write("    " + " ".join('{L"%s", L"%s"},' % p for p in pairs[i:i + PER_LINE]) + "\n")
out.write("    {nullptr, nullptr},\n};\n")
sys.stderr.write("%d pairs, %d first-level readings taken from the position, %d syllables\n"
                 % (len(pairs), changed, len(set(r for _, r in pairs))))
