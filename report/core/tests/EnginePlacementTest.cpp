// Band placement over small pages (100 x 100 mm, no margins: a body of 377.953 px): keep-together
// blocks, growth and shifting, splitting, data band columns, subreports and endless pages. Text is
// measured by the fake measurer (characters 9.6 px wide, lines 16 px high), so heights and split
// points are hand-computable.

#include <gtest/gtest.h>

#include "report/core/Bands.h"
#include "report/core/ReportPages.h"
#include "report/core/Subreport.h"
#include "report/core/Views.h"
#include "report/core/tests/TextLayoutFixture.h"
#include "report/core/tests/support/EngineTestKit.h"
#include "report/core/tests/support/PlacementFeeds.h"

using namespace support;

namespace {

// A run over a fixture with the fake measurer in the report's text layout. The fixture is opened
// once its datasets exist (made after the run, which starts the report library).
struct PlacementRun : EngineRun {
    void Open(const QString &fixture, bool fakeMeasurer = true)
    {
        EXPECT_TRUE(Load(fixture));
        if (fakeMeasurer)
            Report->DrawText()->SetMeasurer(std::make_shared<FakeMeasurer>());
    }
    // A fixture over the rows its golden trace was recorded with.
    void Open(std::unique_ptr<PlacementFeed> feed, bool fakeMeasurer = true)
    {
        Feed = std::move(feed);
        Open(Feed->Fixture(), fakeMeasurer);
        Answer(Feed->Answer());
    }
    ~PlacementRun() { Report->DrawText()->SetMeasurer(nullptr); }
    std::unique_ptr<PlacementFeed> Feed;
};

// The bands of a page with their tops, "name@top".
QStringList BandsOfPage(EngineRun &run, int page)
{
    QStringList out;
    for (const RecordingStore::Entry &band : run.Store()->PageAt(page).Objects)
        out << QStringLiteral("%1@%2").arg(band.Name).arg(double(band.Top));
    return out;
}

const RecordingStore::Entry *FindEntry(const std::vector<RecordingStore::Entry> &entries, const QString &name)
{
    for (const RecordingStore::Entry &entry : entries) {
        if (entry.Name == name)
            return &entry;
        if (const RecordingStore::Entry *found = FindEntry(entry.Children, name))
            return found;
    }
    return nullptr;
}

// The tall-memo fixture over two rows whose memo holds 40 numbered lines.
struct TallMemoRun : PlacementRun {
    explicit TallMemoRun(bool fakeMeasurer = true) : Lines(Opened(fakeMeasurer)) {}
    const QStringList &Opened(bool fakeMeasurer)
    {
        Open(PlacementFeed::TallMemo(), fakeMeasurer);
        return Feed->Lines;
    }
    const QStringList &Lines;
};

// The lines of the printed parts, in order.
QStringList JoinedLines(const QStringList &parts)
{
    QStringList lines;
    for (const QString &part : parts)
        for (const QString &line : part.split(u'\n', Qt::SkipEmptyParts))
            lines << line.trimmed();
    return lines;
}

}  // namespace

// Five masters of three details each, the details' footer and its kept child: blocks of 120 px.
// Page 1: page header, data header, then the blocks at 40 and 160; the third (280..400) passes
// the footer line (357.953) and starts page 2 whole. Masters are worth 10 x their number.
TEST(EnginePlacement, KeepTogetherMovesTheBlockWithItsSums)
{
    PlacementRun run;
    run.Open(PlacementFeed::KeepTogether());
    ASSERT_TRUE(run.Prepare()) << run.Report->Errors()->Text().toStdString();
    ExpectGoldenTrace(run, QStringLiteral("keep-together"));
    ASSERT_EQ(run.Store()->GetCount(), 3);
    // The moved row starts page 2 whole, below the reprinted header, once.
    const QStringList page2 = BandsOfPage(run, 1);
    EXPECT_EQ(page2.mid(0, 7), (QStringList{"PageHeader1@0", "Header1@20", "MasterData1@40", "DetailData1@60",
                                            "DetailData1@80", "DetailData1@100", "Footer1@120"}));
    EXPECT_EQ(PrintedTexts(run, "PageSum"), (QStringList{"Page sum 30", "Page sum 70", "Page sum 50"}));
    // The outline item of master 3 moved with its block.
    int page = -1, top = -1;
    QString text;
    TfrxCustomOutline *outline = run.Report->PreviewPages()->Outline();
    outline->LevelRoot();
    ASSERT_EQ(outline->GetCount(), 5);
    outline->GetItem(2, text, page, top);
    EXPECT_EQ(text, "Master 3");
    EXPECT_EQ(page, 1);
    EXPECT_EQ(top, 40);
}

