#!/usr/bin/env python3
"""Writes the workbook writer's sample files with excel-samples and reads them back with tools
that are not ours: Python's own base64 and binascii modules for the encoders, olefile and libgsf's
gsf program for the compound documents.

The samples are written twice, under TZ=Europe/Moscow and under TZ=America/New_York: the creation
time given to the writer is a local time, and the file must hold that instant in UTC.

usage: check_samples.py <excel-samples program>
"""
import base64
import binascii
import datetime
import hashlib
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import zoneinfo

import olefile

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


def gsf_members(path):
    """Streams and storages as gsf lists them: {path tuple: size or None for a storage}."""
    out = subprocess.run(["gsf", "list", str(path)], check=True, capture_output=True).stdout
    members = {}
    for line in out.decode("utf-8").splitlines()[1:]:
        kind, size, name = line.split(None, 2)
        if name != "*root*":
            members[tuple(name.split("/"))] = int(size) if kind == "f" else None
    return members


def check_compound_file(folder, entry, zone):
    path = folder / entry["file"]
    where = "%s (%s)" % (entry["file"], zone)
    check(path.stat().st_size % 512 == 0, "%s: length is not a whole number of sectors" % where)
    try:
        ole = olefile.OleFileIO(str(path), raise_defects=olefile.DEFECT_INCORRECT)
    except Exception as error:  # olefile raises its own and standard errors alike
        check(False, "%s: olefile refuses the file: %s" % (where, error))
        return
    streams = {tuple(s["path"]): s for s in entry["streams"]}
    storages = {tuple(s) for s in entry["storages"]}
    listed = {tuple(p) for p in ole.listdir(streams=True, storages=False)}
    check(listed == set(streams), "%s: olefile lists %s, expected %s" % (where, sorted(listed), sorted(streams)))
    listed = {tuple(p) for p in ole.listdir(streams=False, storages=True)}
    check(listed == storages, "%s: olefile lists storages %s, expected %s" % (where, sorted(listed), sorted(storages)))
    members = gsf_members(path)
    expected_members = {p: s["size"] for p, s in streams.items()}
    expected_members.update({p: None for p in storages})
    check(members == expected_members, "%s: gsf lists %s, expected %s" % (where, members, expected_members))
    for name, stream in streams.items():
        data = ole.openstream(list(name)).read()
        check(len(data) == stream["size"] and hashlib.sha256(data).hexdigest() == stream["sha256"],
              "%s: olefile reads %d other bytes from %s" % (where, len(data), "/".join(name)))
        data = subprocess.run(["gsf", "cat", str(path), "/".join(name)], check=True, capture_output=True).stdout
        check(len(data) == stream["size"] and hashlib.sha256(data).hexdigest() == stream["sha256"],
              "%s: gsf cat gives %d other bytes from %s" % (where, len(data), "/".join(name)))
    if "metadata" in entry:
        check_metadata(ole, entry, zone, where)
    ole.close()


def check_metadata(ole, entry, zone, where):
    meta = ole.get_metadata()
    check(meta.codepage is not None, "%s: no code page in the summary information" % where)
    check(meta.codepage_doc is not None, "%s: no code page in the document summary information" % where)
    for name, text in entry["metadata"].items():
        codepage = meta.codepage_doc if name in ("category", "company", "manager") else meta.codepage
        raw = getattr(meta, name)
        got = raw.decode("cp%d" % codepage) if isinstance(raw, bytes) and codepage else raw
        check(got == text, "%s: %s reads %r, expected %r" % (where, name, got, text))
    check(meta.security == 0, "%s: security %r" % (where, meta.security))
    local = datetime.datetime.fromisoformat(entry["local_time"]).replace(tzinfo=zoneinfo.ZoneInfo(zone))
    instant = local.astimezone(datetime.timezone.utc).replace(tzinfo=None)
    for name in ("create_time", "last_saved_time"):
        check(getattr(meta, name) == instant,
              "%s: %s is %s, expected %s UTC" % (where, name, getattr(meta, name), instant))


def check_compound(folder, zone):
    manifest = json.loads((folder / "manifest.json").read_text(encoding="utf-8"))
    check(len(manifest["files"]) == 8, "expected 8 compound documents, found %d" % len(manifest["files"]))
    for entry in manifest["files"]:
        check_compound_file(folder, entry, zone)


def main():
    program = sys.argv[1]
    check(shutil.which("gsf") is not None, "gsf (libgsf-bin) is not installed")
    with tempfile.TemporaryDirectory() as tmp:
        for zone in ("Europe/Moscow", "America/New_York"):
            folder = pathlib.Path(tmp) / zone.replace("/", "-")
            subprocess.run([program, str(folder)], check=True, env=dict(os.environ, TZ=zone))
            check_encoders(folder)
            check_compound(folder, zone)
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        sys.exit(1)
    print("all samples read back as written")


main()
