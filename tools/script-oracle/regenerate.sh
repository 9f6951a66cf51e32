#!/bin/sh
# Rebuilds script/tests/fixtures/expression_oracle.txt: random expressions over Variant variables
# evaluated by Free Pascal (Debian package fp-compiler). The script engine's tests read the
# fixture; they need no Free Pascal.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seed=33
count=400
python3 "$here/gen_expressions.py" "$seed" "$count" "$work/exproracle.pas" "$work/tokens.txt"
fpc -O1 -v0 -FE"$work" "$work/exproracle.pas" >"$work/fpc.log" || { cat "$work/fpc.log"; exit 1; }
"$work/exproracle" >"$work/results.txt"
[ "$(wc -l <"$work/results.txt")" -eq "$count" ] || { echo "result count differs" >&2; exit 1; }

out="$root/script/tests/fixtures/expression_oracle.txt"
mkdir -p "$(dirname "$out")"
{
    echo "# Random expressions over Variant variables (seed $seed) as Free Pascal evaluates them;"
    echo "# regenerate with tools/script-oracle/regenerate.sh."
    echo "# var<TAB>name<TAB>type<TAB>value, then: tokens<TAB>VarType and text, or ! and the exception class"
    python3 - "$here/gen_expressions.py" <<'PY'
import importlib.util, sys
spec = importlib.util.spec_from_file_location("g", sys.argv[1])
g = importlib.util.module_from_spec(spec)
spec.loader.exec_module(g)
for name, typ, value in g.VARIABLES:
    print(f"var\t{name}\t{typ}\t{value}")
PY
    paste "$work/tokens.txt" "$work/results.txt"
} >"$out"
echo "wrote $out"
