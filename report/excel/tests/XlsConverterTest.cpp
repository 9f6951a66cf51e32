// The matrix-to-sheet converter on matrices prepared from free-standing views: merged areas,
// chunks, formulas, numbers, cell formats, the format's column limit, unmeasured widths and a
// cancel.

#include <gtest/gtest.h>

#include <typeinfo>

#include "platform/graphics/Metafile.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/Bands.h"
#include "report/core/MemoView.h"
#include "report/core/ProgressHook.h"
#include "report/core/Resources.h"
#include "report/core/Views.h"
#include "report/excel/BiffConverter.h"
#include "report/core/tests/support/CancelledProgress.h"
#include "report/excel/BiffFormula.h"
#include "report/excel/BiffWorkbook.h"
#include "report/export/ExportMatrix.h"

namespace {

// Views on one band, fed to a matrix set up as the Excel filter sets it up.
struct Scene
{
    // The name uses the child count before the view joins the band, which gives v0, v1 and so on
    // without repeats. The text is ignored for views that are not memos, such as shapes; the
    // compile-time condition is needed because the call need not exist for them.
    template <class V = TfrxMemoView>
    V *Add(Extended l, Extended t, Extended w, Extended h, const QString &text = QString())
    {
        auto *v = new V(nullptr);
        v->SetName(QStringLiteral("v%1").arg(static_cast<TfrxComponent &>(band).ChildCount()));
        v->SetParent(&band);
        v->SetBounds(l, t, w, h);
        if constexpr (std::is_base_of_v<TfrxCustomMemoView, V>)
            v->SetText(text);
        return v;
    }

    // Call it after the last Add and before converting: the matrix takes the views the band has at
    // this moment, in the order they were added.
    TfrxIEMatrix &Prepare()
    {
        matrix.ShowProgress = false;
        matrix.Inaccuracy = 0.5;
        matrix.MetafilePictures = true;
        matrix.PatternAsPicture = false;
        matrix.CellWidthLimit = 2000;
        matrix.CellHeightLimit = 546;
        for (int i = 0; i < band.ChildCount(); ++i)
            matrix.AddObject(static_cast<TfrxComponent &>(band).Child(i));
        matrix.Prepare();
        return matrix;
    }

    // The options hold pointers into the scene, so the scene must outlive the conversion. Tests
    // change the copy they get, for example to pick a chunk of rows or to turn formulas on.
    TfrxBiffPageOptions Options()
    {
        TfrxBiffPageOptions o;
        o.Matrix = &matrix;
        o.Workbook = &workbook;
        o.ZeroWidth = 7;
        o.SpaceWidth = 9;
        o.Pictures = true;
        o.Messages = &messages;
        return o;
    }

    // Declared before the matrix and so destroyed after it: the views are still there when the
    // matrix goes away.
    TfrxMasterData band{nullptr};
    TfrxIEMatrix matrix;
    TBiffWorkbook workbook;
    QStringList messages;
};

// Every cell of the sheet by (row, column).
std::map<std::pair<int, int>, const TBiffCellValue *> Cells(TBiffSheet *sheet)
{
    // The pointers lead into the sheet's own rows and hold as long as the sheet does. The key uses
    // the row's own number instead of its place in the list. Looking up a missing cell with square
    // brackets gives nullptr.
    std::map<std::pair<int, int>, const TBiffCellValue *> cells;
    for (int i = 0; i < sheet->RowsCount(); ++i) {
        TBiffRow *row = sheet->RowAt(i);
        for (const TBiffCellValue &cell : row->Cells)
            cells[{row->Row, cell.Col}] = &cell;
    }
    return cells;
}

// The cell when it is of the kind, else nullptr.
const TBiffCellValue *OfKind(const TBiffCellValue *cell, TBiffCellValue::TKind kind)
{
    return cell && cell->Kind == kind ? cell : nullptr;
}

// A number without a record in the workbook comes back as "#" and the number, so "#22" means that
// the cell refers to format 22 and no text was stored for it.
QString FormatText(TBiffWorkbook &wb, int number)
{
    for (int i = 0; i < wb.GetFormatsCount(); ++i)
        if (wb.GetFormat(i)->FormatNumber == number)
            return wb.GetFormat(i)->Text;
    return QStringLiteral("#%1").arg(number);
}

// The cell must not be null, unlike in OfKind; callers check that the cell exists first.
bool IsBlank(const TBiffCellValue *cell)
{
    return cell->Kind == TBiffCellValue::Blank;
}

} // namespace

