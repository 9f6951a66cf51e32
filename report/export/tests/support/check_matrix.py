#!/usr/bin/python3
"""Checks export-matrix dumps on their own terms (standard library only).

Usage: check_matrix.py FILE-OR-FOLDER...   (a folder: every *.txt in it)
Exit 0 when every dump holds, 1 with one line per fault otherwise.
"""
import os
import re
import sys

PAIR = re.compile(r'(\w+)=("(?:[^"\\]|\\.)*"|\S+)')
EPS = 1e-4


def fields(line):
    return {k: v for k, v in PAIR.findall(line)}


def parse(text):
    lines = text.splitlines()
    d = {"objs": [], "styles": [], "pages": [], "grid": []}
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("X ") or line.startswith("Y "):
            head, _, rest = line.partition(":")
            d[line[0]] = [float(v) for v in rest.split()]
            if len(d[line[0]]) != int(head.split()[1]):
                raise ValueError("position count does not match: " + line)
        elif line.startswith("settings "):
            d["settings"] = fields(line)
        elif line.startswith("grid "):
            cols, rows = (int(v) for v in line.split()[1].split("x"))
            d["cols"], d["rows"] = cols, rows
            for r in range(rows):
                i += 1
                cells = [int(v) for v in lines[i].split()]
                if len(cells) != cols:
                    raise ValueError("row %d has %d cells, not %d" % (r, len(cells), cols))
                d["grid"].append(cells)
        elif line.startswith("obj "):
            f = fields(line)
            f["index"] = int(line.split()[1])
            d["objs"].append(f)
        elif line.startswith("style "):
            d["styles"].append(line.split(" ", 2)[2])
        elif line.startswith("page "):
            d["pages"].append(fields(line))
        i += 1
    return d


def check(d):
    faults = []
    for axis in "XY":
        pos = d.get(axis, [])
        for a, b in zip(pos, pos[1:]):
            if b < a:
                faults.append("%s positions descend: %r then %r" % (axis, a, b))
                break
    if d.get("cols") != len(d.get("X", [])):
        faults.append("grid has %s columns but %d X positions" % (d.get("cols"), len(d.get("X", []))))
    if d.get("rows", 0) > len(d.get("Y", [])):
        faults.append("grid has more rows than Y positions")
    objs = d["objs"]
    cells = {}
    for y, row in enumerate(d["grid"]):
        for x, v in enumerate(row):
            if v == -1:
                continue
            if v < 0 or v >= len(objs):
                faults.append("cell (%d,%d) names missing object %d" % (x, y, v))
                continue
            if objs[v]["placed"] != "1":
                faults.append("cell (%d,%d) names unplaced object %d" % (x, y, v))
            cells.setdefault(v, set()).add((x, y))
    for o in objs:
        i = o["index"]
        if o["placed"] != "1":
            continue
        col, row, cs, rs = (int(o[k]) for k in ("col", "row", "cs", "rs"))
        want = {(x, y) for x in range(col, col + cs) for y in range(row, row + rs)}
        if cells.get(i, set()) != want:
            faults.append("object %d does not fill exactly its rectangle %d,%d %dx%d" % (i, col, row, cs, rs))
    bounds = {o["index"]: [float(v) for v in o["bounds"].split(",")] for o in objs}
    rects = {o["index"]: [int(o[k]) for k in ("col", "row", "cs", "rs")] for o in objs}
    # A fragment lies in its source's cells. Its bounds come from the boundaries, so they lie in
    # the source's bounds only where no merging moved a boundary (inaccuracy 0). Removed empty
    # rows renumber the rows below them and move those boundaries up, so then only X is held.
    settings = d.get("settings", {})
    exact = float(settings.get("inaccuracy", "0")) == 0
    check_y = settings.get("emptylines", "1") == "1"
    for o in objs:
        if o["src"] == "-":
            continue
        i, s = o["index"], int(o["src"])
        if s in cells:
            faults.append("cut source %d keeps cells" % s)
        fc, fr, fcs, frs = rects[i]
        sc, sr, scs, srs = rects[s]
        inside = sc <= fc and fc + fcs <= sc + scs
        if check_y:
            inside = inside and sr <= fr and fr + frs <= sr + srs
        if exact:
            fl, ft, fw, fh = bounds[i]
            sl, st, sw, sh = bounds[s]
            inside = inside and sl - EPS <= fl and fl + fw <= sl + sw + EPS
            if check_y:
                inside = inside and st - EPS <= ft and ft + fh <= st + sh + EPS
        if not inside:
            faults.append("fragment %d lies outside its source %d" % (i, s))
    seen = {}
    for i, s in enumerate(d["styles"]):
        if s in seen:
            faults.append("styles %d and %d are equal" % (seen[s], i))
        seen.setdefault(s, i)
    breaks = [float(p["break"]) for p in d["pages"]]
    for a, b in zip(breaks, breaks[1:]):
        if b < a:
            faults.append("page breaks descend: %r then %r" % (a, b))
            break
    return faults


def main(args):
    files = []
    for a in args:
        if os.path.isdir(a):
            files += sorted(os.path.join(a, n) for n in os.listdir(a) if n.endswith(".txt"))
        else:
            files.append(a)
    if not files:
        print("no dumps given")
        return 1
    bad = 0
    for name in files:
        with open(name, encoding="utf-8") as f:
            try:
                faults = check(parse(f.read()))
            except (ValueError, KeyError, IndexError) as e:
                faults = ["unreadable dump: %s" % e]
        for fault in faults:
            print("%s: %s" % (name, fault))
        bad += bool(faults)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
