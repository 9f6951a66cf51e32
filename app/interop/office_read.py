#!/usr/bin/python3
"""Has one LibreOffice (headless, private profile, reached through UNO) open every file named and
prints, as JSON by file, what it read: text documents as plain text (UTF-8; table cells come a
line each, so the whole text is one row), for RTF as an OpenDocument text read by odfpy, and for
RTF and OpenDocument text as a PDF file (with its pages' text by pdftotext);
spreadsheets as CSV, every sheet into a file of its own, one table per sheet, OpenDocument
spreadsheets as a PDF file too (printed as the office prints them), the pictures
of each sheet as its flat OpenDocument file places them, and the rows too low for the lines the
office shows in their cells.

usage: office_read.py <work folder> <file>...

With KILNAR_OFFICE_PIPE set, the office listening on that pipe is used (and left running) in
place of one of its own.
"""
import csv
import io
import json
import os
import pathlib
import subprocess
import sys
import xml.etree.ElementTree as ET

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "report", "excel", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))

from check_pictures_office import CSV_OPTIONS, NS, Office, cell_frames, prop  # noqa: E402
from read_export import nonempty, read_odf  # noqa: E402


def frames(fods):
    """Per sheet, the pictures in its cells: column, row and the picture's pixel size."""
    root = ET.parse(fods).getroot()
    return [[{"column": col, "row": row, "size": list(Image.open(io.BytesIO(data)).size) if data else None}
             for col, row, data in cell_frames(table)]
            for table in root.iter("{%s}table" % NS["table"])]


def short_rows(document):
    """Per sheet, the rows with text that are lower than the office makes them for their cells'
    lines (its optimal height): [row, height, needed (1/100 mm), texts]. The document is changed."""
    result = []
    for name in document.Sheets.ElementNames:
        sheet = document.Sheets.getByName(name)
        cursor = sheet.createCursor()
        cursor.gotoEndOfUsedArea(False)
        last_row, last_col = cursor.RangeAddress.EndRow, cursor.RangeAddress.EndColumn
        rows = []
        for r in range(last_row + 1):
            texts = nonempty(sheet.getCellByPosition(c, r).String for c in range(last_col + 1))
            if not texts:
                continue
            row = sheet.Rows.getByIndex(r)
            height = row.Height
            row.OptimalHeight = True
            if row.Height > height:
                rows.append([r, height, row.Height, texts])
        result.append(rows)
    return result


def store_pdf(document, stem, filter_name):
    """The document as the office prints it to PDF: the file and each page's text by pdftotext."""
    document.storeToURL(pathlib.Path(stem + ".pdf").as_uri(), (prop("FilterName", filter_name),))
    pages = subprocess.run(["pdftotext", "-layout", stem + ".pdf", "-"], capture_output=True,
                           text=True, check=True).stdout
    return {"pdf": stem + ".pdf", "pdf_pages": pages.split("\f")[:-1]}


def main():
    folder = pathlib.Path(sys.argv[1])
    out = folder / "out"
    out.mkdir(parents=True, exist_ok=True)
    result = {}
    office = Office(folder, os.environ.get("KILNAR_OFFICE_PIPE"))
    try:
        for name in sys.argv[2:]:
            path = pathlib.Path(name)
            document = office.load(path)
            if document is None:
                result[name] = {"error": "LibreOffice could not open it"}
                continue
            stem = str(out / (path.stem + "-" + path.suffix[1:]))
            read = {}
            if document.supportsService("com.sun.star.sheet.SpreadsheetDocument"):
                document.storeToURL(pathlib.Path(stem + ".csv").as_uri(),
                                    (prop("FilterName", "Text - txt - csv (StarCalc)"),
                                     prop("FilterOptions", CSV_OPTIONS)))
                tables = []
                for sheet in document.Sheets.ElementNames:
                    with open("%s-%s.csv" % (stem, sheet), encoding="utf-8", newline="") as f:
                        tables.append([nonempty(r) for r in csv.reader(f) if nonempty(r)])
                document.storeToURL(pathlib.Path(stem + ".fods").as_uri(),
                                    (prop("FilterName", "OpenDocument Spreadsheet Flat XML"),))
                read = {"tables": tables, "names": list(document.Sheets.ElementNames),
                        "frames": frames(stem + ".fods")}
                if path.suffix.lower() == ".ods":
                    read.update(store_pdf(document, stem, "calc_pdf_Export"))
                read["short_rows"] = short_rows(document)
            else:
                document.storeToURL(pathlib.Path(stem + ".txt").as_uri(),
                                    (prop("FilterName", "Text (encoded)"), prop("FilterOptions", "UTF8")))
                text = pathlib.Path(stem + ".txt").read_text(encoding="utf-8-sig")
                read = {"tables": [[nonempty(text.splitlines())]], "text": text}
                if path.suffix.lower() == ".rtf":
                    document.storeToURL(pathlib.Path(stem + ".odt").as_uri(), (prop("FilterName", "writer8"),))
                    read["odt"] = read_odf(stem + ".odt")
                if path.suffix.lower() in (".rtf", ".odt"):
                    read.update(store_pdf(document, stem, "writer_pdf_Export"))
            document.close(True)
            result[name] = read
    finally:
        office.close()
    json.dump(result, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
