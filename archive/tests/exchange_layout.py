#!/usr/bin/env python3
"""Reads an exchange file by its documented layout and prints what it holds as JSON:
16-byte little-endian header, count x channels 16-bit samples, then "NoteN:" text NUL records
(texts in the code page given as the second argument)."""
import json
import struct
import sys

data = open(sys.argv[1], "rb").read()
codec = sys.argv[2]
flags, sec, minute, hour, day, month, year, count, period, channels, reserved = struct.unpack_from(
    "<IBBBBBBHBB2s", data, 0)
end = 16 + 2 * count * channels
samples = list(struct.unpack_from("<%dH" % (count * channels), data, 16))
notes = {}
pos = end
while pos < len(data):
    assert data[pos:pos + 4] == b"Note" and data[pos + 5:pos + 6] == b":", data[pos:pos + 6]
    nul = data.index(b"\0", pos + 6)
    notes[chr(data[pos + 4])] = data[pos + 6:nul].decode(codec)
    pos = nul + 1
print(json.dumps({
    "flags": flags, "start": [2000 + year, month, day, hour, minute, sec], "count": count,
    "period": period, "channels": channels, "reserved": reserved.hex(), "processSize": end,
    "sampleSum": sum(samples), "notes": notes,
}, ensure_ascii=False))
