#pragma once

// The export matrix: the grid that the table-shaped exports (RTF, HTML, OpenDocument, both Excel
// exports) write their files from.
//
// WHAT IT IS
//   One tall sheet holding every page of one export (or one sheet) one below the other, measured
//   in report pixels at 96 dpi. Each page's views are shifted down by the bottom of the content of
//   the pages before it (PageOffsetY). Prepare cuts the sheet into columns and rows at the views'
//   edges, so that each view covers one rectangle of whole cells; text views carry their text and
//   a de-duplicated style, other views become pictures.
//
// LIFE CYCLE
//   1. Construct, then set the public settings (ShowProgress ... DotMatrix below, with their
//      defaults) and Report, before the first AddObject.
//   2. Per exported page: SetPageHeader / SetPageFooter, AddObject for each view (in paint order:
//      later views cover earlier ones), then AddPage at the page's end. Views added after AddPage
//      belong to the next page.
//   3. Prepare, exactly once.
//   4. Read through the const readers (GetCell, GetObjectById, GetObjectPos, GetStyleById, the
//      position and page readers); WriteCount of an object is free for the writer.
//   5. Clear (or free the matrix). Clear keeps the settings and the extents; the grid becomes
//      0 x 0.
//
//   A typical writer:
//
//     matrix.Prepare();
//     for (int y = 0; y < matrix.RowCount(); ++y)
//         for (int x = 0; x < matrix.ColumnCount(); ++x) {
//             const int i = matrix.GetCell(x, y);
//             if (i < 0) { /* an empty cell */ continue; }
//             TfrxIEMObject *obj = matrix.GetObjectById(i);
//             int col, row, colSpan, rowSpan;
//             matrix.GetObjectPos(i, col, row, colSpan, rowSpan);
//             if (col != x || row != y || obj->WriteCount > 0) continue;  // inside a merged area
//             ++obj->WriteCount;
//             // obj->TextCell: obj->Memo and obj->StyleRef; else obj->GetImage() or
//             // obj->VectorImage(); the area is GetCellXPos(col)..GetCellXPos(col + colSpan) wide.
//         }
//
//   The harness in report/export/tests/support (TMatrixTestFilter, DumpMatrix) is the worked
//   example of a filter feeding the matrix.
//
// OWNERSHIP
//   The matrix owns every placement, object, style, position, page and picture. Pointers it hands
//   out (objects, styles, pages, an object's Image and VectorImage) stay valid until Clear or the
//   matrix's end; SetImage hands the old bitmap back to the caller. A placement record
//   (GetPlacement) stays valid until the next object is added or Prepare runs. The views passed in are only
//   read and are left as they were, also when drawing one of them raises.
//
// INVARIANTS AFTER Prepare
//   - XPositions and YPositions ascend (equal neighbours may remain with Inaccuracy 0).
//   - Every position that merging removed lies less than Inaccuracy below one that stayed, so an
//     object higher (wider) than Inaccuracy keeps a row (column) of its own.
//   - ColumnCount = number of X positions; RowCount = number of Y positions (fewer when EmptyLines
//     is off and empty rows were removed).
//   - Each placement with Placed set covers exactly its rectangle (Col, Row, ColSpan, RowSpan) in
//     Cells with its own index; cells hold -1 or the index of a placed object.
//   - An object that later objects covered only in part keeps no cells: its visible parts are
//     fragments whose SourceObject points at it. The fragment starting in the first two thirds of
//     the source both ways took over its text and pictures.
//   - No two styles are equal in the compared fields.
//   - Page breaks ascend.
//
// WIDTH-0 COLUMNS AND ROWS
//   With Inaccuracy 0 equal coordinates are not merged when they were added more than 100
//   positions apart, so a column or row may have width (height) 0; an object of width or height 0
//   has ColSpan or RowSpan 0 and occupies no cells. Writers must accept both.
//
// OUT-OF-RANGE READS
//   GetCell answers -1, GetObject/GetStyle/GetObjectById/GetIEPages nullptr, GetPageBreak and the
//   page size and margin readers 0, GetPageOrientation poPortrait, GetPageMirrorMargin false, for
//   negative indexes as for indexes past the end. GetStyleById, GetXPosById, GetYPosById,
//   GetCellXPos, GetCellYPos and GetObjectPos raise EListError ("List index out of bounds (%d)").
//
// THREADS
//   A matrix belongs to one thread. The progress window shows only on the GUI thread; a matrix on
//   a worker thread acts as if ShowProgress were off.

