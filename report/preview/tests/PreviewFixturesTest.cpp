// The engine's fixtures prepared into this store: each trace (written by the engine tests' trace
// writer through GetPage) equals the golden trace recorded on the engine tests' recording store
// and passes check_trace.py, and every rebuilt object equals what the engine handed over.

#include "report/preview/tests/PreviewPagesKit.h"

#include <QDateTime>
#include <QFile>

#include "platform/graphics/Bitmap.h"
#include "platform/rtl/Clock.h"
#include "report/core/Engine.h"
#include "platform/testmain/TestTools.h"
#include "report/core/tests/support/EngineTestKit.h"

using namespace kit;

namespace {

const char *const CoreTests = KILNAR_SOURCE_DIR "/report/core/tests";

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

// A fixture with its rows: the dataset's user name, the row count, each field's value by row.
struct Fixture
{
    const char *name;
    const char *golden;
    const char *dataSet;
    int rows;
    std::function<Variant(int row, const QString &field)> value;
    QStringList checkOptions;
};

Variant ListValue(int r, const QString &name)
{
    if (name == u"No")
        return r + 1;
    if (name == u"At")
        return QStringLiteral("%1:%2").arg(r / 60, 2, 10, QChar(u'0')).arg(r % 60, 2, 10, QChar(u'0'));
    if (name == u"P")
        return 100 + r % 7;
    if (name.size() == 2 && name[0] == u'T')
        return 20 * name[1].digitValue() + r % 11;
    return Variant();
}

Variant GroupsValue(int r, const QString &name)
{
    static const struct
    {
        const char *area;
        int kiln;
        int temp;
    } rows[] = {{"A", 1, 10}, {"A", 1, 20}, {"A", 2, 30}, {"B", 3, 40}, {"B", 3, 50},
                {"B", 3, 60}, {"C", 4, 70}, {"C", 5, 80}, {"C", 5, 90}};
    if (r < 0 || r >= int(std::size(rows)))
        return Variant();
    if (name == u"No")
        return r + 1;
    if (name == u"Area")
        return QString::fromLatin1(rows[r].area);
    if (name == u"Kiln")
        return rows[r].kiln;
    if (name == u"Temp")
        return rows[r].temp;
    return Variant();
}

const QList<Fixture> &Fixtures()
{
    static const QList<Fixture> fixtures = {
        {"list", "list-100", "Rows", 100, ListValue,
         {"--rows-band", "MasterData1", "--row-cell", "Cell1", "--rows", "100"}},
        {"groups", "groups", "Furnace", 9, GroupsValue,
         {"--rows-band", "MasterData1", "--row-cell", "RowNo", "--rows", "9"}},
    };
    return fixtures;
}

// The report on the real engine and this store, with the engine tests' pinned wall clock.
class FixtureRun
{
public:
    explicit FixtureRun(const Fixture &fixture)
    {
        SetWallClockSource([] { return QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53)); });
        frxReportCoreStart();
        Rows = std::make_unique<support::FedRows>(QString::fromLatin1(fixture.dataSet), fixture.rows);
        RegisterPNGGraphic();
        frxInstallEngine();
        frxInstallPreviewPages();
        frxSetPreviewPagesMaker([](TfrxReport *report) { return std::make_unique<TracedPages>(report); });
        Report = std::make_unique<TfrxReport>(nullptr);
        EXPECT_TRUE(Report->LoadFromFile(QStringLiteral("%1/fixtures/%2.xml").arg(QLatin1String(CoreTests),
                                                                                  QLatin1String(fixture.name))));
        Report->EngineOptions()->NewSilentMode = simSilent;
        Report->ShowProgress = false;
        Report->OnGetValue = [this, value = fixture.value](const QString &name, Variant &result) {
            const Variant v = value(Rows->RecNo(), name);
            if (!VarIsClear(v))
                result = v;
        };
        // The list's logo: a picture set while printing, as the program's chart is.
        Report->OnBeforePrint = [](TfrxReportComponent *sender) {
            if (sender->Name() == u"Logo") {
                TBitmap bitmap;
                bitmap.SetSize(4, 4);
                static_cast<TfrxPictureView *>(sender)->Picture()->Assign(&bitmap);
            }
        };
    }
    ~FixtureRun()
    {
        Report.reset();
        frxSetEngineMaker(nullptr);
        SetWallClockSource(nullptr);
    }

    TracedPages *Pages() const { return static_cast<TracedPages *>(Report->PreviewPages()); }

    std::unique_ptr<support::FedRows> Rows;
    std::unique_ptr<TfrxReport> Report;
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
        FixtureRun run(fixture);
        ASSERT_TRUE(run.Report->PrepareReport()) << run.Report->Errors()->Text().toStdString();
        const QString trace = support::WriteTrace(run.Pages());
        QFile golden(QStringLiteral("%1/golden/%2.xml").arg(QLatin1String(CoreTests), QLatin1String(fixture.golden)));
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
            QStringList{QStringLiteral("%1/check_trace.py").arg(QLatin1String(CoreTests)), actualPath} + fixture.checkOptions);
        EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
        EXPECT_EQ(StrongestCheck(run.Pages(), allowed), QStringList());
    }
}
