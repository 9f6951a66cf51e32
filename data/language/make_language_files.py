#!/usr/bin/env python3
"""Writes the report library's four language files and its built-in text tables.

Usage: make_language_files.py TEXTS.tsv OUTPUT_FOLDER BUILTIN.inc

TEXTS.tsv is the one source of every text: a header line, then one line per key with the
tab-separated columns key, table (core or export; files for a text that only the language
files hold, with no built-in text), Russian, English, German, French and an optional built-in
text (empty: the German text). Lines starting with "#" are comments.
"""

import os
import sys

LANGUAGES = [  # file name, column, code page
    ("Russian.frc", "ru", 1251),
    ("English.frc", "en", 1252),
    ("German.frc", "de", 1252),
    ("French.frc", "fr", 1252),
]
COLUMNS = ["key", "table", "ru", "en", "de", "fr", "builtin"]


def str_to_xml(text):
    """Attribute escaping of the report library: decimal character references."""
    out = []
    for ch in text:
        out.append("&#%d;" % ord(ch) if ch in '&"<>\n\r' else ch)
    return "".join(out)


def read_table(path):
    rows = []
    seen = {}
    errors = []
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    header = lines[0].rstrip("\r").split("\t")
    if header[: len(COLUMNS) - 1] != COLUMNS[:-1]:
        sys.exit("%s: header must be %s" % (path, "\t".join(COLUMNS)))
    for number, line in enumerate(lines[1:], start=2):
        line = line.rstrip("\r")
        if not line or line.startswith("#"):
            continue
        cells = line.split("\t")
        if len(cells) < 6 or len(cells) > 7:
            errors.append("%s:%d: %d columns" % (path, number, len(cells)))
            continue
        row = dict(zip(COLUMNS, cells + [""] * (7 - len(cells))))
        where = "%s:%d (%s)" % (path, number, row["key"])
        if not row["key"] or row["key"] != row["key"].strip():
            errors.append(where + ": bad key")
        if row["table"] not in ("core", "export", "files"):
            errors.append(where + ": table must be core, export or files")
        for column in ("ru", "en", "de", "fr"):
            if not row[column].strip():
                errors.append(where + ": no text for " + column)
        folded = row["key"].lower()
        if folded in seen:
            errors.append(where + ": key also on line %d" % seen[folded])
        seen[folded] = number
        rows.append(row)
    if errors:
        sys.exit("\n".join(errors))
    return rows


def table_xml(rows, column, code_page, version):
    parts = ['<?xml version="%s" encoding="utf-8"?>' % version,
             '<Resources CodePage="%d">' % code_page]
    for row in rows:
        text = row[column] if column != "builtin" else (row["builtin"] or row["de"])
        # Escaped twice: once undone by the XML reader, once by the table.
        parts.append('<StrRes Name="%s" Text="%s"/>'
                     % (str_to_xml(row["key"]), str_to_xml(str_to_xml(text))))
    parts.append("</Resources>")
    return "\n".join(parts) + "\n"


def write(path, text):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(tmp, path)


def cxx_literal(name, text):
    delimiter = "frxtable"
    if (")" + delimiter + '"') in text:
        sys.exit("a text holds the raw-string delimiter")
    return 'static const char %s[] = R"%s(%s)%s";\n' % (name, delimiter, text, delimiter)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    source, folder, include = sys.argv[1:]
    rows = read_table(source)
    for file_name, column, code_page in LANGUAGES:
        write(os.path.join(folder, file_name), table_xml(rows, column, code_page, "1.0"))
    core = [row for row in rows if row["table"] == "core"]
    export = [row for row in rows if row["table"] == "export"]
    write(include,
          "// Written by data/language/make_language_files.py from data/language/texts.tsv.\n"
          + cxx_literal("frxCoreTable", table_xml(core, "builtin", 1252, "1.1"))
          + cxx_literal("frxExportTable", table_xml(export, "builtin", 1252, "1.1")))


if __name__ == "__main__":
    main()
