#!/usr/bin/env python3
"""Prints the records of a list cache's index file, one "offset length" line each.

The file is a sequence of 16-byte records: int64 offset, int64 length, little-endian.
"""
import struct
import sys

data = open(sys.argv[1], "rb").read()
if len(data) % 16:
    sys.exit("index file of %d bytes is not a whole number of records" % len(data))
for offset, length in struct.iter_unpack("<qq", data):
    print(offset, length)
