var
  a: array[0..4] of Integer;
  m: array[1..2, 1..3] of Integer;
  c: array[0..1, 0..1, 0..1] of Integer;
  i, j, k, s: Integer;
begin
  for i := 0 to 4 do a[i] := i * i;
  Print(a[3] + a[4]);
  for i := 1 to 2 do
    for j := 1 to 3 do
      m[i, j] := i * 10 + j;
  Print(m[2, 3]);
  s := 0;
  for i := 0 to 1 do
    for j := 0 to 1 do
      for k := 0 to 1 do
      begin
        c[i, j, k] := i * 4 + j * 2 + k;
        s := s + c[i, j, k];
      end;
  Print(s);
  Print(c[1, 0, 1]);
end.
