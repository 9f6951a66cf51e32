#!/usr/bin/env bash
# Regenerates platform/rtl/tests/fixtures/filer_oracle.txt from Free Pascal's TWriter.
# Needs fpc (Debian fp-compiler). Rows where we write other bytes on purpose are listed, with the
# reason, in platform/rtl/tests/fixtures/filer_oracle_differences.txt; FilerTest checks both files.
set -euo pipefail
cd "$(dirname "$0")/../.."
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fpc -v0 -FU"$TMP" -o"$TMP/filer_oracle" tools/rtl-oracle/filer_oracle.pas >"$TMP/fpc.log" || { cat "$TMP/fpc.log"; exit 1; }
"$TMP/filer_oracle" > platform/rtl/tests/fixtures/filer_oracle.txt
