#!/usr/bin/env python3
"""Appends the marks of marks.tsv to the oracle's output: a mark is a case (its columns as in
cases.tsv), then DIFF, our result and the reason we differ from Free Pascal."""
import sys

out_path, marks_path = sys.argv[1], sys.argv[2]
marks = {}
for line in open(marks_path, encoding="utf-8"):
    line = line.rstrip("\n")
    if not line or line.startswith("#"):
        continue
    key, rest = line.split("\tDIFF\t", 1)
    marks[key] = rest
used = set()
for line in open(out_path, encoding="utf-8"):
    line = line.rstrip("\n")
    if line and not line.startswith("#"):
        key = line.rsplit("\t", 1)[0]
        if key in marks:
            line += "\tDIFF\t" + marks[key]
            used.add(key)
    print(line)
for key in marks.keys() - used:
    print("unused mark: " + key, file=sys.stderr)
