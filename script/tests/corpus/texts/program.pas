var
  s, t: String;
  i: Integer;
begin
  s := 'kiln';
  t := s + '-' + 'log';
  Print(t);
  s[1] := 'K';
  Print(s);
  Print(s[4]);
  t := '';
  for i := 1 to 3 do t := t + s[i];
  Print(t);
  Print('it''s');
  if 'abc' < 'abd' then Print('less');
  if s <> 'kiln' then Print('changed');
end.
