var i, j, n;

n = 0;
for (i = 1; i <= 10; i++)
{
  if (i % 2 == 0) continue;
  if (i > 7) break;
  n = n + i;
}
Print(n);
Print(i);
for (i = 3; i >= 1; i--) Print(i);
for (i = 10; i >= 1; i -= 3) Print(i);
i = 0;
while (i < 100) i = i + 30;
Print(i);
i = 0;
do
{
  i = i + 1;
} while (!(i >= 3));
Print(i);
for (i = 1; i <= 3; i++)
  for (j = 1; j <= 3; j++)
  {
    if (j == 2) break;
    Print(i * 10 + j);
  }
