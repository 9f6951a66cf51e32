#!/usr/bin/env python3
"""Writes the formula workbook with excel-samples and has LibreOffice read it, headless with a
private profile: as flat OpenDocument, each formula cell must hold the formula as written (after
normalise()), and as CSV the value the function's definition gives for the input cells. The
expectations are the hand-written table of formula_samples.py. Each function of the function table
must be called there at its least and at its most arguments.

usage: check_formulas_office.py <excel-samples program>
"""
import csv
import json
import pathlib
import re
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import olefile

import formula_samples

failures = []
TABLE = "urn:oasis:names:tc:opendocument:xmlns:table:1.0"
TEXT = "urn:oasis:names:tc:opendocument:xmlns:text:1.0"
CSV_FILTER = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"


def check(condition, message):
    if not condition:
        failures.append(message)


def outside_strings(text, change):
    """change() applied to the parts of text outside double-quoted strings."""
    parts = re.split(r'("(?:[^"]|"")*")', text)
    return "".join(p if p.startswith('"') else change(p) for p in parts)


def reference(inner):
    """[.A1], [.A1:.B2], [$Sheet.A1:.B2], [#REF!] in our syntax."""
    out = []
    for part in inner.split(":"):
        if part.startswith("."):
            out.append(part[1:])
        elif part.startswith("$") and "." in part:
            sheet, cell = part[1:].rsplit(".", 1)
            out.append("%s!%s" % (sheet.strip("'"), cell))
        else:
            out.append(part)
    return ":".join(out)


def normalise(formula):
    """LibreOffice's OpenFormula text in our syntax: no "of:=", references without brackets,
    "," between arguments, " " for the intersection, and function names without the namespace
    ("COM.<origin>.") that LibreOffice puts before a few of them."""
    text = formula[len("of:="):] if formula.startswith("of:=") else formula

    def change(part):
        part = re.sub(r"\bCOM\.[A-Z]+\.", "", part)
        part = part.replace("]![", "] [").replace(";", ",")
        return re.sub(r"\[([^\]]*)\]", lambda m: reference(m.group(1)), part)
    return outside_strings(text, change)


def top_level_call(formula):
    """(NAME, argument count) when the formula is one call, else None."""
    m = re.match(r"([A-Z][A-Z0-9.]*)\((.*)\)$", formula)
    if not m:
        return None
    depth, count, inside = 0, 0, m.group(2)
    for part in re.split(r'("(?:[^"]|"")*")', inside):
        if part.startswith('"'):
            continue
        for ch in part:
            if ch == "(":
                depth += 1
            elif ch == ")":
                depth -= 1
                if depth < 0:
                    return None
            elif ch == "," and depth == 0:
                count += 1
    return m.group(1), (count + 1 if inside else 0)


def formula_records(path):
    """{row: token bytes} of the first sheet's FORMULA records, read from the Workbook stream."""
    data = olefile.OleFileIO(str(path)).openstream("Workbook").read()
    out, at, sheet = {}, 0, -1
    while at + 4 <= len(data):
        rid, size = struct.unpack_from("<HH", data, at)
        payload = data[at + 4:at + 4 + size]
        at += 4 + size
        if rid == 0x0809:
            sheet += 1
        if rid == 0x0006 and sheet == 1:
            row = struct.unpack_from("<H", payload, 0)[0]
            out[row] = payload[22:22 + struct.unpack_from("<H", payload, 20)[0]]
    return out


def last_call(tokens):
    """(function number, argument count) of the call that ends the tokens."""
    if len(tokens) >= 4 and tokens[-4] & 0x1F == 0x02:
        return struct.unpack_from("<H", tokens, len(tokens) - 2)[0], tokens[-3]
    if len(tokens) >= 3 and tokens[-3] & 0x1F == 0x01:
        return struct.unpack_from("<H", tokens, len(tokens) - 2)[0], None
    return None


def check_coverage(manifest):
    calls = {}
    for cell in manifest["cells"]:
        call = top_level_call(cell["formula"])
        if call:
            calls.setdefault(call[0], set()).add(call[1])
    for func in manifest["functions"]:
        got = calls.get(func["name"], set())
        for count in {func["min"], func["max"]}:
            check(count in got, "no call of %s with %d arguments" % (func["name"], count))


