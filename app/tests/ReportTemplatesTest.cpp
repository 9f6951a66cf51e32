// The program's three report templates as files: well-formed XML, loaded into exactly the pages,
// bands and objects the reports are made of, and written back byte for byte by the serializer.

#include "ReportTestKit.h"

#include "platform/graphics/GraphicsObjects.h"
#include "platform/rtl/SysUtils.h"
#include "platform/testmain/TestTools.h"
#include "report/core/Bands.h"
#include "report/core/CoreUnit.h"
#include "report/core/DataSets.h"
#include "report/core/MemoView.h"
#include "report/core/Report.h"
#include "report/core/ReportOptions.h"
#include "report/core/ReportPages.h"
#include "report/core/Views.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <vector>

namespace {

// The file in the source tree for a report number from 1 to 3. It is used where the raw file
// itself is read: by xmllint and by the comparison with the saved copy.
QString TemplatePath(int report)
{
    return QStringLiteral(KILNAR_SOURCE_DIR "/data/reports/frxReport%1.xml").arg(report);
}

// Expected class, place and size of one band on its page. The band is looked up by name, so a name
// that is not found ends the test before any number is compared.
struct Band {
    const char *name;
    const char *className;
    double top, height, width;
};

// One object: its band, place and size, font height in pixels and face, frame on all sides or
// none, alignment and text.
struct Object {
    // Name of the parent band. Together with the text it picks the object out of the report, so no
    // two entries of one report may share both.
    const char *band;
    // Left and top count from the band, not from the page: the footer's memo has top 18.89765
    // although its band starts below 600.
    double left, top, width, height;
    // Positive here, while the loaded font holds the height as a negative number: 13 is compared
    // with -13.
    int fontHeight;
    const char *font;
    bool framed;
    TfrxHAlign hAlign;
    TfrxVAlign vAlign;
    const char *text;
};

constexpr const char *Times = "Times New Roman";

// A column cell of the header or data band: framed, centred, 13 pixels, Times New Roman.
Object Cell(const char *band, double left, double width, double height, const char *text)
{
    return {band, left, 0, width, height, 13, Times, true, haCenter, vaCenter, text};
}

// What differs between the three reports; everything they share is written out in ExpectedObjects
// and in the test. ExpectedObjects walks columns and uses the same index for headers and cells, so
// these two must have an entry for each column.
struct Layout {
    // In millimetres, while the bands are measured in units of 3.77953 to the millimetre: 92.5 *
    // 3.77953 = 349.606525, the bandWidth of reports 1 and 3.
    double columnMm;
    double bandWidth, headerHeight, dataTop, footerTop;
    const char *memo2;
    std::vector<std::pair<double, double>> columns; // left, width of each cell, header and data alike
    std::vector<const char *> headers, cells;
};

// Indexed by report number minus one. Each cell starts where the one before it ends, as in the
// first layout, where 68.03154 + 52.91342 = 120.94496. In all three layouts the widths add up to
// 340.1577, slightly less than the band.
const Layout Layouts[3] = {
    {92.5, 349.606525, 37.79527559, 555.59091, 634.96104, "[ДатаивремяЗ] [ДатаП], [ВремяП]",
     {{0, 68.03154}, {68.03154, 52.91342}, {120.94496, 86.92919}, {207.87415, 75.5906}, {283.46475, 56.69295}},
     {"[ДатаЗ]", "[ВремяЗ]", "[ТсредыЗ]", "[Относительная влажностьЗ]", "[УсадкаЗ]"},
     {"[Дата]", "[Время]", "[Температура среды]", "[Относительная влажность]", "[Усадка]"}},
    {95, 359.05535, 56.69291339, 574.48856, 653.85869, "[ДатаивремяЗ]: [ДатаП], [ВремяП]",
     {{0, 94.48825}, {94.48825, 56.69295}, {151.1812, 75.5906}, {226.7718, 56.69295}, {283.46475, 56.69295}},
     {"[ДатаивремяЗ]", "[ТсредыЗ]", "[Относительная влажностьЗ]", "[УсадкаЗ]", "[Темп.допЗ]"},
     {"[Дата], [Время]", "[Температура среды]", "[Относительная влажность]", "[Усадка]", "[Температура доп.1]"}},
    {92.5, 349.606525, 56.69291339, 574.48856, 653.85869, "[ДатаивремяЗ] [ДатаП], [ВремяП]",
     {{0, 52.91342}, {52.91342, 56.69295}, {109.60637, 75.5906}, {185.19697, 56.69295}, {241.88992, 49.13389},
      {291.02381, 49.13389}},
     {"[ВремяЗ]", "[ТсредыЗ]", "[Относительная влажностьЗ]", "[УсадкаЗ]", "[Темп.доп1З]", "[Темп.доп2З]"},
     {"[Время]", "[Температура среды]", "[Относительная влажность]", "[Усадка]", "[Температура доп.1]",
      "[Температура доп.2]"}},
};

// Builds the full list of memos for a report number from 1 to 3: five that all reports share, then
// a header and a data cell per column. Report 1 with 5 columns gives 5 + 2 * 5 = 15, report 3 with
// 6 columns gives 17. The picture is not a memo and is checked apart.
std::vector<Object> ExpectedObjects(int report)
{
    const Layout &l = Layouts[report - 1];
    // The three framed cells under the title lie edge to edge and fill the band: 264.5671 +
    // 226.7718 + 207.87415 = 699.21305.
    std::vector<Object> objects = {
        {"ReportTitle1", 0, 0, 699.21305, 37.7953, 19, Times, false, haCenter, vaTop, "[Заголовок] [DATE]"},
        {"ReportTitle1", 0, 37.7953, 264.5671, 18.89765, 13, Times, true, haCenter, vaCenter, l.memo2},
        {"ReportTitle1", 264.5671, 37.7953, 226.7718, 18.89765, 13, Times, true, haCenter, vaCenter,
         "[ДлительностьЗ] [ДлительностьП]"},
        {"ReportTitle1", 491.3389, 37.7953, 207.87415, 18.89765, 13, Times, true, haCenter, vaCenter,
         "[ОтсчетовЗ] [ОтсчетовП]"},
        {"PageFooter1", 0, 18.89765, 699.21305, 18.89765, 16, Times, false, haCenter, vaCenter, "- [Page#] -"},
    };
    for (size_t i = 0; i < l.columns.size(); ++i) {
        Object header = Cell("ColumnHeader1", l.columns[i].first, l.columns[i].second, l.headerHeight, l.headers[i]);
        // Report 3's time header is a hair narrower than its data cell.
        if (report == 3 && i == 0)
            header.width = 52.91338583;
        // Report 1's temperature header: Arial, justified, at the top.
        if (report == 1 && i == 2) {
            header.font = "Arial";
            header.hAlign = haBlock;
            header.vAlign = vaTop;
        }
        // The order of the list does not matter, since the test searches for each object by text
        // and band.
        objects.push_back(header);
        objects.push_back(Cell("MasterData1", l.columns[i].first, l.columns[i].second, 18.89765, l.cells[i]));
    }
    return objects;
}

// The templates as the main window loads them into its report components.
class ReportTemplatesTest : public reportkit::ReportFixture
{
protected:
    // Takes a report number from 1 to 3 and reuses the window if there is one, so a test can load
    // all three reports into the same form. The form keeps ownership of the returned report. An
    // empty failure text and an empty error list together count as success.
    TfrxReport *Load(int report)
    {
        TestForm &f = form ? *form : NewForm();
        TfrxReport *r = (report == 1 ? f.frxReport1 : report == 2 ? f.frxReport2 : f.frxReport3).get();
        EXPECT_EQ(f.ReportTemplateFailure(r), QString());
        EXPECT_EQ(r->Errors()->Count(), 0) << r->Errors()->Text().toStdString();
        return r;
    }
};

// A memo's text without the line break that ends its last line.
QString MemoText(const TfrxMemoView *memo)
{
    // Only one line break is removed, so "A\r\n" gives "A" and blank lines inside or before it
    // stay. The expected texts are written without that break.
    QString text = memo->Text();
    if (text.endsWith(QStringLiteral("\r\n")))
        text.chop(2);
    return text;
}

} // namespace

