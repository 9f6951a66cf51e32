{ The English (United States) settings our run-time library starts with, for the programs that
  compare with Free Pascal: tools/rtl-oracle and the script corpus. }
unit englishsettings;

{$mode delphi}{$H+}

interface

uses SysUtils;

procedure SetEnglish(var fs: TFormatSettings);

implementation

procedure SetEnglish(var fs: TFormatSettings);
const
  SM: array[1..12] of string = ('Jan','Feb','Mar','Apr','May','Jun','Jul','Aug','Sep','Oct','Nov','Dec');
  LM: array[1..12] of string = ('January','February','March','April','May','June','July',
                                'August','September','October','November','December');
  SD: array[1..7] of string = ('Sun','Mon','Tue','Wed','Thu','Fri','Sat');
  LD: array[1..7] of string = ('Sunday','Monday','Tuesday','Wednesday','Thursday','Friday','Saturday');
var
  i: Integer;
begin
  fs.CurrencyString := '$';
  fs.CurrencyFormat := 0;
  fs.NegCurrFormat := 0;
  fs.ThousandSeparator := ',';
  fs.DecimalSeparator := '.';
  fs.CurrencyDecimals := 2;
  fs.DateSeparator := '/';
  fs.TimeSeparator := ':';
  fs.ShortDateFormat := 'M/d/yyyy';
  fs.LongDateFormat := 'dddd, MMMM d, yyyy';
  fs.TimeAMString := 'AM';
  fs.TimePMString := 'PM';
  fs.ShortTimeFormat := 'h:mm AMPM';
  fs.LongTimeFormat := 'h:mm:ss AMPM';
  for i := 1 to 12 do begin fs.ShortMonthNames[i] := SM[i]; fs.LongMonthNames[i] := LM[i]; end;
  for i := 1 to 7 do begin fs.ShortDayNames[i] := SD[i]; fs.LongDayNames[i] := LD[i]; end;
  fs.TwoDigitYearCenturyWindow := 50;
end;

end.
