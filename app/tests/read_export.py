#!/usr/bin/python3
"""Reads an exported report back with a reader nobody here wrote and prints, as JSON, its tables
(each a list of rows, each row the texts of its non-empty cells, left to right) and its plain text:

- .txt  the bytes decoded from Windows-1251 (or the page given as a second argument), one table
        whose rows are the lines, cut at runs of two or more blanks, and the same cells with the
        columns they take (where a cell's further lines lie under it);
- .html the standard library's HTML parser (report/export/tests/html_check.py), and tidy -q -e;
- .ods, .odt  odfpy, zip, xmllint and identify (report/export/tests/check_odf.py), with the
        manifest's picture entries;
- .xls  python3-xlrd, one table per sheet, with the sheet names, row counts, page breaks and
        each text cell's font, olefile's document texts, python3-msoffcrypto-tool with a password;
- .rtf  unrtf --html, read as HTML, and its PNG pictures (the header's size, pngcheck).

usage: read_export.py <file> [code page of a .txt | password of an .xls]
"""
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
from html.parser import HTMLParser

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "report", "export", "tests"))


def nonempty(cells):
    return [c for c in (" ".join(str(x).split()) for x in cells) if c]


def lines_table(text, cut):
    rows = []
    for line in text.splitlines():
        cells = re.split(r"\s{2,}", line.strip()) if cut else [line]
        cells = nonempty(cells)
        if cells:
            rows.append(cells)
    return rows


def placed_cells(text):
    """Per non-empty line its cells with their columns: [first, past the last, text]."""
    return [[[m.start(), m.end(), m.group()] for m in re.finditer(r"\S+(?: \S+)*", line)]
            for line in text.splitlines() if line.strip()]


def read_txt(path, page):
    data = open(path, "rb").read()
    text = data.decode(page)
    # Frame characters part cells as blanks do.
    cells = re.sub("[\u2500-\u257f|]", "  ", text)
    return {"tables": [lines_table(cells, True)], "cells": placed_cells(cells), "text": text,
            "formfeeds": data.count(b"\x0c")}


def read_html(path):
    import html_check
    r = html_check.Reader()
    with open(path, encoding="utf-8") as f:
        r.feed(f.read())
    r.close()
    tidy = subprocess.run(["tidy", "-q", "-e", path], capture_output=True, text=True)
    folder = os.path.dirname(os.path.abspath(path))
    for link in r.links:
        name = link["value"].partition("#")[0]
        link["ok"] = not name or os.path.isfile(os.path.join(folder, name))
    pictures = [l["value"] for l in r.links if l["tag"] == "img"]
    return {"tables": [[nonempty(row) for row in t["rows"] if nonempty(row)] for t in r.tables],
            "title": r.title, "links": r.links, "pictures": pictures,
            "tidy": tidy.returncode, "tidy_messages": tidy.stderr}


def read_odf(path):
    out = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "..", "..", "report", "export", "tests",
                                                            "check_odf.py"), path],
                         capture_output=True, text=True)
    if out.returncode:
        sys.exit("check_odf: " + out.stderr)
    doc = json.loads(out.stdout)
    tables = []
    frames = []
    for block in doc["body"]:
        if "table" not in block:
            continue
        rows = []
        for row in block["rows"]:
            cells = []
            for cell in row["cells"]:
                cells.append("\n".join(cell.get("p", [])))
                frames.extend(cell.get("frames", []))
            if nonempty(cells):
                rows.append(nonempty(cells))
        tables.append(rows)
    manifest = re.findall(r'manifest:full-path="(Pictures/[^"]+)"', doc["manifest"])
    return {"tables": tables, "names": [b["table"] for b in doc["body"] if "table" in b],
            "manifest_pictures": manifest, "frames": frames, "entries": doc["entries"]}