// There is no expectation in the body: a malformed file makes xmllint exit with an error, and it
// is left to RunTool to report it.
TEST_F(ReportTemplatesTest, TemplatesAreWellFormed)
{
    for (int report = 1; report <= 3; ++report)
        RunTool(Tool("xmllint"), {QStringLiteral("--noout"), TemplatePath(report)});
}

TEST_F(ReportTemplatesTest, SavedAgainTheTemplateIsTheSameFile)
{
    // The templates were written with the decimal point; numbers are written with the process's
    // decimal separator, which the program sets to a comma.
    const QChar separator = FormatSettings.DecimalSeparator;
    // Set before the first Load, so that loading and saving both run with the point. With the
    // comma a width such as 349.606525 would be written as 349,606525 and the files would differ.
    FormatSettings.DecimalSeparator = u'.';
    QTemporaryDir dir;
    for (int report = 1; report <= 3; ++report) {
        SCOPED_TRACE(report);
        const QString again = dir.filePath(QStringLiteral("again.xml"));
        Load(report)->SaveToFile(again);
        QFile a(TemplatePath(report)), b(again);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        // The whole contents are compared as text, so attribute order, spacing and line ends count
        // as well as the values.
        EXPECT_EQ(QString::fromUtf8(a.readAll()).toStdString(), QString::fromUtf8(b.readAll()).toStdString());
    }
    // The setting is global to the process, and code that runs later expects the separator it had
    // before.
    FormatSettings.DecimalSeparator = separator;
}

