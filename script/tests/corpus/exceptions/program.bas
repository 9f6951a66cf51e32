sub Risky(d)
  dim x
  x = 10 \ d
  Print(x)
end sub

function Guarded(d)
  try
    return 100 \ d
  finally
    Print("finally")
  end try
  Print("not reached")
end function

dim i
try
  Risky(2)
  Risky(0)
  Print("not reached")
catch
  Print(ExceptionClassName)
end try
Print(Guarded(4))
try
  try
    Risky(0)
  finally
    Print("inner finally")
  end try
catch
  Print("outer except")
end try
for i = 1 to 3
  try
    if i = 2 then break
    Print(i)
  finally
    Print("f")
  end try
next
Print("done")
