#!/usr/bin/python3
"""The spreadsheet server's bridge to a running office.

Started by the program with the office's connection string ("pipe,name=...") as its argument.
It reads one JSON request a line on stdin and answers one JSON line on stdout:
{"ok": true, "result": ...} or {"ok": false, "error": "..."}. The first line it writes is
{"ok": true, "result": "ready"} once it is connected (or an error when it cannot connect within
60 seconds). It knows a fixed set of office operations and never evaluates what it receives.
"""

import base64
import json
import os
import sys
import time

import uno
import unohelper
from com.sun.star.awt import Point, Size
from com.sun.star.beans import NamedValue, PropertyValue
from com.sun.star.connection import NoConnectException
from com.sun.star.lang import Locale
from com.sun.star.table import BorderLine2, CellRangeAddress
from com.sun.star.task import XJob

CONNECT_SECONDS = 60
THIN_LINE = 26  # hundredths of a millimetre: a thin line
# KILNAR_CALC_TRACE=<file> appends each operation's time to that file (for measuring).
TRACE = os.environ.get("KILNAR_CALC_TRACE")
# KILNAR_CALC_PROFILE=<file> appends, when the bridge ends, each operation kind's count and total
# time to that file (for measuring; the program keeps the bridge's stderr for error texts only).
PROFILE_FILE = os.environ.get("KILNAR_CALC_PROFILE")
PROFILE = {} if PROFILE_FILE else None


def profiled(kind, started):
    if PROFILE is not None:
        entry = PROFILE.setdefault(kind, [0, 0.0])
        entry[0] += 1
        entry[1] += time.perf_counter() - started


def write_profile():
    if PROFILE:
        with open(PROFILE_FILE, "a") as out:
            for kind, (count, seconds) in sorted(PROFILE.items(), key=lambda item: -item[1][1]):
                out.write("%-18s %7d %9.3f s\n" % (kind, count, seconds))


def prop(name, value, kind=PropertyValue):
    p = kind()
    p.Name = name
    p.Value = value
    return p


def typed(value):
    """A JSON value as a UNO value: {"enum": type, "value": name} is an enumeration."""
    if isinstance(value, dict) and "enum" in value:
        return uno.Enum(str(value["enum"]), str(value["value"]))
    return value


