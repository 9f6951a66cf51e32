{ Prints rows of string-list, list and stream behaviour from Free Pascal's Classes unit.
  Each row: section, case id, arguments, result; tab-separated. Texts are escaped: backslash,
  bar and control characters as \\ \| \r \n \t \xHH. A list is written as count:[item|item].
  Build and run: tools/rtl-oracle/classes_oracle.sh }
program classes_oracle;

{$mode objfpc}{$H+}

uses
  Classes, SysUtils;

function Esc(const S: string): string;
var
  I: Integer;
  C: Char;
begin
  Result := '';
  for I := 1 to Length(S) do
  begin
    C := S[I];
    case C of
      '\': Result := Result + '\\';
      '|': Result := Result + '\|';
      #13: Result := Result + '\r';
      #10: Result := Result + '\n';
      #9: Result := Result + '\t';
    else
      if (Ord(C) < 32) or (Ord(C) > 126) then
        Result := Result + '\x' + IntToHex(Ord(C), 2)
      else
        Result := Result + C;
    end;
  end;
end;

function ListStr(L: TStrings): string;
var
  I: Integer;
begin
  Result := IntToStr(L.Count) + ':[';
  for I := 0 to L.Count - 1 do
  begin
    if I > 0 then
      Result := Result + '|';
    Result := Result + Esc(L[I]);
  end;
  Result := Result + ']';
end;

{ Builds a list from items separated by '|' (no escapes needed in the inputs used here). }
function MakeList(const Items: string): TStringList;
var
  S: string;
  P: Integer;
begin
  Result := TStringList.Create;
  if Items = '' then
    Exit;
  S := Items;
  repeat
    P := Pos('|', S);
    if P = 0 then
    begin
      Result.Add(S);
      Break;
    end;
    Result.Add(Copy(S, 1, P - 1));
    Delete(S, 1, P);
  until False;
end;

