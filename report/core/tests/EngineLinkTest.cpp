// Linking the bands of a report page: headers, footers, groups and master/detail levels, the
// linking errors and the dataset conflicts that stop a run before its first page.

#include <gtest/gtest.h>

#include "report/core/Bands.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"
#include "report/core/tests/support/EngineTestKit.h"
#include "report/core/tests/support/LanguageTables.h"

using namespace support;

namespace {

// The page is attached to the report through its constructor, and the tests never delete it
// themselves. Callers keep the pointer to hang bands on it and to look at its SubBands after a
// run.
TfrxReportPage *NewPage(TfrxReport *report)
{
    auto *page = new TfrxReportPage(report);
    page->SetName(QStringLiteral("Page1"));
    page->SetPaperSize(9);
    page->LeftMargin = page->RightMargin = page->TopMargin = page->BottomMargin = 10;
    return page;
}

// B needs a constructor that takes the page. With the default height of 20, tops set 40 apart
// leave a gap between neighbouring bands, so their order down the page is unambiguous.
template <class B>
B *NewBand(TfrxReportPage *page, const QString &name, Extended top, Extended height = 20)
{
    auto *band = new B(page);
    band->SetName(name);
    band->SetBounds(0, top, 718, height);
    return band;
}

// Works on its own copy, so a caller can pass a temporary. Sorting both sides of a comparison
// makes it independent of the order in which errors are reported.
QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

}  // namespace

TEST(EngineLink, LinkingAndItsErrors)
{
    {
        SCOPED_TRACE("Header, master and footer are linked");
        EngineRun run;
        // The bands are inspected after the run: the template is not read back.
        run.Report->EngineOptions()->DestroyForms = false;
        TfrxReportPage *page = NewPage(run.Report.get());
        auto *header = NewBand<TfrxHeader>(page, "Header1", 0);
        auto *master = NewBand<TfrxMasterData>(page, "Master1", 40);
        auto *footer = NewBand<TfrxFooter>(page, "Footer1", 80);
        auto *detail = NewBand<TfrxDetailData>(page, "Detail1", 120);
        // 40.004 and 40 both format as 40.00, while 40.006 would give 40.01 and a key of its own.
        auto *twin = NewBand<TfrxMasterData>(page, "Master2", 40.004);  // same "%9.2f" key as Master1
        // No datasets here: the row counts drive the loops. Two master rows with one detail row
        // each give the two Detail1 entries checked below. Master2 gets a row too, so its absence
        // from the output cannot come from having nothing to print.
        master->SetRowCount(2);
        detail->SetRowCount(1);
        twin->SetRowCount(1);
        ASSERT_TRUE(run.Prepare()) << run.Report->Errors()->Text().toStdString();
        EXPECT_EQ(master->HeaderBand, header);
        EXPECT_EQ(master->FooterBand, footer);
        // The single entry shows that Detail1 hangs under its master and not beside it. Asserting
        // the count first keeps Item(0) from being read on an empty list.
        ASSERT_EQ(page->SubBands()->Count(), 1);
        EXPECT_EQ(page->SubBands()->Item<TfrxBand>(0), master);
        ASSERT_EQ(master->SubBands()->Count(), 1);
        EXPECT_EQ(master->SubBands()->Item<TfrxBand>(0), detail);
        // Master2 is neither linked nor reported; it prints nothing.
        EXPECT_TRUE(run.Store()->TextsOf(0, "Master2").isEmpty());
        EXPECT_EQ(run.Store()->TextsOf(0, "Master1").size(), 2);
        EXPECT_EQ(run.Store()->TextsOf(0, "Detail1").size(), 2);
    }
    {
        SCOPED_TRACE("every linking error, German built-in texts");
        EngineRun run;
        ASSERT_TRUE(run.Load("link-errors"));
        EXPECT_FALSE(run.Prepare());
        EXPECT_EQ(run.Store()->GetCount(), 0);
        // The errors arrive as one string with CRLF line ends; skipping empty parts drops the
        // piece after the last one.
        EXPECT_EQ(Sorted(run.Report->Errors()->Text().split("\r\n", Qt::SkipEmptyParts)),
                  Sorted({"Falsche Bandposition: Subdetail1", "Nicht verbundene Kopf/Fußzeile FooterAbove",
                          "Kein Datenband für die Gruppe LonelyGroup", "Kein Gruppenkopf für LonelyGFooter"}));
    }
    {
        SCOPED_TRACE("texts of a loaded language file");
        QString errors;
        {
            // Declared before the load and the run, so it is destroyed after both. The errors
            // string lives outside this block because the run is gone when it is checked.
            const support::BuiltInTablesAfter restore;
            frxResources()->LoadFromFile(QStringLiteral(KILNAR_BIN_DIR "/Language/English.frc"));
            EngineRun run;
            ASSERT_TRUE(run.Load("link-errors"));
            EXPECT_FALSE(run.Prepare());
            errors = run.Report->Errors()->Text();
        }
        EXPECT_TRUE(errors.contains("Wrong band position: Subdetail1")) << errors.toStdString();
    }
}

TEST(EngineLink, DatasetConflictsStopTheRun)
{
    struct Case {
        bool reportSet, pageSet, bandSet;
        const char *error;
    };
    // Each row gives one dataset to two of the three owners, so each pair is tried once.
    const Case cases[] = {
        {true, true, false, "Cannot use the same dataset for Report.DataSet and Page.DataSet"},
        {true, false, true, "Cannot use the same dataset for Report.DataSet and Band.DataSet"},
        {false, true, true, "Cannot use the same dataset for Page.DataSet and Band.DataSet"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        EngineRun run;
        // Created after the run, which starts the report library, and therefore destroyed before
        // it.
        FedRows rows("Rows", 3);
        TfrxReportPage *page = NewPage(run.Report.get());
        auto *master = NewBand<TfrxMasterData>(page, "Master1", 0);
        if (c.reportSet)
            run.Report->SetDataSet(rows.DataSet.get());
        if (c.pageSet)
            page->SetDataSet(rows.DataSet.get());
        // Without a dataset the band still gets one row, so the conflict between report and page
        // is the only thing left to stop the run.
        if (c.bandSet)
            master->SetDataSet(rows.DataSet.get());
        else
            master->SetRowCount(1);
        EXPECT_FALSE(run.Prepare());
        EXPECT_EQ(run.Store()->GetCount(), 0);
        // Comparing the whole text, trimmed of its line end, also fails if a second error is
        // reported.
        EXPECT_EQ(run.Report->Errors()->Text().trimmed(), QString::fromLatin1(c.error));
    }
}
