#!/usr/bin/python3
"""Reads workbooks back for the spreadsheet export's checks and prints one JSON object a file.

xls files (xlrd with formatting): the first sheet's cells (type, value, number format, font name,
height in points, weight), merged ranges, horizontal page breaks, the grid flag, row heights and
column widths in points and characters. ods files (odfpy): each draw:frame with its image and the
cell it is anchored at.
"""

import json
import sys


def probe_xls(path):
    import xlrd

    book = xlrd.open_workbook(path, formatting_info=True)
    sheet = book.sheet_by_index(0)
    cells = {}
    for r in range(sheet.nrows):
        for c in range(sheet.ncols):
            cell = sheet.cell(r, c)
            if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                continue
            xf = book.xf_list[cell.xf_index]
            font = book.font_list[xf.font_index]
            cells["%d,%d" % (r, c)] = {
                "type": {xlrd.XL_CELL_TEXT: "text", xlrd.XL_CELL_NUMBER: "number"}.get(cell.ctype, str(cell.ctype)),
                "value": cell.value,
                "format": book.format_map[xf.format_key].format_str,
                "font": font.name,
                "size": font.height / 20.0,
                "weight": font.weight,
            }
    rows = {str(r): info.height / 20.0 for r, info in sheet.rowinfo_map.items()}
    cols = {str(c): info.width / 256.0 for c, info in sheet.colinfo_map.items()}
    return {
        "cells": cells,
        "merged": [list(m) for m in sheet.merged_cells],
        "breaks": [b[0] for b in sheet.horizontal_page_breaks],
        "grid": bool(sheet.show_grid_lines),
        "rows": rows,
        "cols": cols,
    }


def probe_ods(path):
    from odf import draw, table
    from odf.opendocument import load

    doc = load(path)
    frames = []
    for r, row in enumerate(doc.spreadsheet.getElementsByType(table.TableRow)):
        c = 0
        for cell in row.childNodes:
            if cell.qname[1] not in ("table-cell", "covered-table-cell"):
                continue
            repeat = int(cell.getAttribute("numbercolumnsrepeated") or 1)
            for frame in cell.getElementsByType(draw.Frame):
                images = frame.getElementsByType(draw.Image)
                frames.append({"row": r, "col": c, "image": bool(images)})
            c += repeat
    return {"frames": frames}


def main():
    out = {}
    for path in sys.argv[1:]:
        try:
            out[path] = probe_ods(path) if path.endswith(".ods") else probe_xls(path)
        except Exception as e:  # reported to the test, which fails on it
            out[path] = {"error": "%s: %s" % (type(e).__name__, e)}
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
