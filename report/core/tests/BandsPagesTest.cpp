// Pages, bands and datasets: published lists, paper geometry, the character grid, child chains,
// row counting, dataset names and look-ups, and a template of every class through the serializer.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/testmain/TestTools.h"
#include "report/core/Bands.h"
#include "report/core/CoreUnit.h"
#include "report/core/DataSets.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"
#include "report/core/tests/SerializerFixtures.h"

using sfixture::TTestReport;

namespace {

// This one file serves twice in the round-trip test: a template built in code must save to exactly
// these bytes, and the same file is then loaded and saved again. KILNAR_TEST_DIR has to be a
// string literal, because it is joined to the path at compile time.
const QString FixturePath = QStringLiteral(KILNAR_TEST_DIR "/fixtures/bands-pages.xml");

// Reads the names in the order the class lists its properties. The tests compare whole lists, so a
// property that moves is caught as well as one that is added or dropped.
QStringList PropNames(TClass cls)
{
    QStringList names;
    for (const TPropInfo *p : cls->Properties())
        names << p->Name;
    return names;
}

// The leading part of every band's list. A band class is expected to show these names first and
// its own after them, so a property added to the common base changes this list and not the rows
// below.
const QStringList common = {"Name", "Tag", "Description", "Font", "Height", "Left", "ParentFont",
                            "Restrictions", "Top", "Vertical", "Visible", "Width",
                            "OnAfterCalcHeight", "OnAfterPrint", "OnBeforePrint"};

// A page that draws on the character grid, as the dot-matrix page does.
class TGridPage : public TfrxReportPage
{
    KILNAR_CLASS(TGridPage, TfrxReportPage)
public:
    explicit TGridPage(TComponent *owner) : TfrxReportPage(owner) {}
    // Turns on cell rounding for bands placed on this page. BandNamesNumbersGridAndChildren uses
    // it to see positions move to steps of 9.6 across and 17 down without needing the real
    // dot-matrix page.
    bool SnapsToCharGrid() const override { return true; }
};

// Printer defaults with the sheet already turned: the width 279.4 is the longer side and the
// orientation says landscape. A page that takes these values must not turn them a second time.
class TLetterLandscape : public TfrxPrinterDefaults
{
public:
    int DefPaper() const override { return 1; }
    Extended DefPaperWidth() const override { return 279.4; }
    Extended DefPaperHeight() const override { return 215.9; }
    TPrinterOrientation DefOrientation() const override { return poLandscape; }
};

class BandsPages : public ::testing::Test
{
protected:
    // The core is started before each test of the suite, because the tests use class lists,
    // resources and the global dataset list straight away.
    void SetUp() override { frxReportCoreStart(); }
};

}  // namespace

// Pins both the content and the order of the published properties. Whoever publishes a new
// property has to enter it here at its exact place.
TEST_F(BandsPages, PublishedListsInTheirOrder)
{
    // For bands, further holds only what follows the common names. In the second table it holds
    // the complete list, since pages and datasets do not start with the common band names.
    struct Row {
        TClass cls;
        QStringList further;
    };
    // Title, summary and child bands publish the same additions, so they share one list.
    const QStringList titleLike = {"AllowSplit", "Child", "KeepChild", "PrintChildIfInvisible",
                                   "StartNewPage", "Stretched"};
    // Shared by the master, detail and subdetail bands and by data bands 4 to 6. A property
    // published on just one of these levels would break its row.
    const QStringList dataBand = {"AllowSplit", "Child", "Columns", "ColumnWidth", "ColumnGap", "DataSet",
                                  "DataSetName", "FooterAfterEach", "KeepChild", "KeepFooter", "KeepHeader",
                                  "KeepTogether", "OutlineText", "PrintChildIfInvisible",
                                  "PrintIfDetailEmpty", "RowCount", "StartNewPage", "Stretched",
                                  "OnMasterDetail"};
    const Row bands[] = {
        {TfrxReportTitle::StaticClass(), titleLike},
        {TfrxReportSummary::StaticClass(), titleLike},
        {TfrxChild::StaticClass(), titleLike},
        {TfrxPageHeader::StaticClass(), {"Child", "PrintChildIfInvisible", "PrintOnFirstPage", "Stretched"}},
        {TfrxPageFooter::StaticClass(), {"PrintOnFirstPage", "PrintOnLastPage"}},
        {TfrxHeader::StaticClass(), {"AllowSplit", "Child", "KeepChild", "PrintChildIfInvisible",
                                     "ReprintOnNewPage", "StartNewPage", "Stretched"}},
        {TfrxFooter::StaticClass(), {"AllowSplit", "Child", "KeepChild", "PrintChildIfInvisible", "Stretched"}},
        {TfrxColumnHeader::StaticClass(), {"Child", "Stretched"}},
        {TfrxColumnFooter::StaticClass(), {}},
        {TfrxGroupHeader::StaticClass(),
         {"AllowSplit", "Child", "Condition", "DrillDown", "ExpandDrillDown", "KeepChild", "KeepTogether",
          "ReprintOnNewPage", "OutlineText", "PrintChildIfInvisible", "ResetPageNumbers",
          "ShowFooterIfDrillDown", "ShowChildIfDrillDown", "StartNewPage", "Stretched", "DrillName"}},
        {TfrxGroupFooter::StaticClass(), {"AllowSplit", "Child", "HideIfSingleDataRecord", "KeepChild",
                                          "PrintChildIfInvisible", "Stretched"}},
        {TfrxMasterData::StaticClass(), dataBand},
        {TfrxDetailData::StaticClass(), dataBand},
        {TfrxSubdetailData::StaticClass(), dataBand},
        {TfrxDataBand4::StaticClass(), dataBand},
        {TfrxDataBand5::StaticClass(), dataBand},
        {TfrxDataBand6::StaticClass(), dataBand},
        {TfrxOverlay::StaticClass(), {"PrintOnTop"}},
        {TfrxNullBand::StaticClass(), {}},
    };
    // The class name is added to the message because the rows share one assertion, and a bare list
    // mismatch would not tell which class it came from.
    for (const Row &row : bands)
        EXPECT_EQ(PropNames(row.cls), common + row.further) << row.cls->ClassName.toStdString();

    // The base dataset's names. The user and database datasets are expected to append to them, so
    // a change in the base class shows up in three rows at once.
    const QStringList dataSet = {"Name", "Tag", "Description", "Enabled", "RangeBegin", "RangeEnd",
                                 "RangeEndCount", "UserName", "OnCheckEOF", "OnFirst", "OnNext", "OnPrior"};
    const Row others[] = {
        {TfrxReportPage::StaticClass(),
         {"Name", "Tag", "Font", "Visible", "Orientation", "PaperWidth", "PaperHeight", "PaperSize",
          "LeftMargin", "RightMargin", "TopMargin", "BottomMargin", "MirrorMargins", "Columns", "ColumnWidth",
          "ColumnPositions", "Bin", "BinOtherPages", "BackPicture", "BackPictureVisible", "BackPicturePrintable",
          "PageCount", "Color", "DataSet", "DataSetName", "Duplex", "Frame", "EndlessHeight", "EndlessWidth", "LargeDesignHeight",
          "OutlineText", "PrintIfEmpty", "PrintOnPreviousPage", "ResetPageNumbers", "TitleBeforeHeader",
          "HGuides", "VGuides", "OnAfterPrint", "OnBeforePrint", "OnManualBuild"}},
        {TfrxDialogPage::StaticClass(),
         {"Name", "Tag", "Font", "Visible", "BorderStyle", "Caption", "Color", "Height", "ClientHeight", "Left",
          "Position", "Top", "Width", "ClientWidth", "WindowState", "OnActivate", "OnClick", "OnCloseQuery",
          "OnDeactivate", "OnHide", "OnKeyDown", "OnKeyPress", "OnKeyUp", "OnShow", "OnResize"}},
        {TfrxDataPage::StaticClass(), {"Name", "Tag", "Font", "Visible", "Height", "Left", "Top", "Width"}},
        {TfrxDataSet::StaticClass(), dataSet},
        {TfrxUserDataSet::StaticClass(), dataSet + QStringList{"Fields", "OnGetValue", "OnNewGetValue"}},
        {TfrxCustomDBDataSet::StaticClass(),
         dataSet + QStringList{"CloseDataSource", "FieldAliases", "OpenDataSource", "OnClose", "OnOpen"}},
        {TfrxDataSetItem::StaticClass(), {"DataSet", "DataSetName"}},
    };
    // Here the list is compared as it stands, with no common part put in front.
    for (const Row &row : others)
        EXPECT_EQ(PropNames(row.cls), row.further) << row.cls->ClassName.toStdString();
}

