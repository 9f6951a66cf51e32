#!/usr/bin/env python3
"""Writes the samples with excel-samples and has LibreOffice open the picture workbook and the
password-protected twins through its UNO interface (headless, private profile):
- with the password, every sheet's CSV equals the plain twin's; a wrong password opens nothing;
- the flat OpenDocument file of the picture workbook holds 2, 1, 0 and 1 frames, each in the cell
  of its anchor, the PNG frames' pictures with the PNGs' pixels;
- its PDF and its protected twin's (pdfimages -list) show the three PNG pictures at their pixel sizes.

usage: check_pictures_office.py <excel-samples program>
"""
import base64
import io
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

import uno
from com.sun.star.beans import PropertyValue
from PIL import Image

failures = []

NS = {
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "draw": "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0",
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
}
# Comma separated, quoted with ", UTF-8, raw values, every sheet into a file of its own.
CSV_OPTIONS = "44,34,76,1,,0,false,true,false,false,false,-1"


def check(condition, message):
    if not condition:
        failures.append(message)


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


class Office:
    """A LibreOffice of its own, reached through a named pipe; or, given a pipe, one already
    listening there, which the caller ends."""

    def __init__(self, folder, pipe=None):
        self.pipe = pipe or "kilnar_excel_%d" % os.getpid()
        self.process = None if pipe else subprocess.Popen(
            ["soffice", "-env:UserInstallation=" + (folder / "profile").as_uri(), "--headless", "--norestore",
             "--invisible", "--accept=pipe,name=%s;urp;" % self.pipe],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        deadline = time.monotonic() + 120
        while True:
            try:
                context = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % self.pipe)
                break
            except Exception:
                if time.monotonic() > deadline or (self.process and self.process.poll() is not None):
                    raise RuntimeError("LibreOffice did not start")
                time.sleep(0.5)
        self.desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)

    def load(self, path, password=None):
        props = [prop("Hidden", True)]
        if password is not None:
            props.append(prop("Password", password))
        try:
            return self.desktop.loadComponentFromURL(path.as_uri(), "_blank", 0, tuple(props))
        except Exception:
            return None

    def close(self):
        if self.process is None:
            return
        try:
            self.desktop.terminate()
        except Exception:
            pass
        try:
            self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()


def export(document, out, stem, csv=True, fods=False, pdf=False):
    out.mkdir(parents=True, exist_ok=True)
    if csv:
        document.storeToURL((out / (stem + ".csv")).as_uri(),
                            (prop("FilterName", "Text - txt - csv (StarCalc)"), prop("FilterOptions", CSV_OPTIONS)))
    if fods:
        document.storeToURL((out / (stem + ".fods")).as_uri(), (prop("FilterName", "OpenDocument Spreadsheet Flat XML"),))
    if pdf:
        document.storeToURL((out / (stem + ".pdf")).as_uri(), (prop("FilterName", "calc_pdf_Export"),))
    document.close(True)


def check_twin(office, folder, out, plain_name, encrypted_name, password, sheets):
    plain = office.load(folder / plain_name)
    check(plain is not None, "%s does not open" % plain_name)
    encrypted = office.load(folder / encrypted_name, password)
    check(encrypted is not None, "%s does not open with its password" % encrypted_name)
    wrong = office.load(folder / encrypted_name, password + "x")
    check(wrong is None, "%s opens with a wrong password" % encrypted_name)
    if wrong is not None:
        wrong.close(True)
    if plain is None or encrypted is None:
        return
    stem = pathlib.Path(plain_name).stem
    export(plain, out / "plain", stem, fods=stem == "pictures", pdf=stem == "pictures")
    export(encrypted, out / "encrypted", stem, pdf=stem == "pictures")
    for name in sheets:
        a = out / "plain" / ("%s-%s.csv" % (stem, name))
        b = out / "encrypted" / ("%s-%s.csv" % (stem, name))
        check(a.exists() and b.exists() and a.read_bytes() == b.read_bytes(),
              "%s: the CSV of %r differs from the plain twin's" % (encrypted_name, name))


def pixels(data):
    image = Image.open(io.BytesIO(data)).convert("RGB")
    return image.size, image.tobytes()


def cell_frames(table):
    """The frames of a sheet of a flat OpenDocument file, each in its cell: (column, row, picture
    bytes)."""
    found = []
    row = 0
    for row_el in table.iter("{%s}table-row" % NS["table"]):
        col = 0
        for cell in row_el:
            for frame in cell.iter("{%s}frame" % NS["draw"]):
                data = frame.find("draw:image/office:binary-data", NS)
                found.append((col, row, base64.b64decode(data.text) if data is not None else b""))
            col += int(cell.get("{%s}number-columns-repeated" % NS["table"], "1"))
        row += int(row_el.get("{%s}number-rows-repeated" % NS["table"], "1"))
    return found


def check_frames(folder, out, manifest):
    root = ET.parse(out / "plain" / "pictures.fods").getroot()
    tables = root.findall(".//table:table", NS)
    check(len(tables) == len(manifest["sheets"]), "fods: %d tables" % len(tables))
    for table, sheet in zip(tables, manifest["sheets"]):
        where = "fods: sheet %r" % sheet["name"]
        found = cell_frames(table)
        frames = sheet["frames"]
        check(len(found) == len(frames), "%s: %d frames, expected %d" % (where, len(found), len(frames)))
        for (col, row, data), want in zip(found, frames):
            check([col, row] == want["anchor"], "%s: a frame in cell %r, expected %r" % (where, [col, row], want["anchor"]))
            if "png" in want:
                try:
                    got = pixels(data)
                except Exception as error:
                    check(False, "%s: the picture at %r does not decode: %s" % (where, want["anchor"], error))
                    continue
                check(got == pixels((folder / want["png"]).read_bytes()),
                      "%s: the picture at %r has other pixels than %s" % (where, want["anchor"], want["png"]))


def check_pdf(path, manifest):
    if not path.exists():
        check(False, "%s: not written" % path.name)
        return
    listing = subprocess.run(["pdfimages", "-list", str(path)],
                             check=True, capture_output=True, text=True).stdout.splitlines()[2:]
    sizes = sorted((int(f[3]), int(f[4])) for f in (line.split() for line in listing) if f[2] == "image")
    want = sorted(tuple(f["size"]) for s in manifest["sheets"] for f in s["frames"] if "png" in f)
    check(sizes == want, "PDF of %s: pictures of %r pixels, expected %r" % (path.parent.name, sizes, want))


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        folder = pathlib.Path(tmp)
        subprocess.run([program, str(folder)], check=True)
        pictures = json.loads((folder / "pictures.json").read_text(encoding="utf-8"))
        workbook = json.loads((folder / "workbook.json").read_text(encoding="utf-8"))
        out = folder / "out"
        office = Office(folder)
        try:
            check_twin(office, folder, out, "pictures.xls", pictures["encrypted"], pictures["password"],
                       [s["name"] for s in pictures["sheets"]])
            check_twin(office, folder, out, "workbook.xls", workbook["encrypted"], workbook["password"],
                       [s["name"] for s in workbook["sheets"]])
        finally:
            office.close()
        if (out / "plain" / "pictures.fods").exists():
            check_frames(folder, out, pictures)
            check_pdf(out / "plain" / "pictures.pdf", pictures)
            check_pdf(out / "encrypted" / "pictures.pdf", pictures)
        else:
            check(False, "the picture workbook was not converted")
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        sys.exit(1)
    print("LibreOffice shows the pictures and opens the protected workbooks with their password only")


if __name__ == "__main__":
    main()
