#!/usr/bin/python3
"""Reads OpenDocument texts with odfpy and prints, for each file, its tables row by row: each
cell's text, with "^" for a cell covered by a merge from above (or the left) and "(vN)" after a
cell that spans N rows; then the header and footer texts and the pictures' sizes in pixels.

Usage: rtf_odt_dump.py FILE.odt...   Output: "== name" and one line per row ("|" between cells),
"header: ...", "footer: ...", "picture: W x H"."""

import sys
import zipfile
import struct

from odf.opendocument import load
from odf import table, text, draw, style
from odf.element import Element


def plain(node):
    out = []
    for child in node.childNodes:
        if child.nodeType == child.TEXT_NODE:
            out.append(child.data)
        elif child.qname[1] == 's':
            out.append(' ' * int(child.getAttribute('c') or 1))
        elif child.qname[1] == 'line-break':
            out.append('/')
        elif child.qname[1] == 'tab':
            out.append('\t')
        else:
            out.append(plain(child))
    return ''.join(out)


def cell_text(cell):
    return '/'.join(plain(p) for p in cell.getElementsByType(text.P))


def png_size(data):
    if data[:8] == b'\x89PNG\r\n\x1a\n':
        return struct.unpack('>II', data[16:24])
    return None


def dump(path):
    print('== ' + path.rsplit('/', 1)[-1].rsplit('.', 1)[0])
    doc = load(path)
    for tbl in doc.text.getElementsByType(table.Table):
        for row in tbl.getElementsByType(table.TableRow):
            cells = []
            for cell in row.childNodes:
                if cell.qname[1] == 'covered-table-cell':
                    cells.append('^')
                elif cell.qname[1] == 'table-cell':
                    t = cell_text(cell)
                    rows = cell.getAttribute('numberrowsspanned')
                    if rows and int(rows) > 1:
                        t += '(v%s)' % rows
                    cells.append(t)
            print('|'.join(cells))
    for mp in doc.masterstyles.getElementsByType(style.MasterPage):
        for kind, cls in (('header', style.Header), ('footer', style.Footer)):
            for part in mp.getElementsByType(cls):
                texts = [plain(p) for p in part.getElementsByType(text.P)]
                if any(texts):
                    print('%s: %s' % (kind, ' / '.join(t for t in texts if t)))
    with zipfile.ZipFile(path) as z:
        for name in sorted(z.namelist()):
            if name.startswith('Pictures/'):
                size = png_size(z.read(name))
                if size:
                    print('picture: %d x %d' % size)


for p in sys.argv[1:]:
    dump(p)