class Bridge:
    def __init__(self, ctx):
        self.ctx = ctx
        self.smgr = ctx.ServiceManager
        self.desktop = self.smgr.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        self.doc = None
        self.locked = 0
        self.shapes = []
        self.grid = True
        self.runner = None

    # ---- helpers ----
    def sheet(self):
        if self.doc is None:
            raise RuntimeError("no document is open")
        return self.doc.Sheets.getByIndex(0)

    def blocks(self, ranges):
        sheet = self.sheet()
        for c0, r0, c1, r1 in ranges:
            if c1 < 0:
                yield sheet
            else:
                yield sheet.getCellRangeByPosition(int(c0), int(r0), int(c1), int(r1))

    def joined(self, ranges):
        """The blocks as one multi-range object: one office call for all of them."""
        if any(c1 < 0 for c0, r0, c1, r1 in ranges) or len(ranges) == 1:
            return list(self.blocks(ranges))
        addresses = []
        for c0, r0, c1, r1 in ranges:
            a = CellRangeAddress()
            a.Sheet = 0
            a.StartColumn, a.StartRow, a.EndColumn, a.EndRow = int(c0), int(r0), int(c1), int(r1)
            addresses.append(a)
        joined = self.doc.createInstance("com.sun.star.sheet.SheetCellRanges")
        joined.addRangeAddresses(tuple(addresses), False)
        return [joined]

    @staticmethod
    def set_props(target, props):
        for name, value in props.items():
            target.setPropertyValue(str(name), typed(value))

    # ---- operations ----
    def op_new(self, req):
        if self.doc is not None:
            raise RuntimeError("a document is already open")
        self.doc = self.desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
        self.shapes = []
        return None

    def op_cells(self, req):
        for block in self.joined(req["ranges"]):
            self.set_props(block, req["props"])

    def op_rows(self, req):
        for block in self.blocks(req["ranges"]):
            rows = block.getRows()
            self.set_props(rows, req["props"])

    def op_columns(self, req):
        for block in self.blocks(req["ranges"]):
            self.set_props(block.getColumns(), req["props"])

    def op_rowbreak(self, req):
        self.sheet().getRows().getByIndex(int(req["row"])).IsStartOfNewPage = True

    def op_merge(self, req):
        for block in self.blocks(req["ranges"]):
            block.merge(True)

    def op_border(self, req):
        edge = str(req["edge"])
        if edge not in ("LeftLine", "RightLine", "TopLine", "BottomLine"):
            raise RuntimeError("unknown edge " + edge)
        line = BorderLine2()
        line.OuterLineWidth = THIN_LINE
        line.LineWidth = THIN_LINE
        line.Color = 0
        # On several blocks at once the office draws the edge of each block.
        for block in self.joined(req["ranges"]):
            border = block.TableBorder2
            setattr(border, edge, line)
            setattr(border, "Is" + edge + "Valid", True)
            for other in ("LeftLine", "RightLine", "TopLine", "BottomLine", "HorizontalLine", "VerticalLine"):
                if other != edge:
                    setattr(border, "Is" + other + "Valid", False)
            block.TableBorder2 = border

    def op_numberformat(self, req):
        formats = self.doc.getNumberFormats()
        # Formats arrive in English notation. Where the office's own locale writes numbers the
        # same way they are added in it, so that they are stored without a locale of their own.
        locale = Locale() if english_numbers() else Locale("en", "US", "")
        text = str(req["format"])
        key = formats.queryKey(text, locale, False)
        if key == -1:
            try:
                key = formats.addNew(text, locale)
            except Exception:  # a format the office refuses: the cells keep the one they have
                return None
        for block in self.joined(req["ranges"]):
            block.NumberFormat = key

    def op_style(self, req):
        styles = self.doc.StyleFamilies.getByName("CellStyles")
        name = str(req["name"])
        if not styles.hasByName(name):
            styles.insertByName(name, self.doc.createInstance("com.sun.star.style.CellStyle"))
        self.set_props(styles.getByName(name), req.get("props", {}))

    def op_pagestyle(self, req):
        sheet = self.sheet()
        style = self.doc.StyleFamilies.getByName("PageStyles").getByName(sheet.PageStyle)
        props = dict(req["props"])
        if "IsLandscape" in props:
            landscape = bool(props.pop("IsLandscape"))
            width, height = style.Width, style.Height
            if landscape != (width > height):
                style.IsLandscape = landscape
                style.Width, style.Height = height, width
        self.set_props(style, props)

    def op_data(self, req):
        c0, r0, c1, r1 = (int(v) for v in req["range"])
        rows = req["rows"]
        if len(rows) != r1 - r0 + 1 or any(len(r) != c1 - c0 + 1 for r in rows):
            raise RuntimeError("the values do not fit the range")
        data = tuple(tuple("" if v is None else (float(v) if isinstance(v, (int, float)) and not isinstance(v, bool)
                                                 else str(v)) for v in row) for row in rows)
        # Texts go in as texts (empty ones leave the cell empty); nothing is read as a formula.
        self.sheet().getCellRangeByPosition(c0, r0, c1, r1).setDataArray(data)

    def op_graphic(self, req):
        col, row = (int(v) for v in req["cell"])
        data = base64.b64decode(req["data"], validate=True)
        stream = self.smgr.createInstanceWithContext("com.sun.star.io.SequenceInputStream", self.ctx)
        stream.initialize((uno.ByteSequence(data),))
        provider = self.smgr.createInstanceWithContext("com.sun.star.graphic.GraphicProvider", self.ctx)
        graphic = provider.queryGraphic((prop("InputStream", stream),))
        if graphic is None:
            raise RuntimeError("the picture cannot be read")
        size = graphic.Size100thMM
        if size.Width <= 0 or size.Height <= 0:
            pixels = graphic.SizePixel
            size = Size(int(round(pixels.Width * 2540 / 96)), int(round(pixels.Height * 2540 / 96)))
        cell = self.sheet().getCellByPosition(col, row)
        shape = self.doc.createInstance("com.sun.star.drawing.GraphicObjectShape")
        self.sheet().DrawPage.add(shape)
        shape.Graphic = graphic
        shape.Anchor = cell
        shape.Position = cell.Position
        shape.Size = size
        self.shapes.append(shape)
        return len(self.shapes)

    def shape(self, req):
        index = int(req["index"])
        if index < 0 or index >= len(self.shapes):
            raise RuntimeError("there is no picture %d" % (index + 1))
        return self.shapes[index]

    def op_shapeget(self, req):
        shape = self.shape(req)
        p, s = shape.Position, shape.Size
        return {"x": p.X, "y": p.Y, "width": s.Width, "height": s.Height}

    def op_shape(self, req):
        shape = self.shape(req)
        p, s = shape.Position, shape.Size
        if "x" in req or "y" in req:
            shape.Position = Point(int(req.get("x", p.X)), int(req.get("y", p.Y)))
        if "width" in req or "height" in req:
            shape.Size = Size(int(req.get("width", s.Width)), int(req.get("height", s.Height)))

    def op_batch(self, req):
        """Requests without answers, in order; the first failure is reported after all ran.

        Each office call from here is a round trip between two processes, and a batch makes tens
        of thousands of them: where the office can load this file as a component of its own, the
        batch runs inside the office instead, with the same code."""
        runner = self.in_office()
        if runner is not None:
            for sub in req["requests"]:
                if sub.get("op") == "gridlines":
                    self.grid = bool(sub["value"])
            error = runner.execute((prop("document", self.doc, NamedValue),
                                    prop("batch", json.dumps(req["requests"]), NamedValue)))
            if error:
                raise RuntimeError(error)
            return None
        self.run_batch(req)

    def in_office(self):
        if self.runner is None:
            self.runner = False
            try:
                loader = self.smgr.createInstanceWithContext("com.sun.star.loader.Python", self.ctx)
                here = uno.systemPathToFileUrl(os.path.abspath(__file__))
                factory = loader.activate(RUNNER, "", here, None)
                self.runner = factory.createInstanceWithContext(self.ctx)
            except Exception:  # no loader for this language in the office: the batch runs here
                self.runner = False
        return self.runner or None

    def run_batch(self, req):
        first = None
        started = time.perf_counter()
        requests = coalesced(req["requests"])
        profiled("(coalesce)", started)
        for sub in requests:
            op = OPERATIONS.get(str(sub.get("op")))
            try:
                if op is None or op.__name__ == "op_batch":
                    raise RuntimeError("unknown operation %r" % sub.get("op"))
                started = time.monotonic()
                begun = time.perf_counter()
                op(self, sub)
                profiled("  " + str(sub.get("op")), begun)
                if TRACE:
                    with open(TRACE, "a") as trace:
                        trace.write("  %s %.1f\n" % (sub.get("op"), (time.monotonic() - started) * 1000))
            except Exception as e:
                if first is None:
                    first = e
        if first is not None:
            raise first

    def op_gridlines(self, req):
        self.grid = bool(req["value"])
        self.doc.getCurrentController().ShowGrid = self.grid

    def op_lock(self, req):
        self.doc.lockControllers()
        self.doc.addActionLock()
        if self.locked == 0:
            # While the sheet is filled the office keeps no undo steps and computes nothing.
            self.doc.IsUndoEnabled = False
            self.doc.enableAutomaticCalculation(False)
        self.locked += 1

    def unlock_all(self):
        if self.locked > 0:
            self.doc.enableAutomaticCalculation(True)
            self.doc.IsUndoEnabled = True
        while self.locked > 0:
            self.doc.removeActionLock()
            self.doc.unlockControllers()
            self.locked -= 1

    def op_unlock(self, req):
        self.unlock_all()

    def op_store(self, req):
        if str(req["filter"]) != "MS Excel 97":
            raise RuntimeError("unsupported filter")
        self.unlock_all()
        url = str(req["url"])
        self.doc.storeToURL(url, (prop("FilterName", "MS Excel 97"), prop("Overwrite", True)))
        if not self.grid:
            # The office writes the grid flag of a hidden document's view as shown: the flag is
            # cleared in the stored sheet's window record.
            hide_grid(uno.fileUrlToSystemPath(url))

    def op_close(self, req):
        if self.doc is not None:
            doc, self.doc = self.doc, None
            self.locked = 0
            doc.close(True)

    def op_terminate(self, req):
        try:
            self.desktop.terminate()
        except Exception:  # the office goes away while answering
            pass


