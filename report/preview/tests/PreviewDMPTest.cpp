// A dot-matrix report in this store: its source and rebuilt pages are dot-matrix pages, its trace
// equals the one the engine tests' recording store takes of the same run and passes the trace
// checker, and every rebuilt object equals what the engine handed over.

#include "report/preview/tests/PreviewPagesKit.h"

#include "platform/testmain/TestTools.h"
#include "report/core/DMPObjects.h"
#include "report/core/DataSets.h"
#include "report/core/Engine.h"
#include "report/core/tests/SerializerFixtures.h"
#include "report/core/tests/support/EngineTestKit.h"

using namespace kit;

namespace {

const QString DotMatrixFixture = QStringLiteral(KILNAR_SOURCE_DIR "/report/core/tests/fixtures/dot-matrix.xml");

// The fixture's three rows, numbered by the text object the checker reads.
void Tune(TfrxReport *report)
{
    report->EngineOptions()->NewSilentMode = simSilent;
    report->ShowProgress = false;
    auto *rows = static_cast<TfrxUserDataSet *>(report->FindObject(QStringLiteral("Rows")));
    rows->RangeEnd = reCount;
    rows->RangeEndCount = 3;
    static_cast<TfrxDMPMemoView *>(report->FindObject(QStringLiteral("Value")))->SetText(QStringLiteral("[Line]"));
}

}  // namespace

TEST(PreviewDMP, PagesKeepTheirClassAndTheTrace)
{
    frxReportCoreStart();
    // The fixture's root element is the serializer tests' report class, which has no attributes of
    // its own: the report reads the element as its own root.
    sfixture::RegisterTestClasses();
    QString recorded;
    {
        support::EngineRun run;
        ASSERT_TRUE(run.Report->LoadFromFile(DotMatrixFixture));
        Tune(run.Report.get());
        ASSERT_TRUE(run.Prepare());
        // The recording store rebuilds its pages in the design page's class too.
        EXPECT_NE(dynamic_cast<TfrxDMPPage *>(run.Store()->GetPage(0)), nullptr);
        recorded = run.Trace();
    }

    frxInstallEngine();
    frxInstallPreviewPages();
    frxSetPreviewPagesMaker([](TfrxReport *report) { return std::make_unique<RecordingPages>(report); });
    auto report = std::make_unique<TfrxReport>(nullptr);
    ASSERT_TRUE(report->LoadFromFile(DotMatrixFixture));
    Tune(report.get());
    ASSERT_TRUE(report->PrepareReport()) << report->Errors()->Text().toStdString();
    auto *pages = static_cast<RecordingPages *>(report->PreviewPages());
    ASSERT_EQ(pages->GetCount(), 1);
    auto *page = dynamic_cast<TfrxDMPPage *>(pages->GetPage(0));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->FontStyle(), TfrxDMPFontStyles({fsxBold, fsx12cpi}));
    EXPECT_NE(dynamic_cast<TfrxDMPMemoView *>(page->FindObject(QStringLiteral("Value"))), nullptr);

    const QString trace = support::WriteTrace(pages);
    // This store's trace lists no anchors (the report has none; the recording store lists them empty).
    const QString noAnchors = QStringLiteral("  <anchors>\n  </anchors>\n");
    EXPECT_TRUE(recorded.contains(noAnchors));
    EXPECT_EQ(trace.toStdString(), QString(recorded).remove(noAnchors).toStdString());
    const QString written = support::WriteTraceFile(QStringLiteral("store-dot-matrix"), trace);
    const ToolRun check = RunToolCaptured(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(KILNAR_SOURCE_DIR "/report/core/tests/check_trace.py"), written, "--rows-band", "Detail",
         "--row-cell", "Value", "--rows", "3"});
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
    // A rebuilt page lives outside the report: its band's dataset reference has nothing to point at
    // (the dataset's name stays).
    const QList<AllowedDifference> allowed = {
        {QStringLiteral("DataSet"), "a band's dataset reference outside the report"},
    };
    EXPECT_EQ(StrongestCheck(pages, allowed).join(u'\n').toStdString(), "");

    report.reset();
    frxSetEngineMaker(nullptr);
}
