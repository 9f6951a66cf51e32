// Rows over several data levels and report pages: master, detail and subdetail with headers and
// footers and empty details; virtual rows; pages printed on the previous page, page numbers
// restarted, and the two passes of a double pass.

#include <gtest/gtest.h>

#include "report/core/Bands.h"
#include "report/core/MemoView.h"
#include "report/core/ReportPages.h"
#include "report/core/tests/support/EngineTestKit.h"

using namespace support;

namespace {

// A detail dataset whose rows depend on the current row of another: count(master row).
struct DependentRows {
    DependentRows(const QString &name, std::function<int()> count) : DataSet(std::make_unique<TfrxUserDataSet>(nullptr))
    {
        DataSet->SetUserName(name);
        DataSet->RangeEnd = reLast;
        DataSet->OnCheckEOF = [this, count](TObject *, bool &eof) { eof = DataSet->RecNo >= count(); };
    }
    std::unique_ptr<TfrxUserDataSet> DataSet;
};

// Orders 1 to 4 with 2, 0, 1 and 3 items; items (numbered through) 0 to 5 with 0, 1, 0, 1, 0, 1
// parts.
struct MasterDetailRun : EngineRun {
    MasterDetailRun()
        : Orders("Orders", 4),
          Items("Items", [this] { return kItems[Orders.RecNo()]; }),
          Parts("Parts", [this] { return ItemId() % 2; })
    {
        EXPECT_TRUE(Load(QStringLiteral("master-detail")));
        Answer([this](const QString &name) -> Variant {
            if (name == u"OrderNo")
                return Orders.RecNo() + 1;
            if (name == u"ItemNo")
                return ItemId();
            if (name == u"PartNo")
                return QStringLiteral("%1.%2").arg(ItemId()).arg(Parts.DataSet->RecNo + 1);
            return Variant();
        });
    }
    int ItemId() const
    {
        int id = Items.DataSet->RecNo;
        for (int o = 0; o < Orders.RecNo(); ++o)
            id += kItems[o];
        return id;
    }
    static constexpr int kItems[4] = {2, 0, 1, 3};
    FedRows Orders;
    DependentRows Items, Parts;
};

}  // namespace

TEST(EngineRows, MasterDetailAndEmptyDetails)
{
    {
        MasterDetailRun run;
        ASSERT_TRUE(run.Prepare()) << run.Report->Errors()->Text().toStdString();
        ExpectGoldenTrace(run, QStringLiteral("master-detail"));
        // Every order prints (PrintIfDetailEmpty); items without parts are left out, so order 2
        // and order 3 print no item.
        EXPECT_EQ(PrintedTexts(run, "OrderNo"), (QStringList{"1", "2", "3", "4"}));
        EXPECT_EQ(PrintedTexts(run, "ItemNo"), (QStringList{"Item 1", "Item 3", "Item 5"}));
        EXPECT_EQ(PrintedTexts(run, "PartNo"), (QStringList{"Item 1.1", "Item 3.1", "Item 5.1"}));
        EXPECT_EQ(PrintedTexts(run, "ItemsCaption"), (QStringList{"Items of 1", "Items of 4"}));
        EXPECT_EQ(PrintedTexts(run, "ItemsCount"), (QStringList{"1 items", "2 items"}));
        EXPECT_EQ(PrintedTexts(run, "PartsCount"), (QStringList{"1 parts", "1 parts", "1 parts"}));
        EXPECT_EQ(PrintedTexts(run, "OrdersCount"), QStringList{"4 orders"});
    }
    {
        // Without PrintIfDetailEmpty an order whose details show nothing is left out.
        MasterDetailRun run;
        static_cast<TfrxDataBand *>(run.Find("MasterData1"))->PrintIfDetailEmpty = false;
        ASSERT_TRUE(run.Prepare());
        EXPECT_EQ(PrintedTexts(run, "OrderNo"), (QStringList{"1", "4"}));
        EXPECT_EQ(PrintedTexts(run, "OrdersCount"), QStringList{"2 orders"});
    }
}

TEST(EngineRows, VirtualRowsWithoutDataset)
{
    EngineRun run;
    ASSERT_TRUE(run.Load("master-detail"));
    auto *master = static_cast<TfrxDataBand *>(run.Find("MasterData1"));
    master->SetDataSetName(QString());
    master->SetRowCount(3);
    ASSERT_TRUE(run.Prepare()) << run.Report->Errors()->Text().toStdString();
    EXPECT_EQ(run.Store()->TextsOf(0, "MasterData1").size(), 3);
}

// Report pages: the second continues on the first one's last page, the third restarts the
// logical numbering. With DoublePass the first pass sees TotalPages 0, and the final trace shows
// the page counts on every page.
TEST(EngineRows, PagesPrintOnPreviousPageResetNumbersAndDoublePass)
{
    EngineRun run;
    FedRows first("First", 60), second("Second", 10), third("Third", 70);
    ASSERT_TRUE(run.Load("pages"));
    run.Report->EngineOptions()->DoublePass = true;
    run.Answer([&](const QString &name) -> Variant {
        if (name != u"No")
            return Variant();
        const QString band = run.Report->CurrentObjectName;
        if (band == u"FirstNo")
            return first.RecNo() + 1;
        if (band == u"SecondNo")
            return 60 + second.RecNo() + 1;
        return 70 + third.RecNo() + 1;
    });
    QList<QPair<bool, int>> passes;  // (FinalPass, TotalPages) at each page header
    run.Report->OnBeforePrint = [&](TfrxReportComponent *sender) {
        if (sender->Name() == u"PageHeader1")
            passes << qMakePair(run.Engine()->FinalPass, run.Engine()->TotalPages);
    };
    ASSERT_TRUE(run.Prepare()) << run.Report->Errors()->Text().toStdString();
    ExpectGoldenTrace(run, QStringLiteral("pages"));
    ASSERT_EQ(run.Store()->GetCount(), 4);
    ASSERT_GE(passes.size(), 2);
    EXPECT_EQ(passes.first(), qMakePair(false, 0));
    EXPECT_EQ(passes.last(), qMakePair(true, 4));

    // The second part starts on page 2 below the first part's rows.
    EXPECT_EQ(run.Store()->TextsOf(1, "Title2").size(), 1);
    EXPECT_EQ(PrintedTexts(run, "Title2Text"), QStringList{"Second part"});
    QStringList numbers = PrintedTexts(run, "Numbers1") + PrintedTexts(run, "Numbers3");
    EXPECT_EQ(numbers, (QStringList{"1/2 1/4", "2/2 2/4", "1/2 3/4", "2/2 4/4"}));
}

// A drill-down group on a detail band is named by the row path of its master: band name, row
// number, then the group and its number through its band's run.
TEST(EngineRows, DrillNamesFollowTheRowPath)
{
    MasterDetailRun run;
    auto *group = new TfrxGroupHeader(run.Find("Page1"));
    group->SetName("GroupItem");
    group->SetBounds(0, 150, 718, 0);
    group->Condition = "ItemNo";
    group->DrillDown = true;
    group->ExpandDrillDown = true;
    ASSERT_TRUE(run.Prepare()) << run.Report->Errors()->Text().toStdString();
    QStringList names;
    for (const QString &text : run.Store()->TextsOf(0, "GroupItem"))
        names << text.section("DrillName=\"", 1).section('"', 0, 0);
    EXPECT_EQ(names, (QStringList{"MasterData1.1.GroupItem.1", "MasterData1.4.GroupItem.1", "MasterData1.4.GroupItem.2"}));
}