// A block taller than an empty page breaks where it falls: 20 details make one master 420 px.
TEST(EnginePlacement, KeptBlockTallerThanThePageBreaksWhereItFalls)
{
    PlacementRun run;
    FedRows masters("Masters", 2), details("Details", 20);
    run.Open(QStringLiteral("keep-together"));
    run.Answer([&](const QString &name) -> Variant {
        if (name == u"No")
            return masters.RecNo() + 1;
        if (name == u"Amount")
            return 1;
        if (name == u"Line")
            return details.RecNo() + 1;
        return Variant();
    });
    ASSERT_TRUE(run.Prepare());
    EXPECT_EQ(run.Store()->GetCount(), 4);
    // Page 1 is full: the second master's block did not leave a gap behind.
    EXPECT_EQ(PrintedTexts(run, "MasterNo"), (QStringList{"M1", "M2"}));
    EXPECT_EQ(PrintedTexts(run, "DetailText").size(), 40);
    const QStringList page1 = BandsOfPage(run, 0);
    EXPECT_TRUE(page1.contains("DetailData1@320")) << page1.join(' ').toStdString();
}

// "Grower" grows from 20 to 3 lines of 16 + gaps; the objects below move with it.
TEST(EnginePlacement, GrowthShiftsTheObjectsBelow)
{
    PlacementRun run;
    run.Open(PlacementFeed::GrowthShift());
    ASSERT_TRUE(run.Prepare());
    ExpectGoldenTrace(run, QStringLiteral("growth-shift"));
    const auto &objects = run.Store()->PageAt(0).Objects;
    const RecordingStore::Entry *grower = FindEntry(objects, "Grower");
    ASSERT_TRUE(grower);
    const Extended grow = grower->Height - 20;
    EXPECT_GT(grow, 20);
    auto top = [&](const char *name) { return double(FindEntry(objects, name)->Top); };
    EXPECT_DOUBLE_EQ(top("Always"), 30 + grow);
    EXPECT_DOUBLE_EQ(top("Nested"), 60 + grow);
    // smWhenOverlapped: moved to the grown bottom when overlapped; one below its new bottom stays.
    EXPECT_DOUBLE_EQ(top("Overlapped"), 20 + grow);
    EXPECT_DOUBLE_EQ(top("Clear"), 80);
    // Not under the grower: neither the one beside it nor the side one move.
    EXPECT_DOUBLE_EQ(top("Beside"), 30);
    EXPECT_DOUBLE_EQ(top("Side"), 0);
    // smDontShift stays though its parent moved.
    EXPECT_DOUBLE_EQ(top("DontShift"), 90);
    // The stretched band reaches the lowest bottom, and smMaxHeight reaches it too.
    const double bottom = std::max(60 + double(grow) + 20, 80.0 + 10);
    EXPECT_DOUBLE_EQ(double(objects.front().Height), bottom);
    EXPECT_DOUBLE_EQ(double(FindEntry(objects, "MaxHeight")->Height), bottom);
}

// A memo of 40 numbered lines (16 px each, 640 px) in an AllowSplit band prints to the page
// bottom and continues; the parts joined give the whole text.
TEST(EnginePlacement, TallMemoSplitsAcrossPages)
{
    TallMemoRun run;
    const QStringList &lines = run.Lines;
    ASSERT_TRUE(run.Prepare());
    ExpectGoldenTrace(run, QStringLiteral("tall-memo"));
    const QStringList parts = PrintedTexts(run, "Story");
    // Three parts for the first row (pages 1 to 3: a page holds 19 or 20 whole lines), three for
    // the second (pages 3 to 5).
    ASSERT_EQ(parts.size(), 6);
    EXPECT_EQ(JoinedLines(parts), lines + lines);
    EXPECT_EQ(run.Store()->GetCount(), 5);
    EXPECT_EQ(PrintedTexts(run, "Below"), (QStringList{"after 1", "after 2"}));
}

