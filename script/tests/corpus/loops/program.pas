var
  i, j, n: Integer;
begin
  n := 0;
  for i := 1 to 10 do
  begin
    if i mod 2 = 0 then continue;
    if i > 7 then break;
    n := n + i;
  end;
  Print(n);
  Print(i);
  for i := 3 downto 1 do Print(i);
  i := 10;
  while i >= 1 do
  begin
    Print(i);
    i := i - 3;
  end;
  i := 0;
  while i < 100 do i := i + 30;
  Print(i);
  i := 0;
  repeat
    i := i + 1;
  until i >= 3;
  Print(i);
  for i := 1 to 3 do
    for j := 1 to 3 do
    begin
      if j = 2 then break;
      Print(i * 10 + j);
    end;
end.