TEST(BiffConverter, MergedObjectIsOneContentCellFiveBlanksAndOneRange)
{
    Scene s;
    // The big view alone would be a single cell. The three views below it and the two beside it
    // add the grid lines that split it into three columns and two rows.
    s.Add(0, 0, 300, 40, QStringLiteral("Big"));
    for (int c = 0; c < 3; ++c)
        s.Add(c * 100, 40, 100, 20, QStringLiteral("c%1").arg(c));
    s.Add(300, 0, 50, 20, QStringLiteral("r0"));
    s.Add(300, 20, 50, 20, QStringLiteral("r1"));
    s.Prepare();
    std::unique_ptr<TBiffSheet> sheet(frxConvertMatrixToBiffSheet(s.Options(), false));
    auto cells = Cells(sheet.get());
    ASSERT_TRUE(cells.count({0, 0}));
    auto *content = OfKind(cells[{0, 0}], TBiffCellValue::Text);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(s.workbook.GetString(content->SstIndex)->Text, "Big");
    int blanks = 0;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            if (r || c) {
                // Stops the test before the lookups below, which would insert a null pointer for a
                // missing cell and then follow it.
                ASSERT_TRUE((cells.count({r, c}))) << r << "," << c;
                EXPECT_TRUE((IsBlank(cells[{r, c}])));
                // The covered cells carry the same format as the content cell, not a default one.
                EXPECT_EQ((cells[{r, c}]->XF), content->XF);
                ++blanks;
            }
    EXPECT_EQ(blanks, 5);
    ASSERT_EQ(sheet->MergedCells.size(), 1u);
    const TBiffRect m = sheet->MergedCells[0];
    // Right and bottom are inclusive: columns 0 to 2 and rows 0 to 1.
    EXPECT_EQ((std::make_tuple(m.Left, m.Top, m.Right, m.Bottom)), (std::make_tuple(0, 0, 2, 1)));
    EXPECT_EQ(sheet->Name, frxGet(9154) + " 0");
}

TEST(BiffConverter, ChunkMovesMergesAndPicturesToItsRows)
{
    Scene s;
    for (int r = 0; r < 100; ++r)
        s.Add(0, r * 20, 100, 20, QString::number(r));
    s.Add(100, 60 * 20, 100, 40, QStringLiteral("two rows"));
    // An ellipse has no cell form, so it ends up in the sheet's drawing and shows how anchors move
    // with the chunk.
    auto *shape = s.Add<TfrxShapeView>(200, 60 * 20, 80, 40);
    shape->Shape = skEllipse;
    shape->SetColor(TColor(0x0000FF));
    s.Prepare();
    TfrxBiffPageOptions o = s.Options();
    // Matrix rows 50 to 99 become sheet rows 0 to 49, so the objects at matrix row 60 belong at
    // sheet row 10.
    o.FirstMatrixRow = 50;
    o.RowCount = 50;
    o.SheetNumber = 1;
    std::unique_ptr<TBiffSheet> sheet(frxConvertMatrixToBiffSheet(o, false));
    EXPECT_EQ(sheet->Name, frxGet(9154) + " 1");
    bool merged = false;
    // The memo is two rows high, so its range covers rows 10 and 11 in column 1.
    for (const TBiffRect &m : sheet->MergedCells)
        merged |= m.Left == 1 && m.Top == 10 && m.Right == 1 && m.Bottom == 11;
    EXPECT_TRUE(merged);
    ASSERT_NE(sheet->Drawing(), nullptr);
    ASSERT_EQ(sheet->Drawing()->Count(), 1);
    const TEscherShapePos &pos = sheet->Drawing()->GetShape(0)->Pos;
    // Unlike a merged range, the anchor ends at the cell after the picture: one column from 2 to
    // 3, two rows from 10 to 12.
    EXPECT_EQ((std::make_tuple(pos.Left, pos.Top, pos.Right, pos.Bottom)), (std::make_tuple(2, 10, 3, 12)));
    auto cells = Cells(sheet.get());
    auto *first = OfKind(cells[{0, 0}], TBiffCellValue::Text);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(s.workbook.GetString(first->SstIndex)->Text, "50");
    EXPECT_EQ(sheet->LastRowIndex(), 49);
}

