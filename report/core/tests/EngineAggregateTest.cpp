// Aggregates: the calls found in footers and summaries (directly and through report variables),
// their accumulation over printed rows, flags, keep-together and per-cell accumulators.

#include <gtest/gtest.h>

#include "report/core/Aggregate.h"
#include "report/core/Bands.h"
#include "report/core/MemoView.h"
#include "report/core/ReportPages.h"
#include "report/core/Variables.h"
#include "report/core/tests/support/EngineTestKit.h"

using namespace support;

namespace {

// A page with a master band over "Vals" and a report summary whose memo shows the expression.
struct AggregateRun : EngineRun {
    AggregateRun(const QList<Variant> &values, const QString &summaryText) : Values(values), Rows("Vals", int(values.size()))
    {
        auto *page = new TfrxReportPage(Report.get());
        page->SetName("Page1");
        page->SetPaperSize(9);
        Master = new TfrxMasterData(page);
        Master->SetName("MasterData1");
        Master->SetBounds(0, 0, 700, 20);
        Master->SetDataSet(Rows.DataSet.get());
        auto *summary = new TfrxReportSummary(page);
        summary->SetName("Summary1");
        summary->SetBounds(0, 100, 700, 20);
        auto *memo = new TfrxMemoView(summary);
        memo->SetName("Result");
        memo->SetBounds(0, 0, 600, 20);
        memo->SetText(summaryText);
        // The closure holds `this` and reads Values and Rows when it is called, so the object must
        // stay where it was built; a copy or move would leave the answer tied to the old one.
        Answer([this](const QString &name) -> Variant {
            // Outside the rows the answer is an empty Variant. The check also covers an empty
            // list, where record 0 fails 0 < 0 and Values is not indexed.
            if (name == u"V" && Rows.RecNo() >= 0 && Rows.RecNo() < Values.size())
                return Values[Rows.RecNo()];
            return Variant();
        });
    }
    QString Result()
    {
        // value(0) gives an empty string when nothing was printed, so a missing summary fails the
        // comparison instead of indexing past the list.
        const QStringList texts = PrintedTexts(*this, "Result");
        return texts.value(0);
    }
    QList<Variant> Values;
    FedRows Rows;
    TfrxMasterData *Master;
};

}  // namespace

