// The engine's fixtures prepared into this store: each trace (written by the engine tests' trace
// writer through GetPage) equals the golden trace recorded on the engine tests' recording store
// and passes check_trace.py, every rebuilt object equals what the engine handed over, and each
// prepared report reads the same after a round trip through a file.

#include "report/preview/tests/PreparedFilesKit.h"

#include <QDateTime>
#include <QFile>

#include "platform/graphics/Bitmap.h"
#include "platform/rtl/Clock.h"
#include "report/core/Engine.h"
#include "platform/testmain/TestTools.h"
#include "report/core/tests/support/EngineTestKit.h"
#include "report/core/tests/support/FixtureRows.h"
#include "report/core/tests/support/PlacementFeeds.h"
#include "report/core/tests/TextLayoutFixture.h"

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

// The report on the real engine and this store (or the engine tests' recording store), with the
// engine tests' pinned wall clock, the datasets a fixture's rows come from and its field values.
class FixtureRun
{
public:
    explicit FixtureRun(bool recording)
    {
        SetWallClockSource([] { return QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53)); });
        frxReportCoreStart();
        RegisterPNGGraphic();
        if (recording) {
            Recording = std::make_unique<support::ScopedRecordingEngine>();
        } else {
            frxInstallEngine();
            frxInstallPreviewPages();
            frxSetPreviewPagesMaker([](TfrxReport *report) { return std::make_unique<TracedPages>(report); });
        }
        Report = std::make_unique<TfrxReport>(nullptr);
        // Pictures set while printing, as the program's chart is: the list's logo, and a photo
        // that changes every third row.
        Report->OnBeforePrint = [this](TfrxReportComponent *sender) {
            if (sender->Name() == u"Logo") {
                TBitmap bitmap;
                bitmap.SetSize(4, 4);
                static_cast<TfrxPictureView *>(sender)->Picture()->Assign(&bitmap);
            } else if (sender->Name() == u"Photo" && RecNo(0) % 3 == 0) {
                const int r = RecNo(0);
                LoadPicture(static_cast<TfrxPictureView *>(sender), PngBytes(8 + r, 6 + r / 3, r));
            }
        };
    }
    ~FixtureRun()
    {
        Report.reset();
        DataSets.clear();
        Placement.reset();
        Recording.reset();
        frxSetEngineMaker(nullptr);
        SetWallClockSource(nullptr);
    }

    bool Load(const QString &path)
    {
        const bool ok = Report->LoadFromFile(path);
        Report->EngineOptions()->NewSilentMode = simSilent;
        Report->ShowProgress = false;
        if (Placement)
            Report->DrawText()->SetMeasurer(std::make_shared<FakeMeasurer>());
        return ok;
    }
    // A dataset of count rows; or of rows while more() answers true for the next one.
    void Rows(const QString &name, int count, std::function<int()> dependentCount = nullptr)
    {
        auto dataSet = std::make_unique<TfrxUserDataSet>(nullptr);
        dataSet->SetUserName(name);
        if (dependentCount) {
            TfrxUserDataSet *raw = dataSet.get();
            dataSet->RangeEnd = reLast;
            dataSet->OnCheckEOF = [raw, dependentCount](TObject *, bool &eof) { eof = raw->RecNo >= dependentCount(); };
        } else {
            dataSet->RangeEnd = reCount;
            dataSet->RangeEndCount = count;
        }
        DataSets.push_back(std::move(dataSet));
    }
    int RecNo(size_t dataSet) const { return dataSet < DataSets.size() ? DataSets[dataSet]->RecNo : 0; }
    void Answer(std::function<Variant(const QString &name)> answer)
    {
        Report->OnGetValue = [answer](const QString &name, Variant &value) {
            const Variant v = answer(name);
            if (!VarIsClear(v))
                value = v;
        };
    }

    TracedPages *Pages() const { return static_cast<TracedPages *>(Report->PreviewPages()); }
    // The printed texts of a memo, page by page, from the rebuilt pages.
    QStringList Texts(const QString &memo)
    {
        QStringList texts;
        for (int i = 0; i < Pages()->GetCount(); ++i)
            if (TfrxComponent *object = Pages()->GetPage(i)->FindObject(memo))
                texts << object->GetMemoText().trimmed();
        return texts;
    }

    std::unique_ptr<support::ScopedRecordingEngine> Recording;
    std::vector<std::unique_ptr<TfrxUserDataSet>> DataSets;
    // The rows of a placement fixture, measured by the fake measurer as its golden was recorded.
    std::unique_ptr<support::PlacementFeed> Placement;
    std::unique_ptr<TfrxReport> Report;
};

