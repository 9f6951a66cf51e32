var a = 2, b = 3, c = 4, x;

Print(a + b * c);
Print((a + b) * c);
Print(10 - 4 - 3);
Print((7 - 7 % 2) / 2);
Print(7 % 4);
Print(7 / 2);
Print(-a * b);
Print(a * b + c * a - b);
x = a / 4;
Print(x + a);
Print(1 << 4 >> 2);
Print(a - (b - c));
if ((a < b) && (b < c)) Print("and");
if (!(a > b)) Print("not");
if (a + 1 == b) Print("eq");