#include <QString>

#include <memory>
#include <utility>
#include <vector>

#include "platform/graphics/Colors.h"
#include "platform/graphics/GraphicsObjects.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Extended.h"
#include "report/core/DrawText.h"
#include "report/core/MemoView.h"
#include "report/core/PrinterDefaults.h"
#include "report/core/Utils.h"
#include "report/core/Views.h"

class TBitmap;
class TComponent;
class TMetafile;
class TStringList;
class TWideStrings;
class TfrxBand;
class TfrxComponent;
class TfrxFormat;
class TfrxProgressWindow;
class TfrxReport;

// Raised by Prepare when the grid has more cells than 32-bit indexes can address.
KILNAR_EXCEPTION_CLASS(EExportMatrixTooLarge, Exception)

// The look of one cell: what a writer needs to format a text, a fill and borders.
class TfrxIEMStyle
{
public:
    TfrxIEMStyle();
    ~TfrxIEMStyle();
    TfrxIEMStyle(const TfrxIEMStyle &) = delete;
    TfrxIEMStyle &operator=(const TfrxIEMStyle &) = delete;

    // Copies every field; font and display format by value.
    void Assign(const TfrxIEMStyle *style);
    void SetDisplayFormat(const TfrxFormat *format);
    // The fields AddStyleInternal compares (floats exactly, the font name with letter case).
    bool SameAs(const TfrxIEMStyle &other) const;

    TFont *Font() const { return FFont.get(); }
    TfrxFormat *DisplayFormat() const { return FDisplayFormat.get(); }

    Extended LineSpacing = 0;
    TfrxVAlign VAlign = vaTop;
    TfrxHAlign HAlign = haLeft;
    TfrxFrameTypes BorderSides;
    float BorderWidth = 0;
    TColor BorderColor = 0;
    TfrxFrameStyle BorderStyle = fsSolid;
    TColor Color = 0;
    qint32 Rotation = 0;
    TBrushStyle BrushStyle = bsSolid;
    Extended ParagraphGap = 0;
    Extended GapX = 0;
    Extended GapY = 0;
    Extended CharSpacing = 0;
    bool WordBreak = false;
    qint32 Charset = 0;
    bool WordWrap = false;

private:
    std::unique_ptr<TFont> FFont;
    std::unique_ptr<TfrxFormat> FDisplayFormat;
};

// One exported object, or a fragment of one.
class TfrxIEMObject
{
public:
    TfrxIEMObject();
    ~TfrxIEMObject();
    TfrxIEMObject(const TfrxIEMObject &) = delete;
    TfrxIEMObject &operator=(const TfrxIEMObject &) = delete;

    // The lines; a text of one line is kept as that line until they are asked for.
    TWideStrings *Memo() const;
    void SetMemo(const TWideStrings *lines);
    // The text without the line break after its last line; a text of one line is that line.
    QString Text() const;
    // The 24-bit picture (nullptr unless the object is a bitmap picture).
    TBitmap *GetImage() const { return FImage.get(); }
    // Takes the new bitmap and hands the old one back to the caller.
    std::unique_ptr<TBitmap> SetImage(std::unique_ptr<TBitmap> image);
    // The vector picture; made on first use, when it reads as an empty 0 x 0 metafile.
    TMetafile *VectorImage() const;
    // Whether a vector picture of some width and height was recorded; makes no empty one.
    bool HasVectorImage() const;
    // Moves both pictures to another object (the other's are freed).
    void GivePicturesTo(TfrxIEMObject *other);

    // The fields are ordered so that none is padded: a grid holds one object for every view of
    // every page.
    QString Hyperlink;
    QString ObjectName;
    Extended Left = 0, Top = 0, Width = 0, Height = 0;
    TfrxIEMStyle *StyleRef = nullptr;
    TfrxIEMObject *SourceObject = nullptr;
    TComponent *Control = nullptr;
    qint32 StyleId = -1;
    qint32 WriteCount = 0;
    bool TextCell = true;
    bool RichCell = false;
    bool FromDialog = false;
    bool RightToLeft = false;
    bool InPageFooter = false;
    bool InPageHeader = false;
    bool HTMLTagsAllowed = false;
    // With the matrix's MarkWrapped: the printed text breaks lines that its text does not.
    bool Wrapped = false;

private:
    // A member, not a pointer: a grid holds one object for every view of every page.
    mutable TWideStrings FMemo;
    // With FOneLine, the text is this one line and FMemo is empty: most texts are one line, and
    // the writers read them through Text(), so that the line costs no list of its own.
    mutable QString FLine;
    std::unique_ptr<TBitmap> FImage;
    mutable std::unique_ptr<TMetafile> FVectorImage;
    mutable bool FOneLine = false;
};

