{ Prints form-resource records written by Free Pascal's TWriter from a test component's
  DefineProperties, one defined property per row: the property name, a tab and the record's bytes
  in upper-case hexadecimal.
  Build and run: tools/rtl-oracle/filer_oracle.sh }
program filer_oracle;

{$mode objfpc}{$H+}{$codepage utf8}

uses
  Classes, SysUtils, TypInfo;

type
  TTestColor = (tcRed, tcGreen, tcBlue, tcGray);
  TTestColors = set of TTestColor;

  TOracleItem = class(TCollectionItem)
  private
    FCaption: string;
    FAmount: Integer;
    FRate: Extended;
  published
    property Caption: string read FCaption write FCaption;
    property Amount: Integer read FAmount write FAmount default 0;
    property Rate: Extended read FRate write FRate;
  end;

  TOracleComp = class(TComponent)
  private
    FOnly: string;
    FItems: TCollection;
    procedure WriteInts(W: TWriter);
    procedure WriteExt(W: TWriter);
    procedure WriteBools(W: TWriter);
    procedure WriteIdents(W: TWriter);
    procedure WriteSetValue(W: TWriter);
    procedure WriteShort(W: TWriter);
    procedure WriteLong(W: TWriter);
    procedure WriteCyrillic(W: TWriter);
    procedure WriteWide(W: TWriter);
    procedure WriteChars(W: TWriter);
    procedure WriteBin(S: TStream);
    procedure WriteItems(W: TWriter);
  protected
    procedure DefineProperties(Filer: TFiler); override;
  public
    constructor Create(AOwner: TComponent); override;
    destructor Destroy; override;
    procedure Dump(Filer: TFiler);
  end;

constructor TOracleComp.Create(AOwner: TComponent);
var
  It: TOracleItem;
begin
  inherited Create(AOwner);
  FItems := TCollection.Create(TOracleItem);
  It := TOracleItem(FItems.Add);
  It.Caption := 'abc';
  It.Amount := 5;
  It.Rate := 2.5;
  It := TOracleItem(FItems.Add);
  { The old 7-bit form: character 1 followed by c stands for the byte c + 128. }
  It.Caption := 'x' + #1 + 'A' + #1 + 'o';
  It.Amount := -300;
end;

destructor TOracleComp.Destroy;
begin
  FItems.Free;
  inherited Destroy;
end;

procedure TOracleComp.Dump(Filer: TFiler);
begin
  DefineProperties(Filer);
end;

procedure TOracleComp.WriteInts(W: TWriter);
begin
  W.WriteListBegin;
  W.WriteInteger(0);
  W.WriteInteger(127);
  W.WriteInteger(-128);
  W.WriteInteger(128);
  W.WriteInteger(-129);
  W.WriteInteger(32767);
  W.WriteInteger(-32768);
  W.WriteInteger(32768);
  W.WriteInteger(-32769);
  W.WriteInteger(2147483647);
  W.WriteInteger(-2147483648);
  W.WriteInteger(Int64(2147483648));
  W.WriteInteger(Int64(-2147483649));
  W.WriteInteger(Int64($123456789ABCDEF));
  W.WriteListEnd;
end;

procedure TOracleComp.WriteExt(W: TWriter);
const
  { Values a double holds exactly, so that both sides start from the same number. }
  D1: Double = 10.1;
  D2: Double = 0.1;
  D3: Double = 1e300;
  D4: Double = -1e-300;
  D5: Double = 3.14159265358979;
begin
  W.WriteListBegin;
  W.WriteFloat(0);
  W.WriteFloat(1.5);
  W.WriteFloat(-2.25);
  W.WriteFloat(D1);
  W.WriteFloat(D2);
  W.WriteFloat(D3);
  W.WriteFloat(D4);
  W.WriteFloat(D5);
  W.WriteListEnd;
end;

procedure TOracleComp.WriteBools(W: TWriter);
begin
  W.WriteListBegin;
  W.WriteBoolean(True);
  W.WriteBoolean(False);
  W.WriteListEnd;
