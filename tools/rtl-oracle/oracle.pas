{ Reads cases.tsv and prints each case with Free Pascal's result appended, as the fixture
  platform/rtl/tests/fixtures/rtl-oracle.tsv wants it (see README). }
program oracle;

{$mode delphi}{$H+}

uses SysUtils, Classes, MaskUtils, englishsettings;

var
  En, De: TFormatSettings;

procedure InitSettings;
begin
  En := DefaultFormatSettings;
  SetEnglish(En);
  De := En;
  De.DecimalSeparator := ',';
  De.ThousandSeparator := '.';
  De.DateSeparator := '.';
  De.ShortDateFormat := 'dd.mm.yyyy';
  De.LongDateFormat := 'd. mmmm yyyy';
  De.ShortTimeFormat := 'hh:nn';
  De.LongTimeFormat := 'hh:nn:ss';
  De.CurrencyString := 'EUR';
  De.CurrencyFormat := 3;
  De.NegCurrFormat := 8;
end;

function Escape(const s: string): string;
var i: Integer;
begin
  Result := '';
  for i := 1 to Length(s) do
    case s[i] of
      '\': Result := Result + '\\';
      #9: Result := Result + '\t';
      #10: Result := Result + '\n';
      #13: Result := Result + '\r';
    else Result := Result + s[i];
    end;
end;