def fods_cells(path):
    """{row: (formula or None, text)} of column H of the first sheet."""
    root = ET.parse(path).getroot()
    table = root.find(".//{%s}table" % TABLE)
    cells, row = {}, 0
    for row_el in table.iter("{%s}table-row" % TABLE):
        col = 0
        for cell in row_el:
            if col == 7:
                texts = ["".join(p.itertext()) for p in cell.findall("{%s}p" % TEXT)]
                cells[row] = (cell.get("{%s}formula" % TABLE), "\n".join(texts))
            col += int(cell.get("{%s}number-columns-repeated" % TABLE, "1"))
        row += int(row_el.get("{%s}number-rows-repeated" % TABLE, "1"))
    return cells


def check_value(where, expected, field, row):
    if isinstance(expected, tuple):
        kind = expected[0]
        if kind == "error":
            check(field == expected[1], "%s: %r, expected the error %s" % (where, field, expected[1]))
        elif kind == "between":
            try:
                value = float(field)
            except ValueError:
                value = None
            check(value is not None and expected[1] <= value < expected[2],
                  "%s: %r, expected a number in [%r, %r)" % (where, field, expected[1], expected[2]))
        elif kind == "row":
            check(field == str(row + 1), "%s: %r, expected its row %d" % (where, field, row + 1))
        return
    if isinstance(expected, bool):
        check(field in (("1", "TRUE") if expected else ("0", "FALSE")), "%s: %r, expected %r" % (where, field, expected))
    elif isinstance(expected, (int, float)):
        try:
            value = float(field)
        except ValueError:
            value = None
        check(value is not None and abs(value - expected) <= 1e-9 * max(1, abs(expected)),
              "%s: %r, expected %r" % (where, field, expected))
    else:
        check(field == expected, "%s: %r, expected %r" % (where, field, expected))


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        folder = pathlib.Path(tmp)
        subprocess.run([program, str(folder / "samples")], check=True)
        manifest = json.loads((folder / "samples" / "formulas.json").read_text(encoding="utf-8"))
        source = folder / "samples" / manifest["file"]
        out = folder / "out"
        for target in (CSV_FILTER, "fods"):
            subprocess.run(["soffice", "-env:UserInstallation=" + (folder / "profile").as_uri(), "--headless",
                            "--norestore", "--convert-to", target, "--outdir", str(out), str(source)],
                           check=True, capture_output=True, timeout=300)

        written = [c["formula"] for c in manifest["cells"]]
        table = [f[0] for f in formula_samples.FORMULAS]
        check(written == table, "excel-samples and formula_samples.py list different formulas")
        check_coverage(manifest)
        ids = {f["name"]: f["id"] for f in manifest["functions"]}

        rows = list(csv.reader((out / "formulas-Formulas.csv").read_text(encoding="utf-8").splitlines()))
        fods = fods_cells(out / "formulas.fods")
        records = formula_records(source)
        for cell, (formula, expected, text) in zip(manifest["cells"], formula_samples.FORMULAS):
            r = cell["row"]
            where = "%s (row %d)" % (formula[:60], r + 1)
            field = rows[r][7] if r < len(rows) and len(rows[r]) > 7 else ""
            lo_formula, lo_text = fods.get(r, (None, ""))
            if expected == formula_samples.TEXT_CELL:
                check(not cell["compiled"] and lo_formula is None and lo_text == "=" + formula,
                      "%s: expected the text cell %r, got %r / %r" % (where, "=" + formula, lo_formula, lo_text))
                check(field == "=" + formula, "%s: CSV %r" % (where, field))
                continue
            check(cell["compiled"], "%s: did not compile" % where)
            got = normalise(lo_formula) if lo_formula else None
            check(got == (text or formula), "%s: LibreOffice reads %r, expected %r" % (where, got, text or formula))
            if isinstance(expected, tuple) and expected[0] == "text only":
                # LibreOffice has no name for it: the record must call the table's function.
                name, count = top_level_call(formula)
                call = last_call(records.get(r, b""))
                check(call is not None and call[0] == ids[name] and call[1] in (None, count),
                      "%s: the record ends with the call %r, expected function %d" % (where, call, ids[name]))
                continue
            check_value("%s, CSV" % where, expected, field, r)

        second = list(csv.reader((out / "formulas-Second.csv").read_text(encoding="utf-8").splitlines()))
        check(second[:2] == [["10", "30"], ["20", "40"]], "sheet Second reads %r" % second[:2])
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        sys.exit(1)
    print("LibreOffice reads every formula as written, with its value")


main()
