#!/usr/bin/python3
"""Reads HTML documents with the standard library's parser and reports, as JSON on stdout:
per file the title, the links (a href, img src with its size, frame src, body background) with
whether each resolves to a file that exists (and an anchor of that name for "#..." parts), the
anchors, the text of every table cell by row, and the errors of table geometry: every row's cells
(colspans plus cells still covered by rowspans from above) must fill the column count of the
table's first row exactly."""

import json
import os
import sys
from html.parser import HTMLParser


class Reader(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.title = None
        self.in_title = False
        self.links = []
        self.anchors = []
        self.tables = []        # each: {"columns": n, "rows": [[cell texts]], "errors": []}
        self.stack = []         # open tables: state dicts
        self.cell = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "title":
            self.in_title = True
            self.title = ""
        elif tag == "a":
            if "href" in a:
                self.links.append({"tag": "a", "value": a["href"], "target": a.get("target")})
            if "name" in a:
                self.anchors.append(a["name"])
        elif tag == "img":
            self.links.append({"tag": "img", "value": a.get("src", ""),
                               "width": int(a.get("width", "0")), "height": int(a.get("height", "0"))})
        elif tag == "frame":
            self.links.append({"tag": "frame", "value": a.get("src", "")})
        elif tag == "body" and "background" in a:
            self.links.append({"tag": "body", "value": a["background"]})
        elif tag == "table":
            t = {"columns": None, "rows": [], "errors": [], "covered": {}}
            self.stack.append(t)
            self.tables.append(t)
        elif tag == "tr" and self.stack:
            t = self.stack[-1]
            t["row"] = []
            t["col"] = 0
        elif tag == "td" and self.stack:
            self.start_cell(self.stack[-1], a)

    def start_cell(self, t, a):
        span = int(a.get("colspan", "1"))
        rows = int(a.get("rowspan", "1"))
        if t["columns"] is None:          # the width row
            t["row"].append("")
            return
        r = len(t["rows"])
        while t["covered"].get((r, t["col"])):
            t["col"] += 1
        for dy in range(rows):
            for dx in range(span):
                key = (r + dy, t["col"] + dx)
                if t["covered"].get(key):
                    t["errors"].append("row %d column %d covered twice" % (r, t["col"] + dx))
                t["covered"][key] = True
        t["col"] += span
        t["row"].append("")
        self.cell = t

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag == "td":
            self.cell = None

    def handle_endtag(self, tag):
        if tag == "title":
            self.in_title = False
        elif tag == "td":
            self.cell = None
        elif tag == "tr" and self.stack:
            t = self.stack[-1]
            if t["columns"] is None:
                t["columns"] = len(t["row"])
            else:
                r = len(t["rows"])
                filled = sum(1 for (y, x) in t["covered"] if y == r)
                if filled != t["columns"]:
                    t["errors"].append("row %d fills %d of %d columns" % (r, filled, t["columns"]))
                t["rows"].append(t["row"])
        elif tag == "table" and self.stack:
            self.stack.pop()

    def handle_data(self, data):
        if self.in_title:
            self.title += data
        if self.cell is not None and self.cell.get("row") is not None and self.cell["row"]:
            self.cell["row"][-1] += data


def anchors_of(path, cache):
    if path not in cache:
        r = Reader()
        with open(path, encoding="utf-8") as f:
            r.feed(f.read())
        cache[path] = set(r.anchors)
    return cache[path]


def main():
    out = {}
    cache = {}
    for path in sys.argv[1:]:
        r = Reader()
        with open(path, encoding="utf-8") as f:
            r.feed(f.read())
        r.close()
        folder = os.path.dirname(os.path.abspath(path))
        for link in r.links:
            value = link["value"]
            if "://" in value or value.startswith("mailto:"):
                link["resolved"] = None
                continue
            name, _, fragment = value.partition("#")
            target = os.path.abspath(os.path.join(folder, name)) if name else os.path.abspath(path)
            link["resolved"] = target
            ok = os.path.isfile(target)
            if ok and fragment:
                ok = fragment in anchors_of(target, cache)
            link["ok"] = ok
        out[path] = {
            "title": r.title,
            "links": r.links,
            "anchors": r.anchors,
            "tables": [{"columns": t["columns"], "rows": t["rows"], "errors": t["errors"]} for t in r.tables],
        }
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
