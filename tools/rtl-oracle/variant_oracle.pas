{ Prints the variant conversion and operator table that platform/rtl/tests/VariantTest.cpp compares
  against, row by row. Build and run with variant_oracle.sh; CI does not need Free Pascal.

  Row:  op <TAB> left <TAB> right <TAB> result
  Values are written Type:literal (String:'text'); a result is "<VarType code> <VarToStr text>" or
  "!<exception class>" (conversion failures of either kind print as !EVariantError). The script
  then marks the rows where Kilnar deliberately differs (variant_deviations.txt). }
{$mode delphi}
program variant_oracle;
uses SysUtils, Variants;

type
  TBinOp = (boAdd, boSub, boMul, boDvd, boIntDiv, boMod, boShl, boShr, boAnd, boOr, boXor,
            boEq, boNe, boLt, boGt, boLe, boGe);
const
  BinNames: array[TBinOp] of string = ('add', 'sub', 'mul', 'dvd', 'div', 'mod', 'shl', 'shr',
    'and', 'or', 'xor', 'eq', 'ne', 'lt', 'gt', 'le', 'ge');

  { Sample values of every kind, chosen to hit promotions, overflow, Null and text rules. }
  Samples: array[0..46] of string = (
    'Empty', 'Null', 'Boolean:True', 'Boolean:False',
    'ShortInt:-7', 'Smallint:-300', 'Integer:5', 'Integer:0', 'Integer:2147483647', 'Integer:-2147483648',
    'Int64:9000000000', 'Int64:9223372036854775807', 'Byte:200', 'Word:65535', 'LongWord:4000000000',
    'Single:0.5', 'Double:2.5', 'Double:-3.5', 'Double:0', 'Double:1E300', 'Currency:1.5', 'Date:2.25',
    'String:''12''', 'String:''2.5''', 'String:''abc''', 'String:''True''', 'String:''''',
    'Error:5',
    { conversions and unary operators only }
    'String:'' 12''', 'String:''$FF''', 'String:''1e3''', 'String:''-0.5''', 'String:''FALSE''',
    'String:''2001-02-03''', 'String:''2001-02-03 04:05:06''', 'String:''9000000000''',
    'Double:0.1', 'Double:-0.5', 'Double:1.5', 'Currency:-2.5', 'Currency:0.0001', 'Date:-1.5',
    'Date:36526.75', 'Single:3E38', 'Int64:-9223372036854775808', 'Word:1', 'LongWord:0');

  { The subset used for the binary operator grid. }
  OpSamples: array[0..21] of Integer = (0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 14, 15, 16, 18, 19, 20, 21, 22, 23, 24);

  Targets: array[0..14] of Integer = (varEmpty, varNull, varSmallint, varInteger, varSingle, varDouble,
    varCurrency, varDate, varBoolean, varShortInt, varByte, varWord, varLongWord, varInt64, varString);

function TypeName(t: Integer): string;
begin
  case t of
    varEmpty: Result := 'Empty'; varNull: Result := 'Null'; varSmallint: Result := 'Smallint';
    varInteger: Result := 'Integer'; varSingle: Result := 'Single'; varDouble: Result := 'Double';
    varCurrency: Result := 'Currency'; varDate: Result := 'Date'; varBoolean: Result := 'Boolean';
    varShortInt: Result := 'ShortInt'; varByte: Result := 'Byte'; varWord: Result := 'Word';
    varLongWord: Result := 'LongWord'; varInt64: Result := 'Int64'; varString: Result := 'String';
    varError: Result := 'Error';
  else Result := IntToStr(t);
  end;
end;

