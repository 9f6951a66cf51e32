var s, t, i;

s = "kiln";
t = s + "-" + "log";
Print(t);
s[1] = "K";
Print(s);
Print(s[4]);
t = "";
for (i = 1; i <= 3; i++) t = t + s[i];
Print(t);
Print("it's");
if ("abc" < "abd") Print("less");
if (s != "kiln") Print("changed");
