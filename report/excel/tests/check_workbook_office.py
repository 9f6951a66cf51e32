#!/usr/bin/env python3
"""Writes the sample workbook with excel-samples and has LibreOffice read it, headless with a private
profile, one conversion call per format: every sheet as CSV must hold the values written, and the
flat OpenDocument file the merged spans and the document's title and author.

usage: check_workbook_office.py <excel-samples program>
"""
import csv
import datetime
import json
import pathlib
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

failures = []

NS = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "dc": "http://purl.org/dc/elements/1.1/",
    "meta": "urn:oasis:names:tc:opendocument:xmlns:meta:1.0",
}
# Comma separated, quoted with ", UTF-8, raw values, every sheet.
CSV_FILTER = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"


def check(condition, message):
    if not condition:
        failures.append(message)


def convert(profile, out, target, source):
    subprocess.run(["soffice", "-env:UserInstallation=" + profile.as_uri(), "--headless", "--norestore",
                    "--convert-to", target, "--outdir", str(out), str(source)],
                   check=True, capture_output=True, timeout=300)


def number_of(text):
    """The number a CSV field shows: plain, a percentage, or a date and time as a day count."""
    try:
        return float(text)
    except ValueError:
        pass
    if text.endswith("%"):
        return float(text[:-1]) / 100
    moment = datetime.datetime.strptime(text, "%m/%d/%Y %H:%M:%S")
    return (moment - datetime.datetime(1899, 12, 30)).total_seconds() / 86400


def check_csv(out, manifest):
    for sheet in manifest["sheets"]:
        path = out / ("workbook-%s.csv" % sheet["name"])
        where = "CSV of %r" % sheet["name"]
        if not path.exists():
            check(False, "%s: not written" % where)
            continue
        rows = list(csv.reader(path.read_text(encoding="utf-8").splitlines()))
        for cell in sheet["cells"]:
            r, c = cell["row"], cell["col"]
            field = rows[r][c] if r < len(rows) and c < len(rows[r]) else ""
            if cell["type"] == "text":
                check(field == cell["value"], "%s: (%d, %d) is %.40r, expected %.40r" % (where, r, c, field, cell["value"]))
            elif cell["type"] == "blank":
                check(field == "", "%s: (%d, %d) is %r, expected empty" % (where, r, c, field))
            else:
                try:
                    got = number_of(field)
                except ValueError:
                    got = None
                check(got is not None and abs(got - cell["value"]) <= 1e-9 * max(1, abs(cell["value"])) + 1e-6,
                      "%s: (%d, %d) is %r, expected %r" % (where, r, c, field, cell["value"]))
        if not sheet["cells"]:
            check(all(not any(row) for row in rows), "%s: the empty sheet has values" % where)


def check_fods(out, manifest):
    root = ET.parse(out / "workbook.fods").getroot()
    meta = root.find("office:meta", NS)
    title = meta.findtext("dc:title", namespaces=NS)
    creator = meta.findtext("meta:initial-creator", namespaces=NS)
    check(title == manifest["title"], "fods: title %r" % title)
    check(creator == manifest["author"], "fods: author %r" % creator)
    tables = root.findall(".//table:table", NS)
    check([t.get("{%s}name" % NS["table"]) for t in tables] == [s["name"] for s in manifest["sheets"]],
          "fods: sheets %r" % [t.get("{%s}name" % NS["table"]) for t in tables])
    for table, sheet in zip(tables, manifest["sheets"]):
        spans = []
        row = 0
        for row_el in table.iter("{%s}table-row" % NS["table"]):
            repeat = int(row_el.get("{%s}number-rows-repeated" % NS["table"], "1"))
            col = 0
            for cell in row_el:
                columns = cell.get("{%s}number-columns-spanned" % NS["table"])
                if columns:
                    rows = int(cell.get("{%s}number-rows-spanned" % NS["table"], "1"))
                    spans.append([row, row + rows, col, col + int(columns)])
                col += int(cell.get("{%s}number-columns-repeated" % NS["table"], "1"))
            row += repeat
        want = sorted(sheet.get("merged", []))
        check(sorted(spans) == want, "fods: %r merges %r, expected %r" % (sheet["name"], spans, want))


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        folder = pathlib.Path(tmp)
        subprocess.run([program, str(folder / "samples")], check=True)
        manifest = json.loads((folder / "samples" / "workbook.json").read_text(encoding="utf-8"))
        source = folder / "samples" / manifest["file"]
        out = folder / "out"
        convert(folder / "profile", out, CSV_FILTER, source)
        convert(folder / "profile", out, "fods", source)
        check_csv(out, manifest)
        check_fods(out, manifest)
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        sys.exit(1)
    print("LibreOffice reads the workbook as written")


main()
