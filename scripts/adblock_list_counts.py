#!/usr/bin/env python3
"""Counts the rules of ad-block list files as the subscriptions sort them.

Every line after the header is a rule. Lines that start with "!" and blank
lines are off; of the rest, a line holding "##" hides elements, else a line
starting with "@@" is an exception, else it blocks. Prints one line per file:
name, rules, element hiding, exceptions, blocking.

    scripts/adblock_list_counts.py easylist.txt easyprivacy.txt
"""
import sys


def counts(path):
    with open(path, 'rb') as f:
        data = f.read()
    if data.startswith(b'\xef\xbb\xbf'):
        data = data[3:]
    lines = data.split(b'\n')
    if lines and lines[-1] == b'':
        lines.pop()
    rules = [line[:-1] if line.endswith(b'\r') else line for line in lines[1:]]
    page = exception = block = 0
    for raw in rules:
        rule = raw.decode('utf-8', 'replace')
        if rule.startswith('!') or rule.strip() == '':
            continue
        if '##' in rule:
            page += 1
        elif rule.startswith('@@'):
            exception += 1
        else:
            block += 1
    return len(rules), page, exception, block


for name in sys.argv[1:]:
    print(name, *counts(name))