// Checks the declared defaults against what a maintainer would otherwise learn only from changed
// templates: a value equal to its declared default is left out of the file, so changing a default
// changes how existing templates read.
TEST_F(BandsPages, DefaultsAndStoredRules)
{
    // Property, class, default declared (ordinal properties written only when they differ).
    struct Row {
        TClass cls;
        const char *prop;
        // When this is false the property has no declared default and the value column is ignored,
        // as in the PaperSize row.
        bool hasDefault;
        qint64 value;
    };
    // The dialog colour is cast to qint32 first, so it widens to the negative number -2147483633.
    // Without the cast the literal would stay the positive 2147483663 and not match a default kept
    // as a signed 32-bit value.
    const Row rows[] = {
        {TfrxMasterData::StaticClass(), "Visible", true, 1},
        {TfrxMasterData::StaticClass(), "ParentFont", true, 1},
        {TfrxMasterData::StaticClass(), "AllowSplit", true, 0},
        {TfrxMasterData::StaticClass(), "Columns", true, 0},
        {TfrxMasterData::StaticClass(), "RowCount", true, 0},
        {TfrxPageHeader::StaticClass(), "PrintOnFirstPage", true, 1},
        {TfrxPageFooter::StaticClass(), "PrintOnLastPage", true, 1},
        {TfrxOverlay::StaticClass(), "PrintOnTop", true, 0},
        {TfrxReportPage::StaticClass(), "Orientation", true, poPortrait},
        {TfrxReportPage::StaticClass(), "Bin", true, 7},
        {TfrxReportPage::StaticClass(), "BinOtherPages", true, 7},
        {TfrxReportPage::StaticClass(), "PageCount", true, 1},
        {TfrxReportPage::StaticClass(), "PrintIfEmpty", true, 1},
        {TfrxReportPage::StaticClass(), "TitleBeforeHeader", true, 1},
        {TfrxReportPage::StaticClass(), "Duplex", true, dmNone},
        {TfrxReportPage::StaticClass(), "PaperSize", false, 0},
        {TfrxDialogPage::StaticClass(), "BorderStyle", true, bsSizeable},
        {TfrxDialogPage::StaticClass(), "Position", true, poScreenCenter},
        {TfrxDialogPage::StaticClass(), "Color", true, qint32(0x8000000F)},
        {TfrxDataSet::StaticClass(), "Enabled", true, 1},
        {TfrxDataSet::StaticClass(), "RangeEnd", true, reLast},
        {TfrxCustomDBDataSet::StaticClass(), "OpenDataSource", true, 1},
    };
    for (const Row &r : rows) {
        const TPropInfo *p = r.cls->FindProperty(QString::fromLatin1(r.prop));
        // This must be an assertion that stops the test, since the pointer is used on the next
        // lines.
        ASSERT_NE(p, nullptr) << r.prop;
        EXPECT_EQ(p->HasDefault, r.hasDefault) << r.cls->ClassName.toStdString() << "." << r.prop;
        if (r.hasDefault)
            EXPECT_EQ(p->Default, r.value) << r.cls->ClassName.toStdString() << "." << r.prop;
    }
    // The font is written only when the object has its own.
    TfrxMasterData band(nullptr);
    // A new band still follows its parent's font, so there is nothing of its own to write. Setting
    // the size to 12 makes the font the band's own, and the same stored rule then answers true.
    EXPECT_FALSE(GetPropInfo(&band, "Font")->IsStored(&band));
    band.Font()->SetSize(12);
    EXPECT_TRUE(GetPropInfo(&band, "Font")->IsStored(&band));
    // What the constructors give.
    TfrxDataPage data(nullptr);
    // A data page does not take the width it is given: after SetWidth(5) it still reads 1000, the
    // same as its height.
    data.SetWidth(5);
    EXPECT_EQ(data.Width(), 1000);
    EXPECT_EQ(data.Height(), 1000);
    TfrxUserDataSet ds(nullptr);
    // A dataset has a fixed starting width as a component, although it draws nothing in the
    // finished report, which is why csPreviewVisible is absent from its style.
    EXPECT_EQ(ds.Width(), 28);
    EXPECT_FALSE(ds.ObjectStyle().Contains(csPreviewVisible));
    // The count starts at -1 and not at 0, so a band whose objects have not been counted can be
    // told from one that has none.
    EXPECT_EQ(TfrxMasterData(nullptr).TemplateObjectCount, -1);
    TfrxDialogPage dialog(nullptr);
    EXPECT_EQ(dialog.Font()->Name(), "Tahoma");
    EXPECT_EQ(dialog.Font()->Size(), 8);
}

