#!/usr/bin/env python3
"""Lists the records of a workbook stream (the bare stream, not the compound file around it):
offset, id, size, and for each CONTINUE record its first byte.

usage: biff_records.py <workbook stream file>
"""
import struct
import sys

NAMES = {
    0x0809: "BOF", 0x000A: "EOF", 0x003C: "CONTINUE", 0x0031: "FONT", 0x041E: "FORMAT", 0x00E0: "XF",
    0x0293: "STYLE", 0x0092: "PALETTE", 0x0085: "BOUNDSHEET", 0x00FC: "SST", 0x01AE: "SUPBOOK",
    0x0017: "EXTERNSHEET", 0x0208: "ROW", 0x00FD: "LABELSST", 0x0203: "NUMBER", 0x0201: "BLANK",
    0x00D7: "DBCELL", 0x0200: "DIMENSIONS", 0x023E: "WINDOW2", 0x00E5: "MERGEDCELLS", 0x007D: "COLINFO",
    0x00A1: "SETUP", 0x001B: "HORIZONTALPAGEBREAKS", 0x003D: "WINDOW1", 0x013D: "TABID",
}


def records(data):
    """(offset, id, payload) of every record, in order."""
    out = []
    at = 0
    while at + 4 <= len(data):
        rid, size = struct.unpack_from("<HH", data, at)
        out.append((at, rid, data[at + 4:at + 4 + size]))
        at += 4 + size
    if at != len(data):
        raise ValueError("the last record runs past the end (%d of %d bytes)" % (at, len(data)))
    return out


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    for offset, rid, payload in records(data):
        line = "%8d  %04X %-20s %5d" % (offset, rid, NAMES.get(rid, ""), len(payload))
        if rid == 0x003C and payload:
            line += "  first byte %d" % payload[0]
        print(line)


if __name__ == "__main__":
    main()
