#pragma once

// Turns a prepared export matrix into one sheet of a workbook: cells, merged areas, column widths,
// row heights, cell formats, formulas, rich texts, pictures, margins, page setup and page breaks.
// Several conversions may run at once on one workbook (each on its own matrix): everything shared
// goes through the workbook's locked tables. Nothing here touches widgets or pixmaps.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "platform/graphics/GraphicsObjects.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Extended.h"
#include "report/core/PrinterDefaults.h"

class TBiffSheet;
struct TBiffCellValue;
class TBiffWorkbook;
class TfrxIEMatrix;
class TfrxIEMObject;
class TfrxIEMStyle;
class TfrxProgressWindow;

// The user cancelled a conversion that shows progress.
KILNAR_EXCEPTION_CLASS(ETerminated, Exception)

// The page a sheet is made from: paper and margins in millimetres.
struct TfrxPageInfo
{
    Extended PaperWidth = 0, PaperHeight = 0;
    Extended LeftMargin = 0, RightMargin = 0, TopMargin = 0, BottomMargin = 0;
    TPrinterOrientation Orientation = poPortrait;
    int Copies = 1;
    int PaperSize = 9;
};

struct TfrxBiffPageOptions
{
    TfrxIEMatrix *Matrix = nullptr;  // prepared
    TfrxPageInfo PageInfo;
    int SheetNumber = 0;
    int FirstMatrixColumn = 0, FirstMatrixRow = 0;
    int FirstSheetColumn = 0, FirstSheetRow = 0;
    int ColumnCount = 0, RowCount = 0;  // 0: as many as there are
    // Object indexes to consider for pictures; nullptr: every object.
    const std::vector<int> *PictureList = nullptr;
    bool Pictures = false;
    bool SingleSheet = false;
    TBiffWorkbook *Workbook = nullptr;
    bool FitPages = false;
    // Pixel widths of three spaces and of "0" in the workbook's font 0.
    int SpaceWidth = 0;
    int ZeroWidth = 0;
    bool GridLines = true;
    Extended RowHeightScale = 1;
    bool ExportFormulas = true;
    // What the conversion had to leave out (rows or columns past the format's limits, pictures
    // past a drawing's limit), one message each; nullptr: not reported.
    QStringList *Messages = nullptr;
};

// Widths of "0" and of three spaces in a font of the given height in twips, for when the font
// cannot be measured: "0" about 0.55 em, a space about 0.28 em.
int BiffNominalZeroWidth(int heightTwips);
int BiffNominalSpaceWidth(int heightTwips);

// A new sheet of the options' workbook (not yet added to it). A cancel keeps the part built so
// far; any other error frees the sheet and passes on.
TBiffSheet *frxConvertMatrixToBiffSheet(const TfrxBiffPageOptions &options, bool showProgress);

// The cell formats of one sheet: one XF per matrix style, fill permission and text direction.
class TfrxBiffStyles
{
public:
    TfrxBiffStyles(int stylesCount, TBiffWorkbook *workbook, int spaceWidth);

    int AddStyle(int styleIndex, const TfrxIEMStyle *style, bool mayFill, bool rightToLeft);
    int GetStyle(int styleIndex, bool mayFill, bool rightToLeft) const;
    static int GetEntryIndex(int styleIndex, bool mayFill, bool rightToLeft);
    bool IsValidStyleIndex(int styleIndex) const;
    int CreateStyle(const TfrxIEMStyle *style, bool mayFill, bool rightToLeft);
    int CreateFont(const TFont *font);
    // Cached by the very font object.
    int AddFont(const TFont *font);
    int GetFont(const TFont *font) const;

    // The number format of a display format (kind, format string and the currency of the
    // process-wide settings).
    int NumberFormat(const TfrxIEMStyle *style);

private:
    std::vector<int> FEntries;
    TBiffWorkbook *FWorkbook;
    int FSpaceWidth;
    std::vector<std::pair<const TFont *, int>> FFonts;
    // Copies of the style fonts made for rich-text runs, kept alive while cached.
    std::vector<std::unique_ptr<TFont>> FRunFonts;
    friend class TfrxBiffConverter;
};

class TfrxBiffConverter
{
public:
    TfrxBiffConverter(const TfrxBiffPageOptions &options, bool showProgress);
    ~TfrxBiffConverter();

    TBiffSheet *GetSheet();
    void Convert(TBiffSheet *sheet);

    // The object's cell in the sheet's row (a blank without an object). The others take the
    // object's text, read once by CreateCell.
    TBiffCellValue CreateCell(int row, int column, TfrxIEMObject *object, TfrxBiffStyles &styles);
    TBiffCellValue CreateTextCell(int column, const QString &text, int xf);
    TBiffCellValue CreateHTMLCell(int column, TfrxIEMObject *object, const QString &text, int xf,
                                  TfrxBiffStyles &styles);
    // False when the text is empty (no number).
    bool CreateNumberCell(int column, TfrxIEMObject *object, const QString &text, int xf, TBiffCellValue &cell);
    TBiffCellValue CreateFormulaCell(int row, int column, const QString &text, int xf);
    bool IsFormula(const QString &text) const;
    void MergeCells(TBiffSheet *sheet, int index);
    void AddImage(TBiffSheet *sheet, int index);
    void SetColWidths(TBiffSheet *sheet);
    void SetRowHeights(TBiffSheet *sheet);
    int GetColWidth(int index) const;
    int GetRowHeight(int index) const;
    double GetColWidthFactor() const;
    static int GetRowHeightFactor() { return 15; }
    void SetMargin(TBiffSheet *sheet);
    void SetPageSetup(TBiffSheet *sheet);
    // The memo's lines joined by CR LF, without the break after the last one.
    static QString CellText(const TfrxIEMObject *object);
    // The number a numeric cell's text stands for: its digits, the sign of a leading "-", and the
    // decimal separator given.
    static double ParseNumber(const QString &text, QChar separator);

private:
    void InitProgressBar(int steps, const QString &name);
    void StepProgressBarIf(bool condition);
    void FreeProgressBar();
    void BreakIfTerminated();
    void Report(const QString &message);

    TfrxBiffPageOptions FOptions;
    bool FShowProgress;
    std::unique_ptr<TfrxProgressWindow> FProgress;
    bool FPictureLimitReported = false;
};