// Follows one page through a chain of changes, so each block starts from the state the block
// before it left. Moving a block changes the numbers expected after it.
TEST_F(BandsPages, PaperGeometry)
{
    // The printer defaults are global. Passing null selects the built-in ones, so the result does
    // not depend on what an earlier test installed.
    frxSetPrinterDefaults(nullptr);
    TfrxReportPage page(nullptr);
    EXPECT_EQ(page.NameBase(), "Page");
    EXPECT_EQ(page.PaperSize(), 9);
    EXPECT_EQ(page.Orientation(), poPortrait);
    EXPECT_EQ(page.PaperWidth(), 210);
    EXPECT_EQ(page.PaperHeight(), 297);
    EXPECT_EQ(page.LeftMargin + page.RightMargin + page.TopMargin + page.BottomMargin, 0);
    // The pixel size is the paper in millimetres times 3.77953, rounded: 210 gives 793.7 and so
    // 794, and 297 gives 1122.5 and so 1123.
    EXPECT_EQ(page.Width(), 794);
    EXPECT_EQ(page.Height(), 1123);

    // The constructor leaves the margins at zero. SetDefaults is the step that gives them 10 mm
    // and takes paper and orientation from the printer defaults.
    page.SetDefaults();
    EXPECT_EQ(page.LeftMargin, 10);
    EXPECT_EQ(page.BottomMargin, 10);
    EXPECT_EQ(page.PaperSize(), 9);
    EXPECT_EQ(page.Orientation(), poPortrait);
    {
        TLetterLandscape letter;
        // The defaults are passed by address and the object lives only in this block, so null is
        // put back before the block ends. Leaving it installed would give later pages a dangling
        // pointer.
        frxSetPrinterDefaults(&letter);
        TfrxReportPage other(nullptr);
        other.SetDefaults();
        frxSetPrinterDefaults(nullptr);
        EXPECT_EQ(other.LeftMargin, 10);
        EXPECT_EQ(other.PaperSize(), 1);
        EXPECT_EQ(other.Orientation(), poLandscape);
        EXPECT_EQ(other.PaperWidth(), 279.4);
        EXPECT_EQ(other.Width(), 1056);  // 279.4 * 3.77953 = 1056.0
    }

    // Margins turn with the paper, and back.
    page.LeftMargin = 10;
    page.TopMargin = 20;
    page.RightMargin = 30;
    page.BottomMargin = 40;
    // Each margin moves one side round with the sheet. From left 10, top 20, right 30, bottom 40,
    // the left takes the old top 20, the top the old right 30, the right the old bottom 40 and the
    // bottom the old left 10. Turning back must undo this exactly.
    page.SetOrientation(poLandscape);
    EXPECT_EQ(page.PaperWidth(), 297);
    EXPECT_EQ(page.PaperHeight(), 210);
    EXPECT_EQ(page.LeftMargin, 20);
    EXPECT_EQ(page.TopMargin, 30);
    EXPECT_EQ(page.RightMargin, 40);
    EXPECT_EQ(page.BottomMargin, 10);
    EXPECT_EQ(page.Width(), 1123);
    page.SetOrientation(poPortrait);
    EXPECT_EQ(page.PaperWidth(), 210);
    EXPECT_EQ(page.LeftMargin, 10);
    EXPECT_EQ(page.TopMargin, 20);
    EXPECT_EQ(page.RightMargin, 30);
    EXPECT_EQ(page.BottomMargin, 40);

    // A standard paper on a landscape page comes turned; an unknown one keeps the size.
    page.SetOrientation(poLandscape);
    // Size 11 is 148 by 210 upright, so on the landscape page it arrives as 210 by 148.
    page.SetPaperSize(11);
    EXPECT_EQ(page.PaperWidth(), 210);
    EXPECT_EQ(page.PaperHeight(), 148);
    // The number 48 is still remembered although no dimensions are known for it, so PaperSize and
    // the measurements may describe different sheets.
    page.SetPaperSize(48);
    EXPECT_EQ(page.PaperSize(), 48);
    EXPECT_EQ(page.PaperWidth(), 210);
    EXPECT_EQ(page.PaperHeight(), 148);
    page.SetOrientation(poPortrait);

    // A width set by hand is rounded to eight decimals and turns the paper size into 256, the
    // value for a custom sheet. The pixel width follows at once: 100.12345679 times 3.77953 is
    // 378.4, so 378.
    page.SetPaperWidth(100.123456789);
    EXPECT_EQ(page.PaperWidth(), 100.12345679);
    EXPECT_EQ(page.PaperSize(), 256);
    EXPECT_EQ(page.Width(), 378);
    // Setting size and dimensions together keeps the given size number. Going through
    // SetPaperWidth would have replaced the 8 with 256. The width gets the same rounding, so
    // 297.000000004 becomes 297.
    page.SetSizeAndDimensions(8, 297.000000004, 420);
    EXPECT_EQ(page.PaperWidth(), 297);
    EXPECT_EQ(page.PaperSize(), 8);

    // A page count below one is raised to one.
    page.SetPageCount(0);
    EXPECT_EQ(page.PageCount(), 1);
    page.SetPageCount(3);
    EXPECT_EQ(page.PageCount(), 3);

    // A fresh page is used because the first one no longer has plain A4 paper. The printable width
    // is 210 - 10 - 10 = 190, so three columns are 63.33 wide and start at 0, 63.33 and 126.67.
    // The margins must be set before SetColumns, which works from them.
    TfrxReportPage a4(nullptr);
    a4.LeftMargin = a4.RightMargin = 10;
    a4.SetColumns(3);
    EXPECT_DOUBLE_EQ(a4.ColumnWidth, 190.0 / 3);
    ASSERT_EQ(a4.ColumnPositions()->Count(), 3);
    EXPECT_EQ(a4.ColumnPositions()->Strings(0), "0");
    // Positions are kept as text, so the expected strings go through FloatToStr too. Typed
    // literals would have to repeat its exact number of digits.
    EXPECT_EQ(a4.ColumnPositions()->Strings(1), FloatToStr(190.0 / 3));
    EXPECT_EQ(a4.ColumnPositions()->Strings(2), FloatToStr(2 * (190.0 / 3)));
    // Zero columns empties the position list and does not leave one entry at 0.
    a4.SetColumns(0);
    EXPECT_EQ(a4.ColumnPositions()->Count(), 0);
}

