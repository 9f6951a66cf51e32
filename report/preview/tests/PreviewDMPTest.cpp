// A dot-matrix report in this store: its source and rebuilt pages are dot-matrix pages, its trace
// equals the one the engine tests' recording store takes of the same run and passes the trace
// checker, every rebuilt object equals what the engine handed over, and a prepared-report file of
// it loads back as dot-matrix pages with the same trace.

#include "report/preview/tests/PreparedFilesKit.h"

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

// Saved as a prepared report and loaded into another report, the pages are dot-matrix pages again
// with their font styles, their objects keep their classes and styles, and the trace is the same.
TEST(PreviewDMP, PreparedFileLoadsBackAsDotMatrixPages)
{
    frxReportCoreStart();
    sfixture::RegisterTestClasses();
    frxInstallEngine();
    frxInstallPreviewPages();
    auto report = std::make_unique<TfrxReport>(nullptr);
    ASSERT_TRUE(report->LoadFromFile(DotMatrixFixture));
    Tune(report.get());
    ASSERT_TRUE(report->PrepareReport()) << report->Errors()->Text().toStdString();
    auto *pages = static_cast<TfrxPreviewPages *>(report->PreviewPages());
    ASSERT_EQ(pages->GetCount(), 1);
    const QString trace = support::WriteTrace(pages);
    const QByteArray bytes = SaveBytes(pages);
    ASSERT_TRUE(bytes.contains("<TfrxDMPPage")) << bytes.left(400).toStdString();

    TfrxReport loaded(nullptr);
    auto *again = static_cast<TfrxPreviewPages *>(loaded.PreviewPages());
    LoadBytes(again, bytes);
    EXPECT_EQ(loaded.Errors()->Text(), u"");
    ASSERT_EQ(again->GetCount(), 1);
    auto *page = dynamic_cast<TfrxDMPPage *>(again->GetPage(0));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->FontStyle(), TfrxDMPFontStyles({fsxBold, fsx12cpi}));
    auto *before = dynamic_cast<TfrxDMPMemoView *>(pages->GetPage(0)->FindObject(QStringLiteral("Value")));
    auto *value = dynamic_cast<TfrxDMPMemoView *>(page->FindObject(QStringLiteral("Value")));
    ASSERT_NE(before, nullptr);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->FontStyle(), before->FontStyle());
    EXPECT_NE(value->FontStyle(), page->FontStyle());
    EXPECT_FALSE(value->ParentFont());
    EXPECT_NE(dynamic_cast<TfrxDMPLineView *>(page->FindObject(QStringLiteral("Rule"))), nullptr);
    EXPECT_EQ(support::WriteTrace(again).toStdString(), trace.toStdString());
    EXPECT_EQ(SaveBytes(again), AsWrittenAgain(bytes));
}