function Parse(const s: string): Variant;
var k, lit: string; p: Integer; fs: TFormatSettings; sg: Single; db: Double; cy: Currency;
begin
  fs := DefaultFormatSettings; fs.DecimalSeparator := '.';
  p := Pos(':', s);
  if p = 0 then begin k := s; lit := ''; end
  else begin k := Copy(s, 1, p - 1); lit := Copy(s, p + 1, MaxInt); end;
  if k = 'Empty' then Result := Unassigned
  else if k = 'Null' then Result := Null
  else if k = 'Boolean' then Result := lit = 'True'
  else if k = 'ShortInt' then Result := ShortInt(StrToInt(lit))
  else if k = 'Smallint' then Result := SmallInt(StrToInt(lit))
  else if k = 'Integer' then Result := LongInt(StrToInt(lit))
  else if k = 'Int64' then Result := StrToInt64(lit)
  else if k = 'Byte' then Result := Byte(StrToInt(lit))
  else if k = 'Word' then Result := Word(StrToInt(lit))
  else if k = 'LongWord' then Result := LongWord(StrToInt64(lit))
  else if k = 'Single' then begin sg := StrToFloat(lit, fs); Result := sg; end
  else if k = 'Double' then begin db := StrToFloat(lit, fs); Result := db; end
  else if k = 'Currency' then begin cy := StrToFloat(lit, fs); Result := cy; end
  else if k = 'Date' then Result := VarFromDateTime(StrToFloat(lit, fs))
  else if k = 'String' then Result := AnsiString(Copy(lit, 2, Length(lit) - 2))
  else if k = 'Error' then Result := VarAsError(StrToInt(lit))
  else raise Exception.Create('bad sample ' + s);
end;

function Show(const v: Variant): string;
begin
  Result := IntToStr(VarType(v)) + ' ' + VarToStr(v);
end;

function ErrName(E: Exception): string;
begin
  if E is EVariantError then Result := '!EVariantError' else Result := '!' + E.ClassName;
end;

function Bin(op: TBinOp; const a, b: Variant): string;
var r: Variant;
begin
  { Free Pascal halts with run-time error 200 here instead of raising. }
  if (op in [boDvd, boIntDiv, boMod]) and (VarIsEmpty(a) or VarIsEmpty(b)) then
    Exit('halts');
  try
    case op of
      boAdd: r := a + b; boSub: r := a - b; boMul: r := a * b; boDvd: r := a / b;
      boIntDiv: r := a div b; boMod: r := a mod b; boShl: r := a shl b; boShr: r := a shr b;
      boAnd: r := a and b; boOr: r := a or b; boXor: r := a xor b;
      boEq: r := a = b; boNe: r := a <> b; boLt: r := a < b; boGt: r := a > b;
      boLe: r := a <= b; boGe: r := a >= b;
    end;
    Result := Show(r);
  except on E: Exception do Result := ErrName(E);
  end;
end;

const
  ArrCases: array[0..24] of string = ('int-elem', 'vartype', 'put-text-int', 'put-outside',
    'get-outside', 'put-round', 'copy-on-write', 'add', 'eq', 'str', 'text-elem', 'variant-elem',
    'bool-elem', 'date-elem', 'dims', 'low2', 'high2', 'put-2d', 'bound3', 'of-high', 'of-vartype',
    'of-elem', 'redim-kept', 'redim-new', 'create-empty');

