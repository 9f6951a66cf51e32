dim i
for i = 0 to 8
  select case i
  case 1, 3..4: Print(100 + i)
  case 5..7: Print(200 + i)
  case else: Print(i)
  end select
next
