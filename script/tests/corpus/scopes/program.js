var x;

function Outer()
{
  var x;
  function Inner()
  {
    x = x + 1;
    Print(x);
  }
  x = 10;
  Inner();
  Inner();
  Print(x);
}

function Bump()
{
  x = x + 100;
}

x = 1;
Outer();
Print(x);
Bump();
Print(x);
