#!/usr/bin/env python3
"""Independent checks of a prepared-report trace (the XML the engine tests write).

Checks, per trace:
  - physical page indices are 0..N-1 in order (page numbers 1..N);
  - every data row appears once, in the order the pages hold them (with --rows-band, --row-cell
    and --rows: the text of that cell of that band is the row number, 1..rows);
  - no two bands of a page and column overlap (overlays and the null band of a page's own objects
    excepted);
  - nothing but page footers, column footers and overlays lies below the page body less the
    footers (the footer heights are read from the trace itself);
  - a page footer ends exactly at the end of the page body;
  - each report title appears once, at the top of its page (only a page header may stand above
    it), unless --continued names it (a report page printed on the previous page);
  - with --cells-band, the objects of that band (its cells) lie within the page's width and do
    not overlap one another;
  - with --side-by-side N, the pages form rows of N pages side by side (cells wider than a page):
    every band of a page of a row stands at the same top on the row's first page, and the bands
    named by --cells-band stand on every page of the row.
Exit status 0 when every check passes; otherwise the failures are printed, one a line.
Standard library only.
"""

import argparse
import sys
import xml.etree.ElementTree as ET

EPS = 0.01
FOOTERS = {"TfrxPageFooter", "TfrxColumnFooter"}
# Bands laid over the page: overlays, and the null band that prints a page's own objects.
OVERLAYS = {"TfrxOverlay", "TfrxNullBand"}