// AlignChildren works inside the margins: 210 - 20 = 190 mm across and 297 - 20 = 277 mm down,
// with two columns of 95 mm. Bands that belong to a column get the column's width and the others
// the full printable width.
TEST_F(BandsPages, AlignChildrenOnTwoColumns)
{
    TfrxReportPage page(nullptr);
    page.LeftMargin = page.RightMargin = 10;
    page.TopMargin = page.BottomMargin = 10;
    page.SetColumns(2);
    auto *title = new TfrxReportTitle(&page);
    auto *header = new TfrxPageHeader(&page);
    auto *master = new TfrxMasterData(&page);
    auto *column = new TfrxColumnHeader(&page);
    auto *overlay = new TfrxOverlay(&page);
    auto *vertical = new TfrxMasterData(&page);
    // A vertical band is stretched down the page instead of across, so its top of 30 pixels is
    // what shortens it.
    vertical->Vertical = true;
    vertical->SetTop(30);
    master->SetLeft(5);
    title->SetLeft(4);
    page.AlignChildren();
    const Extended printable = 190 * fr01cm;
    // The title's left of 4 is taken off its width. The master's left of 5 is not: it gets the
    // full 95 mm column.
    EXPECT_DOUBLE_EQ(title->Width(), printable - 4);
    EXPECT_DOUBLE_EQ(header->Width(), printable);
    EXPECT_DOUBLE_EQ(overlay->Width(), printable);
    EXPECT_DOUBLE_EQ(master->Width(), 95 * fr01cm);
    EXPECT_DOUBLE_EQ(column->Width(), 95 * fr01cm);
    EXPECT_DOUBLE_EQ(vertical->Height(), 277 * fr01cm - 30);
    EXPECT_EQ(page.Width(), 794);  // back to the whole paper
    EXPECT_EQ(page.Height(), 1123);
    // A base class finds a band of a derived class, and of the two master bands the first one
    // created is returned. With no match the result is null.
    EXPECT_EQ(page.FindBand(TfrxDataBand::StaticClass()), master);
    EXPECT_EQ(page.FindBand(TfrxFooter::StaticClass()), nullptr);
}

TEST_F(BandsPages, BandNamesNumbersGridAndChildren)
{
    // The band numbers expected below run from 0 to 17, which fits a list of 18 entries. Adding a
    // band class to the list shifts the numbers of those after it.
    ASSERT_EQ(frxBands().size(), 18);
    TfrxMasterData master(nullptr);
    TfrxOverlay overlay(nullptr);
    TfrxNullBand null(nullptr);
    TfrxDataBand plain(nullptr);
    EXPECT_EQ(master.BandNumber(), 6);
    EXPECT_EQ(overlay.BandNumber(), 17);
    EXPECT_EQ(TfrxGroupHeader(nullptr).BandNumber(), 12);
    // Zero is what the null band and the plain data band base class give, so a zero alone does not
    // identify a band class.
    EXPECT_EQ(null.BandNumber(), 0);
    EXPECT_EQ(plain.BandNumber(), 0);
    // The name is the class name without its prefix. For the numbered data bands the word Band
    // goes too, so TfrxDataBand4 becomes Data4.
    EXPECT_EQ(master.GetBandName(), "MasterData");
    EXPECT_EQ(TfrxDataBand4(nullptr).GetBandName(), "Data4");
    EXPECT_EQ(TfrxReportTitle(nullptr).GetBandName(), "ReportTitle");

    // On a grid page the setters round to the nearest cell of 9.6 by 17: a top of 20 is 1.18 rows
    // and becomes 17, a left of 10 is 1.04 columns and becomes 9.6, a height of 40 is 2.35 rows
    // and becomes 34. On an ordinary page the 20 stays.
    TGridPage grid(nullptr);
    auto *band = new TfrxMasterData(&grid);
    band->SetTop(20);
    band->SetLeft(10);
    band->SetHeight(40);
    EXPECT_EQ(band->Top(), 17);
    EXPECT_DOUBLE_EQ(band->Left(), 9.6);
    EXPECT_EQ(band->Height(), 34);
    TfrxReportPage plainPage(nullptr);
    auto *free = new TfrxMasterData(&plainPage);
    free->SetTop(20);
    EXPECT_EQ(free->Top(), 20);

    // A child chain must never lead back to its start, or walking it would not end. The check has
    // to follow the whole chain: a to b to a is the short loop, and a to b to c to a is found only
    // by going past the direct child.
    TfrxChild a(nullptr), b(nullptr), c(nullptr);
    a.SetChild(&b);
    EXPECT_THROW(b.SetChild(&a), Exception);
    EXPECT_EQ(b.Child(), nullptr);
    b.SetChild(&c);
    try {
        c.SetChild(&a);
        // FAIL leaves the test function by returning, so the handler below sees only what SetChild
        // throws.
        FAIL() << "a loop of three was accepted";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), frxResources()->Get("clCirRefNotAllow"));
    }
    EXPECT_EQ(c.Child(), nullptr);
    // A refused call must not disturb what was there: after the band is refused as its own child,
    // it still has b.
    EXPECT_THROW(a.SetChild(&a), Exception);
    EXPECT_EQ(a.Child(), &b);
    {
        // The band goes out of scope while c still points to it. Its destruction has to clear that
        // link, or c would keep the address of a dead object.
        TfrxChild gone(nullptr);
        c.SetChild(&gone);
    }
    EXPECT_EQ(c.Child(), nullptr);

    // A band always writes its top; a drill-down group header adds its name, escaped.
    TfrxGroupHeader group(nullptr), templ(nullptr);
    // Both headers have a top of 0, yet the top is written, so this attribute does not depend on a
    // difference from the template object.
    EXPECT_EQ(group.Diff(&templ), " t=\"0\"");
    group.DrillDown = true;
    group.DrillName = "Group1";
    EXPECT_EQ(group.Diff(&templ), " t=\"0\" DrillName=\"Group1\"");
    // Quote, less-than and ampersand come out as the numeric references 34, 60 and 38, which keeps
    // the attribute valid XML.
    group.DrillName = "a\"<&";
    EXPECT_EQ(group.Diff(&templ), " t=\"0\" DrillName=\"a&#34;&#60;&#38;\"");
}