class BatchRunner(unohelper.Base, XJob):
    """The batch operation inside the office: execute(document, batch) answers "" or the error."""

    def __init__(self, ctx):
        self.bridge = Bridge(ctx)

    def execute(self, args):
        values = {a.Name: a.Value for a in args}
        self.bridge.doc = values["document"]
        try:
            self.bridge.run_batch({"requests": json.loads(values["batch"])})
            return ""
        except Exception as e:
            return error_text(e)
        finally:
            self.bridge.doc = None


def error_text(e):
    return getattr(e, "Message", "") or str(e) or type(e).__name__


RUNNER = "org.kilnar.calc.BatchRunner"
g_ImplementationHelper = unohelper.ImplementationHelper()
g_ImplementationHelper.addImplementation(BatchRunner, RUNNER, (RUNNER,))

JOINABLE = ("cells", "border", "numberformat")


def coalesced(requests):
    """Neighbouring requests that set the same thing on different blocks, as one request."""
    out = []
    last_key = None
    for sub in by_edge(requests):
        key = None
        if sub.get("op") in JOINABLE and not any(r[2] < 0 for r in sub["ranges"]):
            key = json.dumps({k: v for k, v in sub.items() if k != "ranges"}, sort_keys=True)
        if key is not None and key == last_key:
            out[-1]["ranges"].extend(sub["ranges"])
        else:
            out.append(dict(sub, ranges=list(sub["ranges"])) if key is not None else sub)
            last_key = key
    return out