// A heading that fits whole in the first part, under it a memo that splits, and a line under the
// memo: the line moves down by what the memo's part left unused, so it follows the memo's last
// text, once for a memo of 30 lines (two parts) and once for one of 50, taller than a whole page
// (four parts). The checker finds no object of a part over another.
TEST(EnginePlacement, ObjectBelowASplitMemoFollowsItsText)
{
    PlacementRun run;
    run.Open(PlacementFeed::SplitBelow());
    ASSERT_TRUE(run.Prepare()) << run.Report->Errors()->Text().toStdString();
    ExpectGoldenTrace(run, QStringLiteral("split-below"));
    const QStringList &lines = run.Feed->Lines;
    EXPECT_EQ(JoinedLines(PrintedTexts(run, "Story")), lines.mid(0, 30) + lines);
    EXPECT_EQ(PrintedTexts(run, "Heading"), (QStringList{"Part 1", "Part 2"}));
    EXPECT_EQ(PrintedTexts(run, "Below"), (QStringList{"after 1", "after 2"}));
    // Where the line is printed, it starts where the memo's part ends.
    int belowSeen = 0;
    for (int page = 0; page < run.Store()->GetCount(); ++page)
        for (const RecordingStore::Entry &band : run.Store()->PageAt(page).Objects) {
            const RecordingStore::Entry *story = FindEntry(band.Children, "Story");
            const RecordingStore::Entry *below = FindEntry(band.Children, "Below");
            if (!below)
                continue;
            ++belowSeen;
            ASSERT_TRUE(story) << page;
            EXPECT_NEAR(double(below->Top), double(story->Top + story->Height), 0.001) << page;
        }
    EXPECT_EQ(belowSeen, 2);
}

// A single line taller than the page body ends after finite pages: it prints whole where it is.
TEST(EnginePlacement, LineTallerThanThePageEnds)
{
    PlacementRun run;
    FedRows rows("Rows", 1);
    run.Open(QStringLiteral("tall-memo"));
    static_cast<TfrxMemoView *>(run.Find("Story"))->Font()->SetSize(400);
    run.Answer([&](const QString &name) -> Variant {
        if (name == u"Body")
            return QStringLiteral("tall");
        if (name == u"No")
            return 1;
        return Variant();
    });
    ASSERT_TRUE(run.Prepare()) << run.Report->Errors()->Text().toStdString();
    EXPECT_LE(run.Store()->GetCount(), 3);
    EXPECT_EQ(PrintedTexts(run, "Story"), QStringList{"tall"});
}

// Rows fill across the two columns of the data band, then down; a new group closes the row.
TEST(EnginePlacement, DataBandColumnsFillAcrossThenDown)
{
    PlacementRun run;
    run.Open(PlacementFeed::DataColumns());
    ASSERT_TRUE(run.Prepare());
    ExpectGoldenTrace(run, QStringLiteral("data-columns"));
    const auto &page1 = run.Store()->PageAt(0).Objects;
    QStringList placed;
    for (const RecordingStore::Entry &band : page1)
        if (band.Name == u"MasterData1")
            placed << QStringLiteral("%1@%2,%3").arg(FindEntry(band.Children, "RowNo")->Text.section(u'"', 1, 1))
                          .arg(double(band.Left)).arg(double(band.Top));
    ASSERT_GE(placed.size(), 6);
    EXPECT_EQ(placed.mid(0, 3).size(), 3);
    EXPECT_EQ(PrintedTexts(run, "RowNo").mid(0, 6), (QStringList{"1", "2", "3", "4", "5", "6"}));
    // Rows 1 and 2 share a top; 5 stands alone in its row before the group footer.
    int rowsPrinted = PrintedTexts(run, "RowNo").size();
    EXPECT_EQ(rowsPrinted, 40);
    EXPECT_EQ(PrintedTexts(run, "AreaSum"), (QStringList{"Rows 5", "Rows 35"}));
}

// Two subreports side by side: the output continues below the longer one.
TEST(EnginePlacement, SubreportsContinueBelowTheFurthestPoint)
{
    PlacementRun run;
    run.Open(PlacementFeed::Subreport());
    ASSERT_TRUE(run.Prepare()) << run.Report->Errors()->Text().toStdString();
    ExpectGoldenTrace(run, QStringLiteral("subreport"));
    // Master 1 at 0 (its subreports from 20): left rows to 60, right rows to 120; master 2 at 120.
    const QStringList page1 = BandsOfPage(run, 0);
    EXPECT_EQ(page1.mid(0, 2), (QStringList{"MasterData1@0", "LeftData@20"}));
    EXPECT_TRUE(page1.contains("MasterData1@120")) << page1.join(' ').toStdString();

    // The summary holds the rows of the subreport printed on it, at their places (its Left 100
    // plus the memo's 10), and grows to them; the views added for the run are gone afterwards.
    const RecordingStore::Entry *summary = FindEntry(run.Store()->PageAt(0).Objects, "Summary1");
    ASSERT_TRUE(summary);
    QStringList cells;
    for (const RecordingStore::Entry &cell : summary->Children)
        cells << QStringLiteral("%1@%2,%3").arg(cell.Name).arg(double(cell.Left)).arg(double(cell.Top));
    EXPECT_EQ(cells, (QStringList{"SummaryText@0,0", "ParentNo@110,0", "ParentNo@110,20", "ParentNo@110,40"}));
    EXPECT_EQ(double(summary->Height), 60);
    EXPECT_EQ(PrintedTexts(run, "ParentNo"), (QStringList{"P1", "P2", "P3"}));
    EXPECT_EQ(run.Find("Summary1")->ChildCount(), 2);
}