TEST(BiffConverter, FormulasCompileOrStayText)
{
    struct Case
    {
        const char *text;
        bool formulas;
        // The third case has formulas turned on but does not parse. It has to fall back to its
        // text, not fail the export or leave the cell empty.
        bool formulaCell;
    } cases[] = {{"=SUM(A1:A3)", true, true}, {"=SUM(A1:A3)", false, false}, {"=(", true, false}};
    for (const Case &c : cases) {
        // A new scene for each case, so that neither the matrix nor the workbook's strings carry
        // over.
        Scene s;
        s.Add(0, 0, 100, 20, QString::fromLatin1(c.text));
        s.Prepare();
        TfrxBiffPageOptions o = s.Options();
        o.ExportFormulas = c.formulas;
        std::unique_ptr<TBiffSheet> sheet(frxConvertMatrixToBiffSheet(o, false));
        // The map is a temporary, but the pointer taken from it leads into the sheet and stays
        // valid after this line.
        const TBiffCellValue *cell = Cells(sheet.get())[{0, 0}];
        ASSERT_NE(cell, nullptr) << c.text;
        if (c.formulaCell) {
            ASSERT_EQ(cell->Kind, TBiffCellValue::Object) << c.text;
            EXPECT_NE(dynamic_cast<TBiffFormulaCell *>(cell->Cell), nullptr) << c.text;
        } else {
            auto *text = OfKind(cell, TBiffCellValue::Text);
            ASSERT_NE(text, nullptr) << c.text;
            EXPECT_EQ(s.workbook.GetString(text->SstIndex)->Text, QString::fromLatin1(c.text));
        }
    }
}

TEST(BiffConverter, NumbersAreReadFromTheirDigits)
{
    struct Case
    {
        const char *text;
        char separator;
        double value;
    } cases[] = {{"-1 234,50", ',', -1234.5}, {"12%", '.', 12}, {"abc", '.', 0},
                 {"1.5-", '.', 1.5},         {"-0,25", ',', -0.25}, {"3,000.7", '.', 3000.7},
                 {"Sum: -2,718.28", '.', -2718.28}, {"Sum: - 5.5", '.', -5.5}, {"Nr. 7", '.', 7}};
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(TfrxBiffConverter::ParseNumber(QString::fromLatin1(c.text), QLatin1Char(c.separator)), c.value)
            << c.text;

    // Through a numeric cell with the display format's separator.
    Scene s;
    // The spaces and the comma have to survive the matrix and reach the parser together with the
    // memo's own separator.
    auto *memo = s.Add(0, 0, 100, 20, QStringLiteral("-1 234,50"));
    memo->DisplayFormat()->Kind = fkNumeric;
    memo->DisplayFormat()->DecimalSeparator = QStringLiteral(",");
    s.Prepare();
    std::unique_ptr<TBiffSheet> sheet(frxConvertMatrixToBiffSheet(s.Options(), false));
    auto *number = OfKind(Cells(sheet.get())[{0, 0}], TBiffCellValue::Number);
    ASSERT_NE(number, nullptr);
    EXPECT_DOUBLE_EQ(number->Value, -1234.5);
    // The memo sets no format string, so the cell gets the format number used for plain numeric
    // values, the "#2" of the table in the next test.
    EXPECT_EQ(s.workbook.GetXF(number->XF)->Format, 2);
}

