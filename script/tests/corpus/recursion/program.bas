function Fact(n)
  if n <= 1 then
    return 1
  end if
  return n * Fact(n - 1)
end function

sub FactVar(n, byref r)
  dim t
  if n <= 1 then
    r = 1
  else
    FactVar(n - 1, t)
    r = n * t
  end if
end sub

function Fib(n)
  if n < 2 then
    return n
  end if
  return Fib(n - 1) + Fib(n - 2)
end function

dim r
Print(Fact(6))
FactVar(5, r)
Print(r)
Print(Fib(10))
