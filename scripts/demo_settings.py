#!/usr/bin/env python3
"""Points the demo's settings ("user.xml") at the demo trader of its folder.

    demo_settings.py USER_XML FOLDER

The Trade menu starts the programs that "StockTradeP" and "FurTradeP" name,
by their full paths: both are set to the programs in FOLDER. A file that does
not read (not UTF-8, not XML, no "UserConfig" root, a folder in its place) is
treated as the terminal treats it: its bytes are copied beside it as
"user.xml.damaged-<YYYYMMDD-HHMMSS>" (a copy of the same bytes made before is
named again, not made twice), one line says so on stderr, and the file is
left as it is. Exit 0 in both cases; 1 only when the settings read but could
not be written.
"""

import os
import re
import sys
import time
import xml.etree.ElementTree as ElementTree

SUFFIX = ".damaged-"
PROGRAMS = (("StockTradeP", "dvlink_trader"), ("FurTradeP", "dvlink_futures_trader"))


def problem_of(path):
    """Why the file does not read as the settings; None when it does."""
    if os.path.isdir(path) and not os.path.islink(path):
        return "a folder stands in its place"
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as error:
        return "it cannot be read (%s)" % error.strerror
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return "it is no UTF-8 text"
    try:
        root = ElementTree.fromstring(text)
    except ElementTree.ParseError as error:
        return "it is no readable XML file (%s)" % error
    if root.tag != "UserConfig":
        return "its root is no UserConfig"
    return None


def same_bytes(a, b):
    try:
        with open(a, "rb") as left, open(b, "rb") as right:
            return left.read() == right.read()
    except OSError:
        return False


def keep_beside(path):
    """The copy of the file beside it (an earlier one of the same bytes, or a
    new one); None when there is no regular file to copy."""
    if not os.path.isfile(path) or os.path.islink(path):
        return None
    folder, name = os.path.split(path)
    for entry in sorted(os.listdir(folder or ".")):
        earlier = os.path.join(folder, entry)
        if entry.startswith(name + SUFFIX) and os.path.isfile(earlier) and same_bytes(path, earlier):
            return earlier
    base = path + SUFFIX + time.strftime("%Y%m%d-%H%M%S")
    copy, n = base, 2
    while os.path.lexists(copy):
        copy, n = "%s-%d" % (base, n), n + 1
    with open(path, "rb") as source:
        data = source.read()
    descriptor = os.open(copy, os.O_WRONLY | os.O_CREAT | os.O_EXCL, os.stat(path).st_mode & 0o777)
    with os.fdopen(descriptor, "wb") as out:
        out.write(data)
    return copy


def main():
    if len(sys.argv) != 3:
        print("usage: demo_settings.py USER_XML FOLDER", file=sys.stderr)
        return 2
    path, folder = sys.argv[1], sys.argv[2]
    problem = problem_of(path)
    if problem is not None:
        try:
            copy = keep_beside(path)
        except OSError as error:
            copy, problem = None, "%s; no copy could be kept (%s)" % (problem, error.strerror)
        kept = "the file is kept as %s" % copy if copy else "nothing could be copied"
        print("run.sh: could not read the user settings from %s: %s; %s and left as it is, the demo's "
              "trader paths are not set" % (path, problem, kept), file=sys.stderr)
        return 0
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for key, program in PROGRAMS:
        value = (folder + "/" + program).replace("&", "&amp;").replace("<", "&lt;")
        text = re.sub(r"<%s>[^<]*</%s>" % (key, key), lambda m: "<%s>%s</%s>" % (key, value, key), text)
    try:
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    except OSError as error:
        print("run.sh: could not write the user settings %s: %s" % (path, error.strerror), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