// Row counting through the band's internal dataset, then a user dataset whose end is decided by an
// event.
TEST_F(BandsPages, RowCountAndUserDataSetEnds)
{
    TfrxMasterData band(nullptr);
    // The row count is carried by a dataset that belongs to the band, so a band without data can
    // be run with the same First, Next and Eof calls as one with a real dataset.
    band.SetRowCount(3);
    TfrxUserDataSet *rows = band.RowCountDataSet();
    EXPECT_EQ(rows->RecordCount(), 3);
    rows->First();
    EXPECT_FALSE(rows->Eof());
    rows->Next();
    rows->Next();
    EXPECT_EQ(rows->RecNo, 2);
    EXPECT_FALSE(rows->Eof());
    // Three rows have the numbers 0, 1 and 2. The third Next finds no further row, so RecNo stays
    // on 2 and AtEnd is set. Eof therefore cannot be judged from RecNo alone.
    rows->Next();
    EXPECT_EQ(rows->RecNo, 2);
    EXPECT_TRUE(rows->AtEnd);
    EXPECT_TRUE(rows->Eof());

    // With reLast only OnCheckEOF ends the rows.
    TfrxUserDataSet user(nullptr);
    int nexts = 0;
    user.OnNext = [&](TObject *) { ++nexts; };
    user.First();
    // Without OnCheckEOF this dataset would run on for ever, so the loop is bounded at 50. The
    // count of rows reads 0 because no end was given.
    for (int i = 0; i < 50; ++i) {
        ASSERT_FALSE(user.Eof());
        user.Next();
    }
    EXPECT_EQ(nexts, 50);
    EXPECT_EQ(user.RecordCount(), 0);
    // Eof is asked before each step, so rows 0 to 4 are visited and the answer turns true at RecNo
    // 5, which makes five passes. The bound of 50 stops the loop should the event not be called.
    user.OnCheckEOF = [](TObject *sender, bool &eof) { eof = static_cast<TfrxDataSet *>(sender)->RecNo >= 5; };
    user.First();
    int seen = 0;
    for (; seen < 50 && !user.Eof(); ++seen)
        user.Next();
    EXPECT_EQ(seen, 5);

    // Values and texts from the events, the second seeing the first's result.
    user.Fields()->Add("T");
    // GetValue passes one value through both events: the first makes T1 of the field name and the
    // second appends to it, giving T12. Swapping the order would give another text.
    user.OnGetValue = [](const QString &name, Variant &v) { v = Variant(name + "1"); };
    user.OnNewGetValue = [](TObject *, const QString &, Variant &v) { v = Variant(VarToStr(v) + "2"); };
    EXPECT_EQ(VarToStr(user.GetValue("T")), "T12");
    EXPECT_EQ(user.GetDisplayText("T"), "2");  // each event starts from Null
    // Field names are matched without regard to case.
    EXPECT_TRUE(user.HasField("t"));
    EXPECT_EQ(user.FieldsCount(), 1);
}

