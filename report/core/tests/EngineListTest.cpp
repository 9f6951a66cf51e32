// The engine's milestone: the list fixture (the program's largest report's shape, two page columns
// on A4) prepared over rows fed as the program feeds them.

#include <gtest/gtest.h>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Graphic.h"
#include "platform/rtl/Streams.h"
#include "report/core/Bands.h"
#include "platform/rtl/TypeInfo.h"
#include "report/core/ReportPages.h"
#include "report/core/Views.h"
#include "report/core/tests/support/EngineTestKit.h"
#include "report/core/tests/support/FixtureRows.h"

using namespace support;

namespace {

// Body 1046.94 px (A4, margins 10 mm) less the page footer (20) that FreeSpace reserves on every
// page: rows (20 px) fit while CurY + 20 <= 1026.94.
// Page 1: title 60 + page header 20 = 80 (column top), column header 20, data header 20: rows
// start at 120, so (1026.94 - 120) / 20 = 45 rows per column, 90 on the page.
// Later pages: page header 20, column header 20, data header 20: rows start at 60, 48 per column.
constexpr int kRowsPerColumnPage1 = 45;
constexpr int kRowsPerColumnLater = 48;

struct ListRun : EngineRun {
    explicit ListRun(int rows, bool textOnly = false) : EngineRun(textOnly), Rows("Rows", rows)
    {
        EXPECT_TRUE(Load(QStringLiteral("list")));
        Answer([this](const QString &name) { return ListRowValue(Rows.RecNo(), name); });
        Report->OnBeforePrint = [this](TfrxReportComponent *sender) {
            if (sender->Name() == u"Logo") {
                auto *picture = static_cast<TfrxPictureView *>(sender);
                TBitmap bitmap;
                bitmap.SetSize(4, 4);
                picture->Picture()->Assign(&bitmap);
            }
        };
    }
    FedRows Rows;
};

// Row numbers (the first cell) of each page column, in page order: [page][column].
QList<QList<QList<int>>> RowsByColumn(EngineRun &run)
{
    QList<QList<QList<int>>> pages;
    RecordingStore *store = run.Store();
    for (int i = 0; i < store->GetCount(); ++i) {
        QList<QList<int>> columns{{}, {}};
        for (const RecordingStore::Entry &band : store->PageAt(i).Objects) {
            if (band.Name != u"MasterData1")
                continue;
            const int column = band.Left > 1 ? 1 : 0;
            for (const RecordingStore::Entry &cell : band.Children)
                if (cell.Name == u"Cell1")
                    columns[column] << static_cast<TfrxMemoView *>(cell.Copy.get())->Text().trimmed().toInt();
        }
        pages << columns;
    }
    return pages;
}

}  // namespace

TEST(EngineList, HundredRowsMatchTheGoldenTraceAndTheHandComputation)
{
    ListRun run(100);
    QByteArray before;
    {
        TMemoryStream stream;
        run.Report->SaveToStream(&stream);
        before = stream.Bytes();
    }
    ASSERT_TRUE(run.Prepare());
    EXPECT_EQ(run.Report->Errors()->Count(), 0) << run.Report->Errors()->Text().toStdString();
    ExpectGoldenTrace(run, QStringLiteral("list-100"));

    const auto pages = RowsByColumn(run);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(pages[0][0].size(), kRowsPerColumnPage1);
    EXPECT_EQ(pages[0][1].size(), kRowsPerColumnPage1);
    EXPECT_EQ(pages[1][0].size(), 100 - 2 * kRowsPerColumnPage1);
    EXPECT_EQ(pages[0][1].first(), kRowsPerColumnPage1 + 1);

    // Column 2 starts at ColumnPositions[1] with the column header reprinted above the rows.
    const RecordingStore::Page &page1 = run.Store()->PageAt(0);
    QStringList secondColumn;
    for (const RecordingStore::Entry &band : page1.Objects)
        if (band.Left > 1)
            secondColumn << band.Name;
    EXPECT_EQ(secondColumn.mid(0, 3), (QStringList{"ColumnHeader1", "Header1", "MasterData1"}));
    for (const RecordingStore::Entry &band : page1.Objects)
        if (band.Left > 1)
            EXPECT_NEAR(double(band.Left), 95 * 3.77953, 1e-6);

    // No page footer on page 1; "- 2 -" on page 2.
    EXPECT_TRUE(run.Store()->TextsOf(0, "PageFooter1").isEmpty());
    QStringList footerTexts;
    for (const RecordingStore::Entry &band : run.Store()->PageAt(1).Objects)
        if (band.Name == u"PageFooter1")
            footerTexts << static_cast<TfrxMemoView *>(band.Children.front().Copy.get())->Text().trimmed();
    EXPECT_EQ(footerTexts, QStringList{"- 2 -"});

    // The picture set in OnBeforePrint is the first picture stored.
    const QStringList logo = run.Store()->TextsOf(0, "Logo");
    ASSERT_EQ(logo.size(), 1);
    EXPECT_TRUE(logo[0].contains(" ImageIndex=\"1\"")) << logo[0].toStdString();

    TMemoryStream after;
    run.Report->SaveToStream(&after);
    EXPECT_EQ(after.Bytes(), before);
}

