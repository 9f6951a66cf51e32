/*
 * Turns a rectangular range of an export matrix into one worksheet, while the strings, fonts,
 * colours, formats and bitmaps it needs go into the workbook shared through the options. The
 * converter first settles the range, then walks it row by row, writing an object's content in the
 * first cell it covers and styled blanks in its other cells. Column widths, row heights and
 * pictures follow, and rely on the range already cut to the matrix and the sheet limits. A style
 * cache that lives for the cell pass maps matrix styles and fonts to workbook indexes. Cancelling
 * from the progress window unwinds by exception, and the sheet is returned as far as it got.
 */
#include "report/excel/BiffConverter.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/graphics/Metafile.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/HTMLTags.h"
#include "report/core/MemoView.h"
#include "report/core/ProgressHook.h"
#include "report/core/Resources.h"
#include "report/core/WideStrings.h"
#include "report/excel/BiffFormula.h"
#include "report/excel/BiffWorkbook.h"
#include "report/export/ExportMatrix.h"
#include "report/export/NumberLayout.h"
#include "report/export/PictureOutput.h"

namespace {

// Without an application object the answer is false, so a program that has none gets no progress
// window.
bool OnGuiThread()
{
    auto *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Decides two things that must agree: such an object's cells get no background fill, and AddImage
// places its image over them.
bool HasPicture(TfrxIEMObject *obj)
{
    return obj->HasVectorImage();
}

// A cut to the format's limits is reported once per sheet and kind.
constexpr int kMaxSheetColumns = 255;
constexpr int kMaxSheetRows = 65535;

} // namespace

// Estimates the digit width in pixels at 96 dpi from the font height alone: 240 twips give an em
// of 16 pixels, and 16 * 0.55 = 8.8 rounds to 9. The floor of 1 keeps the result usable as a
// divisor for tiny heights.
int BiffNominalZeroWidth(int heightTwips)
{
    const double em = heightTwips / 1440.0 * 96;
    return std::max(1, int(Round(em * 0.55)));
}

// The same estimate for three spaces taken together, which is the unit CreateStyle uses for one
// indent step: 240 twips give 16 * 0.84 = 13.44, so 13 pixels.
int BiffNominalSpaceWidth(int heightTwips)
{
    const double em = heightTwips / 1440.0 * 96;
    return std::max(1, int(Round(em * 0.28 * 3)));
}

// The converter works on its own copy of the options, so the clamping done in Convert does not
// reach the caller. The caller owns the returned sheet.
TBiffSheet *frxConvertMatrixToBiffSheet(const TfrxBiffPageOptions &options, bool showProgress)
{
    TfrxBiffConverter converter(options, showProgress);
    return converter.GetSheet();
}

// ---- styles ----------------------------------------------------------------------------------

TfrxBiffStyles::TfrxBiffStyles(int stylesCount, TBiffWorkbook *workbook, int spaceWidth)
    : FEntries(size_t(std::max(0, stylesCount)) * 4, -1), FWorkbook(workbook), FSpaceWidth(spaceWidth)
{
}

// Four slots per style, because fill and reading direction each change the resulting XF. Style 3
// with fill and right-to-left lands in slot 12 + 1 + 2 = 15.
int TfrxBiffStyles::GetEntryIndex(int styleIndex, bool mayFill, bool rightToLeft)
{
    return 4 * styleIndex + (mayFill ? 1 : 0) + (rightToLeft ? 2 : 0);
}

bool TfrxBiffStyles::IsValidStyleIndex(int styleIndex) const
{
    return styleIndex >= 0 && size_t(styleIndex) * 4 < FEntries.size();
}

// Returns -1 for a combination that has not been created yet. An index outside the table throws,
// and AddStyle depends on that check before it writes to the same slot.
int TfrxBiffStyles::GetStyle(int styleIndex, bool mayFill, bool rightToLeft) const
{
    if (!IsValidStyleIndex(styleIndex))
        throw Exception(QStringLiteral("StyleIndex is out of bounds"));
    return FEntries[size_t(GetEntryIndex(styleIndex, mayFill, rightToLeft))];
}

// Creates the XF on first use and remembers it, so the style's fonts, colours and formats are
// looked up once per combination rather than once per cell. The cache goes by index: the style
// passed with a given index must be the same on each call.
int TfrxBiffStyles::AddStyle(int styleIndex, const TfrxIEMStyle *style, bool mayFill, bool rightToLeft)
{
    int xf = GetStyle(styleIndex, mayFill, rightToLeft);
    if (xf == -1) {
        xf = CreateStyle(style, mayFill, rightToLeft);
        FEntries[size_t(GetEntryIndex(styleIndex, mayFill, rightToLeft))] = xf;
    }
    return xf;
}

// Fonts are matched by address, not by content. A font passed to AddFont must therefore stay alive
// and unchanged as long as this object is in use.
int TfrxBiffStyles::GetFont(const TFont *font) const
{
    for (const auto &entry : FFonts)
        if (entry.first == font)
            return entry.second;
    return -1;
}

int TfrxBiffStyles::AddFont(const TFont *font)
{
    int index = GetFont(font);
    if (index < 0) {
        index = CreateFont(font);
        FFonts.emplace_back(font, index);
    }
    return index;
}

int TfrxBiffStyles::CreateFont(const TFont *font)
{
    if (!font)
        return 0;
    auto *made = new TBiffFont;
    // The sign is turned because a negative font height becomes a positive height in twips: -16 at
    // 96 pixels per inch gives 16 * 1440 / 96 = 240.
    made->Height = -MulDiv(font->Height(), 1440, font->PixelsPerInch());
    const TFontStyles style = font->Style();
    made->Options = quint16((style.Contains(fsItalic) ? 2 : 0) | (style.Contains(fsStrikeOut) ? 8 : 0));
    made->Color = quint16(FWorkbook->AddColor(font->Color()));
    made->Weight = style.Contains(fsBold) ? 700 : 400;
    made->Underline = style.Contains(fsUnderline) ? 1 : 0;
    made->Family = font->Pitch() == fpFixed ? ffModern : ffNone;
    made->Charset = quint8(font->Charset());
    made->Name = font->Name();
    return FWorkbook->AddFont(made);
}

namespace {

// Width picks the weight where the format has heavier variants: a solid line is thin below 1.5,
// medium from 1.5 and thick from 2.5. Dashed kinds stop at medium, and dotted, double,
// alternate-dot and square lines ignore the width.
quint8 LineStyle(TfrxFrameStyle style, double w)
{
    const bool medium = w >= 1.5;
    switch (style) {
    case fsSolid:
        return w >= 2.5 ? lsThick : medium ? lsMedium : lsThin;
    case fsDash:
        return medium ? lsMediumDashed : lsDashed;
    case fsDot:
        return lsDotted;
    case fsDashDot:
        return medium ? lsMediumDashDotted : lsThinDashDotted;
    case fsDashDotDot:
        return medium ? lsMediumDashDotDotted : lsThinDashDotDotted;
    case fsDouble:
        return lsDouble;
    case fsAltDot:
        return lsHair;
    case fsSquare:
        return lsThin;
    }
    return lsThin;
}

// Maps degrees to the record's 0 to 180 scale, where 1 to 90 turn the text one way and 91 to 180
// the other. 45 stays 45; 315 becomes -45 and is stored as 90 + 45 = 135; 270 becomes 180. Angles
// from 91 to 269 have no equivalent and give 0.
quint8 Rotation(int rotation)
{
    if (rotation == 0)
        return 0;
    int r = rotation % 360;
    if (r < 0)
        r += 360;
    if (r > 180)
        r -= 360;
    if (r >= 1 && r <= 90)
        return quint8(r);
    if (r <= -1 && r >= -90)
        return quint8(90 - r);
    return 0;
}

// The currency of the process-wide settings in quotes, placed as its currency format says.
QString WithCurrency(const QString &number)
{
    QString currency = FormatSettings.CurrencyString;
    // A quote inside the currency text would end the quoted literal early and leave the rest to be
    // read as format codes.
    currency.replace(QLatin1Char('"'), QString());
    const QString quoted = QLatin1Char('"') + currency + QLatin1Char('"');
    switch (FormatSettings.CurrencyFormat) {
    case 1:
        return number + quoted;
    case 2:
        return quoted + QLatin1Char(' ') + number;
    case 3:
        return number + QLatin1Char(' ') + quoted;
    default:
        return quoted + number;
    }
}

} // namespace

// Returns a format index for the XF. Missing formats and patterns without a fixed layout give 0,
// an empty format text gives an index chosen by kind, and other texts are registered with the
// workbook.
int TfrxBiffStyles::NumberFormat(const TfrxIEMStyle *style)
{
    const TfrxFormat *format = style->DisplayFormat();
    if (!format)
        return 0;
    const QString text = format->FormatStr;
    if (text.isEmpty()) {
        if (format->Kind == fkNumeric)
            return 2;
        if (format->Kind == fkDateTime)
            return 22;
        return 0;
    }
    // A picture ("#,##0.00", "0.00E+00") reads in the workbook as the memo reads it, and so do
    // the other kinds' formats (dates).
    const bool picture = text.contains(QLatin1Char('#')) || text.startsWith(QLatin1Char('0'));
    // The test depends on the kind. A numeric "#,##0.00" passes through as it is, while a numeric
    // "%2.2f" goes on to the layout parser; a date format such as "dd.mm.yyyy" passes because it
    // does not start with a percent sign.
    if (format->Kind == fkNumeric ? picture : !text.startsWith(QLatin1Char('%')))
        return FWorkbook->AddFormat(text);
    // A pattern ("%2.2f", "%n", "%.3m") gives its decimals and grouping; one whose numbers have
    // no fixed layout ("%g", "%e") leaves them general.
    TfrxNumberLayout layout;
    if (!frxNumberLayout(text, layout))
        return 0;
    const QString number = frxNumberLayoutFormat(layout);
    return FWorkbook->AddFormat(layout.Currency ? WithCurrency(number) : number);
}

// Builds the XF for one fill and direction variant and hands it to the workbook, which returns its
// index. Without a style the result is 15, the same index the cell classes use by default.
int TfrxBiffStyles::CreateStyle(const TfrxIEMStyle *style, bool mayFill, bool rightToLeft)
{
    if (!style)
        return 15;
    // Held by a smart pointer until the end, because the workbook calls and the format parsing in
    // between may throw.
    auto xf = std::make_unique<TBiffXF>();
    xf->Parent = 0;
    switch (style->HAlign) {
    case haLeft:
        xf->HAlign = xfhaLeft;
        break;
    case haRight:
        xf->HAlign = xfhaRight;
        break;
    case haCenter:
        xf->HAlign = xfhaCentered;
        break;
    case haBlock:
        xf->HAlign = xfhaJustified;
        break;
    }
    switch (style->VAlign) {
    case vaTop:
        xf->VAlign = xfvaTop;
        break;
    case vaBottom:
        xf->VAlign = xfvaBottom;
        break;
    case vaCenter:
        xf->VAlign = xfvaCentered;
        break;
    }
    xf->TextDir = rightToLeft ? xftdRTL : xftdLTR;
    xf->WordWrap = style->WordWrap;
    xf->Rotation = Rotation(style->Rotation);
    // The gap is converted from millimetres to pixels and counted in units of three spaces: a gap
    // of 5 is 5 / 25.4 * 96 = 18.9 pixels, which at a unit of 13 gives 1.45 and so one indent
    // step. Other alignments get no indent.
    if (style->HAlign == haLeft && style->ParagraphGap > 1 && FSpaceWidth > 0)
        xf->Indent = quint8(Round(double(style->ParagraphGap) / 25.4 * 96 / FSpaceWidth) & 7);

    const double w = style->BorderWidth;
    // A side that is switched on registers its colour even at zero width, but its line style then
    // stays at none, so no border is drawn.
    auto side = [&](TfrxFrameType type, quint8 &line, quint8 &color) {
        if (!style->BorderSides.Contains(type))
            return;
        color = quint8(FWorkbook->AddColor(style->BorderColor));
        if (w > 0.000001)
            line = LineStyle(style->BorderStyle, w);
    };
    side(ftLeft, xf->L, xf->LColor);
    side(ftTop, xf->T, xf->TColor_);
    side(ftRight, xf->R, xf->RColor);
    side(ftBottom, xf->B, xf->BColor);

    // For a solid fill the visible colour is the pattern colour. For a hatch it is the other way
    // round: black draws the lines and the style's colour lies behind them. A clear brush counts
    // as solid here, so a cell's colour is left out only by clNone or by mayFill.
    if (mayFill && style->Color != clNone) {
        switch (style->BrushStyle) {
        case bsSolid:
        case bsClear:
            xf->Pattern = 1;
            xf->PatternColor = quint16(FWorkbook->AddColor(style->Color));
            xf->PatternBgColor = 65;
            break;
        default:
            // Relies on the order of the brush constants: bsHorizontal maps to 11 and each
            // following hatch to the next number. Reordering that enumeration would change the
            // patterns.
            xf->Pattern = quint8(11 + (style->BrushStyle - bsHorizontal));
            xf->PatternBgColor = quint16(FWorkbook->AddColor(style->Color));
            xf->PatternColor = quint16(FWorkbook->AddColor(clBlack));
            break;
        }
    }
    xf->Format = NumberFormat(style);
    xf->Font = AddFont(style->Font());
    // Sets the six attribute bits together, so number format, font, alignment, borders, fill and
    // protection are taken from this XF and not from its parent style.
    xf->UsedAttrs = 63;
    return FWorkbook->AddXF(xf.release());
}

// ---- converter -------------------------------------------------------------------------------

TfrxBiffConverter::TfrxBiffConverter(const TfrxBiffPageOptions &options, bool showProgress)
    : FOptions(options), FShowProgress(showProgress)
{
    // A width that could not be measured must not divide by zero.
    if (FOptions.ZeroWidth <= 0)
        FOptions.ZeroWidth = BiffNominalZeroWidth(240);
    if (FOptions.SpaceWidth <= 0)
        FOptions.SpaceWidth = BiffNominalSpaceWidth(240);
}

TfrxBiffConverter::~TfrxBiffConverter() = default;

// Cancelling is not an error: the exception ends here and the partly filled sheet is returned.
// Cancelled during the cell pass, it has no widths, heights or pictures from this class. Other
// exceptions free the sheet and reach the caller.
TBiffSheet *TfrxBiffConverter::GetSheet()
{
    auto sheet = std::make_unique<TBiffSheet>(FOptions.Workbook);
    try {
        Convert(sheet.get());
    } catch (const ETerminated &) {
    }
    FreeProgressBar();
    return sheet.release();
}

void TfrxBiffConverter::Report(const QString &message)
{
    if (FOptions.Messages)
        FOptions.Messages->append(message);
}

// Starts a new phase by dropping the previous window first. Off the GUI thread, or with progress
// switched off, no window exists; the step and cancel helpers then do nothing, so such a run
// cannot be cancelled through them.
void TfrxBiffConverter::InitProgressBar(int steps, const QString &name)
{
    FreeProgressBar();
    if (!FShowProgress || !OnGuiThread())
        return;
    FProgress = frxCreateProgressWindow();
    if (!FProgress)
        return;
    FProgress->Execute(steps, frxResources()->Get(QStringLiteral("ProgressWait")), true, true);
    FProgress->SetMessage(frxResources()->Get(name));
}

void TfrxBiffConverter::StepProgressBarIf(bool condition)
{
    if (condition && FProgress)
        FProgress->Tick();
}

void TfrxBiffConverter::FreeProgressBar()
{
    FProgress.reset();
}

void TfrxBiffConverter::BreakIfTerminated()
{
    if (FProgress && FProgress->Terminated())
        throw ETerminated(QStringLiteral("Terminated"));
}

// Fills the sheet in a fixed order. The range must be settled before the cells, widths, heights
// and pictures, because each of them reads the corrected starts and counts from the options.
void TfrxBiffConverter::Convert(TBiffSheet *sheet)
{
    TfrxIEMatrix *m = FOptions.Matrix;
    TBiffWorkbook *wb = FOptions.Workbook;
    sheet->Name = frxGet(9154) + QLatin1Char(' ') + QString::number(FOptions.SheetNumber);
    if (!FOptions.GridLines)
        sheet->Window2.Options &= ~quint16(2);
    SetMargin(sheet);
    SetPageSetup(sheet);

    TfrxBiffPageOptions &o = FOptions;
    // The starts are raised to zero before the counts are derived from them; a negative start
    // would otherwise enlarge the count.
    o.FirstMatrixColumn = std::max(0, o.FirstMatrixColumn);
    o.FirstMatrixRow = std::max(0, o.FirstMatrixRow);
    o.FirstSheetColumn = std::max(0, o.FirstSheetColumn);
    o.FirstSheetRow = std::max(0, o.FirstSheetRow);
    // A count of 0 takes what the matrix has; the format's limits then cut (and say so).
    if (o.ColumnCount == 0)
        o.ColumnCount = INT_MAX;
    if (o.RowCount == 0)
        o.RowCount = INT_MAX;
    // The matrix counts grid positions, and n positions enclose n - 1 cells. With 11 column
    // positions and a first column of 2, at most 8 columns remain.
    o.ColumnCount = std::min(o.ColumnCount, m->ColumnCount() - 1 - o.FirstMatrixColumn);
    o.RowCount = std::min(o.RowCount, m->RowCount() - 1 - o.FirstMatrixRow);
    if (o.ColumnCount > kMaxSheetColumns - o.FirstSheetColumn) {
        Report(QStringLiteral("Sheet \"%1\": %2 columns are more than a sheet holds; columns after %3 are left out.")
                   .arg(sheet->Name)
                   .arg(o.FirstSheetColumn + o.ColumnCount)
                   .arg(kMaxSheetColumns));
        o.ColumnCount = kMaxSheetColumns - o.FirstSheetColumn;
    }
    if (o.RowCount > kMaxSheetRows - o.FirstSheetRow) {
        Report(QStringLiteral("Sheet \"%1\": %2 rows are more than a sheet holds; rows after %3 are left out. "
                              "Export in chunks of rows to keep them.")
                   .arg(sheet->Name)
                   .arg(o.FirstSheetRow + o.RowCount)
                   .arg(kMaxSheetRows));
        o.RowCount = kMaxSheetRows - o.FirstSheetRow;
    }
    // A start beyond the matrix or beyond the sheet limit leaves a negative count after the cuts
    // above: a first sheet column of 300 gives 255 - 300 = -45. Clamped to zero, the loops below
    // do not run.
    o.ColumnCount = std::max(0, o.ColumnCount);
    o.RowCount = std::max(0, o.RowCount);

    {
        // Lives for the cell pass only. Its font cache holds addresses of fonts owned by the
        // matrix styles and by itself, and the sheet keeps plain indexes, so nothing refers to it
        // afterwards.
        TfrxBiffStyles styles(m->GetStylesCount(), wb, o.SpaceWidth);
        InitProgressBar(o.RowCount / 128, QStringLiteral("BiffCell"));
        int b = o.SheetNumber;
        for (int r = 0; r < o.RowCount; ++r) {
            const int sheetRow = o.FirstSheetRow + r;
            const int matrixRow = o.FirstMatrixRow + r;
            // When the next page boundary lies above this row's top, the break goes on this row
            // and the search moves to the following boundary. A row takes at most one break.
            if (o.SingleSheet && b < m->GetPagesCount() && m->GetPageBreak(b) < m->GetCellYPos(matrixRow)) {
                sheet->AddPageBreak(sheetRow);
                ++b;
            }
            for (int c = 0; c < o.ColumnCount; ++c) {
                const int index = m->GetCell(o.FirstMatrixColumn + c, matrixRow);
                if (index < 0)
                    continue;
                TfrxIEMObject *obj = m->GetObjectById(index);
                // Must be raised before CreateCell, which writes content when the count is 1 and
                // styled blanks from 2 on. The count is kept in the matrix object and is not reset
                // here, so it has to be zero before the conversion.
                ++obj->WriteCount;
                sheet->AddCell(sheetRow, CreateCell(sheetRow, o.FirstSheetColumn + c, obj, styles));
                // The merged area is added once, at the object's first cell in the walk, and
                // covers its whole extent.
                if (obj->WriteCount == 1)
                    MergeCells(sheet, index);
                BreakIfTerminated();
            }
            StepProgressBarIf(r % 128 == 0);
        }
    }
    SetColWidths(sheet);
    SetRowHeights(sheet);

    if (o.Pictures) {
        const int count = o.PictureList ? int(o.PictureList->size()) : m->GetObjectsCount();
        InitProgressBar(count / 128, QStringLiteral("BiffImg"));
        for (int i = 0; i < count; ++i) {
            AddImage(sheet, o.PictureList ? (*o.PictureList)[size_t(i)] : i);
            StepProgressBarIf(i % 128 == 0);
            BreakIfTerminated();
        }
    }
    FreeProgressBar();
}

// Chooses the cell kind in order of precedence: repeat cells become blanks that carry the style,
// so borders and fill cover the whole merged area; then come formulas, tagged text, numbers and
// plain text. Tagged text is thus stored as text even when its format is numeric.
TBiffCellValue TfrxBiffConverter::CreateCell(int row, int column, TfrxIEMObject *object, TfrxBiffStyles &styles)
{
    if (!object)
        return TBiffCellValue::MakeBlank(column, 15);
    const bool mayFill = !HasPicture(object);
    const int xf = styles.AddStyle(object->StyleId, object->StyleRef, mayFill, object->RightToLeft);
    if (object->WriteCount >= 2)
        return TBiffCellValue::MakeBlank(column, xf);
    const QString text = CellText(object);
    if (IsFormula(text))
        return CreateFormulaCell(row, column, text, xf);
    if (object->HTMLTagsAllowed)
        return CreateHTMLCell(column, object, text, xf, styles);
    if (object->StyleRef && object->StyleRef->DisplayFormat() &&
        object->StyleRef->DisplayFormat()->Kind == fkNumeric) {
        TBiffCellValue cell;
        if (CreateNumberCell(column, object, text, xf, cell))
            return cell;
    }
    return CreateTextCell(column, text, xf);
}

bool TfrxBiffConverter::IsFormula(const QString &text) const
{
    return FOptions.ExportFormulas && text.startsWith(QLatin1Char('='));
}

QString TfrxBiffConverter::CellText(const TfrxIEMObject *object)
{
    return object->Text();
}

TBiffCellValue TfrxBiffConverter::CreateTextCell(int column, const QString &text, int xf)
{
    if (text.isEmpty())
        return TBiffCellValue::MakeBlank(column, xf);
    const int sst = FOptions.Workbook->AddString(ValidateLineBreaks(text));
    return TBiffCellValue::MakeText(column, sst, xf);
}

// Strips the tags and records a font run wherever style or colour changes. "A<b>B</b>C" becomes
// "ABC" with runs at 0, 1 and 2, the middle one bold. The first character opens a run too, since
// none exists yet.
TBiffCellValue TfrxBiffConverter::CreateHTMLCell(int column, TfrxIEMObject *object, const QString &text, int xf,
                                                 TfrxBiffStyles &styles)
{
    const TfrxIEMStyle *style = object->StyleRef;
    const TFont *styleFont = style ? style->Font() : nullptr;
    TfrxHTMLTagsList tags;
    tags.SetDefaults(styleFont ? styleFont->Color() : clBlack, styleFont ? styleFont->Size() : 10,
                     styleFont ? styleFont->Style() : TFontStyles());
    QString source = text;
    tags.ExpandHTMLTags(source);

    auto ucs = std::make_unique<TBiffUCS>();
    QString result;
    bool haveRun = false;
    TFontStyles runStyle;
    TColor runColor = clBlack;
    std::vector<std::pair<int, int>> runs;  // start in the result, font index
    auto startRun = [&](const TfrxHTMLTag &tag) {
        auto font = std::make_unique<TFont>();
        if (styleFont)
            font->Assign(const_cast<TFont *>(styleFont));
        font->SetColor(tag.FontColor);
        font->SetStyle(tag.FontStyle);
        runs.emplace_back(int(result.size()), styles.AddFont(font.get()));
        // Keeps the font alive as long as the cache that knows its address. Freed here, its
        // address could be reused by a later run's font, and GetFont would return the wrong index.
        styles.FRunFonts.push_back(std::move(font));
        runStyle = tag.FontStyle;
        runColor = tag.FontColor;
        haveRun = true;
    };
    for (int l = 0; l < tags.Count(); ++l) {
        const TfrxHTMLTags &line = tags.GetItems(l);
        for (int i = 0; i < line.Count() && i < source.size(); ++i) {
            const TfrxHTMLTag &tag = line[i];
            if (!haveRun || !(tag.FontStyle == runStyle) || tag.FontColor != runColor)
                startRun(tag);
            const QChar ch = source.at(i);
            // Run positions are taken from the length of the result, so dropping carriage returns
            // here keeps them in step with the stored text.
            if (ch != QLatin1Char('\r'))
                result += ch;
        }
    }
    // A trailing line feed shows as an empty last line.
    while (result.endsWith(QLatin1Char('\n')))
        result.chop(1);
    // Removing trailing line feeds can leave runs that start at or past the end of the text; these
    // are dropped.
    for (const auto &run : runs)
        if (run.first < result.size())
            ucs->AddFormat(run.first, run.second);
    ucs->SetData(result);
    ucs->LongLength = true;
    const int sst = FOptions.Workbook->AddString(ucs.release());
    return TBiffCellValue::MakeText(column, sst, xf);
}

// Reads the digits around any grouping marks or words. With a point as separator, "Sum: -2,718.28"
// finds its first digit at 6 and the minus at 5, collects 2718 before the point and 0.28 after it,
// and returns -2718.28. A null separator treats all digits as the whole part.
double TfrxBiffConverter::ParseNumber(const QString &text, QChar separator)
{
    // The number starts at the first digit: a minus just before it (blanks between) makes it
    // negative, and a separator counts only after it, so that "Sum: -2,718.28" keeps its sign and
    // the point of "Nr. 7" is no decimal point.
    int first = 0;
    while (first < text.size() && !(text.at(first) >= QLatin1Char('0') && text.at(first) <= QLatin1Char('9')))
        ++first;
    int before = first - 1;
    while (before >= 0 && text.at(before) == QLatin1Char(' '))
        --before;
    const bool negative = text.startsWith(QLatin1Char('-')) || (before >= 0 && text.at(before) == QLatin1Char('-'));
    const int sep = separator.isNull() ? -1 : text.indexOf(separator, first);
    long double whole = 0, fraction = 0, scale = 1;
    for (int i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            continue;
        const int d = ch.unicode() - '0';
        if (sep < 0 || i < sep) {
            whole = whole * 10 + d;
        } else {
            scale /= 10;
            fraction += d * scale;
        }
    }
    const long double value = whole + fraction;
    return double(negative ? -value : value);
}

// Declines only empty text, which CreateCell then turns into a blank. The separator of the
// object's own format wins over the process-wide one, because the text was formatted with it.
bool TfrxBiffConverter::CreateNumberCell(int column, TfrxIEMObject *object, const QString &text, int xf,
                                         TBiffCellValue &cell)
{
    if (text.isEmpty())
        return false;
    QChar separator = FormatSettings.DecimalSeparator;
    const TfrxFormat *format = object->StyleRef ? object->StyleRef->DisplayFormat() : nullptr;
    if (format && !format->DecimalSeparator.isEmpty())
        separator = format->DecimalSeparator.at(0);
    cell = TBiffCellValue::MakeNumber(column, ParseNumber(text, separator), xf);
    return true;
}

// The compiler receives the formula without its equals sign. If compiling or saving throws, the
// cell falls back to the original text, equals sign included, so one bad formula does not stop the
// export.
TBiffCellValue TfrxBiffConverter::CreateFormulaCell(int row, int column, const QString &text, int xf)
{
    try {
        QString formula = text;
        if (formula.startsWith(QLatin1Char('=')))
            formula.remove(0, 1);
        TBiffFormulaCompiler compiler;
        compiler.LinkTable = FOptions.Workbook->GetLinkTable();
        compiler.Compile(formula);
        auto code = std::make_unique<TMemoryStream>();
        compiler.SaveToStream(code.get());
        return TBiffCellValue::MakeObject(new TBiffFormulaCell(row, column, xf, code.release()));
    } catch (const Exception &) {
        return CreateTextCell(column, text, xf);
    }
}

// Shifts the object's matrix position to sheet coordinates and makes the far edges inclusive. With
// a first matrix column of 10 and a first sheet column of 0, an object at column 12 that is 3 wide
// merges columns 2 to 4.
void TfrxBiffConverter::MergeCells(TBiffSheet *sheet, int index)
{
    int x, y, dx, dy;
    FOptions.Matrix->GetObjectPos(index, x, y, dx, dy);
    x += FOptions.FirstSheetColumn - FOptions.FirstMatrixColumn;
    y += FOptions.FirstSheetRow - FOptions.FirstMatrixRow;
    if (dx < 1 || dy < 1)
        return;
    sheet->MergeCells(TBiffRect{x, y, x + dx - 1, y + dy - 1});
}

// Places an object's image on the sheet if it has one and lies wholly inside the exported range;
// one that crosses the edge is skipped without a message.
void TfrxBiffConverter::AddImage(TBiffSheet *sheet, int index)
{
    TfrxIEMObject *obj = FOptions.Matrix->GetObjectById(index);
    if (!obj || !HasPicture(obj))
        return;
    int x, y, dx, dy;
    FOptions.Matrix->GetObjectPos(index, x, y, dx, dy);
    x += FOptions.FirstSheetColumn - FOptions.FirstMatrixColumn;
    y += FOptions.FirstSheetRow - FOptions.FirstMatrixRow;
    const TfrxBiffPageOptions &o = FOptions;
    if (x < o.FirstSheetColumn || x + dx > o.FirstSheetColumn + o.ColumnCount || y < o.FirstSheetRow ||
        y + dy > o.FirstSheetRow + o.RowCount)
        return;
    // The drawing may not exist before the first picture, hence the null test. Checking the limit
    // before the bitmap is added keeps images that no shape would use out of the workbook.
    if (sheet->Drawing() && sheet->Drawing()->Count() >= ESCHER_MAX_SHAPES) {
        if (!FPictureLimitReported)
            Report(QStringLiteral("Sheet \"%1\": more than %2 pictures; the others are left out.")
                       .arg(sheet->Name)
                       .arg(ESCHER_MAX_SHAPES));
        FPictureLimitReported = true;
        return;
    }
    TMemoryStream png;
    SaveGraphicAs(obj->VectorImage(), &png, gpPNG);
    const int picture = o.Workbook->AddBitmap(6, &png);
    TEscherShape *shape = sheet->AddDrawing();
    shape->Picture = picture;
    shape->Pos.Left = x;
    shape->Pos.Top = y;
    // Unlike a merged area, the far edges are exclusive: the picture ends where the next column
    // and row begin.
    shape->Pos.Right = x + dx;
    shape->Pos.Bottom = y + dy;
}

// Gives sheet width units (1/256 of a character) per matrix unit. With a zero width of 9 it is
// 24576 / 648 = 37.93, so a column 64 wide becomes 2427, about nine and a half characters.
double TfrxBiffConverter::GetColWidthFactor() const
{
    return 24576.0 / (FOptions.ZeroWidth * 72.0);
}

int TfrxBiffConverter::GetColWidth(int index) const
{
    const double w = double(Round(double(FOptions.Matrix->GetCellXPos(index + 1) - FOptions.Matrix->GetCellXPos(index)))) *
                     GetColWidthFactor();
    return std::max(0, int(Round(w)));
}

int TfrxBiffConverter::GetRowHeight(int index) const
{
    const qint64 h = Round(double(FOptions.Matrix->GetCellYPos(index + 1) - FOptions.Matrix->GetCellYPos(index))) *
                     GetRowHeightFactor();
    return int(std::max<qint64>(0, h));
}

// With FitPages the columns shrink to the printable width but are not stretched. Ten columns
// spanning 950 count as 960, or 254 mm; paper of 210 mm with margins of 10 leaves 190, so the
// scale is 190 / 254 = 0.75.
void TfrxBiffConverter::SetColWidths(TBiffSheet *sheet)
{
    const TfrxBiffPageOptions &o = FOptions;
    if (o.ColumnCount <= 0)
        return;
    double scale = 1;
    if (o.FitPages) {
        const double divisor = double(o.Matrix->GetCellXPos(o.FirstMatrixColumn + o.ColumnCount) -
                                      o.Matrix->GetCellXPos(o.FirstMatrixColumn) + o.ColumnCount) /
                               96 * 25.4;
        if (divisor > 0)
            scale = double(o.PageInfo.PaperWidth - o.PageInfo.LeftMargin - o.PageInfo.RightMargin) / divisor;
        if (divisor <= 0 || scale > 1)
            scale = 1;
    }
    InitProgressBar(o.ColumnCount / 100, QStringLiteral("BiffCol"));
    for (int c = 0; c < o.ColumnCount; ++c) {
        sheet->SetColWidth(o.FirstSheetColumn + c, int(Round(GetColWidth(o.FirstMatrixColumn + c) * scale)));
        StepProgressBarIf(c % 100 == 0);
        BreakIfTerminated();
    }
}

void TfrxBiffConverter::SetRowHeights(TBiffSheet *sheet)
{
    const TfrxBiffPageOptions &o = FOptions;
    if (o.RowCount <= 0)
        return;
    double scale = 1;
    // A single sheet holds the rows of several pages, so squeezing its total height into one page
    // would flatten them; fitting is then left to the width alone. RowHeightScale applies in both
    // cases.
    if (o.FitPages && !o.SingleSheet) {
        const double divisor = double(o.Matrix->GetCellYPos(o.FirstMatrixRow + o.RowCount) -
                                      o.Matrix->GetCellYPos(o.FirstMatrixRow) + 2 + o.RowCount) /
                               96 * 25.4;
        if (divisor > 0)
            scale = double(o.PageInfo.PaperHeight - o.PageInfo.TopMargin - o.PageInfo.BottomMargin) / divisor;
        if (divisor <= 0 || scale > 1)
            scale = 1;
    }
    InitProgressBar(o.RowCount / 100, QStringLiteral("BiffRow"));
    for (int r = 0; r < o.RowCount; ++r) {
        sheet->SetRowHeight(o.FirstSheetRow + r,
                            int(Round(GetRowHeight(o.FirstMatrixRow + r) * double(o.RowHeightScale) * scale)));
        StepProgressBarIf(r % 100 == 0);
        BreakIfTerminated();
    }
}

// The page options hold millimetres and the sheet wants inches: a margin of 10 becomes 0.39.
void TfrxBiffConverter::SetMargin(TBiffSheet *sheet)
{
    const TfrxPageInfo &p = FOptions.PageInfo;
    sheet->Margin.Left = double(p.LeftMargin) / 25.4;
    sheet->Margin.Top = double(p.TopMargin) / 25.4;
    sheet->Margin.Right = double(p.RightMargin) / 25.4;
    sheet->Margin.Bottom = double(p.BottomMargin) / 25.4;
}

void TfrxBiffConverter::SetPageSetup(TBiffSheet *sheet)
{
    const TfrxPageInfo &p = FOptions.PageInfo;
    sheet->PageSetup.Orientation = p.Orientation == poLandscape ? bpoLandscape : bpoPortrait;
    // Paper sizes outside 1 to 117, such as custom ones, fall back to 9, the default of
    // TBiffPageSetup.
    sheet->PageSetup.Size = quint16(p.PaperSize >= 1 && p.PaperSize <= 117 ? p.PaperSize : 9);
    sheet->PageSetup.Copies = quint32(std::max(1, p.Copies));
}
