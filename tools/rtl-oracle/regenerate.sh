#!/bin/sh
# Rebuilds platform/rtl/tests/fixtures/rtl-oracle.tsv from cases.tsv with Free Pascal (fp-compiler).
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fpc -v0 -FE"$tmp" -FU"$tmp" oracle.pas >/dev/null
"$tmp/oracle" cases.tsv > "$tmp/out.tsv"
python3 merge_marks.py "$tmp/out.tsv" marks.tsv > ../../platform/rtl/tests/fixtures/rtl-oracle.tsv