// Goes from the outside in: report settings, the two pages, the bands, then the memos and the
// picture. The ASSERT lines guard the pointers and counts that the following lines use.
TEST_F(ReportTemplatesTest, LoadedTemplatesHoldTheirPagesBandsAndObjects)
{
    for (int report = 1; report <= 3; ++report) {
        SCOPED_TRACE(report);
        const Layout &l = Layouts[report - 1];
        TfrxReport *r = Load(report);

        // The stored settings.
        EXPECT_EQ(r->Version(), QStringLiteral("4.15"));
        EXPECT_FALSE(r->DotMatrixReport);
        EXPECT_EQ(r->IniFilePath, QStringLiteral("\\Software\\Doza Zavivuv"));
        EXPECT_EQ(r->PreviewOptions()->Buttons, (TfrxPreviewButtons{pbPrint, pbLoad, pbSave, pbExport, pbZoom, pbFind,
                                                                    pbPageSetup, pbTools, pbNavigator}));
        EXPECT_EQ(r->PreviewOptions()->Zoom, 1);
        EXPECT_EQ(r->PrintOptions()->Printer, QStringLiteral("По умолчанию"));
        EXPECT_EQ(r->PrintOptions()->PrintOnSheet, 0);
        EXPECT_EQ(r->ScriptLanguage, QStringLiteral("PascalScript"));
        // Each line of the text ends with a line break, the last one too, so these are three lines
        // with an empty one in the middle.
        EXPECT_EQ(r->ScriptText()->Text(), QStringLiteral("begin\r\n\r\nend.\r\n"));
        // Report 1 lists the dataset; the master bands of all three find it by name.
        ASSERT_EQ(r->DataSets()->Count(), report == 1 ? 1 : 0);
        if (report == 1)
            EXPECT_EQ(r->DataSets()->Items(0)->DataSet(), form->frxUserDataSet1.get());
        // The report itself is bound to no dataset; the link sits on the master band, checked
        // below.
        EXPECT_EQ(r->DataSet(), nullptr);

        // The data page and the report page.
        ASSERT_EQ(r->Objects()->Count(), 2);
        // The position in the list matters: the data page comes first and the report page second.
        // A page of another class gives a null pointer and ends the test.
        auto *data = dynamic_cast<TfrxDataPage *>(r->Objects()->Item<TfrxComponent>(0));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->Width(), 1000);
        EXPECT_EQ(data->Height(), 1000);
        auto *page = dynamic_cast<TfrxReportPage *>(r->Objects()->Item<TfrxComponent>(1));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->Name(), QStringLiteral("Page1"));
        EXPECT_EQ(page->PaperSize(), 9);
        EXPECT_EQ(page->PaperWidth(), 210);
        EXPECT_EQ(page->PaperHeight(), 297);
        EXPECT_EQ(page->LeftMargin, 20);
        EXPECT_EQ(page->RightMargin, 5);
        EXPECT_EQ(page->TopMargin, 10);
        EXPECT_EQ(page->BottomMargin, 10);
        EXPECT_EQ(page->Columns(), 2);
        // In reports 1 and 3 two columns fill the printable width exactly: (210 - 20 - 5) / 2 =
        // 92.5. Report 2 stores 95 instead.
        EXPECT_EQ(page->ColumnWidth, l.columnMm);
        // One column offset per line: the second column starts one column width after the first,
        // so 92.5 gives "0\r\n92.5\r\n". QString::number writes a point whatever the process's
        // separator is.
        EXPECT_EQ(page->ColumnPositions()->Text(), "0\r\n" + QString::number(l.columnMm) + "\r\n");

        // The bands.
        const Band bands[] = {
            {"ReportTitle1", "TfrxReportTitle", 18.89765, 415.7483, 699.21305},
            {"ColumnHeader1", "TfrxColumnHeader", 457.32313, l.headerHeight, l.bandWidth},
            {"MasterData1", "TfrxMasterData", l.dataTop, 18.89765, l.bandWidth},
            {"PageFooter1", "TfrxPageFooter", l.footerTop, 37.7953, 699.21305},
        };
        // With exactly four objects on the page and four different names found below, no further
        // band can be there.
        ASSERT_EQ(page->Objects()->Count(), 4);
        for (const Band &b : bands) {
            auto *band = dynamic_cast<TfrxBand *>(page->FindObject(QLatin1String(b.name)));
            ASSERT_NE(band, nullptr) << b.name;
            EXPECT_EQ(band->ClassName(), QLatin1String(b.className));
            EXPECT_EQ(band->Parent(), page);
            EXPECT_DOUBLE_EQ(band->Left(), 0);
            EXPECT_DOUBLE_EQ(band->Top(), b.top) << b.name;
            EXPECT_DOUBLE_EQ(band->Height(), b.height) << b.name;
            EXPECT_DOUBLE_EQ(band->Width(), b.width) << b.name;
        }
        // The plain casts rest on the loop above, which found both bands and compared their class
        // names.
        auto *master = static_cast<TfrxMasterData *>(page->FindObject(QStringLiteral("MasterData1")));
        EXPECT_EQ(master->DataSet(), form->frxUserDataSet1.get());
        auto *footer = static_cast<TfrxPageFooter *>(page->FindObject(QStringLiteral("PageFooter1")));
        // Report 1 leaves the page number off its first page; the other two print it there.
        EXPECT_EQ(footer->PrintOnFirstPage, report != 1);
        EXPECT_TRUE(footer->PrintOnLastPage);

        // The objects: each expected one is there once, and there are no others but the picture.
        const std::vector<Object> expected = ExpectedObjects(report);
        int memos = 0;
        TList *all = r->GetAllObjects();
        for (int i = 0; i < all->Count(); ++i)
            memos += dynamic_cast<TfrxMemoView *>(all->Item<TfrxComponent>(i)) ? 1 : 0;
        // The expected pairs of text and band are all different, so finding each of them below and
        // having the same total means that each is there once and no other memo exists.
        EXPECT_EQ(memos, int(expected.size()));
        for (const Object &o : expected) {
            SCOPED_TRACE(QString::fromUtf8(o.text).toStdString());
            TfrxMemoView *memo = nullptr;
            for (int i = 0; i < all->Count(); ++i) {
                auto *m = dynamic_cast<TfrxMemoView *>(all->Item<TfrxComponent>(i));
                if (m && MemoText(m) == QString::fromUtf8(o.text) && m->Parent()->Name() == QLatin1String(o.band))
                    memo = m;
            }
            ASSERT_NE(memo, nullptr);
            EXPECT_DOUBLE_EQ(memo->Left(), o.left);
            EXPECT_DOUBLE_EQ(memo->Top(), o.top);
            EXPECT_DOUBLE_EQ(memo->Width(), o.width);
            EXPECT_DOUBLE_EQ(memo->Height(), o.height);
            EXPECT_EQ(memo->Font()->Name(), QLatin1String(o.font));
            EXPECT_EQ(memo->Font()->Height(), -o.fontHeight);
            EXPECT_EQ(memo->Font()->Color(), TColor(0));
            EXPECT_TRUE(memo->Font()->Style().IsEmpty());
            const TfrxFrameTypes frame = o.framed ? TfrxFrameTypes{ftLeft, ftRight, ftTop, ftBottom} : TfrxFrameTypes{};
            EXPECT_EQ(memo->Frame()->Typ(), frame);
            EXPECT_EQ(memo->HAlign, o.hAlign);
            EXPECT_EQ(memo->VAlign, o.vAlign);
        }
        for (const char *name : {"Memo1", "Memo2", "Memo4", "Memo5", "Memo17"})
            EXPECT_NE(dynamic_cast<TfrxMemoView *>(r->FindObject(QLatin1String(name))), nullptr) << name;

        auto *picture = dynamic_cast<TfrxPictureView *>(page->FindObject(QStringLiteral("Picture1")));
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->Parent()->Name(), QStringLiteral("ReportTitle1"));
        EXPECT_DOUBLE_EQ(picture->Left(), 0);
        // The picture starts below the framed cells, which end at 37.7953 + 18.89765 = 56.69295,
        // and ends at 404.40971, inside the band's height of 415.7483.
        EXPECT_DOUBLE_EQ(picture->Top(), 64.25201);
        EXPECT_DOUBLE_EQ(picture->Width(), 699.21305);
        EXPECT_DOUBLE_EQ(picture->Height(), 340.1577);
        EXPECT_FALSE(picture->Transparent());
        EXPECT_EQ(picture->TransparentColor, clWhite);
        EXPECT_FALSE(picture->HightQuality);
    }
}
