procedure Risky(d: Integer);
var
  x: Integer;
begin
  x := 10 div d;
  Print(x);
end;

function Guarded(d: Integer): Integer;
begin
  Result := 0;
  try
    Result := 100 div d;
    exit;
  finally
    Print('finally');
  end;
  Print('not reached');
end;

var
  i: Integer;
begin
  try
    Risky(2);
    Risky(0);
    Print('not reached');
  except
    Print(ExceptionClassName);
  end;
  Print(Guarded(4));
  try
    try
      Risky(0);
    finally
      Print('inner finally');
    end;
  except
    Print('outer except');
  end;
  for i := 1 to 3 do
  begin
    try
      if i = 2 then break;
      Print(i);
    finally
      Print('f');
    end;
  end;
  Print('done');
end.
