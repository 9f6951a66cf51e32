#!/usr/bin/env bash
# Regenerates platform/rtl/tests/fixtures/classes_oracle.txt from Free Pascal's Classes unit.
# Needs fpc (Debian fp-compiler). Rows where we differ on purpose are listed, with the reason, in
# platform/rtl/tests/fixtures/classes_oracle_differences.txt; the tests check both files.
set -euo pipefail
cd "$(dirname "$0")/../.."
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fpc -v0 -FU"$TMP" -o"$TMP/classes_oracle" tools/rtl-oracle/classes_oracle.pas >"$TMP/fpc.log" || { cat "$TMP/fpc.log"; exit 1; }
"$TMP/classes_oracle" > platform/rtl/tests/fixtures/classes_oracle.txt
