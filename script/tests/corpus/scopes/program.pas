var
  x: Integer;

procedure Outer;
var
  x: Integer;

  procedure Inner;
  begin
    x := x + 1;
    Print(x);
  end;

begin
  x := 10;
  Inner;
  Inner;
  Print(x);
end;

procedure Bump;
begin
  x := x + 100;
end;

begin
  x := 1;
  Outer;
  Print(x);
  Bump;
  Print(x);
end.