// Covers the two names of a dataset and each way of finding one: the global list, the report's own
// objects, the properties of bands and pages, and the report's dataset collection.
TEST_F(BandsPages, DataSetNamesAndLookUps)
{
    TfrxUserDataSet ds(nullptr);
    // The first name also fills the empty user name. Once a user name of its own is set, renaming
    // the component leaves it alone, including the blanks around it.
    ds.SetName("Rows");
    EXPECT_EQ(ds.UserName(), "Rows");
    ds.SetUserName("Rows2");
    ds.SetName("Rows2");
    EXPECT_EQ(ds.UserName(), "Rows2");
    ds.SetUserName(" Process data ");
    ds.SetName("Rows3");
    EXPECT_EQ(ds.UserName(), " Process data ");
    // A text of blanks only is refused just like an empty one, and the previous user name stays in
    // force.
    for (const char *blank : {"", "   "}) {
        try {
            ds.SetUserName(QString::fromLatin1(blank));
            FAIL() << "blank user name accepted";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), frxResources()->Get("prInvProp"));
        }
        EXPECT_EQ(ds.UserName(), " Process data ");
    }

    // Only named and enabled datasets are offered: one of these three is disabled and one has no
    // name, so just the third joins the first dataset in the list.
    TfrxUserDataSet off(nullptr), unnamed(nullptr), other(nullptr);
    off.SetName("Off");
    off.Enabled = false;
    other.SetName("Other");
    TStringList list;
    frxGetDataSetList(&list);
    // The list shows user names, not component names. The comparison is exact and the list is
    // global, so a named dataset left alive by another test could appear here.
    EXPECT_EQ(list.Text(), " Process data \r\nOther\r\n");
    EXPECT_EQ(list.Objects(1), &other);

    // Look-ups: none for an empty name; the current one without owner or match.
    TTestReport report;
    // The first argument is the current dataset, which serves as the fallback: without a report,
    // or with a name nobody has, it comes back unchanged. A match replaces it, whatever the case
    // of the letters. An empty name is different and gives null even though there is a current
    // dataset.
    EXPECT_EQ(frxFindDataSet(&ds, "", &report), nullptr);
    EXPECT_EQ(frxFindDataSet(&ds, "other", nullptr), &ds);
    EXPECT_EQ(frxFindDataSet(&ds, "OTHER", &report), &other);
    EXPECT_EQ(frxFindDataSet(&ds, "nothing", &report), &ds);
    // A dataset that lives inside a report is found from that report only. Another report gets
    // null for the same name, so reports do not pick up each other's data.
    TTestReport foreign;
    auto *owned = new TfrxUserDataSet(&foreign);
    owned->SetName("Owned");
    EXPECT_EQ(frxFindDataSet(nullptr, "Owned", &report), nullptr);
    EXPECT_EQ(frxFindDataSet(nullptr, "Owned", &foreign), owned);

    auto *page = new TfrxReportPage(&report);
    auto *band = new TfrxMasterData(page);
    // The name is resolved at once, and from then on the property reads back the dataset's own
    // spelling, Other, instead of the text that was assigned.
    band->SetDataSetName("other");
    EXPECT_EQ(band->DataSet(), &other);
    EXPECT_EQ(band->DataSetName(), "Other");
    // Detaching the dataset explicitly also clears the name. FreedDataSetIsForgotten shows the
    // other case, where the dataset is deleted and the name is kept.
    band->SetDataSet(nullptr);
    EXPECT_EQ(band->DataSetName(), "");
    page->SetDataSetName("Other");
    EXPECT_EQ(page->DataSet(), &other);

    TfrxReportDataSets sets(&report);
    sets.Add(&other);
    sets.Add(&ds);
    // The collection can be searched by object or by user name, and the name search ignores case
    // but needs the surrounding blanks.
    EXPECT_EQ(sets.Find(&ds), sets.Items(1));
    EXPECT_EQ(sets.Find(" PROCESS data "), sets.Items(1));
    // Assigning an empty name detaches the item but does not remove it, so the same item can be
    // linked again by name.
    sets.Items(0)->SetDataSetName("");
    EXPECT_EQ(sets.Items(0)->DataSet(), nullptr);
    sets.Items(0)->SetDataSetName("Other");
    EXPECT_EQ(sets.Items(0)->DataSet(), &other);
    // Initialize gives the listed datasets their link to the report.
    sets.Initialize();
    EXPECT_EQ(other.ReportRef, &report);
    sets.Delete(" Process data ");
    EXPECT_EQ(sets.Count(), 1);
}

// One dataset is held by a band, a page and a collection item. None of them owns it, so its
// deletion has to reach all three, or they would be left with a dangling pointer.
TEST_F(BandsPages, FreedDataSetIsForgotten)
{
    TTestReport report;
    auto *page = new TfrxReportPage(&report);
    auto *band = new TfrxMasterData(page);
    TfrxReportDataSets sets(&report);
    // It has no owner, so the test deletes it itself.
    auto *ds = new TfrxUserDataSet(nullptr);
    ds->SetName("Gone");
    band->SetDataSet(ds);
    page->SetDataSet(ds);
    sets.Add(ds);
    // The global list may hold other datasets, so the check is on the difference and not on a
    // fixed count.
    const int before = frxGlobalDataSetList()->Count();
    delete ds;
    EXPECT_EQ(frxGlobalDataSetList()->Count(), before - 1);
    EXPECT_EQ(band->DataSet(), nullptr);
    EXPECT_EQ(page->DataSet(), nullptr);
    EXPECT_EQ(sets.Items(0)->DataSet(), nullptr);
    EXPECT_EQ(band->DataSetName(), "Gone");  // the name stays for a later look-up
    sets.Initialize();                       // nothing to touch
}

TEST_F(BandsPages, CurColumnAndDBAliases)
{
    TfrxMasterData band(nullptr);
    band.Columns = 3;
    band.ColumnWidth = 100;
    band.ColumnGap = 10;
    band.ColumnsBottom = 50;
    // Columns are numbered from 1: the third starts at 2 * (100 + 10) = 220. Moving within the row
    // keeps the lowest point reached so far.
    band.SetCurColumn(3);
    EXPECT_EQ(band.Left(), 220);
    EXPECT_EQ(band.ColumnsBottom, 50);
    // Going past the last of three columns starts a new row: the column returns to 1, the left to
    // 0 and the recorded bottom is cleared for that row.
    band.SetCurColumn(4);
    EXPECT_EQ(band.CurColumn(), 1);
    EXPECT_EQ(band.Left(), 0);
    EXPECT_EQ(band.ColumnsBottom, 0);

    TfrxCustomDBDataSet db(nullptr);
    // Each line pairs a field name with its alias. GetAlias goes from field to alias and
    // ConvertAlias back again, both without regard to case, and a name that is not listed is
    // returned as it came.
    db.FieldAliases()->SetText("Temp=Temperature\r\nTime=Elapsed\r\n");
    EXPECT_EQ(db.GetAlias("TEMP"), "Temperature");
    EXPECT_EQ(db.GetAlias("Other"), "Other");
    EXPECT_EQ(db.ConvertAlias("elapsed"), "Time");
    EXPECT_EQ(db.ConvertAlias("Nope"), "Nope");
}