end;

procedure TOracleComp.WriteIdents(W: TWriter);
begin
  W.WriteListBegin;
  W.WriteIdent('clRed');
  W.WriteIdent('nil');
  W.WriteIdent('True');
  W.WriteIdent('false');
  W.WriteListEnd;
end;

procedure TOracleComp.WriteSetValue(W: TWriter);
begin
  W.WriteSet(Integer([tcRed, tcBlue, tcGray]), TypeInfo(TTestColor));
end;

procedure TOracleComp.WriteShort(W: TWriter);
begin
  W.WriteString('hello');
end;

procedure TOracleComp.WriteLong(W: TWriter);
begin
  W.WriteString(StringOfChar('z', 300));
end;

procedure TOracleComp.WriteCyrillic(W: TWriter);
var
  U: UnicodeString;
  A: AnsiString;
begin
  { An 8-bit writer: the text converted to the writer's single-byte page (1252 here, set at the
    start), where Cyrillic has no place. }
  U := 'Привет';
  A := AnsiString(U);
  W.WriteString(A);
end;

procedure TOracleComp.WriteWide(W: TWriter);
begin
  W.WriteWideString(UnicodeString('Привет, мир'));
end;

procedure TOracleComp.WriteChars(W: TWriter);
begin
  W.WriteListBegin;
  W.WriteChar('Q');
  W.WriteString('');
  W.WriteListEnd;
end;

procedure TOracleComp.WriteBin(S: TStream);
var
  I: Byte;
begin
  for I := 0 to 9 do
    S.WriteBuffer(I, 1);
end;

procedure TOracleComp.WriteItems(W: TWriter);
begin
  W.WriteCollection(FItems);
end;

procedure TOracleComp.DefineProperties(Filer: TFiler);
begin
  Filer.DefineProperty('Ints', nil, @WriteInts, FOnly = 'Ints');
  Filer.DefineProperty('Ext', nil, @WriteExt, FOnly = 'Ext');
  Filer.DefineProperty('Bools', nil, @WriteBools, FOnly = 'Bools');
  Filer.DefineProperty('Idents', nil, @WriteIdents, FOnly = 'Idents');
  Filer.DefineProperty('Colors', nil, @WriteSetValue, FOnly = 'Colors');
  Filer.DefineProperty('Short', nil, @WriteShort, FOnly = 'Short');
  Filer.DefineProperty('Long', nil, @WriteLong, FOnly = 'Long');
  Filer.DefineProperty('Cyrillic', nil, @WriteCyrillic, FOnly = 'Cyrillic');
  Filer.DefineProperty('Wide', nil, @WriteWide, FOnly = 'Wide');
  Filer.DefineProperty('Chars', nil, @WriteChars, FOnly = 'Chars');
  Filer.DefineBinaryProperty('Bin', nil, @WriteBin, FOnly = 'Bin');
  Filer.DefineProperty('Items', nil, @WriteItems, FOnly = 'Items');
end;

const
  Names: array[0..11] of string = ('Ints', 'Ext', 'Bools', 'Idents', 'Colors', 'Short', 'Long',
    'Cyrillic', 'Wide', 'Chars', 'Bin', 'Items');

var
  C: TOracleComp;
  M: TMemoryStream;
  W: TWriter;
  I, J: Integer;
  Hex: string;
begin
  DefaultSystemCodePage := 1252;
  C := TOracleComp.Create(nil);
  try
    for I := Low(Names) to High(Names) do
    begin
      C.FOnly := Names[I];
      M := TMemoryStream.Create;
      try
        W := TWriter.Create(M, 4096);
        try
          C.Dump(W);
        finally
          W.Free;
        end;
        Hex := '';
        for J := 0 to M.Size - 1 do
          Hex := Hex + IntToHex(PByte(M.Memory)[J], 2);
        WriteLn(Names[I], #9, Hex);
      finally
        M.Free;
      end;
    end;
  finally
    C.Free;
  end;
end.