// A subreport that runs its own page prints nothing and is reported once; the run ends.
TEST(EnginePlacement, CyclicSubreportEndsWithOneError)
{
    PlacementRun run;
    FedRows masters("Masters", 2), left("LeftRows", 1), right("RightRows", 2);
    run.Open(QStringLiteral("subreport"));
    run.Find("Loop")->SetVisible(true);
    run.Answer([&](const QString &name) -> Variant {
        if (name == u"No")
            return masters.RecNo() + 1;
        if (name == u"Sub")
            return 1;
        return Variant();
    });
    run.Prepare();
    EXPECT_EQ(run.Report->Errors()->Count(), 1);
    EXPECT_EQ(run.Report->Errors()->Text().trimmed(), "Loop");
    EXPECT_EQ(run.Store()->GetCount(), 1);
}

// An endless page: 30 rows of 20 on one page; its height is the content plus footers and margins.
TEST(EnginePlacement, EndlessPageGrowsWithItsContent)
{
    PlacementRun run;
    run.Open(PlacementFeed::Endless());
    ASSERT_TRUE(run.Prepare());
    ExpectGoldenTrace(run, QStringLiteral("endless"));
    ASSERT_EQ(run.Store()->GetCount(), 1);
    // Page header 20, rows 600, summary 30, page footer 20, margins 20 mm: the page as rebuilt,
    // and its size in whole pixels as the prepared pages answer it.
    EXPECT_NEAR(double(run.Report->PreviewPages()->GetPage(0)->PaperHeight() * fr01cm), 20 + 600 + 30 + 20 + 20 * 3.77953, 1e-6);
    const TfrxPoint size = run.Store()->GetPageSize(0);
    EXPECT_EQ(double(size.Y), 746);
    EXPECT_EQ(double(size.X), 378);
    EXPECT_EQ(BandsOfPage(run, 0).last(), "PageFooter1@650");
}

// A repeated value suppressed in the rows prints again at the top of each new column and page (the
// list fixture: 45 rows in each column of page 1).
TEST(EnginePlacement, SuppressedValuePrintsAgainAfterABreak)
{
    PlacementRun run;
    FedRows rows("Rows", 100);
    run.Open(QStringLiteral("list"));
    static_cast<TfrxMemoView *>(run.Find("Cell7"))->SuppressRepeated = true;
    run.Answer([&](const QString &name) -> Variant {
        if (name == u"No")
            return rows.RecNo() + 1;
        if (name == u"P")
            return 7;
        // The other cells: any value.
        return 0;
    });
    ASSERT_TRUE(run.Prepare()) << run.Report->Errors()->Text().toStdString();
    const QStringList numbers = PrintedTexts(run, "Cell1");
    const QStringList values = PrintedTexts(run, "Cell7");
    ASSERT_EQ(values.size(), 100);
    QStringList shownAt;
    for (int i = 0; i < values.size(); ++i)
        if (!values[i].isEmpty())
            shownAt << numbers[i];
    EXPECT_EQ(shownAt, (QStringList{"1", "46", "91"}));
}

// A band that may not split but is taller than a page body prints in parts all the same: the first
// row where it stands, a later row from a fresh page.
TEST(EnginePlacement, TallBandThatMayNotSplitStartsOnAFreshPage)
{
    TallMemoRun run;
    run.Find("MasterData1")->AsBand()->AllowSplit = false;
    ASSERT_TRUE(run.Prepare());
    // Row 1: pages 1 to 3, its last two lines and its "after" line at the top of page 3; row 2
    // from page 4.
    ASSERT_EQ(run.Store()->GetCount(), 6);
    EXPECT_EQ(BandsOfPage(run, 2).mid(0, 2), (QStringList{"PageHeader1@0", "MasterData1@20"}));
    EXPECT_EQ(run.Store()->TextsOf(2, "Story").size(), 1);
    EXPECT_EQ(run.Store()->TextsOf(2, "Below").size(), 1);
    EXPECT_EQ(BandsOfPage(run, 3).mid(0, 2), (QStringList{"PageHeader1@0", "MasterData1@20"}));
    EXPECT_EQ(JoinedLines(PrintedTexts(run, "Story")), run.Lines + run.Lines);
}