// The placement of one object in the grid; the matrix owns the object.
class TfrxIEMObjectList
{
public:
    explicit TfrxIEMObjectList(TfrxIEMObject *item) : FItem(item) {}

    TfrxIEMObject *Item() const { return FItem; }
    qint32 Col = 0, Row = 0, ColSpan = 1, RowSpan = 1;
    bool Placed = false;

private:
    TfrxIEMObject *FItem;
};

// One column or row boundary.
struct TfrxIEMPos
{
    Extended Coord = 0;
};

// One page of the tall sheet. The filters pass the page size in pixels and the margins in
// millimetres.
struct TfrxIEMPage
{
    Extended BreakY = 0;
    TPrinterOrientation Orientation = poPortrait;
    Extended PageWidth = 0, PageHeight = 0;
    Extended LeftMargin = 0, TopMargin = 0, BottomMargin = 0, RightMargin = 0;
    bool Mirrored = false;
};

class TfrxIEMatrix
{
public:
    // Both arguments are accepted and not used.
    TfrxIEMatrix(bool useFileCache = false, const QString &tempDir = QString());
    ~TfrxIEMatrix();
    TfrxIEMatrix(const TfrxIEMatrix &) = delete;
    TfrxIEMatrix &operator=(const TfrxIEMatrix &) = delete;

    // ---- settings (before the first AddObject) ----
    bool ShowProgress = true;           // Prepare shows a progress window and ticks it
    Extended Inaccuracy = 0;            // boundaries closer than this are merged
    Extended CellHeightLimit = 0;       // Y gaps larger than this are split (0 = never)
    Extended CellWidthLimit = 0;        // X gaps larger than this are split (0 = never)
    bool RotatedAsPicture = false;      // a rotated text becomes a picture
    bool RichTextCells = false;         // "TfrxRichView" views become text cells, else pictures
    bool RichTextPlain = true;          // with RichTextCells, rich text becomes plain text first
    bool FillBackground = false;        // Prepare puts a white object under everything
    bool CropFillBackground = false;    // ... starting at (LeftEdge, TopEdge) instead of (0, 0)
    bool RemoveDoubleFrames = false;    // Prepare runs OptimizeFrames
    bool StripHTMLTags = false;         // texts that allow tags are laid out without them
    bool BackgroundPicture = false;     // the page background may become a picture
    bool Background = false;            // the page background is taken at all
    bool ExportNotPrintable = true;
    bool Pictures = true;               // other views become pictures (else cells of their colour)
    bool WrapText = false;              // texts contribute their wrapped lines
    bool MarkWrapped = false;           // texts whose layout breaks their lines are marked Wrapped
    bool EmptyLines = true;             // keep rows in which no cell is occupied
    bool PatternAsPicture = true;       // a hatched text becomes a picture
    bool MetafilePictures = false;      // pictures as metafiles instead of 24-bit bitmaps
    bool DotMatrix = false;             // every style font except lines' gets size 9

    // Needed only to turn "#anchor" links into page numbers.
    TfrxReport *Report = nullptr;

    // ---- input ----
    void AddObject(TfrxComponent *view);
    // A dialog control (bounds without PageOffsetY, no style); -1 for any other component.
    int AddDialogObject(TfrxComponent *component);
    // Closes the current page and forgets its header and footer bands (they belong to that page,
    // which the export walker may free before the next one); answers the page's index.
    int AddPage(TPrinterOrientation orientation, Extended width, Extended height, Extended leftMargin,
                Extended topMargin, Extended rightMargin, Extended bottomMargin, bool mirrorMargins,
                int pageIndex);
    void SetPageHeader(TfrxBand *band) { FPageHeader = band; }
    void SetPageFooter(TfrxBand *band) { FPageFooter = band; }
    TfrxBand *PageHeader() const { return FPageHeader; }
    TfrxBand *PageFooter() const { return FPageFooter; }
    void Prepare();
    void Clear();