namespace {

// One of every page, band and dataset class, each with values other than its defaults.
void BuildTemplate(TTestReport &report)
{
    // The data page comes first, so the datasets exist before the report page and its master band
    // are linked to them.
    auto *data = new TfrxDataPage(&report);
    data->SetName("Data");
    auto *rows = new TfrxUserDataSet(data);
    rows->SetName("Rows");
    rows->SetUserName("Строки процесса");
    // Fractional on purpose: after loading, the position is expected as the whole pixels 100 and
    // 48.
    rows->SetBounds(100.4, 47.6, 28, 28);
    rows->RangeEnd = reCount;
    rows->RangeEndCount = 12;
    rows->Fields()->SetText("Время\r\nT1\r\n");
    auto *db = new TfrxCustomDBDataSet(data);
    db->SetName("Table");
    db->Enabled = false;
    db->CloseDataSource = true;
    db->OpenDataSource = false;
    db->RangeBegin = rbCurrent;
    db->FieldAliases()->SetText("T=Температура\r\n");

    auto *dialog = new TfrxDialogPage(&report);
    dialog->SetName("Dialog");
    dialog->SetCaption("Параметры \"печи\"");
    dialog->BorderStyle = bsDialog;
    dialog->SetBounds(10, 20, 300, 200);
    dialog->OnShow = "DialogShow";

    auto *page = new TfrxReportPage(&report);
    page->SetName("Page1");
    // The orientation is set before the margins because turning the page also moves the margins
    // from side to side.
    page->SetOrientation(poLandscape);
    page->LeftMargin = 10;
    page->RightMargin = 12.5;
    page->TopMargin = 7;
    page->BottomMargin = 8;
    // The columns come after the margins because their width is taken from the printable area: 297
    // - 10 - 12.5 = 274.5, so two columns of 137.25.
    page->SetColumns(2);
    page->Bin = 1;
    page->Duplex = dmVertical;
    page->SetPageCount(2);
    page->EndlessHeight = true;
    page->TitleBeforeHeader = false;
    // Angle brackets and Cyrillic letters test the escaping and the encoding of attribute text.
    page->OutlineText = "<Раздел>";
    page->HGuides()->Add("10");
    page->SetDataSet(rows);
    page->OnManualBuild = "Build";

    Extended top = 0;
    // Names a band and puts it 25 pixels below the last one at a height of 20, so that no two
    // overlap. It returns the base type, so callers cast back to the class they have just created
    // to reach that class's own fields.
    auto place = [&](TfrxBand *band, const char *name) {
        band->SetName(QString::fromLatin1(name));
        band->SetBounds(0, top, 700, 20);
        top += 25;
        band->Stretched = true;
        return band;
    };
    auto *title = place(new TfrxReportTitle(page), "Title");
    auto *titleChild = static_cast<TfrxChild *>(place(new TfrxChild(page), "TitleChild"));
    title->SetChild(titleChild);
    title->AllowSplit = true;
    place(new TfrxReportSummary(page), "Summary")->KeepChild = true;
    auto *ph = static_cast<TfrxPageHeader *>(place(new TfrxPageHeader(page), "PageHeader"));
    ph->PrintOnFirstPage = false;
    auto *pf = static_cast<TfrxPageFooter *>(place(new TfrxPageFooter(page), "PageFooter"));
    pf->PrintOnLastPage = false;
    static_cast<TfrxHeader *>(place(new TfrxHeader(page), "Header"))->ReprintOnNewPage = true;
    place(new TfrxFooter(page), "Footer")->PrintChildIfInvisible = true;
    auto *master = static_cast<TfrxDataBand *>(place(new TfrxMasterData(page), "Master"));
    master->SetDataSet(rows);
    master->Columns = 2;
    master->ColumnWidth = 340.5;
    master->ColumnGap = 9;
    master->KeepTogether = true;
    master->OnMasterDetail = "MD";
    auto *detail = static_cast<TfrxDataBand *>(place(new TfrxDetailData(page), "Detail"));
    detail->SetRowCount(4);
    // The band gives up its parent's font before its own is changed, so the font is written with
    // it.
    detail->SetParentFont(false);
    detail->Font()->SetName("Courier New");
    detail->Font()->SetStyle({fsBold});
    place(new TfrxSubdetailData(page), "Subdetail")->Visible();
    static_cast<TfrxDataBand *>(place(new TfrxDataBand4(page), "Data4"))->PrintIfDetailEmpty = true;
    static_cast<TfrxDataBand *>(place(new TfrxDataBand5(page), "Data5"))->FooterAfterEach = true;
    static_cast<TfrxDataBand *>(place(new TfrxDataBand6(page), "Data6"))->KeepHeader = true;
    auto *gh = static_cast<TfrxGroupHeader *>(place(new TfrxGroupHeader(page), "Group"));
    // The quotes, the comparison sign and the ampersand all have to survive being stored in an XML
    // attribute.
    gh->Condition = "Rows.\"Время\" > 0 & 1";
    gh->DrillDown = true;
    gh->DrillName = "Group1";
    gh->ResetPageNumbers = true;
    static_cast<TfrxGroupFooter *>(place(new TfrxGroupFooter(page), "GroupFooter"))->HideIfSingleDataRecord = true;
    place(new TfrxColumnHeader(page), "ColumnHeader")->SetVisible(false);
    place(new TfrxColumnFooter(page), "ColumnFooter")->SetRestrictions({rfDontDelete});
    static_cast<TfrxOverlay *>(place(new TfrxOverlay(page), "Overlay"))->PrintOnTop = true;
    place(new TfrxNullBand(page), "Null")->OnAfterCalcHeight = "Calc";
}

// Saves to memory, so the result can be compared as text before any file is written.
QByteArray SaveBytes(TfrxComponent *root)
{
    TMemoryStream stream;
    root->SaveToStream(&stream);
    return stream.Bytes();
}

}  // namespace

// Checks saving and loading separately. Built objects must save to the fixture, and the loaded
// fixture must save back to itself, so a property that is written but not read again is caught in
// the second half.
TEST_F(BandsPages, TemplateOfEveryClassRoundTrips)
{
    sfixture::RegisterTestClasses();
    TTestReport built;
    BuildTemplate(built);
    const QByteArray bytes = SaveBytes(&built);
    QFile fixture(FixturePath);
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    // Compared as text and not as bytes, so a failure shows readable XML with its Cyrillic
    // letters.
    EXPECT_EQ(QString::fromUtf8(bytes), QString::fromUtf8(fixture.readAll()));

    TTestReport loaded;
    {
        TFileStream in(FixturePath, fmOpenRead);
        loaded.LoadFromStream(&in);
    }
    EXPECT_EQ(loaded.Errors.Text(), "");
    auto *master = dynamic_cast<TfrxMasterData *>(loaded.FindObject("Master"));
    auto *rows = dynamic_cast<TfrxUserDataSet *>(loaded.FindObject("Rows"));
    auto *title = dynamic_cast<TfrxReportTitle *>(loaded.FindObject("Title"));
    auto *page = dynamic_cast<TfrxReportPage *>(loaded.FindObject("Page1"));
    // Stops here if an object was not found or has the wrong class, because the pointers are used
    // below.
    ASSERT_TRUE(master && rows && title && page);
    // References are stored by name, so they must lead to the newly loaded objects and not to
    // those of the report built above, which is still alive.
    EXPECT_EQ(master->DataSet(), rows);
    EXPECT_EQ(title->Child(), loaded.FindObject("TitleChild"));
    EXPECT_EQ(rows->UserName(), "Строки процесса");
    EXPECT_EQ(rows->Left(), 100);  // whole pixels through pLeft
    EXPECT_EQ(rows->Top(), 48);
    EXPECT_EQ(page->Orientation(), poLandscape);
    EXPECT_EQ(page->PaperWidth(), 297);
    EXPECT_EQ(page->ColumnPositions()->Count(), 2);
    // The row count of 4 set on the band comes back as the end count of its internal dataset.
    EXPECT_EQ(static_cast<TfrxDataBand *>(loaded.FindObject("Detail"))->RowCountDataSet()->RangeEndCount, 4);

    QTemporaryDir dir;
    const QString out = dir.filePath("saved.xml");
    {
        // The block closes the file before cmp reads it, so the output is complete on disk.
        TFileStream file(out, fmCreate);
        loaded.SaveToStream(&file);
    }
    const QString cmp = Tool("cmp");
    ASSERT_FALSE(cmp.isEmpty());
    RunTool(cmp, {FixturePath, out});
    const QString xmllint = Tool("xmllint");
    ASSERT_FALSE(xmllint.isEmpty()) << "xmllint (libxml2-utils) is needed";
    RunTool(xmllint, {"--noout", FixturePath});
}

