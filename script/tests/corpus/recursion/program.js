function Fact(n)
{
  if (n <= 1) return 1; else return n * Fact(n - 1);
}

function FactVar(n, &r)
{
  var t;
  if (n <= 1)
    r = 1;
  else
  {
    FactVar(n - 1, t);
    r = n * t;
  }
}

function Fib(n)
{
  if (n < 2) return n;
  return Fib(n - 1) + Fib(n - 2);
}

var r;
Print(Fact(6));
FactVar(5, r);
Print(r);
Print(Fib(10));