// A fixture: its template and golden trace, the engine tests' or this folder's (whose golden
// traces this test records on the engine tests' recording store), and how its rows are fed.
struct Fixture
{
    const char *name;
    const char *golden;
    bool own;
    std::function<void(FixtureRun &)> feed;
    std::function<void(TfrxReport *)> tune = nullptr;

    QString Folder() const { return own ? QStringLiteral(KILNAR_TEST_DIR) : QLatin1String(CoreTests); }
    QString GoldenPath(const char *extension) const
    {
        return QStringLiteral("%1/golden/%2.%3").arg(Folder(), QLatin1String(golden), QLatin1String(extension));
    }
    // The checker's options, one a line beside the golden trace.
    QStringList CheckOptions() const
    {
        QFile file(GoldenPath("args"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                              : QStringList();
    }
    // The prepared report.
    std::unique_ptr<FixtureRun> Run(bool recording) const
    {
        auto run = std::make_unique<FixtureRun>(recording);
        feed(*run);
        EXPECT_TRUE(run->Load(QStringLiteral("%1/fixtures/%2.xml").arg(Folder(), QLatin1String(name))));
        if (tune)
            tune(run->Report.get());
        EXPECT_TRUE(run->Report->PrepareReport()) << run->Report->Errors()->Text().toStdString();
        return run;
    }
};

// Orders 1 to 4 with 2, 0, 1 and 3 items; items (numbered through) with parts every second one.
void FeedMasterDetail(FixtureRun &run)
{
    static constexpr int items[4] = {2, 0, 1, 3};
    const auto itemId = [&run] {
        int id = run.RecNo(1);
        for (int o = 0; o < run.RecNo(0); ++o)
            id += items[o];
        return id;
    };
    run.Rows(QStringLiteral("Orders"), 4);
    run.Rows(QStringLiteral("Items"), 0, [&run] { return items[run.RecNo(0)]; });
    run.Rows(QStringLiteral("Parts"), 0, [itemId] { return itemId() % 2; });
    run.Answer([&run, itemId](const QString &name) -> Variant {
        if (name == u"OrderNo")
            return run.RecNo(0) + 1;
        if (name == u"ItemNo")
            return itemId();
        if (name == u"PartNo")
            return QStringLiteral("%1.%2").arg(itemId()).arg(run.RecNo(2) + 1);
        return Variant();
    });
}

// Three parts of 60, 10 and 70 rows numbered through, on report pages that continue and restart.
void FeedPages(FixtureRun &run)
{
    run.Rows(QStringLiteral("First"), 60);
    run.Rows(QStringLiteral("Second"), 10);
    run.Rows(QStringLiteral("Third"), 70);
    run.Answer([&run](const QString &name) -> Variant {
        if (name != u"No")
            return Variant();
        const QString band = run.Report->CurrentObjectName;
        if (band == u"FirstNo")
            return run.RecNo(0) + 1;
        if (band == u"SecondNo")
            return 60 + run.RecNo(1) + 1;
        return 70 + run.RecNo(2) + 1;
    });
}

// Rows of one dataset answering their fields by row.
std::function<void(FixtureRun &)> Feed(const char *dataSet, int rows, Variant (*value)(int, const QString &))
{
    return [=](FixtureRun &run) {
        run.Rows(QString::fromLatin1(dataSet), rows);
        run.Answer([&run, value](const QString &name) { return value(run.RecNo(0), name); });
    };
}

// A placement fixture's rows, as the engine tests feed them.
std::function<void(FixtureRun &)> Placed(std::unique_ptr<support::PlacementFeed> (*feed)())
{
    return [feed](FixtureRun &run) {
        run.Placement = feed();
        run.Answer(run.Placement->Answer());
    };
}

Variant RowNumber(int r, const QString &name)
{
    return name == u"No" ? Variant(r + 1) : Variant();
}

const QList<Fixture> &Fixtures()
{
    static const QList<Fixture> fixtures = {
        {"list", "list-100", false, Feed("Rows", 100, support::ListRowValue)},
        {"groups", "groups", false, Feed("Furnace", support::kGroupsRowCount, support::GroupsRowValue)},
        {"master-detail", "master-detail", false, FeedMasterDetail},
        {"pages", "pages", false, FeedPages, [](TfrxReport *report) { report->EngineOptions()->DoublePass = true; }},
        {"picture-rows", "picture-rows", true, Feed("Rows", 40, RowNumber)},
        {"two-pass", "two-pass", true, Feed("Rows", 60, RowNumber)},
        {"two-pass", "two-pass-single", true, Feed("Rows", 60, RowNumber),
         [](TfrxReport *report) { report->EngineOptions()->DoublePass = false; }},
        {"keep-together", "keep-together", false, Placed(support::PlacementFeed::KeepTogether)},
        {"growth-shift", "growth-shift", false, Placed(support::PlacementFeed::GrowthShift)},
        {"tall-memo", "tall-memo", false, Placed(support::PlacementFeed::TallMemo)},
        {"data-columns", "data-columns", false, Placed(support::PlacementFeed::DataColumns)},
        {"subreport", "subreport", false, Placed(support::PlacementFeed::Subreport)},
        {"endless", "endless", false, Placed(support::PlacementFeed::Endless)},
        {"vertical-band", "vertical-band", false, Placed(support::PlacementFeed::VerticalBand)},
    };
    return fixtures;
}

} // namespace

TEST(PreviewFixtures, TracesEqualTheGoldenOnesAndRebuildWhatWasHandedOver)
{
    const QList<AllowedDifference> allowed = {
        {QStringLiteral("DataField"), "a source memo loses its data binding; the printed text is stored"},
        {QStringLiteral("DataSet"), "the same binding, by reference"},
        {QStringLiteral("DataSetName"), "the same binding, by name"},
        {QStringLiteral("Child"), "a band's child band, by reference: on a prepared page a band of its own"},
    };
    for (const Fixture &fixture : Fixtures()) {
        SCOPED_TRACE(fixture.golden);
        if (fixture.own) {
            // This folder's golden traces are recorded on the engine tests' recording store.
            const support::GoldenResult golden =
                support::CompareGolden(QStringLiteral(KILNAR_TEST_DIR "/golden"), QString::fromLatin1(fixture.golden),
                                       support::WriteTrace(fixture.Run(true)->Report->PreviewPages()));
            EXPECT_TRUE(golden.equal) << "the recording store's trace differs from " << golden.goldenPath.toStdString()
                                      << "; actual in " << golden.actualPath.toStdString();
        }
        const std::unique_ptr<FixtureRun> run = fixture.Run(false);
        const QString trace = support::WriteTrace(run->Pages());
        QFile golden(fixture.GoldenPath("xml"));
        ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
        // The trace of this store beside the recording store's, for reading a difference.
        const QString actualPath =
            support::TraceOutputDir() + QStringLiteral("/store-%1.xml").arg(QLatin1String(fixture.golden));
        QFile actual(actualPath);
        ASSERT_TRUE(actual.open(QIODevice::WriteOnly));
        actual.write(trace.toUtf8());
        actual.close();
        EXPECT_TRUE(golden.readAll() == trace.toUtf8())
            << "trace differs from " << golden.fileName().toStdString() << "; actual in " << actualPath.toStdString();
        const ToolRun check = RunToolCaptured(
            QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral("%1/check_trace.py").arg(QLatin1String(CoreTests)), actualPath} +
                fixture.CheckOptions());
        EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
        EXPECT_EQ(StrongestCheck(run->Pages(), allowed).join(u'\n').toStdString(), "");
    }
}

