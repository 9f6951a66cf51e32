#!/usr/bin/python3
"""Reads a PDF back with pikepdf and fontTools and prints what the PDF tests check, as JSON.

Usage: pdf_probe.py FILE [PASSWORD]
"""
import hashlib
import io
import json
import re
import sys

import pikepdf
from fontTools.ttLib import TTFont


def xref_errors(data):
    """Every in-use entry of the last cross-reference table must point at its "n 0 obj" line."""
    errors = []
    m = re.search(rb'startxref\r\n(\d+)\r\n%%EOF\r\n$', data)
    if not m:
        return ['no startxref at the end']
    start = int(m.group(1))
    if data[start:start + 6] != b'xref\r\n':
        return ['startxref does not point at xref']
    pos = start + 6
    end = data.index(b'\r\n', pos)
    first, count = map(int, data[pos:end].split())
    pos = end + 2
    for k in range(count):
        entry = data[pos:pos + 20]
        pos += 20
        if len(entry) != 20 or not entry.endswith(b'\r\n'):
            errors.append('entry %d is not 20 bytes' % (first + k))
            continue
        offset, _gen, kind = entry[:18].split()
        number = first + k
        if kind == b'n' and not data[int(offset):].startswith(b'%d 0 obj' % number):
            errors.append('object %d is not at %d' % (number, int(offset)))
    if data[pos:pos + 9] != b'trailer\r\n':
        errors.append('no trailer after the table')
    return errors


def main():
    path = sys.argv[1]
    password = sys.argv[2] if len(sys.argv) > 2 else ''
    data = open(path, 'rb').read()
    out = {'xref_errors': xref_errors(data)}
    pdf = pikepdf.open(path, password=password)
    index = {p.objgen: i for i, p in enumerate(pdf.pages)}
    out['pages'] = len(pdf.pages)

    def dest_page(dest):
        if dest is None or len(dest) == 0:
            return None
        return index.get(dest[0].objgen)

    outline = []
    with pdf.open_outline() as ol:
        def walk(items, depth):
            for item in items:
                outline.append([str(item.title), dest_page(item.destination), depth])
                walk(item.children, depth + 1)
        walk(ol.root, 0)
    out['outline'] = outline

    annots, fonts, fontinfo = [], [], {}
    for i, page in enumerate(pdf.pages):
        for a in page.obj.get('/Annots', []):
            uri = a.get('/A', {}).get('/URI') if '/A' in a else None
            annots.append([i, bytes(uri).decode('latin-1') if uri is not None else None,
                           dest_page(a.get('/Dest'))])
        font_dict = page.obj.Resources.get('/Font', pikepdf.Dictionary())
        fonts.append([str(k) for k in font_dict.keys()])
        for key in font_dict.keys():
            f = font_dict[key]
            name = str(f.BaseFont)
            if name in fontinfo:
                continue
            cid = f.DescendantFonts[0]
            w = list(cid.W)
            widths = {}
            for k in range(0, len(w), 2):
                gid = int(w[k])
                widths[gid] = widths.get(gid, 0) + 1
            info = {'widths': widths, 'tounicode': pdf.get_object(f.ToUnicode.objgen).read_bytes().decode('latin-1')}
            desc = cid.FontDescriptor
            info['descriptor'] = {k: str(desc[k]) for k in ('/ItalicAngle', '/CapHeight', '/Ascent', '/Descent')}
            if '/FontFile2' in desc:
                program = desc.FontFile2.read_bytes()
                info['embedded_md5'] = hashlib.md5(program).hexdigest()
                info['embedded_size'] = len(program)
                try:
                    info['fonttools_glyphs'] = TTFont(io.BytesIO(program)).getGlyphOrder().__len__()
                except Exception as e:  # noqa: BLE001 - the test reports it
                    info['fonttools_error'] = str(e)
            fontinfo[name] = info
    out['annots'] = annots
    out['fonts'] = fonts
    out['fontinfo'] = fontinfo
    docinfo = pdf.docinfo
    out['info'] = {str(k): str(v) for k, v in docinfo.items()}
    print(json.dumps(out))


main()
