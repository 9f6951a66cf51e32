dim a[5], m[3, 4], c[2, 2, 2]
dim i, j, k, s
for i = 0 to 4
  a[i] = i * i
next
Print(a[3] + a[4])
for i = 1 to 2
  for j = 1 to 3
    m[i, j] = i * 10 + j
  next
next
Print(m[2, 3])
s = 0
for i = 0 to 1
  for j = 0 to 1
    for k = 0 to 1
      c[i, j, k] = i * 4 + j * 2 + k
      s = s + c[i, j, k]
    next
  next
next
Print(s)
Print(c[1, 0, 1])