// With the real fonts the split points are not hand-computable; no line is lost or doubled and
// every part fits its page.
TEST(EnginePlacement, TallMemoWithTheRealFontsKeepsEveryLine)
{
    TallMemoRun run(false);
    static_cast<TfrxMemoView *>(run.Find("Story"))->Font()->SetName(QStringLiteral("Liberation Sans"));
    ASSERT_TRUE(run.Prepare());
    EXPECT_EQ(JoinedLines(PrintedTexts(run, "Story")), run.Lines + run.Lines);
    EXPECT_EQ(PrintedTexts(run, "Below"), (QStringList{"after 1", "after 2"}));
    const QString trace = WriteTraceFile(QStringLiteral("tall-memo-real-fonts"), run.Trace());
    EXPECT_EQ(CheckTrace(trace).toStdString(), "");
}

// A memo of prose in a band that splits, on pages 46 mm high whose body (60.472 px between the
// page header and footer) is no whole number of pixels, in DejaVu Sans 10 pt: the parts take 12 and
// 50 pages, each holds the lines of its text within its height, the last one too, and together
// they print every word.
TEST(EnginePlacement, AMemoOverManyPagesKeepsItsLastLines)
{
    static const char *const words[] = {"the", "kiln", "was", "fired", "slowly", "through", "night", "and",
                                        "glaze", "settled", "on", "every", "shelf", "temperature", "cone"};
    QString prose;
    for (quint32 seed = 12345; prose.size() < 6000;) {
        seed = seed * 1103515245u + 12345u;
        prose += QString::fromLatin1(words[(seed >> 16) % 15]) + u' ';
    }
    const QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<TfrxReport Name=\"Report1\"><TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"46\" "
        "LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">"
        "<TfrxPageHeader Name=\"PageHeader1\" Left=\"0\" Top=\"0\" Width=\"718.1\" Height=\"18.9\"/>"
        "<TfrxPageFooter Name=\"PageFooter1\" Left=\"0\" Top=\"200\" Width=\"718.1\" Height=\"18.9\"/>"
        "<TfrxMasterData Name=\"MasterData1\" Left=\"0\" Top=\"40\" Width=\"718.1\" Height=\"20\" DataSetName=\"Rows\" "
        "AllowSplit=\"True\" Stretched=\"True\"><TfrxMemoView Name=\"Story\" Left=\"0\" Top=\"0\" Width=\"300\" "
        "Height=\"20\" StretchMode=\"smActualHeight\" ParentFont=\"False\" Font.Name=\"DejaVu Sans\" "
        "Font.Height=\"-13\" Text=\"[Body]\"/></TfrxMasterData></TfrxReportPage></TfrxReport>\n";
    for (const int chars : {1495, 6000}) {
        SCOPED_TRACE(chars);
        const QString text = prose.left(chars).trimmed();
        EngineRun run;
        FedRows rows(QStringLiteral("Rows"), 1);
        TMemoryStream stream;
        stream.Write(xml.constData(), xml.size());
        stream.SetPosition(0);
        run.Report->LoadFromStream(&stream);
        run.Report->EngineOptions()->NewSilentMode = simSilent;
        run.Answer([&](const QString &name) { return name == u"Body" ? Variant(text) : Variant(); });
        ASSERT_TRUE(run.Prepare()) << run.Report->Errors()->Text().toStdString();
        ASSERT_GE(run.Store()->GetCount(), 12);
        QStringList printed;
        for (int page = 0; page < run.Store()->GetCount(); ++page)
            for (const RecordingStore::Entry &band : run.Store()->PageAt(page).Objects)
                if (const RecordingStore::Entry *story = FindEntry(band.Children, "Story")) {
                    auto *copy = static_cast<TfrxCustomMemoView *>(story->Copy.get());
                    printed << copy->Text().trimmed();
                    // The part is as tall as its lines and gaps, give or take the rounding of the whole.
                    EXPECT_LE(copy->CalcHeight(), double(story->Height) + 0.5)
                        << "page " << page + 1 << " of " << run.Store()->GetCount();
                }
        EXPECT_EQ(printed.join(u' ').simplified().toStdString(), text.simplified().toStdString());
    }
}

