function Risky(d)
{
  var x;
  x = 10 div d;
  Print(x);
}

function Guarded(d)
{
  try
  {
    return 100 div d;
  }
  finally
  {
    Print("finally");
  }
  Print("not reached");
}

var i;
try
{
  Risky(2);
  Risky(0);
  Print("not reached");
}
except
{
  Print(ExceptionClassName);
}
Print(Guarded(4));
try
{
  try
  {
    Risky(0);
  }
  finally
  {
    Print("inner finally");
  }
}
except
{
  Print("outer except");
}
for (i = 1; i <= 3; i++)
{
  try
  {
    if (i == 2) break;
    Print(i);
  }
  finally
  {
    Print("f");
  }
}
Print("done");
