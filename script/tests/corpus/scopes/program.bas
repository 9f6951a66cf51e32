dim x

sub Outer
  dim x
  sub Inner
    x = x + 1
    Print(x)
  end sub
  x = 10
  Inner
  Inner
  Print(x)
end sub

sub Bump
  x = x + 100
end sub

x = 1
Outer
Print(x)
Bump
Print(x)