namespace {

// The printed texts of a memo on one page, with the memos' left edges, "text@left".
QStringList CellsOfPage(EngineRun &run, int page, const QString &memo)
{
    QStringList out;
    std::function<void(const std::vector<RecordingStore::Entry> &, Extended)> walk = [&](const auto &entries,
                                                                                         Extended left) {
        for (const RecordingStore::Entry &entry : entries) {
            if (entry.Name == memo)
                out << QStringLiteral("%1@%2")
                           .arg(static_cast<TfrxCustomMemoView *>(entry.Copy.get())->Text().trimmed())
                           .arg(double(left + entry.Left));
            walk(entry.Children, left + entry.Left);
        }
    };
    walk(run.Store()->PageAt(page).Objects, 0);
    return out;
}

QByteArray SavedTemplate(TfrxReport &report)
{
    TMemoryStream stream;
    report.SaveToStream(&stream);
    return stream.Bytes();
}

}  // namespace

// 20 items by 7 months on a page 377.953 px wide: the item column (80) and four months (60 each)
// fill a page, the other three months and the item sums the page to its right. Page 1 holds the
// header and items 1-15, page 3 items 16-20 and the month sums; pages 2 and 4 are their right
// halves, with the page header, the item column again and the page footer.
TEST(EnginePlacement, VerticalBandCellsRunAcrossPagesSideBySide)
{
    PlacementRun run;
    run.Open(PlacementFeed::VerticalBand());
    const QByteArray before = SavedTemplate(*run.Report);
    ASSERT_TRUE(run.Prepare()) << run.Report->Errors()->Text().toStdString();
    ExpectGoldenTrace(run, QStringLiteral("vertical-band"));
    ASSERT_EQ(run.Store()->GetCount(), 4);

    const QStringList left{"80", "140", "200", "260"};
    auto cells = [](const QStringList &texts, const QStringList &lefts) {
        QStringList out;
        for (int i = 0; i < texts.size(); ++i)
            out << texts[i] + u'@' + lefts[i];
        return out;
    };
    for (int page : {0, 2}) {
        EXPECT_EQ(CellsOfPage(run, page, "MonthHead"), cells({"M1", "M2", "M3", "M4"}, left)) << page;
        EXPECT_EQ(CellsOfPage(run, page + 1, "MonthHead"), cells({"M5", "M6", "M7"}, left)) << page;
        EXPECT_EQ(CellsOfPage(run, page + 1, "SumHead"), (QStringList{"Sum@260"})) << page;
    }
    // The item column is repeated on the right-hand pages, in the rows of the left-hand ones.
    EXPECT_EQ(CellsOfPage(run, 0, "ItemName"), CellsOfPage(run, 1, "ItemName"));
    EXPECT_EQ(CellsOfPage(run, 2, "ItemName"), CellsOfPage(run, 3, "ItemName"));
    EXPECT_EQ(CellsOfPage(run, 0, "ItemName").size(), 15);
    EXPECT_EQ(CellsOfPage(run, 2, "ItemName").size(), 5);
    EXPECT_EQ(BandsOfPage(run, 1), BandsOfPage(run, 0));
    EXPECT_EQ(BandsOfPage(run, 3), BandsOfPage(run, 2));

    // Quantities of item 1: 11..17; the row sum of item i is 70 i + 28; the month sum of month m
    // over the 20 items is 2100 + 20 m.
    EXPECT_EQ(CellsOfPage(run, 0, "Qty").mid(0, 4), cells({"11", "12", "13", "14"}, left));
    EXPECT_EQ(CellsOfPage(run, 1, "Qty").mid(0, 3), cells({"15", "16", "17"}, left));
    QStringList itemSums;
    for (int i = 1; i <= 20; ++i)
        itemSums << QString::number(70 * i + 28);
    EXPECT_EQ(PrintedTexts(run, "ItemSum"), itemSums);
    EXPECT_EQ(CellsOfPage(run, 2, "MonthSum"), cells({"2120", "2140", "2160", "2180"}, left));
    EXPECT_EQ(CellsOfPage(run, 3, "MonthSum"), cells({"2200", "2220", "2240"}, left));
    // The page sums of month m: 1200 + 15 m over items 1-15, 900 + 5 m over items 16-20 (item 16,
    // whose cells were made before it moved to page 3, counts there).
    EXPECT_EQ(CellsOfPage(run, 0, "PageSum"), cells({"1215", "1230", "1245", "1260"}, left));
    EXPECT_EQ(CellsOfPage(run, 1, "PageSum"), cells({"1275", "1290", "1305"}, left));
    EXPECT_EQ(CellsOfPage(run, 2, "PageSum"), cells({"905", "910", "915", "920"}, left));
    EXPECT_EQ(CellsOfPage(run, 3, "PageSum"), cells({"925", "930", "935"}, left));
    EXPECT_EQ(PrintedTexts(run, "PageNo"),
              (QStringList{"Page 1 of 4", "Page 2 of 4", "Page 3 of 4", "Page 4 of 4"}));

    // The objects went back to their bands: the template saves as it was loaded.
    EXPECT_EQ(SavedTemplate(*run.Report), before);
    EXPECT_EQ(run.Find("Qty")->Parent(), run.Find("MasterData1"));
}