def read_xls(path, password=None):
    import xlrd
    sys.path.insert(0, os.path.join(HERE, "..", "..", "report", "excel", "tests"))
    from check_xls_export import document_texts, open_book
    texts, created = document_texts(path)
    protected = {}
    if password is not None:
        # Refused without the password and with a wrong one; read through the right one.
        try:
            xlrd.open_workbook(path)
            protected["plain_refused"] = False
        except xlrd.XLRDError as error:
            protected["plain_refused"] = "encrypt" in str(error).lower()
        try:
            open_book(path, password + "x")
            protected["wrong_refused"] = False
        except Exception:
            protected["wrong_refused"] = True
    book = open_book(path, password)  # with the formatting, which brings the page breaks
    tables = []
    fonts = []
    sheets = [{"rows": s.nrows, "breaks": [b[0] for b in s.horizontal_page_breaks]} for s in book.sheets()]
    for sheet in book.sheets():
        rows = []
        for r in range(sheet.nrows):
            cells = nonempty(sheet.cell_value(r, c) for c in range(sheet.ncols))
            if cells:
                rows.append(cells)
        tables.append(rows)
        # Each text cell's font: name, size in points and weight (700 bold).
        cell_fonts = []
        for r in range(sheet.nrows):
            for c in range(sheet.ncols):
                text = " ".join(str(sheet.cell_value(r, c)).split())
                if text:
                    font = book.font_list[book.xf_list[sheet.cell_xf_index(r, c)].font_index]
                    cell_fonts.append([text, font.name, font.height / 20.0, font.weight])
        fonts.append(cell_fonts)
    return dict(protected, tables=tables, names=book.sheet_names(), sheets=sheets, meta=texts, fonts=fonts,
                created=created.isoformat(sep=" ") if created else None)


class LenientTables(HTMLParser):
    """Table rows of unrtf's HTML, which leaves some cells unclosed: a cell ends at the next cell,
    row or table tag."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tables, self.row, self.cell = [], None, None

    def end_cell(self):
        if self.cell is not None and self.row is not None:
            self.row.append("".join(self.cell))
        self.cell = None

    def end_row(self):
        self.end_cell()
        if self.row is not None and self.tables:
            self.tables[-1].append(self.row)
        self.row = None

    def handle_starttag(self, tag, attrs):
        if tag == "table":
            self.end_row()
            self.tables.append([])
        elif tag == "tr":
            self.end_row()
            self.row = []
        elif tag == "td":
            self.end_cell()
            self.cell = []
        elif tag == "br" and self.cell is not None:
            self.cell.append("\n")

    def handle_endtag(self, tag):
        if tag == "td":
            self.end_cell()
        elif tag in ("tr", "table"):
            self.end_row()

    def handle_data(self, data):
        if self.cell is not None:
            self.cell.append(data)


def read_rtf(path):
    # Its HTML form keeps the tables and every character (its plain text form writes "?" for
    # characters outside Latin-1).
    # (It writes the pictures into the working folder: a temporary one.)
    with tempfile.TemporaryDirectory() as folder:
        out = subprocess.run(["unrtf", "--html", os.path.abspath(path)], capture_output=True, text=True, cwd=folder)
    if out.returncode or "error" in out.stderr.lower():
        sys.exit("unrtf: " + out.stderr)
    r = LenientTables()
    r.feed(out.stdout)
    r.close()
    # The PNG pictures: the size in their header, and whether pngcheck passes them.
    pictures = []
    data = open(path, "rb").read().decode("ascii")
    for blob in re.findall(r"\\pngblip\s*([0-9A-Fa-f\s]+)\}", data):
        png = bytes.fromhex("".join(blob.split()))
        with tempfile.NamedTemporaryFile(suffix=".png") as f:
            f.write(png)
            f.flush()
            ok = subprocess.run(["pngcheck", "-q", f.name], capture_output=True).returncode == 0
        width, height = struct.unpack(">II", png[16:24])
        pictures.append({"width": width, "height": height, "pngcheck": ok})
    return {"tables": [[nonempty(row) for row in t if nonempty(row)] for t in r.tables], "pictures": pictures}


def main():
    path = sys.argv[1]
    ext = os.path.splitext(path)[1].lower()
    if ext == ".txt":
        result = read_txt(path, sys.argv[2] if len(sys.argv) > 2 else "cp1251")
    elif ext in (".html", ".htm"):
        result = read_html(path)
    elif ext in (".ods", ".odt"):
        result = read_odf(path)
    elif ext == ".xls":
        result = read_xls(path, sys.argv[2] if len(sys.argv) > 2 else None)
    elif ext == ".rtf":
        result = read_rtf(path)
    else:
        sys.exit("unknown kind: " + path)
    json.dump(result, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