TEST(BiffConverter, StylesBecomeCellFormats)
{
    TBiffWorkbook wb;
    TfrxBiffStyles styles(1, &wb, 9);
    // Starts each time from a default style, so a check sees just the properties it sets. The
    // format goes through the workbook and is read back by its index; mayFill set to false stands
    // for a cell that must not get a background.
    auto xfOf = [&](const std::function<void(TfrxIEMStyle &)> &set, bool mayFill = true) {
        TfrxIEMStyle style;
        set(style);
        return wb.GetXF(styles.CreateStyle(&style, mayFill, false));
    };

    const std::pair<TfrxHAlign, int> hAligns[] = {
        {haLeft, xfhaLeft}, {haRight, xfhaRight}, {haCenter, xfhaCentered}, {haBlock, xfhaJustified}};
    for (auto [h, expected] : hAligns)
        EXPECT_EQ(xfOf([&](TfrxIEMStyle &st) { st.HAlign = h; })->HAlign, expected);
    const std::pair<TfrxVAlign, int> vAligns[] = {{vaTop, xfvaTop}, {vaBottom, xfvaBottom}, {vaCenter, xfvaCentered}};
    for (auto [v, expected] : vAligns)
        EXPECT_EQ(xfOf([&](TfrxIEMStyle &st) { st.VAlign = v; })->VAlign, expected);

    // The cell format keeps 0 to 90 for text turned upwards and 91 to 180 for 90 plus the angle
    // downwards. So -30 becomes 90 + 30 = 120, and 270, which is -90, becomes 180. An angle of 200
    // is out of reach both ways and falls back to 0.
    const std::pair<int, int> rotations[] = {{0, 0}, {270, 180}, {45, 45}, {-30, 120}, {200, 0}, {90, 90}};
    for (auto [r, expected] : rotations)
        EXPECT_EQ(xfOf([&](TfrxIEMStyle &st) { st.Rotation = r; })->Rotation, expected) << r;

    // Indent: the paragraph gap in three-space widths, left alignment only.
    EXPECT_EQ(xfOf([](TfrxIEMStyle &st) { st.ParagraphGap = 6; })->Indent, 3);  // 6/25.4*96/9 = 2.52
    // The same gap gives no indent once the text is aligned to the right.
    EXPECT_EQ(xfOf([](TfrxIEMStyle &st) { st.ParagraphGap = 6; st.HAlign = haRight; })->Indent, 0);

    // The width selects among the weights a line style has: solid goes from thin through medium to
    // thick, and dashed from thin to medium. Dotted has one weight, so 2.5 changes nothing. A
    // square frame becomes a thin line in spite of its width of 3, and a width of 0 means no line
    // at all.
    struct Border
    {
        TfrxFrameStyle style;
        float width;
        int line;
    } borders[] = {{fsSolid, 1, lsThin},          {fsSolid, 1.5f, lsMedium},     {fsSolid, 2.5f, lsThick},
                   {fsDash, 1, lsDashed},          {fsDash, 1.5f, lsMediumDashed}, {fsDot, 2.5f, lsDotted},
                   {fsDashDot, 1.5f, lsMediumDashDotted}, {fsDashDotDot, 1, lsThinDashDotDotted},
                   {fsDouble, 1, lsDouble},        {fsAltDot, 1, lsHair},         {fsSquare, 3, lsThin},
                   {fsSolid, 0, lsNone}};
    for (const Border &b : borders) {
        TBiffXF *xf = xfOf([&](TfrxIEMStyle &st) {
            // Just two of the four sides are set, so that the top can show that the others stay
            // without a line.
            st.BorderSides = TfrxFrameTypes{ftLeft, ftBottom};
            st.BorderStyle = b.style;
            st.BorderWidth = b.width;
            st.BorderColor = TColor(0x0000FF);
        });
        EXPECT_EQ(xf->L, b.line) << int(b.style) << " " << b.width;
        EXPECT_EQ(xf->B, b.line);
        EXPECT_EQ(xf->T, lsNone);
        // The format holds a palette index, so the colour is compared after looking it up. This
        // also runs for the border of width 0, which keeps its colour.
        EXPECT_EQ(wb.GetColor(xf->LColor), 0x0000FFu);
    }

    TBiffXF *solid = xfOf([](TfrxIEMStyle &st) { st.Color = TColor(0x00FF00); });
    // In a solid fill the style's colour is the pattern colour. In the hatched fill below the
    // roles change: the fill colour moves to the background and the pattern colour is that of the
    // lines, black here.
    EXPECT_EQ(solid->Pattern, 1);
    EXPECT_EQ(solid->PatternBgColor, 65);
    EXPECT_EQ(wb.GetColor(solid->PatternColor), 0x00FF00u);
    TBiffXF *hatched = xfOf([](TfrxIEMStyle &st) { st.Color = TColor(0x00FF00); st.BrushStyle = bsCross; });
    EXPECT_EQ(hatched->Pattern, 15);
    EXPECT_EQ(wb.GetColor(hatched->PatternBgColor), 0x00FF00u);
    EXPECT_EQ(wb.GetColor(hatched->PatternColor), 0u);
    // Without permission to fill, the colour is dropped just as if it were clNone.
    EXPECT_EQ(xfOf([](TfrxIEMStyle &st) { st.Color = TColor(0x00FF00); }, false)->Pattern, 0);
    EXPECT_EQ(xfOf([](TfrxIEMStyle &st) { st.Color = clNone; })->Pattern, 0);

    // These settings are global, so they are put back at the end. The checks in between are of the
    // EXPECT kind, which go on after a failure, so a failed one does not skip the restore.
    const TFormatSettings saved = FormatSettings;
    FormatSettings.CurrencyString = QStringLiteral("руб.");
    // Currency format 3 puts the symbol after the amount with a space between, which gives the
    // quoted suffix expected for "%2.2m".
    FormatSettings.CurrencyFormat = 3;
    // A percent pattern is translated: f and n give two decimals unless a precision is named, n
    // adds thousands separators, and d ignores the precision. Text around the pattern is dropped,
    // as in "Sum %8.2f". The letters g, e and x end as General. A string without a percent sign is
    // taken as it is, and an empty one gives a format number that depends on the kind.
    struct Fmt
    {
        TfrxFormatKind kind;
        const char *format;
        const char *expected;
    } formats[] = {{fkNumeric, "%2.2f", "0.00"},        {fkNumeric, "%2.2n", "#,##0.00"},
                   {fkNumeric, "%g", "General"},        {fkNumeric, "%d", "0"},
                   {fkNumeric, "%2.3d", "0"},           {fkNumeric, "%2.2m", "#,##0.00 \"руб.\""},
                   {fkNumeric, "%f", "0.00"},           {fkNumeric, "%.1n", "#,##0.0"},
                   {fkNumeric, "Sum %8.2f", "0.00"},    {fkNumeric, "%2.2e", "General"},
                   {fkNumeric, "#,##0.00", "#,##0.00"}, {fkNumeric, "0.00E+00", "0.00E+00"},
                   {fkNumeric, "", "#2"},               {fkDateTime, "", "#22"},
                   {fkText, "", "General"},             {fkDateTime, "dd.mm.yyyy", "dd.mm.yyyy"},
                   {fkNumeric, "%x", "General"}};
    for (const Fmt &f : formats) {
        TBiffXF *xf = xfOf([&](TfrxIEMStyle &st) {
            TfrxFormat format;
            format.Kind = f.kind;
            format.FormatStr = QString::fromUtf8(f.format);
            st.SetDisplayFormat(&format);
        });
        // Number 0 is General and is answered here without searching the workbook.
        const QString text = xf->Format == 0 ? QStringLiteral("General") : FormatText(wb, xf->Format);
        EXPECT_EQ(text, QString::fromUtf8(f.expected)) << f.format;
    }
    FormatSettings = saved;
}