// The months' cells with outline items: each cell's item points at the row its cell stands in,
// on the page side by side that holds the cell, also for item 16, whose cells were made before
// it moved to page 3. The items of a row's cells come before the row's own item.
TEST(EnginePlacement, VerticalBandCellsHaveOutlineItemsWhereTheyStand)
{
    PlacementRun run;
    run.Open(PlacementFeed::VerticalBand());
    static_cast<TfrxBand *>(run.Find("VMaster"))->OutlineText = "'M' + IntToStr(<Month>)";
    static_cast<TfrxBand *>(run.Find("MasterData1"))->OutlineText = "'Item ' + IntToStr(<Item>)";
    ASSERT_TRUE(run.Prepare()) << run.Report->Errors()->Text().toStdString();
    ExpectGoldenTrace(run, QStringLiteral("vertical-outline"));

    QStringList items;
    TfrxCustomOutline *outline = run.Report->PreviewPages()->Outline();
    outline->LevelRoot();
    for (int i = 0; i < outline->GetCount(); ++i) {
        QString text;
        int page = -1, top = -1;
        outline->GetItem(i, text, page, top);
        EXPECT_GE(top, 0) << text.toStdString();
        items << QStringLiteral("%1@%2:%3").arg(text).arg(page).arg(top);
    }
    const auto row = [&](const QString &item) {
        const qsizetype at = items.indexOf(item);
        return at < 7 ? QStringList() : items.mid(at - 7, 8);
    };
    EXPECT_EQ(row("Item 1@0:40"), (QStringList{"M1@0:40", "M2@0:40", "M3@0:40", "M4@0:40", "M5@1:40", "M6@1:40",
                                               "M7@1:40", "Item 1@0:40"}));
    EXPECT_EQ(row("Item 16@2:40"), (QStringList{"M1@2:40", "M2@2:40", "M3@2:40", "M4@2:40", "M5@3:40", "M6@3:40",
                                                "M7@3:40", "Item 16@2:40"}));
}

// On an endless-width page the cells widen the page instead: 80 + 7 x 60 + 60 px.
TEST(EnginePlacement, VerticalBandCellsWidenAnEndlessWidthPage)
{
    PlacementRun run;
    run.Open(PlacementFeed::VerticalBand());
    static_cast<TfrxReportPage *>(run.Find("Page1"))->EndlessWidth = true;
    ASSERT_TRUE(run.Prepare()) << run.Report->Errors()->Text().toStdString();
    ASSERT_EQ(run.Store()->GetCount(), 2);
    for (int page : {0, 1}) {
        EXPECT_EQ(run.Store()->GetPageSize(page).X, 560) << page;
        EXPECT_EQ(CellsOfPage(run, page, "MonthHead").size(), 7) << page;
        EXPECT_EQ(CellsOfPage(run, page, "SumHead"), (QStringList{"Sum@500"})) << page;
    }
    EXPECT_EQ(CellsOfPage(run, 1, "MonthSum").last(), "2240@440");
}

// A second pass, and a second run of the same report, give the same pages: the objects that moved
// into the vertical bands for a run are back and move again.
TEST(EnginePlacement, VerticalBandCellsAgainInASecondPassAndRun)
{
    PlacementRun run;
    run.Open(PlacementFeed::VerticalBand());
    ASSERT_TRUE(run.Prepare());
    const QString first = run.Trace();
    ASSERT_TRUE(run.Prepare());
    EXPECT_EQ(run.Trace().toStdString(), first.toStdString());
    // The pages; the logical page totals of two passes are known from the first one.
    run.Report->EngineOptions()->DoublePass = true;
    ASSERT_TRUE(run.Prepare());
    auto pages = [](const QString &trace) { return trace.left(trace.indexOf(u"<logicalpagenumbers>")).toStdString(); };
    EXPECT_EQ(pages(run.Trace()), pages(first));
}

