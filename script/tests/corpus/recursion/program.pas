function Fact(n: Integer): Integer;
begin
  if n <= 1 then Result := 1 else Result := n * Fact(n - 1);
end;

procedure FactVar(n: Integer; var r: Integer);
var
  t: Integer;
begin
  if n <= 1 then
    r := 1
  else
  begin
    FactVar(n - 1, t);
    r := n * t;
  end;
end;

function Fib(n: Integer): Integer;
begin
  if n < 2 then Result := n else Result := Fib(n - 1) + Fib(n - 2);
end;

var
  r: Integer;
begin
  Print(Fact(6));
  FactVar(5, r);
  Print(r);
  Print(Fib(10));
end.