// Runs each case through a whole prepared report and compares the text the summary memo printed,
// so scanning, accumulation and formatting are checked together.
TEST(EngineAggregate, FunctionsFlagsAndVariables)
{
    // The null tells the functions apart: the sum is 1 + 2 = 3 and the average 3 / 2 = 1.5, since
    // the null is left out of the divisor, while COUNT takes the band's rows and gives 3.
    const QList<Variant> oneNullTwo{1, Variant::MakeNull(), 2};
    struct Case {
        QList<Variant> values;
        QString text;
        QString expected;
        bool masterVisible = true;
        QString variable = QString();
    };
    const Case cases[] = {
        {oneNullTwo, "[SUM(<V>)]", "3"},
        {oneNullTwo, "[AVG(<V>)]", "1.5"},
        {oneNullTwo, "[COUNT(MasterData1)]", "3"},
        {oneNullTwo, "[MIN(<V>)]", "1"},
        {oneNullTwo, "[MAX(<V>)]", "2"},
        {{true, true, false}, "[SUM(<V>)]", "2"},
        {{}, "[SUM(<V>)] [COUNT(MasterData1)]", "0 0"},
        // An invisible band's rows count only with flags 1.
        {{5, 6, 7}, "[SUM(<V>, MasterData1, 1)] [SUM(<V>)]", "18 0", false},
        // A call written in a report variable and shown through its name.
        {{5, 6, 7}, "[Total]", "18", true, "SUM(<V>)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        AggregateRun run(c.values, c.text);
        run.Master->SetVisible(c.masterVisible);
        // The variable has to exist before Prepare, as the memo holds only its name and the SUM
        // call is found through it.
        if (!c.variable.isEmpty())
            run.Report->Variables()->SetVariable("Total", c.variable);
        ASSERT_TRUE(run.Prepare()) << run.Report->Errors()->Text().toStdString();
        EXPECT_EQ(run.Result(), c.expected);
    }
}

// Which texts hold calls: what the scanner finds in a memo, with its function, argument, band and
// flags; variables that name themselves or each other are scanned once.
TEST(EngineAggregate, FindingCalls)
{
    EngineRun run;
    auto *page = new TfrxReportPage(run.Report.get());
    auto *master = new TfrxMasterData(page);
    master->SetName("MasterData1");
    auto *other = new TfrxDetailData(page);
    other->SetName("DetailData1");
    auto *footer = new TfrxFooter(page);
    auto *memo = new TfrxMemoView(footer);
    // X refers to itself, while Y and Z refer to each other. Scanning Y goes on to Z, finds MAX
    // there and must stop at the second Y, which leaves one item.
    TfrxVariables *variables = run.Report->Variables();
    variables->SetVariable("Total", "SUM(<V>)");
    variables->SetVariable("X", "X + 1");
    variables->SetVariable("Y", "Z * 2");
    variables->SetVariable("Z", "Y + MAX(<W>)");

    struct Case {
        QString text;
        QString delimiters;
        QStringList found;  // kind:argument:band:flags
    };
    // A space before the parenthesis or quotes around the call means no call is found, and neither
    // is one without a closing delimiter. Function names match in lower case too, and a second
    // argument that names no band leaves the master band in place.
    const Case cases[] = {
        {"[SUM(<V>)]", "[,]", {"0:<V>:MasterData1:0"}},
        {"[SUM (<V>)]", "[,]", {}},
        {"[ 'SUM(<V>)' ] [\"MIN(<V>)\"]", "[,]", {}},
        {"[IIF(SUM(<V>) > 0, AVG(<W>), 2)]", "[,]", {"0:<V>:MasterData1:0", "1:<W>:MasterData1:0"}},
        {"[MAX(<A>, DetailData1, 3)] [COUNT(DetailData1, 1)]", "[,]", {"3:<A>:DetailData1:3", "4::DetailData1:1"}},
        {"[min(<A>, 'x,y')]", "[,]", {"2:<A>:MasterData1:0"}},
        {"[Total]", "[,]", {"0:<V>:MasterData1:0"}},
        {"[X]", "[,]", {}},
        {"[Y]", "[,]", {"3:<W>:MasterData1:0"}},
        {"<%SUM(<V>)%>", "<%,%>", {"0:<V>:MasterData1:0"}},
        {"[SUM(<V>)]", "[,", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        memo->SetText(c.text);
        memo->ExpressionDelimiters = c.delimiters;
        // A new list for each case keeps the items of the previous text out of the count, since
        // the memo itself is reused.
        TfrxAggregateList list(run.Report.get());
        list.ScanMemo(memo, master);
        QStringList found;
        for (int i = 0; i < list.Count(); ++i) {
            TfrxAggregateItem *item = list.Items(i);
            // Both strings go in through one arg call, so a percent marker in the argument text is
            // not filled with the band name. The flags are rebuilt as bits: invisible rows give 1
            // and running total 2, so a call with 3 sets both.
            found << QStringLiteral("%1:%2:%3:%4")
                         .arg(int(item->Kind))
                         .arg(item->ArgumentText, item->DataBand->Name())
                         .arg(int(item->CountInvisibleRows) | (int(item->RunningTotal) << 1));
            EXPECT_EQ(item->ShowingBand, footer);
        }
        EXPECT_EQ(found, c.found);
    }
}

// Keep accumulators (page-footer calls inside a keep block) merge into the totals when the block
// ends; cell accumulators grow past column 1000.
TEST(EngineAggregate, KeepAndCellAccumulators)
{
    EngineRun run;
    // Stands for V in the current row: feed changes it before each Calc, and the closure reads it
    // by reference.
    Variant value = 0;
    run.Answer([&](const QString &name) { return name == u"V" ? value : Variant(); });
    run.Report->PrepareScript();
    TfrxMasterData band(nullptr);
    auto item = [&](TfrxAggregateFunction kind) {
        TfrxAggregateItem i;
        i.Kind = kind;
        i.DataBand = &band;
        i.ArgumentText = "<V>";
        i.InPageFooter = true;
        i.Report = run.Report.get();
        return i;
    };
    auto feed = [&](TfrxAggregateItem &i, const QList<int> &values) {
        for (int v : values) {
            value = v;
            i.Calc();
        }
    };
    struct Case {
        TfrxAggregateFunction kind;
        QList<int> before, kept;
        int beforeKeep, merged;
    };
    // The average shows that sums and counts must be merged, not results: (2 + 4) / 2 = 3 before,
    // then (2 + 4 + 6) / 3 = 4, where averaging 3 and 6 would give 4.5.
    const Case cases[] = {
        {agSum, {1, 2}, {10, 20}, 3, 33},
        {agCount, {1, 2}, {10, 20}, 2, 4},
        {agMin, {5, 7}, {3, 9}, 5, 3},
        {agMax, {5, 7}, {3, 9}, 7, 9},
        {agAvg, {2, 4}, {6}, 3, 4},
        {agSum, {}, {4}, 0, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.kind));
        TfrxAggregateItem i = item(c.kind);
        feed(i, c.before);
        i.StartKeep();
        feed(i, c.kept);
        // While the block is open the value leaves out the kept rows: the first case reads 3, and
        // 33 only after EndKeep.
        EXPECT_EQ(i.Value().AsInteger(), c.beforeKeep);
        i.EndKeep();
        EXPECT_EQ(i.Value().AsInteger(), c.merged);
        EXPECT_FALSE(i.KeptOpen);
    }

    // An item outside a page footer keeps no block.
    TfrxAggregateItem plain = item(agSum);
    // Had StartKeep opened a block here, the value would still be 0 after feeding 1 and 2.
    plain.InPageFooter = false;
    plain.StartKeep();
    feed(plain, {1, 2});
    EXPECT_EQ(plain.Value().AsInteger(), 3);

    // Cells: column 1,500 lies beyond the first 1,001 and is held; column 7 is unchanged by it.
    TfrxAggregateItem cells = item(agSum);
    // CellColumn selects the accumulator for both Calc and Value, so it is set before each feed
    // and each read.
    cells.CellColumn = 7;
    feed(cells, {1, 2});
    cells.CellColumn = 1500;
    feed(cells, {30, 40});
    EXPECT_EQ(cells.Value().AsInteger(), 70);
    cells.CellColumn = 7;
    EXPECT_EQ(cells.Value().AsInteger(), 3);
    cells.CellColumn = 1499;
    EXPECT_EQ(cells.Value().AsInteger(), 0);
    // Reset is called while column 1499 is selected, yet column 1500 must read 0 afterwards: it
    // clears more than the current cell.
    cells.Reset();
    cells.CellColumn = 1500;
    EXPECT_EQ(cells.Value().AsInteger(), 0);
}
