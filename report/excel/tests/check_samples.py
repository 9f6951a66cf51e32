#!/usr/bin/env python3
"""Writes the workbook writer's sample files with excel-samples and reads them back with tools
that are not ours: Python's own base64 and binascii modules for the encoders, olefile and libgsf's
gsf program for the compound documents, xlrd for the workbook.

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
import struct
import subprocess
import sys
import tempfile
import zoneinfo

import olefile
import xlrd

import biff_records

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


XF_ATTRIBUTES = {
    "hor_align": lambda xf: xf.alignment.hor_align,
    "vert_align": lambda xf: xf.alignment.vert_align,
    "rotation": lambda xf: xf.alignment.rotation,
    "indent": lambda xf: xf.alignment.indent_level,
    "wrap": lambda xf: bool(xf.alignment.text_wrapped),
    "borders": lambda xf: [xf.border.left_line_style, xf.border.top_line_style,
                           xf.border.right_line_style, xf.border.bottom_line_style],
    "border_colours": lambda xf: [xf.border.left_colour_index, xf.border.top_colour_index,
                                  xf.border.right_colour_index, xf.border.bottom_colour_index],
    "pattern": lambda xf: xf.background.fill_pattern,
    "pattern_colour": lambda xf: xf.background.pattern_colour_index,
    "font": lambda xf: xf.font_index,
}

CELL_TYPES = {"text": xlrd.XL_CELL_TEXT, "number": xlrd.XL_CELL_NUMBER, "date": xlrd.XL_CELL_DATE,
              "blank": xlrd.XL_CELL_BLANK}


def check_workbook_sheet(book, sheet, want, want_xfs):
    where = "workbook.xls, sheet %r" % want["name"]
    check(bool(sheet.sheet_selected) == want["selected"], "%s: selected is %r" % (where, sheet.sheet_selected))
    for cell in want["cells"]:
        row, col = cell["row"], cell["col"]
        got = sheet.cell(row, col)
        check(got.ctype == CELL_TYPES[cell["type"]],
              "%s: cell (%d, %d) has type %d, expected %s" % (where, row, col, got.ctype, cell["type"]))
        if cell["type"] != "blank":
            check(got.value == cell["value"], "%s: cell (%d, %d) reads %.40r, expected %.40r"
                  % (where, row, col, got.value, cell["value"]))
        check(sheet.cell_xf_index(row, col) == cell["xf"],
              "%s: cell (%d, %d) has XF %d, expected %d" % (where, row, col, sheet.cell_xf_index(row, col), cell["xf"]))
        attributes = want_xfs.get(str(cell["xf"]))
        if attributes:
            xf = book.xf_list[cell["xf"]]
            for name, read in XF_ATTRIBUTES.items():
                check(read(xf) == attributes[name], "%s: XF %d %s is %r, expected %r"
                      % (where, cell["xf"], name, read(xf), attributes[name]))
            fmt = book.format_map[xf.format_key].format_str
            check(fmt == attributes["format"], "%s: XF %d format %r, expected %r"
                  % (where, cell["xf"], fmt, attributes["format"]))
    if "merged" in want:
        check(sorted(sheet.merged_cells) == sorted(tuple(m) for m in want["merged"]),
              "%s: merged cells %r" % (where, sheet.merged_cells))
    for col, width in want.get("col_widths", {}).items():
        got = sheet.colinfo_map.get(int(col))
        check(got is not None and got.width == width, "%s: column %s width %r" % (where, col, got and got.width))
    for row, height in want.get("row_heights", {}).items():
        got = sheet.rowinfo_map.get(int(row))
        check(got is not None and got.height == height, "%s: row %s height %r" % (where, row, got and got.height))
    for key, runs in want.get("rich", {}).items():
        row, col = map(int, key.split(","))
        got = sheet.rich_text_runlist_map.get((row, col))
        check(got == [tuple(r) for r in runs], "%s: runs of (%d, %d) are %r, expected %r" % (where, row, col, got, runs))
    if "page_breaks" in want:
        got = [b[0] for b in sheet.horizontal_page_breaks]
        check(got == want["page_breaks"], "%s: page breaks %r" % (where, got))
    if "gridlines" in want:
        check(bool(sheet.show_grid_lines) == want["gridlines"], "%s: gridlines %r" % (where, sheet.show_grid_lines))


def check_workbook_records(folder, manifest):
    """The bare stream at record level: every record whole, the page set-up of the third sheet."""
    data = (folder / manifest["stream"]).read_bytes()
    recs = biff_records.records(data)
    check(all(len(p) <= 8224 for _, _, p in recs), "workbook stream: a record above 8224 bytes")
    sst = [i for i, (_, rid, _) in enumerate(recs) if rid == 0x00FC]
    check(len(sst) == 1 and recs[sst[0] + 1][1] == 0x003C, "workbook stream: the SST does not go on in CONTINUE")
    bofs = [i for i, (_, rid, _) in enumerate(recs) if rid == 0x0809]
    check(len(bofs) == 5, "workbook stream: %d BOF records" % len(bofs))
    page = recs[bofs[3]:]
    setup = next(p for _, rid, p in page if rid == 0x00A1)
    paper, = struct.unpack_from("<H", setup, 0)
    options, = struct.unpack_from("<H", setup, 10)
    check(paper == 8 and not options & 2, "workbook stream: page set-up paper %d options %04X" % (paper, options))
    margins = [struct.unpack("<d", p)[0] for _, rid, p in page[:40] if rid in (0x0026, 0x0027, 0x0028, 0x0029)]
    left, top, right, bottom = manifest["sheets"][2]["margins"]
    check(margins == [left, right, top, bottom], "workbook stream: margins %r" % margins)


def check_workbook(folder):
    manifest = json.loads((folder / "workbook.json").read_text(encoding="utf-8"))
    path = folder / manifest["file"]
    members = gsf_members(path)
    check(set(members) == {(s,) for s in manifest["streams"]}, "workbook.xls: gsf lists %r" % members)
    ole = olefile.OleFileIO(str(path))
    meta = ole.get_metadata()
    title = meta.title.decode("cp%d" % meta.codepage) if isinstance(meta.title, bytes) else meta.title
    author = meta.author.decode("cp%d" % meta.codepage) if isinstance(meta.author, bytes) else meta.author
    check(title == manifest["title"] and author == manifest["author"], "workbook.xls: title %r, author %r" % (title, author))
    ole.close()
    book = xlrd.open_workbook(str(path), formatting_info=True)
    check(book.sheet_names() == [s["name"] for s in manifest["sheets"]], "workbook.xls: sheets %r" % book.sheet_names())
    for sheet, want in zip(book.sheets(), manifest["sheets"]):
        check_workbook_sheet(book, sheet, want, manifest["xfs"])
    check(manifest["fonts"][0]["index"] == 5, "workbook.xls: the first font added has index %d" % manifest["fonts"][0]["index"])
    for font in manifest["fonts"]:
        got = book.font_list[font["index"]]
        read = {"name": got.name, "height": got.height, "bold": got.weight == 700, "italic": bool(got.italic),
                "struck_out": bool(got.struck_out), "underline": got.underline_type, "colour_index": got.colour_index}
        want = {k: font[k] for k in read}
        check(read == want, "workbook.xls: font %d reads %r, expected %r" % (font["index"], read, want))
    for index, rgb in enumerate(manifest["palette"]):
        if index >= 8:
            check(book.colour_map.get(index) == tuple(rgb),
                  "workbook.xls: palette %d is %r, expected %r" % (index, book.colour_map.get(index), rgb))
    check_workbook_records(folder, manifest)


def main():
    program = sys.argv[1]
    check(shutil.which("gsf") is not None, "gsf (libgsf-bin) is not installed")
    with tempfile.TemporaryDirectory() as tmp:
        for zone in ("Europe/Moscow", "America/New_York"):
            folder = pathlib.Path(tmp) / zone.replace("/", "-")
            subprocess.run([program, str(folder)], check=True, env=dict(os.environ, TZ=zone))
            check_encoders(folder)
            check_compound(folder, zone)
        check_workbook(folder)
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        sys.exit(1)
    print("all samples read back as written")


main()