TEST(BiffConverter, FontsFollowTheStyleFontAndAreCachedByObject)
{
    TBiffWorkbook wb;
    TfrxBiffStyles styles(1, &wb, 9);
    TFont font;
    font.SetName(QStringLiteral("Courier New"));
    font.SetHeight(-13);  // 13 px at 96 dpi: 195 twips
    font.SetStyle(TFontStyles{fsBold, fsItalic, fsUnderline});
    font.SetPitch(fpFixed);
    const int index = styles.AddFont(&font);
    // The same font object gives the same index, not a second record.
    EXPECT_EQ(styles.AddFont(&font), index);
    TBiffFont *made = wb.GetFont(index);
    EXPECT_EQ(made->Height, 195);
    EXPECT_EQ(made->Weight, 700);
    // The options hold the italic bit alone; bold is expressed by the weight and underline has a
    // field of its own.
    EXPECT_EQ(made->Options, 2);
    EXPECT_EQ(made->Underline, 1);
    EXPECT_EQ(made->Family, ffModern);
    EXPECT_EQ(made->Name, "Courier New");
}

TEST(BiffConverter, ColumnsPastTheFormatLimitAreCutAndReported)
{
    Scene s;
    // Each view is ten pixels wide and starts where the one before it ends, so the matrix has 300
    // columns.
    for (int c = 0; c < 300; ++c)
        s.Add(c * 10, 0, 10, 20, QString::number(c));
    s.Prepare();
    std::unique_ptr<TBiffSheet> sheet(frxConvertMatrixToBiffSheet(s.Options(), false));
    int maxCol = -1;
    for (const auto &cell : Cells(sheet.get()))
        maxCol = std::max(maxCol, cell.first.second);
    // Columns 0 to 254 remain, 255 in all; the other 45 are left out of the sheet.
    EXPECT_EQ(maxCol, 254);
    EXPECT_EQ(sheet->GetColWidth(254) > 0, true);
    // One message for the whole sheet, not one for each column cut, and it names the full count of
    // 300.
    ASSERT_EQ(s.messages.size(), 1);
    EXPECT_TRUE(s.messages[0].contains("300")) << s.messages[0].toStdString();
}