    // ---- reading ----
    int ColumnCount() const { return FColumnCount; }
    int RowCount() const { return FRowCount; }
    int GetCell(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= FColumnCount || y >= FRowCount)
            return -1;
        return FCells[size_t(x) + size_t(y) * size_t(FColumnCount)];
    }
    void SetCell(int x, int y, int value)
    {
        if (x < 0 || y < 0 || x >= FColumnCount || y >= FRowCount)
            return;
        FCells[size_t(x) + size_t(y) * size_t(FColumnCount)] = value;
    }
    TfrxIEMObject *GetObject(int x, int y) const;
    TfrxIEMStyle *GetStyle(int x, int y) const;
    TfrxIEMObject *GetObjectById(int index) const;
    void GetObjectPos(int index, int &x, int &y, int &dx, int &dy) const;
    static TfrxRect GetObjectBounds(const TfrxIEMObject *obj);
    int GetObjectsCount() const { return int(FPlacements.size()); }
    int GetStylesCount() const { return int(FStyles.size()); }
    int GetPagesCount() const { return int(FPages.size()); }
    TfrxIEMStyle *GetStyleById(int index) const;
    Extended GetXPosById(int index) const;
    Extended GetYPosById(int index) const;
    Extended GetCellXPos(int index) const { return GetXPosById(index); }
    Extended GetCellYPos(int index) const { return GetYPosById(index); }
    int GetXPosCount() const { return int(FXPositions.size()); }
    int GetYPosCount() const { return int(FYPositions.size()); }
    // The placement record of an object index (nullptr outside the list).
    TfrxIEMObjectList *GetPlacement(int index) const;
    Extended GetPageBreak(int index) const;
    Extended GetPageWidth(int index) const;
    Extended GetPageHeight(int index) const;
    Extended GetPageLMargin(int index) const;
    Extended GetPageTMargin(int index) const;
    Extended GetPageRMargin(int index) const;
    Extended GetPageBMargin(int index) const;
    TPrinterOrientation GetPageOrientation(int index) const;
    bool GetPageMirrorMargin(int index) const;
    TfrxIEMPage *GetIEPages(int index) const;
    bool IsMemo(TfrxComponent *view) const;
    static bool IsLine(TfrxComponent *view);
    static bool IsRect(TfrxComponent *view);
    // The font's real character set, cached by font name.
    int GetFontCharset(TFont *font);
    const TStringList *CharsetCache() const { return FCharsetCache.get(); }

    // ---- extents ----
    Extended RightEdge = 0;
    Extended BottomEdge = 0;
    Extended LeftEdge = 99999;
    Extended TopEdge = 99999;
    Extended OriginLeft = 0;
    Extended OriginTop = 0;
    Extended PageOffsetY = 0;

    // ---- steps of AddObject and Prepare, open for tests and the writers' needs ----
    // Appends the value unless one of the last 100 positions equals it exactly.
    static void AddPos(std::vector<TfrxIEMPos> &list, Extended value);
    int AddStyle(TfrxComponent *view);
    // Answers the index of an equal style (the given one is freed) or appends it.
    int AddStyleInternal(std::unique_ptr<TfrxIEMStyle> style);
    // The index of a stored style equal to this one, -1 when none is.
    int FindStyle(const TfrxIEMStyle &style);
    // Places an object made by NewObject.
    int AddInternalObject(TfrxIEMObject *obj, int x, int y, int dx, int dy);
    void OrderPosArray(std::vector<TfrxIEMPos> &list, bool isY);
    // The first position at or above the value (count when none); true when one equals it.
    static bool QuickFind(const std::vector<TfrxIEMPos> &list, Extended value, int &index);
    void OrderByCells();
    void Render();
    void FillArea(int x, int y, int dx, int dy, int value);
    // Removes row Y: the rows and positions below move up by its height. Placements stay.
    void DeleteMatrixLine(int y);
    void Analyse();
    void FindRectArea(int x, int y, int &dx, int &dy) const;
    void CutObject(int index, int x, int y, int dx, int dy);
    void ReplaceArea(int index, int x, int y, int dx, int dy, int newIndex);
    void CloneFrames(int index, int newIndex);
    void OptimizeFrames();

    // The lists may be changed through these: AddObject then looks at them afresh.
    std::vector<TfrxIEMPos> &XPositions()
    {
        FXRecent.Forget();
        return FXPositions;
    }
    std::vector<TfrxIEMPos> &YPositions()
    {
        FYRecent.Forget();
        return FYPositions;
    }

    // Milliseconds of Prepare's steps in the last run (for the benchmark).
    struct PrepareTimes
    {
        double Sorting = 0, OrderByCells = 0, Render = 0, Analyse = 0;
    };
    const PrepareTimes &LastPrepareTimes() const { return FTimes; }