// Row counts at the edges: none (no page with PrintIfEmpty off), one, a first column exactly full,
// and one row more, which opens the second column.
TEST(EngineList, RowCountsAtTheEdges)
{
    struct Case {
        int rows;
        bool printIfEmpty;
        int pages;
        QList<int> page1Columns;
    };
    const Case cases[] = {
        {0, false, 0, {}},
        {0, true, 1, {0, 0}},
        {1, false, 1, {1, 0}},
        {kRowsPerColumnPage1, false, 1, {kRowsPerColumnPage1, 0}},
        {kRowsPerColumnPage1 + 1, false, 1, {kRowsPerColumnPage1, 1}},
        {2 * kRowsPerColumnPage1 + 2 * kRowsPerColumnLater + 1, false, 3, {kRowsPerColumnPage1, kRowsPerColumnPage1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, PrintIfEmpty " << c.printIfEmpty);
        ListRun run(c.rows);
        run.Report->EngineOptions()->PrintIfEmpty = c.printIfEmpty;
        ASSERT_TRUE(run.Prepare());
        EXPECT_EQ(run.Store()->GetCount(), c.pages);
        if (c.pages == 0)
            continue;
        const auto pages = RowsByColumn(run);
        EXPECT_EQ(pages[0][0].size(), c.page1Columns[0]);
        EXPECT_EQ(pages[0][1].size(), c.page1Columns[1]);
        const QString written = WriteTraceFile(QStringLiteral("list-edge"), run.Trace());
        EXPECT_EQ(CheckTrace(written, {"--rows-band", "MasterData1", "--row-cell", "Cell1", "--rows",
                                                  QString::number(c.rows)})
                      .toStdString(),
                  "");
    }
}

// The engine pumps messages once per data-band loop; a pump handler that stops the run at row 40
// leaves that page finished and the run successful. Under WorkerThreadMode nothing is pumped.
TEST(EngineList, PumpingAndTermination)
{
    {
        VirtualClock clock;
        ScopedAppClock scope(clock);
        ListRun run(100);
        int pumps = 0;
        clock.SetPumpHook([&] {
            ++pumps;
            if (run.Rows.RecNo() == 39)
                run.Report->SetTerminated(true);
        });
        EXPECT_TRUE(run.Prepare());
        EXPECT_GT(pumps, 40);
        ASSERT_EQ(run.Store()->GetCount(), 1);
        const auto pages = RowsByColumn(run);
        EXPECT_EQ(pages[0][0].size(), 40);
        // The band loop closes as after its last row: the table's footer ends the finished page.
        EXPECT_EQ(run.Store()->TextsOf(0, "Footer1").size(), 1);
    }
    {
        VirtualClock clock;
        ScopedAppClock scope(clock);
        ListRun run(100);
        run.Report->EngineOptions()->WorkerThreadMode = true;
        int pumps = 0;
        clock.SetPumpHook([&] { ++pumps; });
        EXPECT_TRUE(run.Prepare());
        EXPECT_EQ(pumps, 0);
        EXPECT_EQ(run.Store()->GetCount(), 2);
    }
}

// What the store keeps per object in the final pass: a band's " t=", a memo's " u=" (its printed
// text), the picture's " ImageIndex=1"; in the first pass of a double pass only geometry.
TEST(EngineList, StoredAttributeTexts)
{
    ListRun run(3);
    ASSERT_TRUE(run.Prepare());
    RecordingStore *store = run.Store();
    const QStringList bands = store->TextsOf(0, "MasterData1");
    ASSERT_EQ(bands.size(), 3);
    EXPECT_TRUE(bands[1].contains(" t=\"140\"")) << bands[1].toStdString();
    const QStringList cells = store->TextsOf(0, "Cell1");
    ASSERT_EQ(cells.size(), 3);
    EXPECT_TRUE(cells[2].contains(" u=\"3")) << cells[2].toStdString();
    EXPECT_TRUE(store->TextsOf(0, "Logo").value(0).contains(" ImageIndex=\"1\""));
}

// Headers reprinted on a new page that leave less room under them than a row (each fits the body
// under the page and column headers alone): the run ends, and the rows and the footer are printed
// within the body, under the page and column headers, where the reprinted header gives way.
TEST(EngineList, HeadersThatLeaveNoRoomForARowGiveWay)
{
    ListRun run(3);
    static_cast<TfrxReportPage *>(run.Find("Page1"))->SetColumns(1);
    run.Find("Header1")->SetHeight(980);
    ASSERT_TRUE(run.Prepare()) << run.Report->Errors()->Text().toStdString();
    ExpectGoldenTrace(run, QStringLiteral("fault-header-overflow"), false);
    EXPECT_EQ(run.Store()->GetCount(), 3);
    QList<int> rowsPerPage;
    for (int i = 0; i < run.Store()->GetCount(); ++i)
        rowsPerPage << int(run.Store()->TextsOf(i, "Cell1").size());
    EXPECT_EQ(rowsPerPage, (QList<int>{0, 0, 3}));
}

// StopReport (as a script calls it) ends the run by the report's Terminated flag; DoublePass is
// published read-only from the engine options.
TEST(EngineList, StopReportAndDoublePassForScripts)
{
    ListRun run(100);
    run.Report->EngineOptions()->DoublePass = true;
    EXPECT_TRUE(GetOrdProp(run.Engine(), "DoublePass"));
    run.Report->EngineOptions()->DoublePass = false;
    run.Report->OnBeforePrint = [&](TfrxReportComponent *sender) {
        if (sender->Name() == u"MasterData1" && run.Rows.RecNo() == 9)
            run.Engine()->StopReport();
    };
    EXPECT_TRUE(run.Prepare());
    EXPECT_TRUE(run.Report->Terminated());
    ASSERT_EQ(run.Store()->GetCount(), 1);
    EXPECT_EQ(run.Store()->TextsOf(0, "MasterData1").size(), 10);
    EXPECT_FALSE(GetOrdProp(run.Engine(), "DoublePass"));
}

// A page's own objects (not in a band) print once per run of the page, through a band over the
// page at the current position, and go back to the page in their places.
TEST(EngineList, PageObjectsPrintOnceAndStayOnThePage)
{
    ListRun run(100);
    run.Report->EngineOptions()->DestroyForms = false;
    auto *page = static_cast<TfrxReportPage *>(run.Find("Page1"));
    auto *mark = new TfrxMemoView(page);
    mark->SetName("Mark");
    mark->SetBounds(10, 500, 100, 20);
    mark->SetText("Draft");
    // The page keeps its children in their order.
    QList<TfrxComponent *> before;
    for (int i = 0; i < page->ChildCount(); ++i)
        before << page->TfrxComponent::Child(i);
    ASSERT_TRUE(run.Prepare()) << run.Report->Errors()->Text().toStdString();
    QList<TfrxComponent *> after;
    for (int i = 0; i < page->ChildCount(); ++i)
        after << page->TfrxComponent::Child(i);
    EXPECT_EQ(after, before);
    EXPECT_EQ(mark->Parent(), page);
    EXPECT_EQ(run.Store()->TextsOf(0, "Mark").size(), 1);
    EXPECT_EQ(run.Store()->TextsOf(1, "Mark").size(), 0);
    EXPECT_EQ(WriteTrace(run.Store()).count("name=\"Mark\" class=\"TfrxMemoView\" left=\"10\" top=\"600\""), 1);
    EXPECT_EQ(CheckTrace(WriteTraceFile("list-page-objects", run.Trace()), GoldenCheckOptions("list-100")).toStdString(), "");
}
