#!/usr/bin/env python3
"""Writes the workbook writer's sample files with excel-samples and reads them back with tools
that are not ours: Python's own base64 and binascii modules for the encoders.

usage: check_samples.py <excel-samples program>
"""
import base64
import binascii
import pathlib
import subprocess
import sys
import tempfile

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def split_lines(data, length, separator):
    """A separator after every full line, none after a shorter last one."""
    lines = [data[i:i + length] for i in range(0, len(data), length)]
    out = separator.join(lines)
    if data and len(data) % length == 0:
        out += separator
    return out


def check_encoders(folder):
    samples = sorted(folder.glob("random-*.bin"))
    check(len(samples) == 3, "expected 3 encoder samples, found %d" % len(samples))
    for raw_path in samples:
        raw = raw_path.read_bytes()
        stem = raw_path.with_suffix("")
        expected = {
            ".b64": base64.b64encode(raw),
            ".hex": binascii.hexlify(raw),
            ".lines": split_lines(raw, 76, b"\r\n"),
            ".b64lines": split_lines(base64.b64encode(raw), 76, b"\r\n"),
        }
        for suffix, want in expected.items():
            path = stem.with_name(stem.name + suffix)
            got = path.read_bytes()
            check(got == want, "%s differs from Python's encoding (%d bytes, expected %d)"
                  % (path.name, len(got), len(want)))
        # The Base64 text decodes back to the data.
        check(base64.b64decode(stem.with_name(stem.name + ".b64").read_bytes(), validate=True) == raw,
              "%s.b64 does not decode to the data" % stem.name)


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        folder = pathlib.Path(tmp)
        subprocess.run([program, str(folder)], check=True)
        check_encoders(folder)
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        sys.exit(1)
    print("all samples read back as written")


main()
