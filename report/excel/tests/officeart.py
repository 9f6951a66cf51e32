#!/usr/bin/env python3
"""Reads and lists drawing records (the OfficeArt records inside MSODRAWINGGROUP and MSODRAWING),
and assembles them, for the sample checks.

usage: officeart.py <bytes file>     lists the records of a file holding drawing records only
"""
import struct
import sys


def parse(data, at=0, end=None):
    """[(version, instance, type, data, children)] of the records in data[at:end]."""
    end = len(data) if end is None else end
    out = []
    while at + 8 <= end:
        head, rtype, length = struct.unpack_from("<HHI", data, at)
        body = data[at + 8:at + 8 + length]
        if at + 8 + length > end:
            raise ValueError("record %04X at %d runs past the end" % (rtype, at))
        version, instance = head & 0x0F, head >> 4
        children = parse(body) if version == 15 else []
        out.append((version, instance, rtype, body, children))
        at += 8 + length
    if at != end:
        raise ValueError("%d stray bytes at the end" % (end - at))
    return out


def record(version, instance, rtype, body):
    """One record: its header and body."""
    return struct.pack("<HHI", version | instance << 4, rtype, len(body)) + body


def container(instance, rtype, *children):
    return record(15, instance, rtype, b"".join(children))


def dump(records, depth=0, lines=None):
    lines = [] if lines is None else lines
    for version, instance, rtype, body, children in records:
        lines.append("%s%04X ver %d inst %d len %d%s" % ("  " * depth, rtype, version, instance, len(body),
                                                       "" if children or version == 15 else "  " + body[:24].hex()))
        dump(children, depth + 1, lines)
    return lines


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        print("\n".join(dump(parse(f.read()))))