procedure Row(const Section, Id, Args, Res: string);
begin
  WriteLn(Section, #9, Id, #9, Args, #9, Res);
end;

function ErrStr(E: Exception): string;
begin
  Result := '!' + E.ClassName + ': ' + Esc(E.Message);
end;

{ ---- Text ---- }

procedure TextSet(const Id, Value: string);
var
  L: TStringList;
begin
  L := TStringList.Create;
  L.Text := Value;
  Row('text.set', Id, Esc(Value), ListStr(L));
  L.Free;
end;

procedure TextGet(const Id, Items: string);
var
  L: TStringList;
begin
  L := MakeList(Items);
  Row('text.get', Id, ListStr(L), Esc(L.Text));
  L.Free;
end;

{ ---- Comma and delimited text ---- }

procedure CommaSet(const Id, Value: string);
var
  L: TStringList;
begin
  L := TStringList.Create;
  L.CommaText := Value;
  Row('comma.set', Id, Esc(Value), ListStr(L));
  L.Free;
end;

procedure CommaGetL(const Id: string; L: TStringList);
begin
  Row('comma.get', Id, ListStr(L), Esc(L.CommaText));
  L.Free;
end;

procedure CommaGet(const Id, Items: string);
begin
  CommaGetL(Id, MakeList(Items));
end;

procedure DelimSet(const Id, Value: string);
var
  L: TStringList;
begin
  L := TStringList.Create;
  L.Delimiter := ';';
  L.QuoteChar := '''';
  L.DelimitedText := Value;
  Row('delim.set', Id, Esc(Value), ListStr(L));
  L.Free;
end;

procedure DelimGetL(const Id: string; L: TStringList);
begin
  L.Delimiter := ';';
  L.QuoteChar := '''';
  Row('delim.get', Id, ListStr(L), Esc(L.DelimitedText));
  L.Free;
end;

{ ---- Sorted lists ---- }

function DupName(D: TDuplicates): string;
begin
  case D of
    dupIgnore: Result := 'ignore';
    dupAccept: Result := 'accept';
    dupError: Result := 'error';
  end;
end;

procedure SortedAdd(const Id: string; D: TDuplicates; CS: Boolean; const Items: string);
var
  Src, L: TStringList;
  I: Integer;
  Rets: string;
begin
  Src := MakeList(Items);
  L := TStringList.Create;
  L.Sorted := True;
  L.Duplicates := D;
  L.CaseSensitive := CS;
  Rets := '';
  try
    for I := 0 to Src.Count - 1 do
    begin
      if I > 0 then
        Rets := Rets + ',';
      Rets := Rets + IntToStr(L.Add(Src[I]));
    end;
    Row('sorted.add', Id, DupName(D) + ' cs=' + IntToStr(Ord(CS)) + ' ' + ListStr(Src),
      ListStr(L) + ' ret=' + Rets);
  except
    on E: Exception do
      Row('sorted.add', Id, DupName(D) + ' cs=' + IntToStr(Ord(CS)) + ' ' + ListStr(Src),
        ListStr(L) + ' ret=' + Rets + ' ' + ErrStr(E));
  end;
  Src.Free;
  L.Free;
end;

procedure SortedFind(const Id: string; D: TDuplicates; const Items, Key: string);
var
  L: TStringList;
  Index: Integer;
  Found: Boolean;
begin
  L := TStringList.Create;
  L.Duplicates := D;
  L.Sorted := True;
  L.AddStrings(MakeList(Items));
  Found := L.Find(Key, Index);
  Row('sorted.find', Id, DupName(D) + ' ' + ListStr(L) + ' ' + Esc(Key),
    'found=' + IntToStr(Ord(Found)) + ' index=' + IntToStr(Index) + ' indexof=' +
    IntToStr(L.IndexOf(Key)));
  L.Free;
end;

procedure SortRow(const Id: string; CS: Boolean; const Items: string);
var
  L: TStringList;
  Before: string;
begin
  L := MakeList(Items);
  L.CaseSensitive := CS;
  Before := ListStr(L);
  L.Sort;
  Row('sort', Id, 'cs=' + IntToStr(Ord(CS)) + ' ' + Before, ListStr(L));
  L.Free;
end;

procedure SortedSwitch(const Id, Items: string);
var
  L: TStringList;
  Before, Sorted: string;
begin
  { Sorted switched on over a list with equal lines keeps them all; CaseSensitive re-sorts. }
  L := MakeList(Items);
  Before := ListStr(L);
  L.Duplicates := dupIgnore;
  L.Sorted := True;
  Sorted := ListStr(L);
  L.CaseSensitive := True;
  Row('sorted.switch', Id, Before, Sorted + ' cs=' + ListStr(L));
  L.Free;
end;

{ ---- Names and values ---- }

procedure NamesRow(const Id, Items: string);
var
  L: TStringList;
  I: Integer;
  R: string;
begin
  L := MakeList(Items);
  R := '';
  for I := 0 to L.Count - 1 do
  begin
    if I > 0 then
      R := R + '|';
    R := R + Esc(L.Names[I]) + '=>' + Esc(L.ValueFromIndex[I]);
  end;
  Row('names', Id, ListStr(L), R);
  L.Free;
end;

procedure ValuesGet(const Id, Items, Name: string);
var
  L: TStringList;
begin
  L := MakeList(Items);
  Row('values.get', Id, ListStr(L) + ' ' + Esc(Name),
    Esc(L.Values[Name]) + ' indexofname=' + IntToStr(L.IndexOfName(Name)));
  L.Free;
end;

procedure ValuesSet(const Id, Items, Name, Value: string);
var
  L: TStringList;
begin
  L := MakeList(Items);
  L.Values[Name] := Value;
  Row('values.set', Id, Esc(Items) + ' ' + Esc(Name) + ' ' + Esc(Value), ListStr(L));
  L.Free;
end;

{ ---- Errors and single operations ---- }

procedure Ops;
var
  L: TStringList;
  T: TList;
  I: Integer;
  R: string;
  P: Pointer;
begin
  L := MakeList('a|b|c');
  try
    R := L[3];
  except
    on E: Exception do Row('ops', 'get-out-of-range', '3:[a|b|c] Strings[3]', ErrStr(E));
  end;
  try
    L.Delete(-1);
  except
    on E: Exception do Row('ops', 'delete-negative', '3:[a|b|c] Delete(-1)', ErrStr(E));
  end;
  try
    L.Insert(4, 'x');
  except
    on E: Exception do Row('ops', 'insert-past-end', '3:[a|b|c] Insert(4)', ErrStr(E));
  end;
  L.Insert(3, 'd');
  Row('ops', 'insert-at-end', '3:[a|b|c] Insert(3,d)', ListStr(L));
  L.Move(0, 3);
  Row('ops', 'move', '4:[a|b|c|d] Move(0,3)', ListStr(L));
  L.Exchange(0, 3);
  Row('ops', 'exchange', '4:[b|c|d|a] Exchange(0,3)', ListStr(L));
  L.Sorted := True;
  Row('ops', 'sorted-on', '4:[a|c|d|b] Sorted:=True', ListStr(L));
  try
    L.Insert(0, 'z');
  except
    on E: Exception do Row('ops', 'sorted-insert', '4:[a|b|c|d] sorted Insert(0,z)', ErrStr(E));
  end;
  try
    L[0] := 'z';
  except
    on E: Exception do Row('ops', 'sorted-put', '4:[a|b|c|d] sorted Strings[0]:=z', ErrStr(E));
  end;
  L.Free;

  L := MakeList('a|b');
  L.Text := '';
  Row('ops', 'text-empty-count', '2:[a|b] Text:=''''', ListStr(L));
  L.Free;

  L := TStringList.Create;
  L.Add('b');
  L.Add('a');
  L.AddObject('c', L);
  L.Sort;
  Row('ops', 'sort-keeps-objects', '3:[b|a|c(obj)] Sort', ListStr(L) + ' objectat=' +
    IntToStr(L.IndexOfObject(L)));
  L.Free;

  T := TList.Create;
  R := '';
  for I := 1 to 3 do
    R := R + IntToStr(T.Add(Pointer(PtrInt(I * 10)))) + ',';
  R := R + 'remove30=' + IntToStr(T.Remove(Pointer(PtrInt(30))));
  R := R + ' remove99=' + IntToStr(T.Remove(Pointer(PtrInt(99))));
  P := T.Extract(Pointer(PtrInt(99)));
  R := R + ' extract99=' + IntToStr(PtrInt(P));
  P := T.Extract(Pointer(PtrInt(10)));
  R := R + ' extract10=' + IntToStr(PtrInt(P));
  R := R + ' count=' + IntToStr(T.Count);
  T.Add(nil);
  T.Add(Pointer(PtrInt(40)));
  T.Add(nil);
  T.Pack;
  R := R + ' packed=' + IntToStr(T.Count) + ':' + IntToStr(PtrInt(T[0])) + ',' + IntToStr(PtrInt(T[1]));
  Row('list', 'add-remove-extract-pack', 'Add 10,20,30', R);
  try
    T[5];
  except
    on E: Exception do Row('list', 'index-error', 'Items[5]', ErrStr(E));
  end;
  try
    T.Count := -1;
  except
    on E: Exception do Row('list', 'count-error', 'Count:=-1', ErrStr(E));
  end;
  T.Free;

  T := TList.Create;
  R := '';
  for I := 1 to 20 do
  begin
    T.Add(nil);
    R := R + IntToStr(T.Capacity) + ' ';
  end;
  Row('list', 'capacity-growth', 'Add x20', Trim(R));
  T.Free;
end;

{ ---- Streams ---- }

function StreamStr(S: TMemoryStream): string;
var
  B: string;
begin
  SetLength(B, S.Size);
  if S.Size > 0 then
    Move(S.Memory^, B[1], S.Size);
  Result := 'size=' + IntToStr(S.Size) + ' pos=' + IntToStr(S.Position) + ' data=' + Esc(B);
end;

procedure Streams;
var
  M, M2: TMemoryStream;
  S: TStringStream;
  Buf: array[0..15] of Char;
  N: Integer;
  F: TFileStream;
begin
  M := TMemoryStream.Create;
  M.WriteBuffer(PChar('abcdef')^, 6);
  Row('stream', 'write', 'write abcdef', StreamStr(M));
  M.Position := 2;
  FillChar(Buf, SizeOf(Buf), 0);
  N := M.Read(Buf, 10);
  Row('stream', 'read-short', 'pos 2, Read 10', 'n=' + IntToStr(N) + ' got=' + Esc(Copy(Buf, 1, N)) +
    ' ' + StreamStr(M));
  N := M.Read(Buf, 10);
  Row('stream', 'read-at-end', 'Read 10 at end', 'n=' + IntToStr(N));
  Row('stream', 'seek', 'Seek(-2,soEnd) Seek(1,soCurrent) Seek(3,soBeginning)',
    IntToStr(M.Seek(-2, soEnd)) + ' ' + IntToStr(M.Seek(1, soCurrent)) + ' ' +
    IntToStr(M.Seek(3, soBeginning)));
  M.Position := 4;
  M.WriteBuffer(PChar('XYZ')^, 3);
  Row('stream', 'overwrite-grow', 'pos 4, write XYZ', StreamStr(M));
  M.Position := 9;
  M.WriteBuffer(PChar('!')^, 1);
  Row('stream', 'write-past-end', 'pos 9 (size 7), write !', StreamStr(M));
  M.Position := 0;
  try
    M.ReadBuffer(Buf, 11);
  except
    on E: Exception do Row('stream', 'readbuffer-short', 'ReadBuffer 11 of 10', ErrStr(E));
  end;
  M.Size := 3;
  Row('stream', 'shrink', 'Size:=3 at pos 10', StreamStr(M));
  M2 := TMemoryStream.Create;
  M.Position := 1;
  N := M2.CopyFrom(M, 0);
  Row('stream', 'copyfrom-all', 'CopyFrom(src at 1, 0)', 'n=' + IntToStr(N) + ' ' + StreamStr(M2));
  M.Position := 1;
  N := M2.CopyFrom(M, 2);
  Row('stream', 'copyfrom-count', 'CopyFrom(src at 1, 2)', 'n=' + IntToStr(N) + ' ' + StreamStr(M2));
  try
    M.Position := 2;
    M2.CopyFrom(M, 5);
  except
    on E: Exception do Row('stream', 'copyfrom-short', 'CopyFrom(src at 2 of 3, 5)', ErrStr(E));
  end;
  M2.Free;
  M.Free;

  S := TStringStream.Create('hello');
  S.Position := 1;
  S.WriteString('E');
  Row('stream', 'stringstream-overwrite', 'hello, pos 1, WriteString E',
    Esc(S.DataString) + ' pos=' + IntToStr(S.Position) + ' size=' + IntToStr(S.Size));
  S.Position := 0;
  Row('stream', 'stringstream-read', 'ReadString 3', Esc(S.ReadString(3)));
  S.Free;

  try
    F := TFileStream.Create('/nonexistent-dir/x.txt', fmOpenRead);
    F.Free;
  except
    on E: Exception do Row('stream', 'open-missing', '/nonexistent-dir/x.txt', ErrStr(E));
  end;
  try
    F := TFileStream.Create('/nonexistent-dir/x.txt', fmCreate);
    F.Free;
  except
    on E: Exception do Row('stream', 'create-missing-dir', '/nonexistent-dir/x.txt', ErrStr(E));
  end;
end;

var
  L: TStringList;
begin
  TextSet('crlf', 'a'#13#10'b');
  TextSet('lf-cr', 'a'#10'b'#13'c');
  TextSet('trailing', 'a'#13#10);
  TextSet('lf-then-cr', 'a'#10#13'b');
  TextSet('only-break', #13#10);
  TextSet('empty', '');
  TextSet('double-break', 'a'#13#10#13#10);
  TextSet('cr-crlf', 'a'#13#13#10'b');
  TextSet('blanks', '  a  '#10' ');
  TextGet('two', 'a|b');
  TextGet('none', '');
  L := TStringList.Create;
  L.Add('');
  Row('text.get', 'one-empty', ListStr(L), Esc(L.Text));
  L.Free;

  CommaSet('plain', 'a,b,c');
  CommaSet('spaces-split', 'a b c');
  CommaSet('spaces-around', ' a , b ');
  CommaSet('empty-middle', 'a,,b');
  CommaSet('trailing', 'a,');
  CommaSet('trailing-then-blank', 'a, ');
  CommaSet('leading', ',a');
  CommaSet('quoted-blank', '"a b",c');
  CommaSet('doubled-quote', '"a""b"');
  CommaSet('empty-quotes', '""');
  CommaSet('quote-then-text', '"ab"c');
  CommaSet('quote-inside', 'a"b');
  CommaSet('unterminated', '"abc');
  CommaSet('empty', '');
  CommaSet('blank', ' ');
  CommaSet('quoted-both', '"a,b" , "c d"');
  CommaSet('empty-quoted-middle', 'a,"",b');
  CommaSet('tab-separates', 'a'#9'b');
  CommaSet('semicolon-kept', 'a;b');
  CommaGet('plain', 'a|b');
  CommaGet('blank-inside', 'a b|c');
  L := TStringList.Create;
  L.Add('');
  CommaGetL('one-empty', L);
  L := TStringList.Create;
  L.Add('');
  L.Add('');
  CommaGetL('two-empty', L);
  CommaGet('quote', 'a"b');
  CommaGet('comma', 'a,b');
  CommaGet('leading-blank', ' lead');
  L := TStringList.Create;
  L.Add('tab'#9);
  CommaGetL('tab', L);
  CommaGet('none', '');
  L := TStringList.Create;
  L.Add('x');
  L.Add('');
  CommaGetL('x-and-empty', L);
  CommaGet('semicolon', 'a;b');
  CommaGet('apostrophe', 'it''s');

  DelimSet('plain', 'a;b;c');
  DelimSet('comma-kept', 'a,b;c');
  DelimSet('quoted', '''a;b'';''it''''s''');
  DelimSet('blank-splits', 'a b;c');
  DelimSet('double-quote-plain', '"a;b"');
  L := MakeList('a;b|c,d|it''s|e f');
  DelimGetL('mixed', L);

  SortedAdd('ignore-ci', dupIgnore, False, 'b|a|B|c|a');
  SortedAdd('accept-ci', dupAccept, False, 'b|a|B|c|a');
  SortedAdd('error-ci', dupError, False, 'b|a|B|c|a');
  SortedAdd('ignore-cs', dupIgnore, True, 'b|a|B|c|a');
  SortedAdd('accept-cs', dupAccept, True, 'b|a|B|c|a');
  SortedAdd('error-cs', dupError, True, 'b|a|B|c|a');
  SortedAdd('accept-equal-first', dupAccept, False, 'x|X|x|a');
  SortedAdd('digits-letters', dupIgnore, False, 'b2|b10|B1|a_|a-|A');
  SortedAdd('underscore', dupIgnore, False, 'a|_|Z|z|[');

  SortedFind('absent-before', dupIgnore, 'b|d|f', 'a');
  SortedFind('present', dupIgnore, 'b|d|f', 'd');
  SortedFind('absent-middle', dupIgnore, 'b|d|f', 'c');
  SortedFind('absent-after', dupIgnore, 'b|d|f', 'g');
  SortedFind('other-case', dupIgnore, 'b|d|f', 'D');
  SortedFind('first-of-equals', dupAccept, 'a|b|b|b|c', 'B');

  SortRow('ci', False, 'delta|Alpha|charlie|bravo');
  SortRow('cs', True, 'b|B|a|A');
  SortRow('numbers-as-text', False, '10|9|1|100');
  SortedSwitch('keeps-duplicates', 'b|a|b|C');

  NamesRow('mixed', 'a=1|B=2|c|=4|d==5|a=6| x = 7');
  ValuesGet('first-match', 'a=1|B=2|a=6', 'a');
  ValuesGet('other-case', 'a=1|B=2|a=6', 'b');
  ValuesGet('missing', 'a=1|B=2', 'z');
  ValuesGet('no-equals-line', 'c|c=3', 'c');
  ValuesGet('empty-name', '=4|a=1', '');
  ValuesGet('blank-name', ' x = 7', ' x ');
  ValuesSet('replace', 'a=1|b=2', 'a', '9');
  ValuesSet('add', 'a=1', 'e', '7');
  ValuesSet('empty-deletes', 'a=1|b=2', 'b', '');
  ValuesSet('empty-absent', 'a=1', 'z', '');
  ValuesSet('other-case', 'a=1|B=2', 'b', '3');

  Ops;
  Streams;
end.