TEST(PreviewFixtures, PictureChangingEveryThirdRowIsStoredOncePerChange)
{
    const std::unique_ptr<FixtureRun> run = Fixtures()[4].Run(false);
    EXPECT_EQ(run->Pages()->PictureCache()->Count(), 14);
    auto *photo = static_cast<TfrxPictureView *>(run->Pages()->GetPage(1)->FindObject(QStringLiteral("Photo")));
    ASSERT_NE(photo, nullptr);
    EXPECT_GT(photo->ImageIndex, 1);
    EXPECT_EQ(photo->Picture()->Width(), 8 + 3 * (photo->ImageIndex - 1));
}

// TotalPages across a page-number reset: known on every page of the final pass; in a single pass
// 0 while the page's group is open, which it still is when its footer prints. ([TotalPages#] is a
// macro the memo keeps until it is drawn.)
TEST(PreviewFixtures, TotalPagesAcrossAPageNumberReset)
{
    const std::unique_ptr<FixtureRun> twoPass = Fixtures()[5].Run(false);
    EXPECT_EQ(twoPass->Texts(QStringLiteral("Numbers1")),
              QStringList({QStringLiteral("Page 1 of 2, sheet 1 of [TotalPages#]"), QStringLiteral("Page 2 of 2, sheet 2 of [TotalPages#]")}));
    EXPECT_EQ(twoPass->Texts(QStringLiteral("Numbers2")),
              QStringList({QStringLiteral("Appendix page 1 of 2, sheet 3 of [TotalPages#]"),
                           QStringLiteral("Appendix page 2 of 2, sheet 4 of [TotalPages#]")}));
    EXPECT_EQ(twoPass->Pages()->RootChild(QStringLiteral("logicalpagenumbers"))->GetCount(), 4);

    const std::unique_ptr<FixtureRun> single = Fixtures()[6].Run(false);
    EXPECT_EQ(single->Texts(QStringLiteral("Numbers1")),
              QStringList({QStringLiteral("Page 1 of 0, sheet 1 of [TotalPages#]"), QStringLiteral("Page 2 of 0, sheet 2 of [TotalPages#]")}));
    EXPECT_EQ(single->Texts(QStringLiteral("Numbers2")),
              QStringList({QStringLiteral("Appendix page 1 of 0, sheet 3 of [TotalPages#]"),
                           QStringLiteral("Appendix page 2 of 0, sheet 4 of [TotalPages#]")}));
}