{ Array cases, each written the same way in VariantTest.cpp. }
function ArrCase(const name: string): string;
var a, b, r: Variant;
begin
  try
    a := VarArrayCreate([1, 3], varInteger);
    if name = 'int-elem' then r := a[2]
    else if name = 'vartype' then r := LongInt(VarType(a))
    else if name = 'put-text-int' then begin a[2] := '2.5'; r := a[2]; end
    else if name = 'put-outside' then begin a[4] := 1; r := a[3]; end
    else if name = 'get-outside' then r := a[0]
    else if name = 'put-round' then begin a[2] := 7.5; r := a[2]; end
    else if name = 'copy-on-write' then begin b := a; b[2] := LongInt(9); r := LongInt(a[2] * 10 + b[2]); end
    else if name = 'add' then r := a + LongInt(1)
    else if name = 'eq' then r := a = a
    else if name = 'str' then r := VarToStr(a)
    else if name = 'text-elem' then r := VarArrayCreate([0, 1], varOleStr)[0]
    else if name = 'variant-elem' then r := VarArrayCreate([0, 1], varVariant)[0]
    else if name = 'bool-elem' then r := VarArrayCreate([0, 1], varBoolean)[0]
    else if name = 'date-elem' then r := VarArrayCreate([0, 1], varDate)[0]
    else
    begin
      a := VarArrayCreate([0, 1, 5, 7], varVariant);
      if name = 'dims' then r := LongInt(VarArrayDimCount(a))
      else if name = 'low2' then r := LongInt(VarArrayLowBound(a, 2))
      else if name = 'high2' then r := LongInt(VarArrayHighBound(a, 2))
      else if name = 'put-2d' then begin a[1, 6] := 'x'; r := a[1, 6]; end
      else if name = 'bound3' then r := LongInt(VarArrayHighBound(a, 3))
      else
      begin
        a := VarArrayOf([LongInt(1), 'a', Null]);
        if name = 'of-high' then r := LongInt(VarArrayHighBound(a, 1))
        else if name = 'of-vartype' then r := LongInt(VarType(a))
        else if name = 'of-elem' then r := a[1]
        else if name = 'redim-kept' then begin VarArrayRedim(a, 4); r := a[1]; end
        else if name = 'redim-new' then begin VarArrayRedim(a, 4); r := a[4]; end
        else if name = 'create-empty' then r := LongInt(VarArrayHighBound(VarArrayCreate([1, 0], varInteger), 1))
        else raise Exception.Create('bad case ' + name);
      end;
    end;
    Result := Show(r);
  except on E: Exception do Result := ErrName(E);
  end;
end;

var
  i, j, t: Integer;
  op: TBinOp;
  a, b: Variant;
  r: string;
begin
  DefaultFormatSettings.DecimalSeparator := '.';
  DefaultFormatSettings.ThousandSeparator := ',';
  DefaultFormatSettings.DateSeparator := '-';
  DefaultFormatSettings.TimeSeparator := ':';
  DefaultFormatSettings.ShortDateFormat := 'yyyy-mm-dd';
  DefaultFormatSettings.LongTimeFormat := 'hh:nn:ss';
  DefaultFormatSettings.ShortTimeFormat := 'hh:nn';
  for i := Low(Samples) to High(Samples) do
    for j := Low(Targets) to High(Targets) do
    begin
      a := Parse(Samples[i]);
      try r := Show(VarAsType(a, Targets[j]));
      except on E: Exception do r := ErrName(E); end;
      WriteLn('as'#9, Samples[i], #9, TypeName(Targets[j]), #9, r);
    end;
  for i := Low(Samples) to High(Samples) do
  begin
    a := Parse(Samples[i]);
    try r := VarToStr(a) except on E: Exception do r := ErrName(E); end;
    WriteLn('str'#9, Samples[i], #9'-'#9, r);
    try r := Show(-a) except on E: Exception do r := ErrName(E); end;
    WriteLn('neg'#9, Samples[i], #9'-'#9, r);
    try r := Show(not a) except on E: Exception do r := ErrName(E); end;
    WriteLn('not'#9, Samples[i], #9'-'#9, r);
  end;
  for op := Low(TBinOp) to High(TBinOp) do
    for i := Low(OpSamples) to High(OpSamples) do
      for j := Low(OpSamples) to High(OpSamples) do
      begin
        a := Parse(Samples[OpSamples[i]]);
        b := Parse(Samples[OpSamples[j]]);
        WriteLn(BinNames[op], #9, Samples[OpSamples[i]], #9, Samples[OpSamples[j]], #9, Bin(op, a, b));
      end;
  for i := Low(ArrCases) to High(ArrCases) do
    WriteLn('arr'#9, ArrCases[i], #9'-'#9, ArrCase(ArrCases[i]));
end.
