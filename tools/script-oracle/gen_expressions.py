#!/usr/bin/env python3
"""Random expressions over Variant variables, written twice: as a Free Pascal program that prints
each result, and as the token lines the script engine's expression trees are built from.

usage: gen_expressions.py <seed> <count> <pascal-out> <tokens-out>

The variables hold integers, floats with exact binary values, and texts. Expressions are typed
while they are generated so that Booleans meet only Booleans (the one place where Free Pascal's
variant rules and ours part, see platform/rtl/tests/fixtures/variant_table.txt), shift counts
stay small and products stay inside 32 bits. Both forms carry the brackets that Pascal
precedence needs and no more, so the tree the engine builds from the tokens must have the same
shape that Free Pascal gives the source.
"""

import random
import sys

VARIABLES = [
    ("i0", "Integer", "7"),
    ("i1", "Integer", "-3"),
    ("i2", "Integer", "12"),
    ("i3", "Integer", "0"),
    ("i4", "Integer", "5"),
    ("f0", "Double", "2.5"),
    ("f1", "Double", "-0.75"),
    ("f2", "Double", "10.125"),
    ("s0", "String", "'ab'"),
    ("s1", "String", "'abc'"),
    ("s2", "String", "'B'"),
    ("n0", "String", "'12'"),
    ("n1", "String", "'2.5'"),
]

NUMBERS = [v for v, t, _ in VARIABLES if t in ("Integer", "Double")] + ["n0", "n1"]
INTEGERS = [v for v, t, _ in VARIABLES if t == "Integer"]
TEXTS = ["s0", "s1", "s2", "n0", "n1"]

# Pascal priorities: smaller binds tighter.
PRIORITY = {"*": 2, "/": 2, "div": 2, "mod": 2, "and": 2, "shl": 2, "shr": 2,
            "+": 3, "-": 3, "or": 3, "xor": 3,
            "=": 4, "<>": 4, "<": 4, ">": 4, "<=": 4, ">=": 4}


class Node:
    def __init__(self, op=None, left=None, right=None, leaf=None):
        self.op, self.left, self.right, self.leaf = op, left, right, leaf

    def priority(self):
        if self.leaf is not None:
            return 0
        if self.op in ("not", "neg"):
            return 1
        return PRIORITY[self.op]


def number(rng, depth):
    if depth <= 0 or rng.random() < 0.25:
        return Node(leaf=rng.choice(NUMBERS))
    r = rng.random()
    if r < 0.1:
        return Node("neg", number(rng, depth - 1))
    if r < 0.75:
        return Node(rng.choice(["+", "-", "*", "/"]), number(rng, depth - 1), number(rng, depth - 1))
    return integer(rng, depth)


def integer(rng, depth):
    if depth <= 0 or rng.random() < 0.3:
        return Node(leaf=rng.choice(INTEGERS))
    r = rng.random()
    if r < 0.1:
        return Node("neg", integer(rng, depth - 1))
    if r < 0.2:
        return Node("not", integer(rng, depth - 1))
    if r < 0.35:
        return Node(rng.choice(["shl", "shr"]), integer(rng, depth - 1), Node(leaf=rng.choice(["i3", "i4"])))
    return Node(rng.choice(["+", "-", "*", "div", "mod", "and", "or", "xor"]),
                integer(rng, depth - 1), integer(rng, depth - 1))


def text(rng, depth):
    if depth <= 0 or rng.random() < 0.4:
        return Node(leaf=rng.choice(TEXTS))
    return Node("+", text(rng, depth - 1), text(rng, depth - 1))


def comparison(rng, depth):
    op = rng.choice(["=", "<>", "<", ">", "<=", ">="])
    if rng.random() < 0.3:
        return Node(op, text(rng, depth - 1), text(rng, depth - 1))
    return Node(op, number(rng, depth - 1), number(rng, depth - 1))


def boolean(rng, depth):
    if depth <= 1 or rng.random() < 0.3:
        return comparison(rng, max(depth, 2))
    r = rng.random()
    if r < 0.15:
        return Node("not", boolean(rng, depth - 1))
    return Node(rng.choice(["and", "or", "xor", "=", "<>"]), boolean(rng, depth - 1), boolean(rng, depth - 1))


def tokens(node, pascal):
    """The expression with the brackets Pascal precedence needs, as a list of tokens."""
    if node.leaf is not None:
        return [node.leaf]
    if node.op in ("not", "neg"):
        inner = tokens(node.left, pascal)
        if node.left.priority() > 1:
            inner = ["("] + inner + [")"]
        sign = "not" if node.op == "not" else ("-" if pascal else "unminus")
        # A unary operator standing as an operand is bracketed whole: Pascal gives the sign a
        # lower priority than not.
        return ["(", sign] + inner + [")"]
    left = tokens(node.left, pascal)
    right = tokens(node.right, pascal)
    p = node.priority()
    # Pascal allows one relational operator per level: a comparison under a comparison is
    # bracketed on both sides.
    if node.left.priority() > p or (p == 4 and node.left.priority() == 4):
        left = ["("] + left + [")"]
    if node.right.priority() >= p:  # equal priorities group to the left
        right = ["("] + right + [")"]
    return left + [node.op] + right


def main():
    seed, count, pascal_out, tokens_out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
    rng = random.Random(seed)
    kinds = [number, integer, text, boolean]
    lines = []
    for k in range(count):
        depth = rng.randint(1, 4)
        node = kinds[k % len(kinds)](rng, depth)
        lines.append((" ".join(tokens(node, True)), " ".join(tokens(node, False))))

    with open(pascal_out, "w") as p:
        p.write("{$mode delphi}\nprogram exproracle;\nuses SysUtils, Variants;\n")
        p.write("var\n")
        for name, _, _ in VARIABLES:
            p.write(f"  {name}: Variant;\n")
        p.write("""
procedure Show(const v: Variant);
begin
  Write(VarType(v), ' ', VarToStr(v));
end;

begin
  DefaultFormatSettings.DecimalSeparator := '.';
  DefaultFormatSettings.ThousandSeparator := ',';
""")
        for name, typ, value in VARIABLES:
            if typ == "Integer":
                p.write(f"  {name} := Integer({value});\n")
            elif typ == "Double":
                p.write(f"  {name} := Double({value});\n")
            else:
                p.write(f"  {name} := AnsiString({value});\n")
        for source, _ in lines:
            p.write(f"  try Show({source}); except on E: Exception do Write('!', E.ClassName); end;\n")
            p.write("  WriteLn;\n")
        p.write("end.\n")

    with open(tokens_out, "w") as t:
        for _, il in lines:
            t.write(il + "\n")


if __name__ == "__main__":
    main()