// Each fixture saved as a prepared-report file with an edited (full) page, anchors and pages in
// the swap file, and loaded into a new report: every page rebuilds and draws the same, the
// outline, anchors and logical page numbers are equal, and saving again gives the same file.
TEST(PreviewFixtures, SavedAndLoadedIntoANewReportTheyReadTheSame)
{
    int unloadedPages = 0;
    int pictures = 0;
    bool nestedOutline = false;
    bool numberingGroups = false;
    for (const Fixture &fixture : Fixtures()) {
        SCOPED_TRACE(fixture.golden);
        const std::unique_ptr<FixtureRun> run = fixture.Run(false);
        TfrxPreviewPages *pages = run->Pages();
        ASSERT_GT(pages->GetCount(), 0);
        if (pages->GetCount() > 1) {
            TfrxReportPage *edited = pages->GetPage(1);
            TList *all = edited->GetAllObjects();
            for (int i = 0; i < all->Count(); ++i)
                if (auto *text = dynamic_cast<TfrxMemoView *>(all->Item<TfrxComponent>(i)))
                    text->SetText(text->Text() + QStringLiteral("(edited)"));
            pages->ModifyPage(1, edited);
        }
        run->Report->Engine()->CurY = 40.5;
        pages->AddAnchor(QStringLiteral("End & \"more\""));
        const QStringList before = Snapshot(pages);

        for (int p = 2; p < pages->GetCount() - 1; ++p) {
            pages->Document()->UnloadItem(pages->PagesElement()->GetItems(p));
            unloadedPages += pages->PagesElement()->GetItems(p)->Loaded ? 0 : 1;
        }
        pictures += pages->PictureCache()->Count();
        const TfrxXMLItem *outline = pages->RootChild(QStringLiteral("outline"));
        nestedOutline = nestedOutline || (outline->GetCount() > 0 && outline->GetItems(0)->GetCount() > 0);
        numberingGroups = numberingGroups || ElementText(pages->RootChild(QStringLiteral("logicalpagenumbers")))
                                                     .count(QStringLiteral("n=\"1\"")) > 1;
        const QByteArray bytes = SaveBytes(pages);
        // Kept for reading, and as the fuzz target's seeds.
        WriteFile(support::TraceOutputDir() + QStringLiteral("/prepared-%1.fp3").arg(QLatin1String(fixture.golden)),
                  bytes);

        TfrxReport loaded(nullptr);
        auto *again = static_cast<TfrxPreviewPages *>(loaded.PreviewPages());
        LoadBytes(again, bytes);
        EXPECT_EQ(loaded.Errors()->Text(), u"");
        const QStringList after = Snapshot(again);
        ASSERT_EQ(after.size(), before.size());
        for (qsizetype i = 0; i < after.size(); ++i)
            EXPECT_EQ(after[i], before[i]) << i;
        EXPECT_EQ(SaveBytes(again), AsWrittenAgain(bytes));
    }
    // What the fixtures brought along.
    EXPECT_GT(unloadedPages, 0);
    EXPECT_GT(pictures, 1);
    EXPECT_TRUE(nestedOutline);
    EXPECT_TRUE(numberingGroups);
}
