// Rows and groups: nested groups with footers and aggregates, hidden single-row footers, the row
// counters "Line" and "Line#", drill-down names, the outline, and the page footer's per-page sum.

#include <gtest/gtest.h>

#include "report/core/Bands.h"
#include "report/core/MemoView.h"
#include "report/core/tests/support/EngineTestKit.h"
#include "report/core/tests/support/FixtureRows.h"

using namespace support;

namespace {

struct GroupsRun : EngineRun {
    GroupsRun() : Rows("Furnace", kGroupsRowCount)
    {
        EXPECT_TRUE(Load(QStringLiteral("groups")));
        Answer([this](const QString &name) { return GroupsRowValue(Rows.RecNo(), name); });
    }
    FedRows Rows;
};

}  // namespace

TEST(EngineGroups, NestedGroupsFootersAndAggregates)
{
    GroupsRun run;
    ASSERT_TRUE(run.Prepare()) << run.Report->Errors()->Text().toStdString();
    ExpectGoldenTrace(run, QStringLiteral("groups"));

    // An outer change prints the inner footer, the outer footer, then both headers (each area
    // starts a page: never before the first group).
    EXPECT_EQ(PrintedBands(run).mid(0, 12),
              (QStringList{"GroupArea", "GroupKiln", "MasterData1", "MasterData1", "KilnFooter", "GroupKiln",
                           "MasterData1", "AreaFooter", "PageFooter1", "GroupArea", "GroupKiln", "MasterData1"}));
    EXPECT_EQ(run.Store()->GetCount(), 3);

    // Footers show their own group's key; the kiln footers of one-row groups (2 and 4) are hidden.
    EXPECT_EQ(PrintedTexts(run, "KilnTotals"),
              (QStringList{"Kiln 1: sum 30 avg 15 n 2 min 10 max 20", "Kiln 3: sum 150 avg 50 n 3 min 40 max 60",
                           "Kiln 5: sum 170 avg 85 n 2 min 80 max 90"}));
    // Group sums restart, the running total (flags 2) does not.
    EXPECT_EQ(PrintedTexts(run, "AreaTotals"), (QStringList{"Area A: sum 60 n 3 running 60", "Area B: sum 150 n 3 running 210",
                                                    "Area C: sum 240 n 3 running 450"}));
    EXPECT_EQ(PrintedTexts(run, "GrandTotal"), QStringList{"Total 450 rows 9"});
    EXPECT_EQ(PrintedTexts(run, "PageSum"), (QStringList{"Page 1 sum 60", "Page 2 sum 150", "Page 3 sum 240"}));

    // "Line" in a group header: the group's number within its enclosing group; "Line#" through
    // the report. In a data band: the row within its group, and through the band.
    EXPECT_EQ(PrintedTexts(run, "AreaTitle"), (QStringList{"Area A, line 1 of 1", "Area B, line 2 of 2", "Area C, line 3 of 3"}));
    EXPECT_EQ(PrintedTexts(run, "KilnTitle"), (QStringList{"Kiln 1, line 1 of 1", "Kiln 2, line 2 of 2", "Kiln 3, line 1 of 3",
                                                   "Kiln 4, line 1 of 4", "Kiln 5, line 2 of 5"}));
    EXPECT_EQ(PrintedTexts(run, "RowLine").mid(0, 4), (QStringList{"1/1", "2/2", "1/3", "1/4"}));

    // Outline: areas at the root, kilns under them, each with its page and top.
    TfrxCustomOutline *outline = run.Store()->Outline();
    outline->LevelRoot();
    ASSERT_EQ(outline->GetCount(), 3);
    QString text;
    int page = -1, top = -1;
    outline->GetItem(1, text, page, top);
    EXPECT_EQ(text, "Area B");
    EXPECT_EQ(page, 1);
    EXPECT_EQ(top, 0);
    outline->LevelDown(1);
    ASSERT_EQ(outline->GetCount(), 1);
    outline->GetItem(0, text, page, top);
    EXPECT_EQ(text, "Kiln 3");
    EXPECT_EQ(page, 1);
    EXPECT_EQ(top, 20);
}

// Drill-down: each outer group gets a name from the row path and its number; a collapsed group
// hides its details (inner headers, rows, footers) and keeps its own header.
TEST(EngineGroups, DrillDownNamesAndCollapsedGroups)
{
    GroupsRun run;
    run.Report->DrillState()->Add(QStringLiteral("GroupArea.2"));  // listed names are collapsed here
    ASSERT_TRUE(run.Prepare()) << run.Report->Errors()->Text().toStdString();
    QStringList drillNames;
    for (int i = 0; i < run.Store()->GetCount(); ++i)
        drillNames << run.Store()->TextsOf(i, "GroupArea");
    ASSERT_EQ(drillNames.size(), 3);
    EXPECT_TRUE(drillNames[0].contains("DrillName=\"GroupArea.1\"")) << drillNames[0].toStdString();
    EXPECT_TRUE(drillNames[1].contains("DrillName=\"GroupArea.2\""));
    EXPECT_TRUE(run.Store()->TextsOf(1, "MasterData1").isEmpty());
    EXPECT_TRUE(run.Store()->TextsOf(1, "GroupKiln").isEmpty());
    EXPECT_EQ(run.Store()->TextsOf(2, "MasterData1").size(), 3);
    // The hidden rows count nowhere; the hidden footer's totals restart all the same.
    EXPECT_EQ(PrintedTexts(run, "AreaTotals"),
              (QStringList{"Area A: sum 60 n 3 running 60", "Area C: sum 240 n 3 running 300"}));
}