TEST(BiffConverter, UnmeasuredWidthsFallBackToNominalOnes)
{
    Scene s;
    auto *memo = s.Add(0, 0, 96, 20, QStringLiteral("a"));
    // The gap makes the conversion use the space width too, so both zero widths are put to the
    // test.
    memo->ParagraphGap = 6;
    s.Prepare();
    TfrxBiffPageOptions o = s.Options();
    o.ZeroWidth = 0;
    o.SpaceWidth = 0;
    std::unique_ptr<TBiffSheet> sheet(frxConvertMatrixToBiffSheet(o, false));
    // 240 is a font height in twips: 12 points, or 16 pixels at 96 dpi. Then 0.55 * 16 = 8.8,
    // rounded to 9.
    const int zero = BiffNominalZeroWidth(240);
    EXPECT_EQ(zero, 9);  // 0.55 of a 16-pixel em
    // Column widths count 1/256 of the width of a zero: 96 pixels with a zero of 9 give 96 * 24576
    // / 648 = 3640.9, so 3641.
    EXPECT_EQ(sheet->GetColWidth(0), int(Round(96 * 24576.0 / (zero * 72))));
    // Row heights are in twips, 15 to a pixel: 20 * 15 = 300.
    EXPECT_EQ(sheet->GetRowHeight(0), 300);
}

TEST(BiffConverter, CancelKeepsThePartialSheet)
{
    Scene s;
    for (int r = 0; r < 5; ++r)
        s.Add(0, r * 20, 100, 20, QString::number(r));
    s.Prepare();
    // The window maker is global. It is reset right after the conversion and before the assertion,
    // since a failed ASSERT returns at once and would leave the cancelling window to later tests.
    frxSetProgressWindowMaker([] { return std::make_unique<support::CancelledProgress>(); });
    std::unique_ptr<TBiffSheet> sheet(frxConvertMatrixToBiffSheet(s.Options(), true));
    frxSetProgressWindowMaker(nullptr);
    ASSERT_NE(sheet, nullptr);
    // The cancel takes effect after the first of the five rows, and that row is kept in the sheet
    // instead of being thrown away.
    EXPECT_EQ(Cells(sheet.get()).size(), 1u);
}


