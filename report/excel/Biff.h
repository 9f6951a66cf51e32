#pragma once

// The items of an Excel 97 workbook and the records they write.

#include <QByteArray>
#include <QString>
#include <vector>

#include "platform/graphics/Colors.h"
#include "report/excel/BiffStream.h"
#include "report/excel/ObjList.h"

// The longest texts the writer keeps: a cell holds at most 32,767 characters, a sheet or font name
// has an 8-bit count.
constexpr int BIFF_MAX_CELL_TEXT = 32767;
constexpr int BIFF_MAX_NAME = 255;

class TBiffObject : public TObject
{
    KILNAR_CLASS(TBiffObject, TObject)
public:
    // Appends the item's records.
    virtual void Flush(TBiffStream* stream) = 0;
    virtual quint32 GetHashCode() { return 0; }
    virtual bool Equals(TBiffObject* other) { return other == this; }
    static void FlushList(TList* list, TBiffStream* stream);
};

// The hash function of the shared tables (Jenkins over the bytes). Tests may replace it to force
// collisions; nullptr restores it.
using TBiffHashFunction = quint32 (*)(const QByteArray& bytes);
void SetBiffHashFunction(TBiffHashFunction function);
quint32 BiffHash(const QByteArray& bytes);
// The hash of the text's UTF-16 bytes, little-endian.
quint32 BiffHashUtf16(const QString& text);

enum TBiffColorIndex { ciBlack, ciWhite, ciRed, ciGreen, ciBlue, ciYellow, ciMagenta, ciCyan };
enum TBiffFontEscapement { feNone, feSuperScript, feSubScript };
enum TBiffFontFamily { ffNone, ffRoman, ffSwiss, ffModern, ffScript, ffDecorative };
enum TBiffLineStyle {
    lsNone, lsThin, lsMedium, lsDashed, lsDotted, lsThick, lsDouble, lsHair, lsMediumDashed,
    lsThinDashDotted, lsMediumDashDotted, lsThinDashDotDotted, lsMediumDashDotDotted, lsSlantedMediumDashDotted
};
enum TBiffXFHAlign {
    xfhaGeneral, xfhaLeft, xfhaCentered, xfhaRight, xfhaFilled, xfhaJustified, xfhaCAS, xfhaDistributed
};
enum TBiffXFVAlign { xfvaTop, xfvaCentered, xfvaBottom, xfvaJustified, xfvaDistributed };
enum TBiffXFTextDir { xftdAuto, xftdLTR, xftdRTL };
enum TBiffXFOrientation { xfoNone, xfoTop, xfo90CCW, xfo90CW };
enum TBiffSheetVisibility { svVisible, svHidden, svVeryHidden };
enum TBiffPageOrientation { bpoLandscape, bpoPortrait };
enum TBiffBuiltinStyleId {
    bsiNormal, bsiRowLevel, bsiColLevel, bsiCOmma, bsiCurrency, bsiPercent, bsiComma0, bsiCurrency0,
    bsiHyperlink, bsiFHyperlink
};

// A text as the workbook stores it, with optional formatting runs.
class TBiffUCS : public TBiffObject
{
    KILNAR_CLASS(TBiffUCS, TBiffObject)
public:
    TBiffUCS() = default;
    TBiffUCS(const QString& text, bool longLength) : Text(text), LongLength(longLength) {}

    void SetData(const QString& text);
    // From this character on, the text is drawn with the font (the BIFF font index).
    void AddFormat(int position, int fontIndex);
    bool IsCompressible() const;
    int RunsCount() const { return int(Runs.size() / 4); }
    // Appends the text to the stream's current record (see the .cpp for how it is split).
    void Flush(TBiffStream* stream) override;
    quint32 GetHashCode() override;
    bool Equals(TBiffObject* other) override;

    QString Text;
    QByteArray Runs;  // 16-bit pairs: character position, font index
    quint32 HashCode = 0;
    bool MayCompress = true;
    bool LongLength = true;
    int FormatNumber = 0;
    int Index = 0;
    // In a workbook's string table: the next string stored with the same text.
    TBiffUCS* NextSameHash = nullptr;
};

