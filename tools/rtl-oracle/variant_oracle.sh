#!/usr/bin/env bash
# Regenerates platform/rtl/tests/fixtures/variant_table.txt from Free Pascal's variants unit.
#   tools/rtl-oracle/variant_oracle.sh [build-dir]
# Needs fpc (Debian fp-compiler) and a built platform_rtl_tests. Rows where Kilnar differs get
# our answer and the reason from variant_deviations.txt; a difference without a reason fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
FIXTURE=platform/rtl/tests/fixtures/variant_table.txt
fpc -v0 -FU"$TMP" -o"$TMP/variant_oracle" tools/rtl-oracle/variant_oracle.pas >/dev/null
"$TMP/variant_oracle" > "$TMP/raw.txt"
cp "$TMP/raw.txt" "$FIXTURE"
KILNAR_VARIANT_DUMP="$TMP/ours.txt" QT_QPA_PLATFORM=offscreen \
  "$BUILD/platform/rtl/platform_rtl_tests" --gtest_filter='Variant.AgreesWithOracleTable' >/dev/null || true
python3 tools/rtl-oracle/variant_mark.py "$TMP/raw.txt" "$TMP/ours.txt" \
  tools/rtl-oracle/variant_deviations.txt > "$TMP/marked.txt"
mv "$TMP/marked.txt" "$FIXTURE"