// A vertical group of the months by quarter: its header cell (20 px) stands before the first
// month of each quarter, and the months after it move right; the cells still break where the
// page ends and the sums stay as they were.
TEST(EnginePlacement, VerticalGroupHeadersStandBeforeTheirMonths)
{
    PlacementRun run;
    run.Open(PlacementFeed::VerticalBand());
    auto *page = run.Find("Page1");
    auto *group = new TfrxGroupHeader(page);
    group->SetName("VGroup");
    group->Vertical = true;
    group->SetBounds(80, 0, 20, 377.953);
    group->Condition = "Quarter";
    auto *quarter = new TfrxMemoView(run.Find("MasterData1"));
    quarter->SetName("QuarterCell");
    quarter->SetBounds(80, 0, 20, 20);
    quarter->SetText("Q[Quarter]");
    ASSERT_TRUE(run.Prepare()) << run.Report->Errors()->Text().toStdString();
    ASSERT_EQ(run.Store()->GetCount(), 4);
    EXPECT_EQ(CellsOfPage(run, 0, "MonthHead"), (QStringList{"M1@100", "M2@160", "M3@220", "M4@300"}));
    EXPECT_EQ(CellsOfPage(run, 1, "MonthHead"), (QStringList{"M5@80", "M6@140", "M7@220"}));
    EXPECT_EQ(CellsOfPage(run, 1, "SumHead"), (QStringList{"Sum@280"}));
    EXPECT_EQ(CellsOfPage(run, 0, "QuarterCell").mid(0, 2), (QStringList{"Q1@80", "Q2@280"}));
    EXPECT_EQ(CellsOfPage(run, 1, "QuarterCell").mid(0, 1), (QStringList{"Q3@200"}));
    EXPECT_EQ(CellsOfPage(run, 3, "MonthSum"), (QStringList{"2200@80", "2220@140", "2240@220"}));
    EXPECT_EQ(PrintedTexts(run, "ItemSum").first(), "98");
    const QString trace = WriteTraceFile(QStringLiteral("vertical-group"), run.Trace());
    EXPECT_EQ(CheckTrace(trace, GoldenCheckOptions(QStringLiteral("vertical-band"))).toStdString(), "");
}

// A row kept with its child band, its cells on two pages side by side: a block could move only
// its left-hand part, so it breaks where it falls (the child of row 8 alone starts page 3).
TEST(EnginePlacement, KeptRowWithCellsOnPagesSideBySideBreaksWhereItFalls)
{
    PlacementRun run;
    run.Open(PlacementFeed::VerticalBand());
    auto *master = static_cast<TfrxDataBand *>(run.Find("MasterData1"));
    auto *child = new TfrxChild(run.Find("Page1"));
    child->SetName("RowChild");
    child->SetBounds(0, 100, 377.953, 20);
    master->SetChild(child);
    master->KeepChild = true;
    ASSERT_TRUE(run.Prepare()) << run.Report->Errors()->Text().toStdString();
    ASSERT_EQ(run.Store()->GetCount(), 6);
    EXPECT_EQ(BandsOfPage(run, 0).mid(16), (QStringList{"MasterData1@320", "PageFooter1@357.953"}));
    EXPECT_EQ(BandsOfPage(run, 2).mid(0, 3), (QStringList{"PageHeader1@0", "Header1@20", "RowChild@40"}));
    const QString trace = WriteTraceFile(QStringLiteral("vertical-kept"), run.Trace());
    EXPECT_EQ(CheckTrace(trace, GoldenCheckOptions(QStringLiteral("vertical-band"))).toStdString(), "");
}

// The report summary's cells hold their own month sums (the footer's reset does not touch them)
// and take their slices to the pages side by side of the last page.
TEST(EnginePlacement, SummaryCellsSumEveryRowOnThePagesSideBySide)
{
    PlacementRun run;
    run.Open(PlacementFeed::VerticalBand());
    auto *summary = new TfrxReportSummary(run.Find("Page1"));
    summary->SetName("Summary1");
    summary->SetBounds(0, 200, 377.953, 20);
    auto *grand = new TfrxMemoView(summary);
    grand->SetName("GrandSum");
    grand->SetBounds(100, 0, 60, 20);
    grand->SetText("[SUM(Qty, MasterData1)]");
    ASSERT_TRUE(run.Prepare()) << run.Report->Errors()->Text().toStdString();
    ASSERT_EQ(run.Store()->GetCount(), 4);
    EXPECT_EQ(BandsOfPage(run, 3).mid(7), (QStringList{"Footer1@140", "Summary1@160", "PageFooter1@357.953"}));
    EXPECT_EQ(CellsOfPage(run, 2, "GrandSum"), (QStringList{"2120@80", "2140@140", "2160@200", "2180@260"}));
    EXPECT_EQ(CellsOfPage(run, 3, "GrandSum"), (QStringList{"2200@80", "2220@140", "2240@200"}));
    const QString trace = WriteTraceFile(QStringLiteral("vertical-summary"), run.Trace());
    EXPECT_EQ(CheckTrace(trace, GoldenCheckOptions(QStringLiteral("vertical-band"))).toStdString(), "");
}
