// The engine's fixtures prepared into this store: each trace (written by the engine tests' trace
// writer through GetPage) equals the golden trace recorded on the engine tests' recording store
// and passes check_trace.py, and every rebuilt object equals what the engine handed over.

#include "report/preview/tests/PreviewPagesKit.h"
#include "report/preview/tests/PreviewFixturesKit.h"

#include <QFile>

#include "platform/testmain/TestTools.h"

using namespace kit;

namespace {

// The recording store with the anchors listed for the trace writer.
class TracedPages : public RecordingPages, public support::TraceAnchorSource
{
public:
    using RecordingPages::RecordingPages;
    QList<support::TraceAnchor> TraceAnchors() override
    {
        QList<support::TraceAnchor> anchors;
        TfrxXMLItem *element = RootChild(QStringLiteral("anchors"));
        for (int i = 0; i < element->GetCount(); ++i) {
            const TfrxXMLItem *item = element->GetItems(i);
            anchors.append({item->GetProp(QStringLiteral("text")), item->GetProp(QStringLiteral("page")).toInt(),
                            item->GetProp(QStringLiteral("top")).toInt()});
        }
        return anchors;
    }
};

} // namespace

TEST(PreviewFixtures, TracesEqualTheGoldenOnesAndRebuildWhatWasHandedOver)
{
    const QList<AllowedDifference> allowed = {
        {QStringLiteral("DataField"), "a source memo loses its data binding; the printed text is stored"},
        {QStringLiteral("DataSet"), "the same binding, by reference"},
        {QStringLiteral("DataSetName"), "the same binding, by name"},
    };
    for (const Fixture &fixture : Fixtures()) {
        SCOPED_TRACE(fixture.name);
        FixtureRun run(fixture, [](TfrxReport *report) { return std::make_unique<TracedPages>(report); });
        auto *pages = static_cast<TracedPages *>(run.Pages());
        ASSERT_TRUE(run.Report->PrepareReport()) << run.Report->Errors()->Text().toStdString();
        const QString trace = support::WriteTrace(pages);
        QFile golden(QStringLiteral("%1/golden/%2.xml").arg(QLatin1String(CoreTestsDir()), QLatin1String(fixture.golden)));
        ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
        // The trace of this store beside the engine tests' own, for reading a difference.
        const QString actualPath = support::TraceOutputDir() + QStringLiteral("/store-%1.xml").arg(QLatin1String(fixture.golden));
        QFile actual(actualPath);
        ASSERT_TRUE(actual.open(QIODevice::WriteOnly));
        actual.write(trace.toUtf8());
        actual.close();
        EXPECT_TRUE(golden.readAll() == trace.toUtf8()) << "trace differs from " << golden.fileName().toStdString()
                                                        << "; actual in " << actualPath.toStdString();
        const ToolRun check = RunToolCaptured(
            QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral("%1/check_trace.py").arg(QLatin1String(CoreTestsDir())), actualPath} + fixture.checkOptions);
        EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
        EXPECT_EQ(StrongestCheck(pages, allowed), QStringList());
    }
}