namespace {

// A report that keeps its datasets to itself (SearchGlobalDataSets off).
class TLocalReport : public TTestReport, public TfrxDataSetSource
{
public:
    // Reads a flag, so one test can try both settings on the same report.
    bool SearchGlobalDataSets() const override { return Global; }
    TfrxReportDataSets *ReportDataSets() override { return &Sets; }
    bool Global = false;
    TfrxReportDataSets Sets{this};
};

// Records what a dialog page hands its window.
class TRecordingWindow : public TfrxDialogWindow
{
public:
    // Keeps the values it is given in public fields, where the test can compare them after each
    // call.
    void SetBounds(int l, int t, int w, int h) override { Bounds = QRect(l, t, w, h); }
    // The page asks for a client size and gets the outer size back through ow and oh. The made-up
    // frame of 8 by 30 lets the test see that the page uses the returned size.
    void SetClientSize(int w, int h, int &ow, int &oh) override
    {
        Client = QSize(w, h);
        ow = w + 8;  // the frame
        oh = h + 30;
    }
    void SetCaption(const QString &c) override { Caption = c; }
    void SetBorderStyle(TFormBorderStyle style) override { Border = style; }
    int ShowModal() override
    {
        // Reports a move while the dialog is open, the way a real window would, so the page's own
        // bounds must change during ShowModal.
        Page->WindowBoundsChanged(5, 6, 320, 240);  // the user moved it
        return 1;
    }
    // A plain pointer back to the page, which does not own it.
    TfrxDialogPage *Page = nullptr;
    TFormBorderStyle Border = bsNone;
    QRect Bounds;
    QSize Client;
    QString Caption;
};

}  // namespace

TEST_F(BandsPages, FindDataSetInTheReportsOwnList)
{
    TLocalReport report;
    auto *page = new TfrxReportPage(&report);
    auto *band = new TfrxMasterData(page);
    TfrxUserDataSet listed(nullptr), global(nullptr);
    listed.SetName("Listed");
    global.SetName("Global");
    report.Sets.Add(&listed);
    // The report's list is searched first and ignores case. With the global search off, a dataset
    // outside the list is not found, even when it is passed in as the current one.
    EXPECT_EQ(FindDataSet(band, &global, "listed"), &listed);
    EXPECT_EQ(FindDataSet(band, &global, "Global"), nullptr);  // not in the report's list
    // With the flag on, the same look-up reaches the global dataset. The last check starts from
    // the report itself, so the component handed in need not lie below a report.
    report.Global = true;
    EXPECT_EQ(FindDataSet(band, nullptr, "Global"), &global);
    EXPECT_EQ(FindDataSet(&report, nullptr, "Listed"), &listed);
}

TEST_F(BandsPages, DialogPageWindow)
{
    {
        // This runs before a factory is installed, so the page has no window. Showing it must fail
        // with an error that names the page.
        TfrxDialogPage page(nullptr);
        page.SetName("Dialog1");
        try {
            page.ShowModal();
            FAIL() << "a dialog page showed without a window";
        } catch (const Exception &e) {
            EXPECT_TRUE(e.Message().contains("Dialog1"));
        }
    }
    TRecordingWindow *window = nullptr;
    // The factory gives up ownership of the window and the test keeps only a plain pointer for
    // looking at it. The lambda holds a reference to a local variable, so the factory has to be
    // removed before the test ends.
    frxSetDialogWindowFactory([&](TfrxDialogPage *p) {
        auto w = std::make_unique<TRecordingWindow>();
        w->Page = p;
        window = w.get();
        return w;
    });
    TfrxDialogPage page(nullptr);
    page.SetBounds(10.4, 20.6, 300.5, 200);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Bounds, QRect(10, 21, 300, 200));  // nearest integers, halves to even
    // Each client size setter is answered with an outer size: 400 wide gives 408 and 250 high
    // gives 280.
    page.SetClientWidth(400);
    page.SetClientHeight(250);
    EXPECT_EQ(window->Client, QSize(400, 250));
    EXPECT_EQ(page.Width(), 408);  // the outer size the window took
    EXPECT_EQ(page.Height(), 280);
    page.SetCaption("Ввод");
    // The border style is a plain field, so assigning it calls nothing. The window is checked for
    // it only after ShowModal.
    page.BorderStyle = bsDialog;
    EXPECT_EQ(page.ShowModal(), 1);
    EXPECT_EQ(page.ModalResult(), 1);
    EXPECT_EQ(window->Caption, "Ввод");
    EXPECT_EQ(window->Border, bsDialog);
    // These values come from the move reported during ShowModal and replace the size set earlier.
    EXPECT_EQ(page.Left(), 5);
    EXPECT_EQ(page.Width(), 320);
    // Removes the lambda that refers to this test's local variable, so later dialog pages do not
    // call it.
    frxSetDialogWindowFactory(nullptr);
}
