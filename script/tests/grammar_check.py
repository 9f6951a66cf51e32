#!/usr/bin/env python3
"""Reads a language grammar with the standard library's XML parser and prints its element tree,
one element a line (two blanks of indent per level, the name, then each attribute as
name="value" with the value decoded, in document order), for comparison with the engine's own
reader. Exits 1 after naming every rule call that names no rule of the grammar and every err
attribute that names no error of it."""

import sys
import xml.etree.ElementTree as ET

TOKENS_AND_COMBINATORS = {
    "char", "keyword", "ident", "number", "string", "frstring", "eol",
    "sequence", "switch", "optionalswitch", "loop", "optionalloop", "optional",
}


def dump(element, depth, out):
    attrs = "".join(' %s="%s"' % (k, v) for k, v in element.attrib.items())
    out.append("  " * depth + element.tag + attrs)
    for child in element:
        dump(child, depth + 1, out)


def main(path):
    root = ET.parse(path).getroot()
    out = []
    dump(root, 0, out)
    sys.stdout.write("\n".join(out) + "\n")

    problems = []
    rules = {child.tag.lower() for child in root}
    parser = root.find("parser")
    errors = parser.find("errors") if parser is not None else None
    error_names = {e.tag.lower() for e in errors} if errors is not None else set()
    for rule in root:
        if rule.tag in ("parser", "types"):
            continue
        for element in rule.iter():
            if element is rule:
                continue
            tag = element.tag.lower()
            if tag not in TOKENS_AND_COMBINATORS and tag not in rules:
                problems.append("rule %s calls %s, which is no rule" % (rule.tag, element.tag))
            err = element.get("err")
            if err is not None and err.lower() not in error_names:
                problems.append("rule %s names error %s, which is no error" % (rule.tag, err))
    for p in problems:
        sys.stderr.write(p + "\n")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