class TBiffStyle : public TBiffObject
{
    KILNAR_CLASS(TBiffStyle, TBiffObject)
public:
    void Flush(TBiffStream* stream) override;

    int XFIndex = 0;
    quint8 BuiltinId = bsiNormal;
    quint8 OutlineLevel = 0xFF;
    QString Name;  // empty: a built-in style
};

// A blank cell; the base of the other cells.
class TBiffCell : public TBiffObject
{
    KILNAR_CLASS(TBiffCell, TBiffObject)
public:
    TBiffCell() = default;
    TBiffCell(int row, int col, int xf = 15) : Row(row), Col(col), XF(xf) {}
    void Flush(TBiffStream* stream) override;

    qint32 Row = 0;
    qint32 Col = 0;
    qint32 XF = 15;

protected:
    // The record with row, column and XF written, then size bytes of value.
    TBiffRecord* AddCellRecord(TBiffStream* stream, quint16 id, const void* value = nullptr, int size = 0);
};

class TBiffTextCell : public TBiffCell
{
    KILNAR_CLASS(TBiffTextCell, TBiffCell)
public:
    TBiffTextCell(int row, int col, int sstIndex, int xf = 15) : TBiffCell(row, col, xf), SstIndex(sstIndex) {}
    void Flush(TBiffStream* stream) override;

    qint32 SstIndex = 0;
};

class TBiffNumberCell : public TBiffCell
{
    KILNAR_CLASS(TBiffNumberCell, TBiffCell)
public:
    TBiffNumberCell(int row, int col, double value, int xf = 15) : TBiffCell(row, col, xf), Value(value) {}
    void Flush(TBiffStream* stream) override;

    double Value = 0;
};

class TBiffFont : public TBiffObject
{
    KILNAR_CLASS(TBiffFont, TBiffObject)
public:
    void Flush(TBiffStream* stream) override;
    quint32 GetHashCode() override;
    bool Equals(TBiffObject* other) override;
    // Width in pixels of the text in this font on a 96-dpi display, the font's cell height being
    // Height / 10 pixels; 0 when the font cannot be made.
    int StrWidth(const QString& text) const;
    // Height, options, colour, weight, escapement, underline, family, character set: 20 bytes.
    QByteArray AttributeBlock() const;

    qint32 Height = 240;
    quint16 Options = 0;  // 2 italic, 8 struck out
    quint16 Color = 0;
    quint16 Weight = 400;
    quint8 Escapement = feNone;
    quint8 Underline = 0;
    quint8 Family = ffNone;
    quint8 Charset = 0;
    QString Name = QStringLiteral("Arial");
    quint32 HashCode = 0;
    int Index = 0;
    TBiffFont* NextSameHash = nullptr;
};

class TBiffXF : public TBiffObject
{
    KILNAR_CLASS(TBiffXF, TBiffObject)
public:
    void Flush(TBiffStream* stream) override;
    quint32 GetHashCode() override;
    bool Equals(TBiffObject* other) override;
    // Every field from the font index to the pattern background colour: 44 bytes.
    QByteArray FieldBlock() const;

    int Font = 0;
    int Format = 0;
    quint8 Data = 1;  // bit 0 locked, bit 1 hidden, bit 2 style XF
    quint16 Parent = 0xFFF;
    quint8 HAlign = xfhaLeft;
    bool WordWrap = true;
    quint8 VAlign = xfvaTop;
    bool JustLast = false;
    quint8 Rotation = 0;
    quint8 Indent = 0;
    bool Shrink = false;
    quint8 TextDir = xftdAuto;
    quint8 UsedAttrs = 0;  // six bits
    quint8 L = lsNone, LColor = 0;
    quint8 T = lsNone, TColor_ = 0;
    quint8 R = lsNone, RColor = 0;
    quint8 B = lsNone, BColor = 0;
    quint8 D = lsNone, DColor = 0;
    bool DiagDown = false;
    bool DiagUp = false;
    quint8 Pattern = 0;
    quint16 PatternColor = 0;
    quint16 PatternBgColor = 0;
    quint32 HashCode = 0;
    int Index = 0;
    TBiffXF* NextSameHash = nullptr;
};

