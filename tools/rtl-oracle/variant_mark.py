"""Marks the rows of the variant table where Kilnar deliberately differs from Free Pascal.

variant_deviations.txt holds one rule per line: op, left, right and Free Pascal's result as
regular expressions (matched whole), then the reason, separated by tabs. A row where our answer
differs gets "ours: <answer>" and the reason of the first matching rule; a difference no rule
explains is reported and the script fails, so every marked row carries its reason."""
import re
import sys

raw_path, ours_path, rules_path = sys.argv[1:4]
rules = []
for line in open(rules_path, encoding='utf-8'):
    line = line.rstrip('\n')
    if not line or line.startswith('#'):
        continue
    op, left, right, fpc, reason = line.split('\t')
    rules.append([re.compile(op), re.compile(left), re.compile(right), re.compile(fpc), reason, 0])

rows = [l.rstrip('\n') for l in open(raw_path, encoding='utf-8') if l.strip()]
ours = [l.rstrip('\n') for l in open(ours_path, encoding='utf-8')]
if len(rows) != len(ours):
    sys.exit(f'{len(rows)} rows but {len(ours)} answers')

print('# Variant conversions and operators as printed by tools/rtl-oracle/variant_oracle.pas')
print('# (Free Pascal, mode delphi); regenerate with tools/rtl-oracle/variant_oracle.sh.')
print('# op<TAB>left<TAB>right<TAB>result[<TAB>ours: <our result><TAB>why we differ]')
unexplained = 0
for row, mine in zip(rows, ours):
    f = row.split('\t')
    if mine == f[3]:
        print(row)
        continue
    for rule in rules:
        if all(p.fullmatch(x) for p, x in zip(rule[:4], f[:4])):
            rule[5] += 1
            print(f'{row}\tours: {mine}\t{rule[4]}')
            break
    else:
        unexplained += 1
        print(f'unexplained: {row}   ours: {mine}', file=sys.stderr)
        print(row)
for rule in rules:
    if rule[5] == 0:
        print(f'unused rule: {rule[4]}', file=sys.stderr)
sys.exit(1 if unexplained else 0)
