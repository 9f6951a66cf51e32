var
  a, b, c: Integer;
  x: Extended;
begin
  a := 2;
  b := 3;
  c := 4;
  Print(a + b * c);
  Print((a + b) * c);
  Print(10 - 4 - 3);
  Print(7 div 2);
  Print(7 mod 4);
  Print(7 / 2);
  Print(-a * b);
  Print(a * b + c * a - b);
  x := a / 4;
  Print(x + a);
  Print(1 shl 4 shr 2);
  Print(a - (b - c));
  if (a < b) and (b < c) then Print('and');
  if not (a > b) then Print('not');
  if a + 1 = b then Print('eq');
end.