TEST(BiffConverter, PlainTextKeepsItsInnerLineBreaksAsLineFeeds)
{
    struct Case
    {
        const char *text;
        const char *cell;  // nullptr: a blank cell
    };
    // A line break inside the text becomes a single line feed, and one break at the end is
    // dropped. Just one: "x" with two breaks keeps the first. A break at the start stays.
    const Case cases[] = {
        {"one", "one"},
        {"two\r\nlines", "two\nlines"},
        {"ends\r\n", "ends"},
        {"x\r\n\r\n", "x\n"},
        {"\r\nafter", "\nafter"},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        Scene s;
        s.Add(0, 0, 200, 40, QString::fromUtf8(c.text));
        s.Prepare();
        std::unique_ptr<TBiffSheet> sheet(frxConvertMatrixToBiffSheet(s.Options(), false));
        const TBiffCellValue *cell = Cells(sheet.get())[{0, 0}];
        // The cell has to exist even for an empty text; what changes is its kind, which is then
        // not Text.
        ASSERT_NE(cell, nullptr) << c.text;
        auto *text = OfKind(cell, TBiffCellValue::Text);
        if (!c.cell) {
            EXPECT_EQ(text, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(text, nullptr) << c.text;
        EXPECT_EQ(s.workbook.GetString(text->SstIndex)->Text, QString::fromUtf8(c.cell)) << c.text;
    }
}

TEST(BiffConverter, TaggedTextBecomesFormattingRunsWithoutATrailingLineFeed)
{
    Scene s;
    auto *memo = s.Add(0, 0, 200, 40);
    memo->AllowHTMLTags = true;
    memo->SetText(QStringLiteral("a<b>bc</b>\nd<font color=\"#FF0000\">e</font>\n"));
    s.Prepare();
    std::unique_ptr<TBiffSheet> sheet(frxConvertMatrixToBiffSheet(s.Options(), false));
    auto *cell = OfKind(Cells(sheet.get())[{0, 0}], TBiffCellValue::Text);
    ASSERT_NE(cell, nullptr);
    TBiffUCS *text = s.workbook.GetString(cell->SstIndex);
    // The tags are gone and so is the final line feed, while the inner one stays. The positions
    // are a 0, b 1, c 2, line feed 3, d 4 and e 5.
    EXPECT_EQ(text->Text, "abc\nde");
    std::vector<std::pair<int, int>> runs;
    // A run takes four bytes: the position of its first character and its font index, both 16 bits
    // with the low byte first. The quint8 casts keep a byte above 127 from turning negative before
    // the shift.
    for (int i = 0; i < text->RunsCount(); ++i)
        runs.emplace_back(quint8(text->Runs[4 * i]) | quint8(text->Runs[4 * i + 1]) << 8,
                          quint8(text->Runs[4 * i + 2]) | quint8(text->Runs[4 * i + 3]) << 8);
    // Plain, bold, plain and red. The dropped line feed leaves no fifth run pointing past the end
    // of the text. The assertion also guards the indexing below.
    ASSERT_EQ(runs.size(), 4u);
    const int plain = runs[0].second, bold = runs[1].second, red = runs[3].second;
    EXPECT_EQ(runs[0].first, 0);
    EXPECT_EQ(runs[1].first, 1);
    EXPECT_EQ(runs[2].first, 3);  // the line feed back in the plain font
    EXPECT_EQ(runs[2].second, plain);
    EXPECT_EQ(runs[3].first, 5);
    EXPECT_EQ(s.workbook.GetFont(bold)->Weight, 700);
    // HTML writes red first as FF0000, while a TColor has red in its lowest byte, hence 0x0000FF.
    EXPECT_EQ(s.workbook.GetColor(s.workbook.GetFont(red)->Color), 0x0000FFu);
}
