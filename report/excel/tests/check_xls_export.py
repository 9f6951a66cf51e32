#!/usr/bin/python3
"""Reads back the workbooks the Excel export tests wrote, with readers we did not write:
python3-xlrd (sheets, cells, formats, merges, sizes, page breaks), python3-olefile (the compound
file, the document properties, the workbook stream's records) and python3-msoffcrypto-tool
(decryption with the password).

usage: check_xls_export.py <folder with manifest.json>
"""
import datetime
import io
import json
import pathlib
import struct
import sys

import msoffcrypto
import olefile
import xlrd

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import biff_records  # noqa: E402

FAULTS = []


def check(condition, message):
    if not condition:
        FAULTS.append(message)


def open_book(path, password=None):
    if password is None:
        return xlrd.open_workbook(str(path), formatting_info=True)
    office = msoffcrypto.OfficeFile(open(path, "rb"))
    office.load_key(password=password)
    out = io.BytesIO()
    office.decrypt(out)
    return xlrd.open_workbook(file_contents=out.getvalue(), formatting_info=True)


META_FIELDS = ["title", "subject", "author", "keywords", "comments", "revision_number", "creating_application",
               "category", "company", "manager"]


def document_texts(path):
    """The ten texts of the two summary streams, in META_FIELDS order, and the creation time (UTC)
    as olefile reads them."""
    ole = olefile.OleFileIO(str(path))
    meta = ole.get_metadata()
    ole.close()
    texts = []
    for name in META_FIELDS:
        codepage = meta.codepage_doc if name in ("category", "company", "manager") else meta.codepage
        # The property is a signed 16-bit number: UTF-8's 65001 reads as -535.
        codepage = codepage & 0xFFFF if codepage else codepage
        raw = getattr(meta, name)
        texts.append(raw.decode("cp%d" % codepage) if isinstance(raw, bytes) and codepage else raw)
    return texts, meta.create_time


def workbook_stream(path):
    ole = olefile.OleFileIO(str(path))
    data = ole.openstream("Workbook").read()
    ole.close()
    return data


def pictures_per_sheet(path):
    """OBJ records in each worksheet substream, in order."""
    counts = []
    for _, rid, payload in biff_records.records(workbook_stream(path)):
        if rid == 0x0809 and struct.unpack_from("<H", payload, 2)[0] == 0x0010:
            counts.append(0)
        elif rid == 0x005D and counts:
            counts[-1] += 1
    return counts


def xf_look(book, xf_index):
    xf = book.xf_list[xf_index]
    font = book.font_list[xf.font_index]
    a, b, bg = xf.alignment, xf.border, xf.background
    return {
        "font": (font.name, font.height, font.bold, font.italic, font.underline_type, font.struck_out,
                 font.colour_index),
        "align": (a.hor_align, a.vert_align, a.rotation, a.text_wrapped, a.indent_level),
        "border": (b.left_line_style, b.right_line_style, b.top_line_style, b.bottom_line_style,
                   b.left_colour_index, b.right_colour_index, b.top_colour_index, b.bottom_colour_index),
        "fill": (bg.fill_pattern, bg.pattern_colour_index, bg.background_colour_index),
        "format": book.format_map[xf.format_key].format_str,
    }


def same_book(where, book, other):
    check(book.sheet_names() == other.sheet_names(),
          "%s: sheets %r against %r" % (where, book.sheet_names(), other.sheet_names()))
    for sa, sb in zip(book.sheets(), other.sheets()):
        w = "%s, sheet %r" % (where, sa.name)
        check((sa.nrows, sa.ncols) == (sb.nrows, sb.ncols),
              "%s: size %r against %r" % (w, (sa.nrows, sa.ncols), (sb.nrows, sb.ncols)))
        for r in range(min(sa.nrows, sb.nrows)):
            for c in range(min(sa.ncols, sb.ncols)):
                ca, cb = sa.cell(r, c), sb.cell(r, c)
                if (ca.ctype, ca.value) != (cb.ctype, cb.value):
                    check(False, "%s: cell (%d, %d) %r against %r" % (w, r, c, ca, cb))
                    continue
                la, lb = xf_look(book, ca.xf_index), xf_look(other, cb.xf_index)
                check(la == lb, "%s: cell (%d, %d) looks %r against %r" % (w, r, c, la, lb))
        check(sorted(sa.merged_cells) == sorted(sb.merged_cells), "%s: merges differ" % w)
        wa = {c: i.width for c, i in sa.colinfo_map.items()}
        wb = {c: i.width for c, i in sb.colinfo_map.items()}
        check(wa == wb, "%s: widths %r against %r" % (w, wa, wb))
        ha = {r: i.height for r, i in sa.rowinfo_map.items()}
        hb = {r: i.height for r, i in sb.rowinfo_map.items()}
        check(ha == hb, "%s: heights differ" % w)