function Unescape(const s: string): string;
var i: Integer;
begin
  Result := '';
  i := 1;
  while i <= Length(s) do
  begin
    if (s[i] = '\') and (i < Length(s)) then
    begin
      Inc(i);
      case s[i] of
        't': Result := Result + #9;
        'n': Result := Result + #10;
        'r': Result := Result + #13;
      else Result := Result + s[i];
      end;
    end
    else Result := Result + s[i];
    Inc(i);
  end;
end;

{ Numbers in cases are written with '.'; read them independently of the settings. }
function Num(const s: string): Double;
var code: Integer; e: Extended;
begin
  Val(s, e, code);
  if code <> 0 then raise Exception.Create('bad number in cases: ' + s);
  Result := e;
end;

function Bits(d: Double): string;
begin
  Result := IntToHex(PInt64(@d)^, 16);
end;

function Err(E: Exception): string;
begin
  Result := '!' + E.ClassName;
end;

function DoFormat(const fmt: string; f: TStringList; first: Integer; const fs: TFormatSettings): string;
var
  args: array of TVarRec;
  exts: array[0..15] of Extended;
  i64s: array[0..15] of Int64;
  curs: array[0..15] of Currency;
  strs: array[0..15] of AnsiString;
  k, n: Integer;
  spec, v: string;
begin
  n := f.Count - first;
  SetLength(args, n);
  for k := 0 to n - 1 do
  begin
    spec := f[first + k];
    v := Copy(spec, 3, MaxInt);
    case spec[1] of
      'i': begin args[k].VType := vtInteger; args[k].VInteger := StrToInt(v); end;
      'I': begin i64s[k] := StrToInt64(v); args[k].VType := vtInt64; args[k].VInt64 := @i64s[k]; end;
      'f': begin exts[k] := Num(v); args[k].VType := vtExtended; args[k].VExtended := @exts[k]; end;
      'c': begin curs[k] := Num(v); args[k].VType := vtCurrency; args[k].VCurrency := @curs[k]; end;
      's': begin strs[k] := v; args[k].VType := vtAnsiString; args[k].VAnsiString := Pointer(strs[k]); end;
      'b': begin args[k].VType := vtBoolean; args[k].VBoolean := v = '1'; end;
    else raise Exception.Create('bad argument in cases: ' + spec);
    end;
  end;
  Result := Format(fmt, args, fs);
end;

procedure Split(const line: string; f: TStringList);
var p, start: Integer;
begin
  f.Clear;
  start := 1;
  for p := 1 to Length(line) + 1 do
    if (p > Length(line)) or (line[p] = #9) then
    begin
      f.Add(Unescape(Copy(line, start, p - start)));
      start := p + 1;
    end;
end;

function Run(f: TStringList): string;
var
  t: string;
  fs: TFormatSettings;
  d: TDateTime;
  y, m, dd, h, n, s, ms: Word;
  ff: TFloatFormat;
begin
  t := f[0];
  if f[1] = 'de' then fs := De else fs := En;
  try
    if t = 'FloatToStr' then Result := FloatToStr(Num(f[2]), fs)
    else if t = 'FloatToStrF' then
    begin
      case f[3][1] of
        'G': ff := ffGeneral; 'E': ff := ffExponent; 'F': ff := ffFixed;
        'N': ff := ffNumber; 'C': ff := ffCurrency;
      else ff := ffGeneral;
      end;
      Result := FloatToStrF(Num(f[2]), ff, StrToInt(f[4]), StrToInt(f[5]), fs);
    end
    else if t = 'FormatFloat' then Result := FormatFloat(f[2], Num(f[3]), fs)
    else if t = 'FormatDateTime' then
    begin
      if f.Count = 4 then d := Num(f[3])
      else d := EncodeDate(StrToInt(f[3]), StrToInt(f[4]), StrToInt(f[5]))
                + EncodeTime(StrToInt(f[6]), StrToInt(f[7]), StrToInt(f[8]), StrToInt(f[9]));
      Result := FormatDateTime(f[2], d, fs);
    end
    else if t = 'Format' then Result := DoFormat(f[2], f, 3, fs)
    else if t = 'StrToFloat' then Result := Bits(StrToFloat(f[2], fs))
    else if t = 'StrToInt' then Result := IntToStr(StrToInt(f[2]))
    else if t = 'StrToInt64' then Result := IntToStr(StrToInt64(f[2]))
    else if t = 'StrToDate' then Result := Bits(StrToDate(f[2], fs))
    else if t = 'StrToTime' then Result := Bits(StrToTime(f[2], fs))
    else if t = 'StrToDateTime' then Result := Bits(StrToDateTime(f[2], fs))
    else if t = 'Round' then Result := IntToStr(Round(Num(f[2])))
    else if t = 'Trunc' then Result := IntToStr(Trunc(Num(f[2])))
    else if t = 'IntToHex' then Result := IntToHex(StrToInt64(f[2]), StrToInt(f[3]))
    else if t = 'EncodeDate' then Result := Bits(EncodeDate(StrToInt(f[2]), StrToInt(f[3]), StrToInt(f[4])))
    else if t = 'EncodeTime' then Result := Bits(EncodeTime(StrToInt(f[2]), StrToInt(f[3]), StrToInt(f[4]), StrToInt(f[5])))
    else if t = 'DecodeDateTime' then
    begin
      d := Num(f[2]);
      DecodeDate(d, y, m, dd);
      DecodeTime(d, h, n, s, ms);
      Result := Format('%d %d %d %d %d %d %d dow %d', [y, m, dd, h, n, s, ms, DayOfWeek(d)]);
    end
    else if t = 'FormatMaskText' then
    begin
      { MaskUtils reads the process-wide settings. }
      DefaultFormatSettings := fs;
      Result := FormatMaskText(f[2], f[3]);
    end
    else raise Exception.Create('unknown table ' + t);
  except
    on E: EConvertError do Result := Err(E);
    on E: EMathError do Result := Err(E);
    on E: EIntError do Result := Err(E);
    on E: EAccessViolation do Result := Err(E);
  end;
  Result := Escape(Result);
end;

var
  lines, fields: TStringList;
  li: Integer;
  line, outLine: string;
begin
  InitSettings;
  lines := TStringList.Create;
  fields := TStringList.Create;
  lines.LoadFromFile(ParamStr(1));
  for li := 0 to lines.Count - 1 do
  begin
    line := lines[li];
    if (line = '') or (line[1] = '#') then
    begin
      WriteLn(line);
      Continue;
    end;
    Split(line, fields);
    outLine := line + #9 + Run(fields);
    WriteLn(outLine);
  end;
end.