class TBiffColInfo : public TBiffObject
{
    KILNAR_CLASS(TBiffColInfo, TBiffObject)
public:
    void Flush(TBiffStream* stream) override;

    int First = 0;
    int Last = 0;
    int XF = 15;
    int Width = 0;  // 1/256 of a character
    bool Hidden = false;
    bool Collapsed = false;
    int OutlineLevel = 0;
};

// A cell as its row keeps it, by value: a blank, a text (its index in the shared strings) or a
// number. Any other cell (a formula) is kept as its object, which the row owns.
struct TBiffCellValue
{
    enum TKind : quint8 { Blank, Text, Number, Object };

    static TBiffCellValue MakeBlank(int col, int xf);
    static TBiffCellValue MakeText(int col, int sstIndex, int xf);
    static TBiffCellValue MakeNumber(int col, double value, int xf);
    // Takes the cell.
    static TBiffCellValue MakeObject(TBiffCell* cell);
    // A blank, text or number cell object (of exactly that class) as a value, the object freed;
    // any other cell kept as its object.
    static TBiffCellValue From(TBiffCell* cell);

    union {
        double Value = 0;      // Number
        quint32 SstIndex;      // Text
        TBiffCell* Cell;       // Object
    };
    qint32 Col = 0;
    quint16 XF = 15;
    TKind Kind = Blank;
};

class TBiffRow : public TBiffObject
{
    KILNAR_CLASS(TBiffRow, TBiffObject)
public:
    TBiffRow() = default;
    ~TBiffRow() override;
    // Writes the ROW record only; FlushCells writes the cells.
    void Flush(TBiffStream* stream) override;
    // The cells' records, in the order the cells were added.
    void FlushCells(TBiffStream* stream);

    int Row = 0;
    std::vector<TBiffCellValue> Cells;
    int FirstCol = 0;
    int LastCol = 0;
    int Height = 0;  // twips; 0 or less: the default height
    int OutlineLevel = 0;
    int XF = 15;
    bool Collapsed = false;
    qint64 RowPos = 0;
    qint64 FirstCellPos = 0;
};

class TBiffWindow : public TObject
{
    KILNAR_CLASS(TBiffWindow, TObject)
public:
    int Left = 0, Top = 0, Width = 15600, Height = 8190;
    int ActiveSheet = 0, FirstTab = 0, SelectedTabs = 1, TabRatio = 400;
    bool Visible = true, Minimized = false, HScroll = true, VScroll = true, TabBar = true;
};

class TBiffWindow2 : public TBiffObject
{
    KILNAR_CLASS(TBiffWindow2, TBiffObject)
public:
    static constexpr quint16 SelectedAndActive = 0x0600;
    void Flush(TBiffStream* stream) override;

    quint16 Options = 0x06B6;
    int TopRow = 0;
    int LeftCol = 0;
    quint32 GridColor = 64;
    int PageBreakZoom = 0;
    int NormalZoom = 0;
};

class TBiffPageSetup : public TBiffObject
{
    KILNAR_CLASS(TBiffPageSetup, TBiffObject)
public:
    void Flush(TBiffStream* stream) override;

    quint16 Size = 9;
    quint8 Orientation = bpoPortrait;
    quint32 Copies = 1;
    bool Colored = true;
    quint16 HRes = 300;
    quint16 VRes = 300;
    bool LeftToRight = false;
    bool Draft = false;
    bool Notes = false;
    bool EndNotes = false;
};

// Index of the palette entry nearest to colour (0x00BBGGRR): the distance is the sum of the bytes
// of entry XOR colour; the first of equal distances wins.
int NearestColor(const quint32* table, int count, quint32 color);
// The text without carriage returns.
QString ValidateLineBreaks(const QString& text);
