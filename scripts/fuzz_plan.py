#!/usr/bin/env python3
"""Shares the fuzz stage's time among the targets, for scripts/fuzz.sh.

    fuzz_plan.py <targets-file> <core-seconds> <rotation-index> <rotations> [changed-file...]

Prints one line per target, "<target> <seconds> <why>", in the order of the
targets file. A target whose own source, or the source folder of a library
it links directly, is among the changed files gets the larger share (half the
time, or all of it when nothing else is due); the others take turns: the
targets at positions congruent to the rotation index modulo the rotations
share the rest, so every target gets search time over that many runs. A
target with 0 seconds only replays its seeds.
"""
import os
import re
import sys

MIN_SECONDS = 2
MAX_CHANGED_SHARE = 0.5


def library_folders(top):
    """Library target name -> its source folder (relative), from (dv_)add_library."""
    folders = {}
    pattern = re.compile(r'^\s*(?:dv_)?add_library\(\s*([A-Za-z0-9_]+)', re.M)
    for root, dirs, files in os.walk(top):
        dirs[:] = [d for d in dirs if not d.startswith('.') and not d.startswith('build')]
        if 'CMakeLists.txt' not in files:
            continue
        with open(os.path.join(root, 'CMakeLists.txt'), encoding='utf-8', errors='replace') as f:
            text = f.read()
        for name in pattern.findall(text):
            folders.setdefault(name, os.path.relpath(root, top))
    return folders


def target_libraries(top):
    """Fuzz target -> the libraries fuzz/targets.cmake links it with."""
    libs = {}
    with open(os.path.join(top, 'fuzz', 'targets.cmake'), encoding='utf-8') as f:
        for line in f:
            m = re.match(r'\s*dv_fuzz_target\(\s*([A-Za-z0-9_]+)(.*)\)', line)
            if m:
                words = m.group(2).split()
                libs[m.group(1)] = [w for w in words if w != 'LIBS']
    return libs


def touched(target, libs, folders, changed):
    own = 'fuzz/%s.cpp' % target
    dirs = [folders[l] for l in libs.get(target, []) if l in folders]
    for path in changed:
        if path == own:
            return True
        for d in dirs:
            if d != '.' and (path == d or path.startswith(d + '/')):
                return True
    return False


def main(argv):
    if len(argv) < 5:
        sys.stderr.write(__doc__)
        return 2
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(argv[1], encoding='utf-8') as f:
        targets = [t.strip() for t in f if t.strip()]
    budget = float(argv[2])
    rotations = max(1, int(argv[4]))
    index = int(argv[3]) % rotations
    changed = [c for c in argv[5:] if c]
    libs = target_libraries(top)
    folders = library_folders(top)

    hot = [t for t in targets if touched(t, libs, folders, changed)]
    due = [t for i, t in enumerate(sorted(targets)) if i % rotations == index and t not in hot]
    if hot and due:
        hot_budget = budget * MAX_CHANGED_SHARE
    elif hot:
        hot_budget = budget
    else:
        hot_budget = 0.0
    plan = {}
    for t in hot:
        plan[t] = (max(MIN_SECONDS, int(hot_budget / len(hot))), 'changed')
    for t in due:
        plan[t] = (max(MIN_SECONDS, int((budget - hot_budget) / len(due))), 'rotation')
    for t in targets:
        seconds, why = plan.get(t, (0, 'seeds only'))
        print('%s %d %s' % (t, seconds, why.replace(' ', '-')))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
