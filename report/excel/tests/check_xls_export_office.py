#!/usr/bin/python3
"""Has the Excel export tests write their workbooks into a folder, then lets LibreOffice read them
(headless, private profile, one conversion call per format for all files): every sheet as CSV must
hold the rows python3-xlrd reads, and the flat OpenDocument file of each workbook must show the
picture on the first sheet, anchored at the cells the export gave it.

usage: check_xls_export_office.py <report_excel_tests program>
"""
import csv
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import xlrd

NS = {
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "draw": "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0",
}
CSV_FILTER = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"
FILES = ["pages.xls", "single.xls", "chunks100.xls", "parallel.xls"]
# Where the export put the picture: (first column, first row) of its anchor on the first sheet.
PICTURE_CELL = {"pages.xls": (2, 1), "single.xls": (2, 1), "chunks100.xls": (2, 1), "parallel.xls": (2, 1)}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def convert(profile, out, target, sources):
    subprocess.run(["soffice", "-env:UserInstallation=" + profile.as_uri(), "--headless", "--norestore",
                    "--convert-to", target, "--outdir", str(out)] + [str(s) for s in sources],
                   check=True, capture_output=True, timeout=600)


def xlrd_rows(sheet):
    rows = []
    for r in range(sheet.nrows):
        values = []
        for c in range(sheet.ncols):
            v = sheet.cell_value(r, c)
            values.append(("%g" % v) if isinstance(v, float) else v)
        while values and values[-1] == "":
            values.pop()
        rows.append(values)
    while rows and not rows[-1]:
        rows.pop()
    return rows


def csv_rows(path):
    rows = []
    for row in csv.reader(path.read_text(encoding="utf-8").splitlines()):
        while row and row[-1] == "":
            row.pop()
        rows.append(row)
    while rows and not rows[-1]:
        rows.pop()
    return rows


def check_csv(files, out):
    for path in files:
        book = xlrd.open_workbook(str(path))
        for sheet in book.sheets():
            name = "%s-%s.csv" % (path.stem, sheet.name)
            got = out / name
            if not got.exists():
                check(False, "%s: not written" % name)
                continue
            a, b = csv_rows(got), xlrd_rows(sheet)
            check(a == b, "%s: LibreOffice reads %d rows, xlrd %d; first difference %r" % (
                name, len(a), len(b), next(((x, y) for x, y in zip(a, b) if x != y), None)))


def anchor_of(table):
    """(column, row) of the cell holding the first drawing frame of the table, or None."""
    row = 0
    for row_el in table.iter("{%s}table-row" % NS["table"]):
        col = 0
        for cell in row_el:
            if cell.find(".//draw:frame", NS) is not None or cell.find(".//draw:image", NS) is not None:
                return col, row
            col += int(cell.get("{%s}number-columns-repeated" % NS["table"], "1"))
        row += int(row_el.get("{%s}number-rows-repeated" % NS["table"], "1"))
    return None


def check_fods(files, out):
    for path in files:
        fods = out / (path.stem + ".fods")
        if not fods.exists():
            check(False, "%s: not written" % fods.name)
            continue
        tables = ET.parse(fods).getroot().findall(".//table:table", NS)
        check(bool(tables), "%s: no sheet" % fods.name)
        if not tables:
            continue
        got = anchor_of(tables[0])
        check(got == PICTURE_CELL[path.name], "%s: the picture is anchored at %r, expected %r"
              % (fods.name, got, PICTURE_CELL[path.name]))
        for other in tables[1:]:
            check(anchor_of(other) is None, "%s: a picture on sheet %r" % (fods.name, other.get("{%s}name" % NS["table"])))


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        folder = pathlib.Path(tmp)
        files_dir = folder / "files"
        env = dict(os.environ, KILNAR_XLS_EXPORT_DIR=str(files_dir), QT_QPA_PLATFORM="offscreen")
        run = subprocess.run([program, "--gtest_filter=BIFFExport.FilesReadBackByIndependentReaders"], env=env,
                             capture_output=True, text=True, timeout=600)
        if run.returncode != 0:
            print(run.stdout[-4000:], run.stderr[-2000:])
            sys.exit(1)
        files = [files_dir / f for f in FILES]
        out = folder / "out"
        convert(folder / "profile", out, CSV_FILTER, files)
        convert(folder / "profile", out, "fods", files)
        check_csv(files, out)
        check_fods(files, out)
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        sys.exit(1)
    print("LibreOffice reads the exported workbooks as written")


main()