private:
    // AddPos for AddObject without walking the last positions: the latest index of each value
    // among them, in an open table that is made again from the list's last positions when it fills
    // up or when the list changed behind it.
    class RecentPositions
    {
    public:
        void Add(std::vector<TfrxIEMPos> &list, Extended value);
        void Forget() { FSynced = size_t(-1); }

    private:
        struct Slot
        {
            quint64 Key = 0;
            qint64 Index = -1; // -1: empty
        };
        static constexpr size_t Slots = 1024;
        void Rebuild(const std::vector<TfrxIEMPos> &list);
        Slot *Find(quint64 key);
        std::vector<Slot> FSlots;
        size_t FUsed = 0;
        size_t FSynced = size_t(-1); // the list's size the table was last in step with
    };

    // What AddObject and AddStyle ask of a view's class, asked once per view.
    struct ViewKind
    {
        TfrxCustomMemoView *AnyMemo = nullptr; // any memo view
        TfrxCustomMemoView *Memo = nullptr;    // a memo that becomes a text cell
        bool LineView = false;                 // any line view
        bool Line = false;                     // a line view of width or height 0
        bool Rect = false;                     // a rectangle shape
    };
    ViewKind Classify(TfrxView *view) const;
    // A memo that becomes a text cell, not a picture.
    bool MemoAsText(const TfrxCustomMemoView *memo) const;
    int AddViewStyle(TfrxView *view, const ViewKind &kind);
    // Whether the style AddViewStyle makes of this memo would be SameAs the given one, answered
    // without making it; false also when the answer needs the style made.
    bool MemoMakesStyle(const TfrxIEMStyle &style, TfrxCustomMemoView *memo);
    void AddShadow(TfrxCustomMemoView *memo);
    void AddRichAsMemo(TfrxView *view);
    void AddRectangle(TfrxView *view);
    void MakePicture(TfrxIEMObject *obj, TfrxView *view, Extended absLeft, Extended absTop);
    QString ResolveHyperlink(const QString &url) const;
    void UpdateExtentsAndPositions(const TfrxIEMObject *obj);
    void DeleteEmptyRows();
    void Tick();
    void ReplaceStyle(TfrxIEMObject *obj, std::unique_ptr<TfrxIEMStyle> style);
    void SetStyle(TfrxIEMObject *obj, int styleId);
    // A page's value, 0 outside the list.
    Extended PageField(int index, Extended TfrxIEMPage::*field) const;

    // A new object, held by the matrix until Clear.
    TfrxIEMObject *NewObject();

    // By value: a grid holds one placement for every view of every page.
    std::vector<TfrxIEMObjectList> FPlacements;
    // The objects, made by the block for the same reason: one allocation an object was the
    // largest cost of adding a view. Only the last block has room left.
    std::vector<std::unique_ptr<TfrxIEMObject[]>> FObjectBlocks;
    size_t FLastBlockUsed = 0;
    std::vector<std::unique_ptr<TfrxIEMStyle>> FStyles;
    size_t FLastStyle = 0; // the style FindStyle found last
    std::unique_ptr<TfrxIEMStyle> FMemoStyleDraft;
    std::vector<TfrxIEMPos> FXPositions;
    std::vector<TfrxIEMPos> FYPositions;
    RecentPositions FXRecent;
    RecentPositions FYRecent;
    std::vector<std::unique_ptr<TfrxIEMPage>> FPages;
    std::unique_ptr<TStringList> FCharsetCache;
    std::vector<std::pair<QString, int>> FFontCharsets;
    std::vector<qint32> FCells;
    int FColumnCount = 0;
    int FRowCount = 0;
    TfrxBand *FPageHeader = nullptr;
    TfrxBand *FPageFooter = nullptr;
    std::unique_ptr<TfrxProgressWindow> FProgress;
    PrepareTimes FTimes;
};

// How the matrix finds the page of an anchor named in a "#" link (1-based page of the latest
// anchor of that name, 1 when unknown). Without a lookup installed, the report's prepared pages
// answer (GetAnchorPage).
using TfrxAnchorPageLookup = int (*)(TfrxReport *report, const QString &anchor);
void frxSetAnchorPageLookup(TfrxAnchorPageLookup lookup);
