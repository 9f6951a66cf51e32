#!/usr/bin/env python3
"""Reads an INI file with Python's configparser and prints its sections as JSON.

Usage: ini_configparser.py FILE [ENCODING]. Lines before the first section are dropped first
(configparser rejects them; Windows ignores them).
"""
import configparser
import json
import sys

path = sys.argv[1]
encoding = sys.argv[2] if len(sys.argv) > 2 else "cp1251"
with open(path, encoding=encoding, newline="") as f:
    lines = f.read().splitlines()
while lines and not lines[0].lstrip().startswith("["):
    lines.pop(0)

parser = configparser.ConfigParser(strict=False, interpolation=None, allow_no_value=True,
                                   delimiters=("=",), comment_prefixes=(";",),
                                   empty_lines_in_values=False)
parser.optionxform = str
parser.read_string("\n".join(lines))
json.dump({s: dict(parser[s]) for s in parser.sections()}, sys.stdout, ensure_ascii=False)
