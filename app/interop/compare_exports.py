#!/usr/bin/python3
"""Reads the exports of prepared reports back with readers nobody here wrote and compares what
they read with the texts of the prepared pages: every word, and in spreadsheets every number cell's
value, must come back.

Readers: pdftotext (PDF), Python's HTML parser (HTML, one file or a file per page), the code
page's decoder (text), odfpy (OpenDocument spreadsheet and text), python3-xlrd (Excel 97 and the
workbook the office writes by automation), and one LibreOffice (headless, through UNO) for RTF,
OpenDocument and Excel 97 files: text documents as plain text, spreadsheets cell by cell as the
office shows them. One office reads every file of the run.

The manifest (JSON) names the cases; each case has its prepared pages' texts (the items of every
page; "items_single" for a one-sheet export, which leaves out page headers and footers) and its
exports, each a format and its files. An item is a memo's text, whether its display format is
numeric, and that format's decimal separator.

A word counts as read when the reading holds it as a word as often as the pages do; a word of 8
characters or more may also come back cut by a line break (its rest among the next few words, a
word of 12 or more anywhere joined). In a spreadsheet a numeric item is read when a number cell
holds its value (to the decimals it shows) or when its words come back as text; the other items by
their words. The text export holds what its code page can: a character the page lacks is compared
as "?", and a number it had no room for may come back as a run of "#" marks.

usage: compare_exports.py <manifest.json>
prints JSON: {"results": [{case, format, reader, words, numbers, missing, missing_numbers}], "errors": [...]}
With KILNAR_OFFICE_PIPE set, the office listening on that pipe is used and left running.
"""
import collections
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
from html.parser import HTMLParser

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "report", "excel", "tests"))

LONG_WORD = 12
SHEET_FORMATS = {"ods", "xls-pages", "xls-threads", "xls-single", "xls-office"}


# ---- readers: each gives {"words": [...], "numbers": [...]} ------------------------------------

def words_of(texts):
    return [w for t in texts for w in str(t).split()]


def read_pdf(files):
    texts = [subprocess.run(["pdftotext", "-enc", "UTF-8", f, "-"], capture_output=True, text=True,
                            check=True).stdout for f in files]
    return {"words": words_of(texts), "numbers": []}


