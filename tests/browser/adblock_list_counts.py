#!/usr/bin/env python3
"""Counts what a rules file sorts into: element-hiding, exception and blocking
rules (enabled rules only), the rules that can match a request at all (no
option, or a single "domain=" one) and the lines. The ad-block list test
checks these figures for EasyList and EasyPrivacy.

  tests/browser/adblock_list_counts.py FILE...
"""
import sys


def is_blank(text):
    # QString::trimmed's white space for the characters the lists hold.
    return text.strip(" \t\n\v\f\r") == ""


def counts(path):
    with open(path, encoding="utf-8", newline="") as f:
        data = f.read()
    lines = data.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    lines = [line[:-1] if line.endswith("\r") else line for line in lines]
    header, rules = lines[0], lines[1:]
    assert header.startswith("[Adblock"), header
    result = {"lines": len(rules), "page": 0, "exception": 0, "block": 0, "disabled": 0, "request": 0}
    for text in rules:
        if text.startswith("!") or is_blank(text):
            result["disabled"] += 1
            continue
        if "##" in text:
            result["page"] += 1
            continue
        result["exception" if text.startswith("@@") else "block"] += 1
        pattern = text[2:] if text.startswith("@@") else text
        if pattern.startswith("/") and pattern.endswith("/"):
            pattern = pattern[1:-1]
        options = pattern.split("$", 1)[1].split(",") if "$" in pattern else []
        if "match-case" in options:
            options.remove("match-case")
        if not options or (len(options) == 1 and options[0].startswith("domain=")):
            result["request"] += 1
    return result


if __name__ == "__main__":
    for path in sys.argv[1:]:
        print(path, counts(path))
