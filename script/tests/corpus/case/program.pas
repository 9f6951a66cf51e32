var
  i: Integer;
begin
  for i := 0 to 8 do
    case i of
      1, 3..4: Print(100 + i);
      5..7: Print(200 + i);
    else
      Print(i);
    end;
end.
