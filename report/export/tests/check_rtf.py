#!/usr/bin/python3
"""Checks exported RTF documents on their own terms: 7-bit bytes, CR LF line ends only, balanced
braces, and every font and colour reference naming an entry of the written tables.

Usage: check_rtf.py FILE...   Prints one line per fault and exits 1 when there is any."""

import re
import sys


def tables(text):
    """The number of fonts and of colours (the automatic colour not counted) written."""
    fonts = re.findall(r'\{\\f(\d+)\\fcharset\d+ ', text)
    start = text.find('{\\colortbl;')
    if start < 0:
        return len(fonts), 0
    end = text.find('}', start)
    colors = text[start + len('{\\colortbl;'):end].count(';')
    return len(fonts), colors


def check(name, data):
    faults = []
    if any(b > 127 for b in data):
        faults.append('bytes above 127')
    if re.search(rb'(?<!\r)\n|\r(?!\n)', data):
        faults.append('a line end other than CR LF')
    if b'\r\n\r\n' in data:
        faults.append('an empty line')
    text = data.decode('ascii', 'replace')
    depth = 0
    i = 0
    while i < len(text):
        c = text[i]
        if c == '\\':
            i += 2
            continue
        if c == '{':
            depth += 1
        elif c == '}':
            depth -= 1
            if depth < 0:
                faults.append('a "}" without its "{" at %d' % i)
                depth = 0
        i += 1
    if depth:
        faults.append('%d groups left open' % depth)
    nfonts, ncolors = tables(text)
    # Control words, an escaped backslash not starting one.
    words = re.findall(r'(?<!\\)(?:\\\\)*\\(f|cf)(-?\d+)', text)
    for word, value in words:
        n = int(value)
        if word == 'f' and not 0 <= n < nfonts:
            faults.append('\\f%d beyond the %d fonts written' % (n, nfonts))
        if word == 'cf' and not 0 <= n <= ncolors:
            faults.append('\\cf%d beyond the %d colours written' % (n, ncolors))
    return ['%s: %s' % (name, f) for f in faults]


def main():
    faults = []
    for path in sys.argv[1:]:
        with open(path, 'rb') as f:
            faults += check(path, f.read())
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
