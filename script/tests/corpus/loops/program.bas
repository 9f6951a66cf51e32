dim i, j, n
n = 0
for i = 1 to 10
  if i mod 2 = 0 then continue
  if i > 7 then break
  n = n + i
next
Print(n)
Print(i)
for i = 3 to 1 step -1
  Print(i)
next
for i = 10 to 1 step -3
  Print(i)
next
i = 0
while i < 100
  i = i + 30
wend
Print(i)
i = 0
do
  i = i + 1
loop until i >= 3
Print(i)
for i = 1 to 3
  for j = 1 to 3
    if j = 2 then break
    Print(i * 10 + j)
  next
next
