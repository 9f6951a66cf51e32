var i;

for (i = 0; i <= 8; i++)
  switch (i)
  {
    case 1, 3..4: Print(100 + i);
    case 5..7: Print(200 + i);
    default: Print(i);
  }
