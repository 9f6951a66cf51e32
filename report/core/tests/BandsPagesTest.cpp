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
#include "report/core/tests/SerializerFixtures.h"

using sfixture::TTestReport;

namespace {

const QString FixturePath = QStringLiteral(KILNAR_TEST_DIR "/fixtures/bands-pages.xml");

QStringList PropNames(TClass cls)
{
    QStringList names;
    for (const TPropInfo *p : cls->Properties())
        names << p->Name;
    return names;
}

const QStringList common = {"Name", "Tag", "Description", "Font", "Height", "Left", "ParentFont",
                            "Restrictions", "Top", "Vertical", "Visible", "Width",
                            "OnAfterCalcHeight", "OnAfterPrint", "OnBeforePrint"};

// A page that draws on the character grid, as the dot-matrix page does.
class TGridPage : public TfrxReportPage
{
    KILNAR_CLASS(TGridPage, TfrxReportPage)
public:
    explicit TGridPage(TComponent *owner) : TfrxReportPage(owner) {}
    bool SnapsToCharGrid() const override { return true; }
};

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
    void SetUp() override { frxReportCoreStart(); }
};

}  // namespace

TEST_F(BandsPages, PublishedListsInTheirOrder)
{
    struct Row {
        TClass cls;
        QStringList further;
    };
    const QStringList titleLike = {"AllowSplit", "Child", "KeepChild", "PrintChildIfInvisible",
                                   "StartNewPage", "Stretched"};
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
    for (const Row &row : bands)
        EXPECT_EQ(PropNames(row.cls), common + row.further) << row.cls->ClassName.toStdString();

    const QStringList dataSet = {"Name", "Tag", "Description", "Enabled", "RangeBegin", "RangeEnd",
                                 "RangeEndCount", "UserName", "OnCheckEOF", "OnFirst", "OnNext", "OnPrior"};
    const Row others[] = {
        // Without BackPicture, Color and Frame, which come with the views.
        {TfrxReportPage::StaticClass(),
         {"Name", "Tag", "Font", "Visible", "Orientation", "PaperWidth", "PaperHeight", "PaperSize",
          "LeftMargin", "RightMargin", "TopMargin", "BottomMargin", "MirrorMargins", "Columns", "ColumnWidth",
          "ColumnPositions", "Bin", "BinOtherPages", "BackPictureVisible", "BackPicturePrintable", "PageCount",
          "DataSet", "DataSetName", "Duplex", "EndlessHeight", "EndlessWidth", "LargeDesignHeight",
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
    for (const Row &row : others)
        EXPECT_EQ(PropNames(row.cls), row.further) << row.cls->ClassName.toStdString();
}

TEST_F(BandsPages, DefaultsAndStoredRules)
{
    // Property, class, default declared (ordinal properties written only when they differ).
    struct Row {
        TClass cls;
        const char *prop;
        bool hasDefault;
        qint64 value;
    };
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
        ASSERT_NE(p, nullptr) << r.prop;
        EXPECT_EQ(p->HasDefault, r.hasDefault) << r.cls->ClassName.toStdString() << "." << r.prop;
        if (r.hasDefault)
            EXPECT_EQ(p->Default, r.value) << r.cls->ClassName.toStdString() << "." << r.prop;
    }
    // The font is written only when the object has its own.
    TfrxMasterData band(nullptr);
    EXPECT_FALSE(GetPropInfo(&band, "Font")->IsStored(&band));
    band.Font()->SetSize(12);
    EXPECT_TRUE(GetPropInfo(&band, "Font")->IsStored(&band));
    // What the constructors give.
    TfrxDataPage data(nullptr);
    data.SetWidth(5);
    EXPECT_EQ(data.Width(), 1000);
    EXPECT_EQ(data.Height(), 1000);
    TfrxUserDataSet ds(nullptr);
    EXPECT_EQ(ds.Width(), 28);
    EXPECT_FALSE(ds.ObjectStyle().Contains(csPreviewVisible));
    EXPECT_EQ(TfrxMasterData(nullptr).TemplateObjectCount, -1);
    TfrxDialogPage dialog(nullptr);
    EXPECT_EQ(dialog.Font()->Name(), "Tahoma");
    EXPECT_EQ(dialog.Font()->Size(), 8);
}

TEST_F(BandsPages, PaperGeometry)
{
    frxSetPrinterDefaults(nullptr);
    TfrxReportPage page(nullptr);
    EXPECT_EQ(page.NameBase(), "Page");
    EXPECT_EQ(page.PaperSize(), 9);
    EXPECT_EQ(page.Orientation(), poPortrait);
    EXPECT_EQ(page.PaperWidth(), 210);
    EXPECT_EQ(page.PaperHeight(), 297);
    EXPECT_EQ(page.LeftMargin + page.RightMargin + page.TopMargin + page.BottomMargin, 0);
    EXPECT_EQ(page.Width(), 794);
    EXPECT_EQ(page.Height(), 1123);

    page.SetDefaults();
    EXPECT_EQ(page.LeftMargin, 10);
    EXPECT_EQ(page.BottomMargin, 10);
    EXPECT_EQ(page.PaperSize(), 9);
    EXPECT_EQ(page.Orientation(), poPortrait);
    {
        TLetterLandscape letter;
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
    page.SetPaperSize(11);
    EXPECT_EQ(page.PaperWidth(), 210);
    EXPECT_EQ(page.PaperHeight(), 148);
    page.SetPaperSize(48);
    EXPECT_EQ(page.PaperSize(), 48);
    EXPECT_EQ(page.PaperWidth(), 210);
    EXPECT_EQ(page.PaperHeight(), 148);
    page.SetOrientation(poPortrait);

    page.SetPaperWidth(100.123456789);
    EXPECT_EQ(page.PaperWidth(), 100.12345679);
    EXPECT_EQ(page.PaperSize(), 256);
    EXPECT_EQ(page.Width(), 378);
    page.SetSizeAndDimensions(8, 297.000000004, 420);
    EXPECT_EQ(page.PaperWidth(), 297);
    EXPECT_EQ(page.PaperSize(), 8);

    page.SetPageCount(0);
    EXPECT_EQ(page.PageCount(), 1);
    page.SetPageCount(3);
    EXPECT_EQ(page.PageCount(), 3);

    TfrxReportPage a4(nullptr);
    a4.LeftMargin = a4.RightMargin = 10;
    a4.SetColumns(3);
    EXPECT_DOUBLE_EQ(a4.ColumnWidth, 190.0 / 3);
    ASSERT_EQ(a4.ColumnPositions()->Count(), 3);
    EXPECT_EQ(a4.ColumnPositions()->Strings(0), "0");
    EXPECT_EQ(a4.ColumnPositions()->Strings(1), FloatToStr(190.0 / 3));
    EXPECT_EQ(a4.ColumnPositions()->Strings(2), FloatToStr(2 * (190.0 / 3)));
    a4.SetColumns(0);
    EXPECT_EQ(a4.ColumnPositions()->Count(), 0);
}

TEST_F(BandsPages, PaperTable)
{
    struct Row {
        int number;
        bool known;
        Extended width, height;
    } rows[] = {{9, true, 210, 297}, {1, true, 215.9, 279.4}, {8, true, 297, 420}, {68, true, 322, 445},
                {26, true, 863.6, 1117.6}, {48, false, -1, -1}, {49, false, -1, -1}, {0, false, -1, -1},
                {69, false, -1, -1}, {256, false, -1, -1}};
    for (const Row &r : rows) {
        Extended w = -1, h = -1;
        EXPECT_EQ(frxGetPaperDimensions(r.number, w, h), r.known) << r.number;
        EXPECT_EQ(w, r.width) << r.number;
        EXPECT_EQ(h, r.height) << r.number;
    }
    int known = 0;
    for (int n = 0; n < 300; ++n) {
        Extended w, h;
        known += frxGetPaperDimensions(n, w, h);
    }
    EXPECT_EQ(known, 66);
}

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
    vertical->Vertical = true;
    vertical->SetTop(30);
    master->SetLeft(5);
    title->SetLeft(4);
    page.AlignChildren();
    const Extended printable = 190 * fr01cm;
    EXPECT_DOUBLE_EQ(title->Width(), printable - 4);
    EXPECT_DOUBLE_EQ(header->Width(), printable);
    EXPECT_DOUBLE_EQ(overlay->Width(), printable);
    EXPECT_DOUBLE_EQ(master->Width(), 95 * fr01cm);
    EXPECT_DOUBLE_EQ(column->Width(), 95 * fr01cm);
    EXPECT_DOUBLE_EQ(vertical->Height(), 277 * fr01cm - 30);
    EXPECT_EQ(page.Width(), 794);  // back to the whole paper
    EXPECT_EQ(page.Height(), 1123);
    EXPECT_EQ(page.FindBand(TfrxDataBand::StaticClass()), master);
    EXPECT_EQ(page.FindBand(TfrxFooter::StaticClass()), nullptr);
}

TEST_F(BandsPages, BandNamesNumbersGridAndChildren)
{
    ASSERT_EQ(frxBands().size(), 18);
    TfrxMasterData master(nullptr);
    TfrxOverlay overlay(nullptr);
    TfrxNullBand null(nullptr);
    TfrxDataBand plain(nullptr);
    EXPECT_EQ(master.BandNumber(), 6);
    EXPECT_EQ(overlay.BandNumber(), 17);
    EXPECT_EQ(TfrxGroupHeader(nullptr).BandNumber(), 12);
    EXPECT_EQ(null.BandNumber(), 0);
    EXPECT_EQ(plain.BandNumber(), 0);
    EXPECT_EQ(master.GetBandName(), "MasterData");
    EXPECT_EQ(TfrxDataBand4(nullptr).GetBandName(), "Data4");
    EXPECT_EQ(TfrxReportTitle(nullptr).GetBandName(), "ReportTitle");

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

    TfrxChild a(nullptr), b(nullptr), c(nullptr);
    a.SetChild(&b);
    EXPECT_THROW(b.SetChild(&a), Exception);
    EXPECT_EQ(b.Child(), nullptr);
    b.SetChild(&c);
    try {
        c.SetChild(&a);
        FAIL() << "a loop of three was accepted";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Circular child reference is not allowed");
    }
    EXPECT_EQ(c.Child(), nullptr);
    EXPECT_THROW(a.SetChild(&a), Exception);
    EXPECT_EQ(a.Child(), &b);
    {
        TfrxChild gone(nullptr);
        c.SetChild(&gone);
    }
    EXPECT_EQ(c.Child(), nullptr);

    // A band always writes its top; a drill-down group header adds its name, escaped.
    TfrxGroupHeader group(nullptr), templ(nullptr);
    EXPECT_EQ(group.Diff(&templ), " t=\"0\"");
    group.DrillDown = true;
    group.DrillName = "Group1";
    EXPECT_EQ(group.Diff(&templ), " t=\"0\" DrillName=\"Group1\"");
    group.DrillName = "a\"<&";
    EXPECT_EQ(group.Diff(&templ), " t=\"0\" DrillName=\"a&#34;&#60;&#38;\"");
}