def num(element, name):
    return float(element.get(name, "0"))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("trace")
    parser.add_argument("--rows-band", action="append", default=[], help="band whose rows are counted")
    parser.add_argument("--row-cell", action="append", default=[], help="a cell holding the row number")
    parser.add_argument("--rows", type=int, default=-1, help="number of rows expected")
    parser.add_argument("--continued", action="append", default=[], help="a title allowed below other bands")
    parser.add_argument("--cells-band", action="append", default=[], help="a band whose objects are cells")
    parser.add_argument("--side-by-side", type=int, default=0, help="pages per row of pages side by side")
    args = parser.parse_args()

    failures = []
    root = ET.parse(args.trace).getroot()
    pages = root.findall("page")

    for i, page in enumerate(pages):
        if int(page.get("index")) != i:
            failures.append(f"page {i} has index {page.get('index')}")

    # Footer heights as printed anywhere in the trace.
    footer_height = {}
    for page in pages:
        for band in page.findall("band"):
            if band.get("class") in FOOTERS:
                footer_height[band.get("class")] = num(band, "height")
    reserved = sum(footer_height.values())

    rows_seen = []
    titles = {}
    for page in pages:
        index = int(page.get("index"))
        body = num(page, "bodyheight")
        bands = page.findall("band")
        for band in bands:
            cls, name = band.get("class"), band.get("name")
            top, height = num(band, "top"), num(band, "height")
            bottom = top + height
            if cls in OVERLAYS:
                continue
            if cls == "TfrxPageFooter":
                if abs(bottom - body) > EPS:
                    failures.append(f"page {index + 1}: page footer {name} ends at {bottom:.4f}, body at {body:.4f}")
                continue
            if cls in FOOTERS:
                continue
            if bottom > body - reserved + EPS and height > 0:
                failures.append(f"page {index + 1}: {name} ends at {bottom:.4f}, below the body less footers "
                                f"({body - reserved:.4f})")
            if name in args.rows_band:
                for cell in band.findall("object"):
                    if cell.get("name") in args.row_cell:
                        text = cell.get("text", "").strip()
                        try:
                            rows_seen.append(int(text))
                        except ValueError:
                            failures.append(f"page {index + 1}: row cell of {name} holds {text!r}")
            if cls == "TfrxReportTitle":
                titles.setdefault(name, []).append((index, top, band))
            if name in args.cells_band:
                cells = band.findall("object")
                for cell in cells:
                    if num(cell, "left") + num(cell, "width") > num(page, "width") + EPS:
                        failures.append(f"page {index + 1}: cell {cell.get('name')} of {name} at {top:.4f} passes "
                                        f"the page width ({num(page, 'width'):.4f})")
                for a in range(len(cells)):
                    for b in range(a + 1, len(cells)):
                        p, q = cells[a], cells[b]
                        if (min(num(p, "left") + num(p, "width"), num(q, "left") + num(q, "width"))
                                - max(num(p, "left"), num(q, "left")) > EPS and
                                min(num(p, "top") + num(p, "height"), num(q, "top") + num(q, "height"))
                                - max(num(p, "top"), num(q, "top")) > EPS):
                            failures.append(f"page {index + 1}: cells {p.get('name')} and {q.get('name')} of "
                                            f"{name} at {top:.4f} overlap")

        # Overlaps within a page column (bands whose horizontal ranges meet).
        # A band with printed objects spans them: the rows of a data band's columns keep the
        # page's width, and a subreport prints its bands into the room its object left empty.
        def box(band):
            objects = [o for o in band.iter() if o is not band and num(o, "width") > 0]
            if not objects:
                return (num(band, "left"), num(band, "left") + num(band, "width"),
                        num(band, "top"), num(band, "top") + num(band, "height"))
            return (min(num(o, "left") for o in objects), max(num(o, "left") + num(o, "width") for o in objects),
                    min(num(o, "top") for o in objects), max(num(o, "top") + num(o, "height") for o in objects))

        placed = [b for b in bands if b.get("class") not in OVERLAYS and num(b, "height") > 0]
        for a in range(len(placed)):
            for b in range(a + 1, len(placed)):
                p, q = placed[a], placed[b]
                pl, pr, pt, pb = box(p)
                ql, qr, qt, qb = box(q)
                if min(pr, qr) - max(pl, ql) <= EPS:
                    continue
                if min(pb, qb) - max(pt, qt) > EPS:
                    failures.append(f"page {index + 1}: {p.get('name')} ({pt:.4f}-{pb:.4f}) overlaps "
                                    f"{q.get('name')} ({qt:.4f}-{qb:.4f})")

    if args.side_by_side > 0:
        def rows_of(page, cells_only=False):
            return [(b.get("name"), round(num(b, "top"), 2)) for b in page.findall("band")
                    if not cells_only or b.get("name") in args.cells_band]
        if len(pages) % args.side_by_side:
            failures.append(f"{len(pages)} pages do not form rows of {args.side_by_side}")
        for first in range(0, len(pages), args.side_by_side):
            for other in range(first + 1, min(first + args.side_by_side, len(pages))):
                extra = [r for r in rows_of(pages[other]) if r not in rows_of(pages[first])]
                if extra:
                    failures.append(f"page {other + 1} holds {extra[0][0]} at {extra[0][1]}, not on page "
                                    f"{first + 1} beside it")
                if rows_of(pages[other], True) != rows_of(pages[first], True):
                    failures.append(f"page {other + 1} does not hold the cells of page {first + 1} beside it")

    if args.rows >= 0:
        expected = list(range(1, args.rows + 1))
        if rows_seen != expected:
            missing = sorted(set(expected) - set(rows_seen))
            extra = [r for r in rows_seen if r not in expected]
            twice = sorted({r for r in rows_seen if rows_seen.count(r) > 1})
            failures.append(f"rows out of order or not once each: {len(rows_seen)} seen, missing {missing[:10]}, "
                            f"twice {twice[:10]}, unexpected {extra[:10]}")

    for name, places in titles.items():
        if len(places) != 1:
            failures.append(f"title {name} printed {len(places)} times")
        index, top, title = places[0]
        if name in args.continued:
            continue
        above = [b for b in pages[index].findall("band")
                 if num(b, "top") + num(b, "height") <= top + EPS and b is not title
                 and b.get("class") not in OVERLAYS and b.get("class") != "TfrxPageHeader"]
        if above:
            failures.append(f"title {name} on page {index + 1} is below {above[0].get('name')}")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
