#!/usr/bin/python3
"""Reads an OpenDocument file back with tools of its own and prints a JSON summary.

Container: the zip entries in order (name, method, extra length), every XML part through
xmllint --noout, the thumbnail through identify. Content: odfpy loads the document; its tables,
rows and cells (value type, value, spans, covered repeats, paragraphs, links, frames) and the
paragraphs between tables are listed; the automatic styles give the row and column style names.
Exit code 1 with a message on any failure of the readers.
"""
import json
import subprocess
import sys
import tempfile
import zipfile

from odf import opendocument, table, text, draw, style
from odf.namespaces import TABLENS, OFFICENS, TEXTNS, XLINKNS, STYLENS, FONS


def fail(msg):
    print(msg, file=sys.stderr)
    sys.exit(1)


def plain(node):
    """The text of a paragraph: text:s as spaces, text:tab as a tab."""
    out = []
    for child in node.childNodes:
        if child.nodeType == child.TEXT_NODE:
            out.append(child.data)
        elif child.qname == (TEXTNS, 's'):
            out.append(' ' * int(child.getAttrNS(TEXTNS, 'c') or 1))
        elif child.qname == (TEXTNS, 'tab'):
            out.append('\t')
        else:
            out.append(plain(child))
    return ''.join(out)


def links(node):
    found = []
    for child in node.childNodes:
        if child.nodeType == child.ELEMENT_NODE:
            if child.qname == (TEXTNS, 'a'):
                found.append(child.getAttrNS(XLINKNS, 'href'))
            found.extend(links(child))
    return found


def spans(node):
    found = []
    for child in node.childNodes:
        if child.nodeType == child.ELEMENT_NODE:
            if child.qname == (TEXTNS, 'span'):
                found.append([child.getAttrNS(TEXTNS, 'style-name'), plain(child)])
            found.extend(spans(child))
    return found


def frames(node):
    found = []
    for child in node.childNodes:
        if child.nodeType == child.ELEMENT_NODE:
            if child.qname == (draw.Image().qname):
                found.append(child.getAttrNS(XLINKNS, 'href'))
            found.extend(frames(child))
    return found


def main(path):
    with zipfile.ZipFile(path) as z:
        bad = z.testzip()
        if bad:
            fail('bad entry ' + bad)
        infos = z.infolist()
        entries = [[i.filename, i.compress_type, len(i.extra)] for i in infos]
        with tempfile.TemporaryDirectory() as tmp:
            z.extractall(tmp)
            for i in infos:
                if i.filename.endswith('.xml'):
                    r = subprocess.run(['xmllint', '--noout', tmp + '/' + i.filename],
                                       capture_output=True, text=True)
                    if r.returncode:
                        fail('xmllint ' + i.filename + ': ' + r.stderr)
            thumb = None
            if 'Thumbnails/thumbnail.jpg' in z.namelist():
                r = subprocess.run(['/usr/bin/identify', '-format', '%m %w %h',
                                    tmp + '/Thumbnails/thumbnail.jpg'], capture_output=True, text=True)
                if r.returncode:
                    fail('identify: ' + r.stderr)
                thumb = r.stdout.strip()
        mimetype = z.read('mimetype').decode('ascii')
        manifest = z.read('META-INF/manifest.xml').decode('utf-8')
        meta = z.read('meta.xml').decode('utf-8')

    doc = opendocument.load(path)
    body = doc.spreadsheet if mimetype.endswith('spreadsheet') else doc.text
    styles = {}
    for s in doc.automaticstyles.getElementsByType(style.Style):
        props = {}
        for child in s.childNodes:
            for (ns, name), value in child.attributes.items():
                props[name] = value
        styles[s.getAttrNS(STYLENS, 'name')] = props
    blocks = []
    for child in body.childNodes:
        if child.qname == table.Table().qname:
            rows = []
            for r in child.getElementsByType(table.TableRow):
                cells = []
                for c in r.childNodes:
                    if c.qname == table.CoveredTableCell().qname:
                        cells.append({'covered': int(c.getAttrNS(TABLENS, 'number-columns-repeated') or 1)})
                    elif c.qname == table.TableCell().qname:
                        cell = {}
                        if c.getAttrNS(OFFICENS, 'value-type'):
                            cell['type'] = c.getAttrNS(OFFICENS, 'value-type')
                        if c.getAttrNS(OFFICENS, 'value'):
                            cell['value'] = c.getAttrNS(OFFICENS, 'value')
                        for a in ('number-columns-spanned', 'number-rows-spanned'):
                            if c.getAttrNS(TABLENS, a):
                                cell[a] = int(c.getAttrNS(TABLENS, a))
                        paras = c.getElementsByType(text.P)
                        if paras:
                            cell['p'] = [plain(p) for p in paras]
                        if links(c):
                            cell['links'] = links(c)
                        if spans(c):
                            cell['spans'] = spans(c)
                        if frames(c):
                            cell['frames'] = frames(c)
                        cells.append(cell)
                rows.append({'style': r.getAttrNS(TABLENS, 'style-name'), 'cells': cells})
            columns = [c.getAttrNS(TABLENS, 'style-name') for c in child.getElementsByType(table.TableColumn)]
            blocks.append({'table': child.getAttrNS(TABLENS, 'name'), 'columns': columns, 'rows': rows})
        elif child.qname == text.P().qname:
            blocks.append({'p': child.getAttrNS(TEXTNS, 'style-name')})
    print(json.dumps({'entries': entries, 'mimetype': mimetype, 'thumbnail': thumb,
                      'manifest': manifest, 'meta': meta, 'styles': styles, 'body': blocks},
                     ensure_ascii=False, indent=1))


if __name__ == '__main__':
    main(sys.argv[1])