class HtmlText(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.texts, self.skip = [], 0

    def handle_starttag(self, tag, attrs):
        if tag in ("script", "style", "title"):
            self.skip += 1
        elif tag in ("br", "td", "tr", "p", "div"):
            self.texts.append("\n")

    def handle_endtag(self, tag):
        if tag in ("script", "style", "title"):
            self.skip -= 1

    def handle_data(self, data):
        if not self.skip:
            self.texts.append(data)


def read_html(files):
    texts = []
    for f in files:
        r = HtmlText()
        r.feed(open(f, encoding="utf-8").read())
        r.close()
        # Words of neighbouring elements stay apart as a browser shows them.
        texts.append(" ".join(r.texts))
    return {"words": words_of(texts), "numbers": []}


def read_txt(files, page):
    return {"words": words_of(open(f, "rb").read().decode(page) for f in files), "numbers": []}


def read_odf(files, sheet):
    """A spreadsheet's number cells by their values, its other cells by their text; a text
    document's paragraphs, in tables too, as they stand."""
    from odf import opendocument, table, teletype, text
    numeric = ("float", "percentage", "currency")
    words, numbers = [], []
    for f in files:
        doc = opendocument.load(f)
        if sheet:
            for cell in doc.getElementsByType(table.TableCell):
                if cell.getAttribute("valuetype") in numeric:
                    numbers.append(float(cell.getAttribute("value")))
        for par in doc.getElementsByType(text.P) + doc.getElementsByType(text.H):
            parent = par.parentNode
            if (sheet and parent is not None and parent.qname[1] == "table-cell"
                    and parent.getAttribute("valuetype") in numeric):
                continue
            words += teletype.extractText(par).split()
    return {"words": words, "numbers": numbers}


def read_xlrd(files):
    import xlrd
    words, numbers = [], []
    for f in files:
        book = xlrd.open_workbook(f)
        for sheet in book.sheets():
            for r in range(sheet.nrows):
                for c in range(sheet.ncols):
                    cell = sheet.cell(r, c)
                    if cell.ctype == xlrd.XL_CELL_NUMBER:
                        numbers.append(cell.value)
                    elif cell.ctype == xlrd.XL_CELL_TEXT:
                        words += cell.value.split()
    return {"words": words, "numbers": numbers}


class OfficeReader:
    def __init__(self, folder):
        from check_pictures_office import Office
        self.office = Office(pathlib.Path(folder), os.environ.get("KILNAR_OFFICE_PIPE"))
        self.folder = pathlib.Path(folder)
        self.stems = []

    def close(self):
        self.office.close()

    def read(self, files):
        from check_pictures_office import prop
        words, numbers = [], []
        for f in files:
            self.stems.append(f)
            document = self.office.load(pathlib.Path(f).resolve())
            if document is None:
                raise RuntimeError("LibreOffice could not open " + f)
            try:
                if document.supportsService("com.sun.star.sheet.SpreadsheetDocument"):
                    w, n = self.sheet_cells(document, "%d-%s" % (len(self.stems), pathlib.Path(f).name))
                    words += w
                    numbers += n
                else:
                    out = self.folder / ("%d-%s.txt" % (len(self.stems), pathlib.Path(f).name))
                    document.storeToURL(out.as_uri(), (prop("FilterName", "Text (encoded)"),
                                                       prop("FilterOptions", "UTF8")))
                    words += out.read_text(encoding="utf-8-sig").split()
            finally:
                document.close(True)
        return {"words": words, "numbers": numbers}

    def sheet_cells(self, document, stem):
        """Text cells' words; number cells as the office shows them, read back as numbers. Every
        sheet goes to a CSV file of its own in one call, fields parted by ";" (numbers shown with
        grouping commas stay unquoted), text cells quoted, numbers as shown."""
        from check_pictures_office import prop
        sheet = document.Sheets.getByIndex(0)
        cursor = sheet.createCursor()
        cursor.gotoEndOfUsedArea(False)
        # The office's own decimal separator: a probe cell past the used area, emptied again.
        probe = sheet.getCellByPosition(cursor.RangeAddress.EndColumn + 1, cursor.RangeAddress.EndRow + 1)
        probe.setValue(1.5)
        decimal = "," if "," in probe.String else "."
        probe.setString("")
        out = self.folder / (stem + ".csv")
        document.storeToURL(out.as_uri(), (prop("FilterName", "Text - txt - csv (StarCalc)"),
                                           prop("FilterOptions", "59,34,76,1,,0,true,false,true,false,false,-1")))
        words, numbers = [], []
        for name in document.Sheets.ElementNames:
            for quoted, field in csv_fields(pathlib.Path("%s-%s.csv" % (str(out)[:-4], name)).read_text(encoding="utf-8")):
                if quoted:
                    words += field.split()
                elif field.strip():
                    n = number_in(field, decimal)
                    if n is not None:
                        numbers.append(n[0])
        return words, numbers


def csv_fields(data):
    """The fields of a CSV text (";" between fields) with whether each was quoted."""
    i, n = 0, len(data)
    while i < n:
        if data[i] == '"':
            j, field = i + 1, []
            while j < n:
                if data[j] == '"' and j + 1 < n and data[j + 1] == '"':
                    field.append('"')
                    j += 2
                elif data[j] == '"':
                    j += 1
                    break
                else:
                    field.append(data[j])
                    j += 1
            yield True, "".join(field)
            i = j
        else:
            j = i
            while j < n and data[j] not in ";\n":
                j += 1
            yield False, data[i:j]
            i = j
        if i < n and data[i] in ";\n":
            i += 1


# ---- comparison -----------------------------------------------------------------------------

def number_in(text, decimal):
    """The number a text shows (its longest run of digits and separators) and its decimals."""
    runs = re.findall(r"-?\d[\d\s.,'\u00a0\u202f]*", text)
    if not runs:
        return None
    run = max(runs, key=lambda r: sum(ch.isdigit() for ch in r)).rstrip(" .,'\u00a0\u202f")
    sign = -1 if run.startswith("-") else 1
    whole, _, fraction = run.partition(decimal)
    whole = "".join(ch for ch in whole if ch.isdigit())
    fraction = "".join(ch for ch in fraction if ch.isdigit())
    if not whole and not fraction:
        return None
    return sign * float((whole or "0") + "." + (fraction or "0")), len(fraction)


def compare(items, reading, sheet, page=None):
    fold = (lambda w: w.encode(page, errors="replace").decode(page)) if page else (lambda w: w)
    want = collections.Counter()
    numbers = []
    for item in items:
        if sheet and item["numeric"]:
            n = number_in(item["text"], item["decimal"])
            if n is not None:
                numbers.append((n[0], n[1], item["text"]))
                continue
        want.update(fold(w) for w in item["text"].split())
    have = collections.Counter(reading["words"])
    values = list(reading["numbers"])
    used = [False] * len(values)

    def take_number(value, decimals):
        """Takes the closest unused value within half a unit of the last decimal shown."""
        tolerance = 0.5 * 10 ** -decimals + 1e-9 * abs(value)
        best = None
        for i, v in enumerate(values):
            if not used[i] and abs(v - value) <= tolerance and (best is None or abs(v - value) < abs(values[best] - value)):
                best = i
        if best is None:
            return False
        used[best] = True
        return True

    missing_numbers = []
    # The most exact first, so that a rounded number does not take the value a more exact one needs.
    for value, decimals, text in sorted(numbers, key=lambda n: -n[1]):
        if take_number(value, decimals):
            continue
        # Written as text instead: its words.
        words = collections.Counter(text.split())
        if all(have[w] - want[w] >= k for w, k in words.items()):
            want.update(words)
            continue
        missing_numbers.append(text)

    tokens = reading["words"]
    joined = "".join(tokens)
    marks = collections.Counter(w for w in tokens if re.fullmatch(r"#+", w))

    def cut_by_wrap(word):
        """The word as a piece ending a line and its rest among the next few words (a line break
        inside it, with the neighbouring column's words between)."""
        for i, piece in enumerate(tokens):
            if len(piece) < len(word) and word.startswith(piece):
                rest = word[len(piece):]
                if any(t == rest for t in tokens[i + 1:i + 5]):
                    return True
        return False

    missing = []
    for word, count in sorted(want.items()):
        short = count - have[word]
        if short <= 0:
            continue
        # A plain number written as a number cell.
        plain = re.fullmatch(r"-?\d+(?:[.,]\d+)?", word)
        while short > 0 and plain and take_number(float(word.replace(",", ".")), 0 if "." not in word and "," not in word
                                                  else len(re.split(r"[.,]", word)[1])):
            short -= 1
        # A long word cut by a line break.
        if short > 0 and len(word) >= LONG_WORD and joined.count(word) >= count:
            short = 0
        if short > 0 and len(word) >= 8 and cut_by_wrap(word):
            short = 0
        # A number the text export had no room for, marked across its width.
        while short > 0 and page and re.fullmatch(r"-?[\d.,]+", word) and sum(marks.values()) > 0:
            marks.subtract([next(m for m, k in marks.items() if k > 0)])
            short -= 1
        if short > 0:
            missing.append("%s x%d" % (word, short))
    return {"words": sum(want.values()), "numbers": len(numbers), "missing": missing,
            "missing_numbers": missing_numbers}


READERS = {
    "pdf": ["pdftotext"],
    "rtf": ["office"],
    "html": ["html"],
    "html-pages": ["html"],
    "txt": ["codepage"],
    "ods": ["odfpy", "office"],
    "odt": ["odfpy", "office"],
    "xls-pages": ["xlrd", "office"],
    "xls-threads": ["xlrd"],
    "xls-single": ["xlrd", "office"],
    "xls-office": ["xlrd"],
}


def main():
    manifest = json.load(open(sys.argv[1], encoding="utf-8"))
    page = manifest.get("codepage", "cp1251")
    results, errors = [], []
    office = None
    try:
        with tempfile.TemporaryDirectory() as folder:
            for case in manifest["cases"]:
                for export in case["exports"]:
                    fmt, files = export["format"], export["files"]
                    items = [i for p in case["items_single" if fmt == "xls-single" else "items"] for i in p]
                    for reader in READERS[fmt]:
                        try:
                            if reader == "pdftotext":
                                reading = read_pdf(files)
                            elif reader == "html":
                                reading = read_html(files)
                            elif reader == "codepage":
                                reading = read_txt(files, page)
                            elif reader == "odfpy":
                                reading = read_odf(files, fmt == "ods")
                            elif reader == "xlrd":
                                reading = read_xlrd(files)
                            else:
                                if office is None:
                                    office = OfficeReader(folder)
                                reading = office.read(files)
                        except Exception as error:  # noqa: BLE001 - a reader's failure is a result
                            errors.append("%s %s %s: %s" % (case["name"], fmt, reader, error))
                            continue
                        result = compare(items, reading, fmt in SHEET_FORMATS, page if fmt == "txt" else None)
                        result.update(case=case["name"], format=fmt, reader=reader)
                        results.append(result)
            if office is not None:
                office.close()
                office = None
    finally:
        if office is not None:
            office.close()
    json.dump({"results": results, "errors": errors}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
