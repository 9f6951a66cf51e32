var a[5], m[3, 4], c[2, 2, 2];
var i, j, k, s;

for (i = 0; i <= 4; i++) a[i] = i * i;
Print(a[3] + a[4]);
for (i = 1; i <= 2; i++)
  for (j = 1; j <= 3; j++)
    m[i, j] = i * 10 + j;
Print(m[2, 3]);
s = 0;
for (i = 0; i <= 1; i++)
  for (j = 0; j <= 1; j++)
    for (k = 0; k <= 1; k++)
    {
      c[i, j, k] = i * 4 + j * 2 + k;
      s = s + c[i, j, k];
    }
Print(s);
Print(c[1, 0, 1]);
