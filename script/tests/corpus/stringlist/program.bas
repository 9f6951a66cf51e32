dim L, i
L = TStringList.Create
L.Sorted = True
L.Add("pear")
L.Add("apple")
L.Add("pear")
Print(L.CommaText)
L.Duplicates = dupAccept
L.Add("apple")
Print(L.CommaText)
L.Duplicates = dupError
try
  L.Add("pear")
  Print("not reached")
catch
  Print(ExceptionClassName)
end try
Print(L.Count)
i = -1
Print(L.Find("banana", i))
Print(i)
Print(L.Find("pear", i))
Print(i)
Print(L.Find("zebra", i))
Print(i)
L.Free

L = TStringList.Create
L.CommaText = "one,""two words"", three ,""say """"hi"""""",,last"
Print(L.Count)
for i = 0 to L.Count - 1
  Print("[" + L.Strings(i) + "]")
next
L.Clear
L.Add("a b")
L.Add("plain")
L.Add("q""uote")
L.Add("")
L.Add("comma,inside")
Print(L.CommaText)
L.Sort
Print(L.CommaText)

L.Clear
L.Add("b=2")
L.Add("a=1")
L.Add("plain")
Print(L.Names(0))
Print(L.Values("a"))
Print("[" + L.Values("none") + "]")
Print(L.IndexOfName("a"))
Print(L.IndexOfName("zz"))
L.Values("c") = "3"
Print(L.CommaText)
L.Objects(0) = L
Print(L.IndexOfObject(L))
L.Move(0, 2)
Print(L.CommaText)
Print(L.IndexOfObject(L))
L.Strings(1) = "changed"
L.Insert(0, "first")
Print(L.CommaText)
L.Free