def by_edge(requests):
    """A run of border requests grouped by edge: edges do not touch one another's lines."""
    out, run = [], []

    def close_run():
        for edge in ("LeftLine", "RightLine", "TopLine", "BottomLine"):
            out.extend(r for r in run if r.get("edge") == edge)
        out.extend(r for r in run if r.get("edge") not in ("LeftLine", "RightLine", "TopLine", "BottomLine"))
        run.clear()

    for sub in requests:
        if sub.get("op") == "border":
            run.append(sub)
        else:
            close_run()
            out.append(sub)
    close_run()
    return out


def english_numbers():
    import locale

    try:
        locale.setlocale(locale.LC_NUMERIC, "")
        conv = locale.localeconv()
        return conv["decimal_point"] == "." and conv["thousands_sep"] in ("", ",")
    except locale.Error:
        return False
    finally:
        locale.setlocale(locale.LC_NUMERIC, "C")


def hide_grid(path):
    import olefile
    import struct

    with olefile.OleFileIO(path, write_mode=True) as ole:
        data = bytearray(ole.openstream("Workbook").read())
        pos = 0
        while pos + 4 <= len(data):
            rec, size = struct.unpack_from("<HH", data, pos)
            if rec == 0x023E and size >= 2:  # WINDOW2: bit 1 of the options shows the grid
                options = struct.unpack_from("<H", data, pos + 4)[0]
                struct.pack_into("<H", data, pos + 4, options & ~0x0002)
            pos += 4 + size
        ole.write_stream("Workbook", bytes(data))


OPERATIONS = {name[3:]: getattr(Bridge, name) for name in dir(Bridge) if name.startswith("op_")}


def answer(obj):
    sys.stdout.write(json.dumps(obj, separators=(",", ":")) + "\n")
    sys.stdout.flush()


def connect(where):
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    deadline = time.monotonic() + CONNECT_SECONDS
    while True:
        try:
            return resolver.resolve("uno:%s;urp;StarOffice.ComponentContext" % where)
        except NoConnectException:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.2)


def main():
    if len(sys.argv) != 2:
        answer({"ok": False, "error": "usage: calc_bridge.py <connection>"})
        return 2
    try:
        bridge = Bridge(connect(sys.argv[1]))
    except Exception as e:  # reported to the program, which names what is missing
        answer({"ok": False, "error": "no connection to the office: %s" % e})
        return 1
    answer({"ok": True, "result": "ready"})
    waited = time.perf_counter()
    for line in sys.stdin:
        profiled("(waiting)", waited)
        line = line.strip()
        if not line:
            continue
        try:
            begun = time.perf_counter()
            req = json.loads(line)
            profiled("(json)", begun)
            begun = time.perf_counter()
            op = OPERATIONS.get(str(req.get("op")))
            if op is None:
                raise RuntimeError("unknown operation %r" % req.get("op"))
            started = time.monotonic()
            result = op(bridge, req)
            if TRACE:
                with open(TRACE, "a") as trace:
                    trace.write("%s %.1f\n" % (req.get("op"), (time.monotonic() - started) * 1000))
            profiled(str(req.get("op")), begun)
            answer({"ok": True, "result": result})
            if req.get("op") == "terminate":
                write_profile()
                return 0
        except Exception as e:
            answer({"ok": False, "error": error_text(e)})
        waited = time.perf_counter()
    write_profile()
    return 0


if __name__ == "__main__":
    sys.exit(main())
