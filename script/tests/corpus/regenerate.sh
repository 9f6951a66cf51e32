#!/bin/sh
# Rebuilds the expected.txt of every corpus folder from independent implementations of the
# languages: Free Pascal runs each program.pas, node each program.js and g++ each program.cpps
# that is also valid in those languages (the lists below; README.md says why the others are
# not). Every oracle that runs a folder's program must print the same lines, or the script fails
# and writes nothing for that folder. The tests need none of these tools.
#
# Needs: fpc (Debian package fp-compiler), nodejs, g++.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

node_groups="precedence loops scopes"
gxx_groups="precedence loops recursion arrays"

# The engine's tests run with the run-time library's English (United States) settings; Free Pascal
# gets the same ones before the program starts.
cat >"$work/corpussettings.pas" <<'PAS'
{$mode delphi}
unit corpussettings;
interface
implementation
uses SysUtils, englishsettings;
initialization
  SetEnglish(DefaultFormatSettings);
end.
PAS

cat >"$work/prelude.pas" <<'PAS'
{$mode delphi}
program corpus;
uses SysUtils, Variants, Classes, corpussettings;

// Scripts read and write streams through texts, one character per byte.
type
  TStreamText = class helper for TStream
    function Read(var Buffer: String; Count: Longint): Longint; overload;
    function Write(Buffer: String; Count: Longint): Longint; overload;
  end;

function TStreamText.Read(var Buffer: String; Count: Longint): Longint;
begin
  Result := 0;
  SetLength(Buffer, Count);
  if Count > 0 then
    Result := inherited Read(Buffer[1], Count);
  SetLength(Buffer, Result);
end;

function TStreamText.Write(Buffer: String; Count: Longint): Longint;
begin
  Result := 0;
  if Count > Length(Buffer) then
    Count := Length(Buffer);
  if Count > 0 then
    Result := inherited Write(Buffer[1], Count);
end;

procedure Print(const v: Variant);
begin
  WriteLn(VarToStr(v));
end;

function ExceptionClassName: String;
begin
  Result := ExceptObject.ClassName;
end;

PAS

cat >"$work/prelude.js" <<'JS'
function Print(v) { console.log(String(v)); }
JS

cat >"$work/prelude.cpp" <<'CPP'
#include <cstdio>
#include <string>
using std::string;
static void Print(int v) { std::printf("%d\n", v); }
static void Print(double v) { std::printf("%.15g\n", v); }
static void Print(const char* v) { std::printf("%s\n", v); }
static void Print(const string& v) { std::printf("%s\n", v.c_str()); }
CPP

status=0
for dir in "$here"/*/; do
    group=$(basename "$dir")
    out="$work/$group"
    mkdir -p "$out"

    cat "$work/prelude.pas" "$dir/program.pas" >"$out/corpus.pas"
    fpc -v0 -Fu"$work" -Fu"$here/../../../tools/rtl-oracle" -FE"$out" "$out/corpus.pas" >"$out/fpc.log" 2>&1 || { cat "$out/fpc.log"; exit 1; }
    "$out/corpus" >"$out/pas.txt"
    results="$out/pas.txt"

    case " $node_groups " in *" $group "*)
        cat "$work/prelude.js" "$dir/program.js" >"$out/corpus.js"
        node "$out/corpus.js" >"$out/js.txt"
        results="$results $out/js.txt";;
    esac
    case " $gxx_groups " in *" $group "*)
        # The main block (the last "{" standing alone at the start of a line) becomes main().
        main=$(grep -n '^{$' "$dir/program.cpps" | tail -n 1 | cut -d: -f1)
        { cat "$work/prelude.cpp"; sed "${main}s/^{\$/int main() {/" "$dir/program.cpps"; } >"$out/corpus.cpp"
        g++ -std=c++17 -o "$out/cpp" "$out/corpus.cpp"
        "$out/cpp" >"$out/cpp.txt"
        results="$results $out/cpp.txt";;
    esac

    agreed=1
    for r in $results; do
        if ! cmp -s "$out/pas.txt" "$r"; then
            echo "$group: $(basename "$r") differs from Free Pascal:" >&2
            diff "$out/pas.txt" "$r" >&2 || true
            agreed=0
            status=1
        fi
    done
    if [ "$agreed" = 1 ]; then
        cp "$out/pas.txt" "$dir/expected.txt"
        echo "$group: $(echo $results | wc -w) oracles agree"
    fi
done
exit $status