def check_case(folder, case, books):
    path = folder / case["file"]
    where = case["file"]
    password = case.get("password")
    if password is not None:
        try:
            xlrd.open_workbook(str(path))
            check(False, "%s: xlrd opens it without a password" % where)
        except xlrd.XLRDError as e:
            check("encrypted" in str(e).lower(), "%s: xlrd says %s" % (where, e))
        try:
            open_book(path, password + "x")
            check(False, "%s: a wrong password is taken" % where)
        except Exception:
            pass
    book = open_book(path, password)
    books[case["file"]] = book
    names = book.sheet_names()
    check(names == case["sheets"], "%s: sheets %r, expected %r" % (where, names, case["sheets"]))
    if "rows" in case:
        got = [s.nrows for s in book.sheets()]
        check(got == case["rows"], "%s: rows per sheet %r, expected %r" % (where, got, case["rows"]))
    if "captions" in case:
        seen = {}
        for sheet in book.sheets():
            for r in range(sheet.nrows):
                for c in range(sheet.ncols):
                    v = sheet.cell_value(r, c)
                    if isinstance(v, str) and v.startswith("Sample "):
                        seen[v] = seen.get(v, 0) + 1
        for caption in case["captions"]:
            check(seen.get(caption) == 1, "%s: %r appears %r times" % (where, caption, seen.get(caption, 0)))
    if "breaks" in case:
        got = [b[0] for b in book.sheet_by_index(0).horizontal_page_breaks]
        check(got == case["breaks"], "%s: page breaks %r, expected %r" % (where, got, case["breaks"]))
    if "pictures" in case and password is None:
        got = pictures_per_sheet(path)
        check(got == case["pictures"], "%s: pictures per sheet %r, expected %r" % (where, got, case["pictures"]))
    if "same_as" in case:
        same_book(where, book, books[case["same_as"]])
    if "heights_of" in case:
        other = books[case["heights_of"]]
        for sa, sb in zip(book.sheets(), other.sheets()):
            for r, info in sb.rowinfo_map.items():
                got = sa.rowinfo_map[r].height
                check(got == info.height * case["height_ratio"],
                      "%s: row %d of %r is %d high, expected %d" % (where, r, sa.name, got,
                                                                    info.height * case["height_ratio"]))
    if "meta" in case:
        texts, created = document_texts(path)
        for name, got, text in zip(META_FIELDS, texts, case["meta"]):
            check(got == text, "%s: %s reads %r, expected %r" % (where, name, got, text))
        local = datetime.datetime.fromisoformat(case["create_time"]).astimezone(datetime.timezone.utc)
        instant = local.replace(tzinfo=None)
        check(created == instant, "%s: created %s, expected %s UTC" % (where, created, instant))


def main():
    folder = pathlib.Path(sys.argv[1])
    manifest = json.loads((folder / "manifest.json").read_text(encoding="utf-8"))
    books = {}
    for case in manifest:
        try:
            check_case(folder, case, books)
        except Exception as e:  # a reader's refusal is a fault of the file
            FAULTS.append("%s: %s: %s" % (case["file"], type(e).__name__, e))
    for fault in FAULTS:
        print(fault)
    return 1 if FAULTS else 0


if __name__ == "__main__":
    sys.exit(main())
