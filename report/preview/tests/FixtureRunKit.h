#pragma once

// The engine's fixtures (and this folder's) prepared by the real engine into the store of prepared
// pages: the datasets their rows come from, their field values, pictures set while printing, and
// a pinned wall clock. Shared by the store's tests and by the exports that walk the prepared pages.

#include <QDateTime>
#include <QFile>

#include "platform/graphics/Bitmap.h"
#include "platform/rtl/Clock.h"
#include "report/core/Engine.h"
#include "report/core/tests/support/EngineTestKit.h"
#include "report/core/tests/support/FixtureRows.h"
#include "report/core/tests/support/PlacementFeeds.h"
#include "report/core/tests/TextLayoutFixture.h"
#include "report/preview/tests/PreviewPagesKit.h"

namespace kit {

inline const char *const CoreTests = KILNAR_SOURCE_DIR "/report/core/tests";
inline const char *const PreviewTests = KILNAR_SOURCE_DIR "/report/preview/tests";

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
// The store lists its anchors for the trace writer unless traced is off; then it is the store as
// the program makes it.
class FixtureRun
{
public:
    explicit FixtureRun(bool recording, bool traced = true)
    {
        SetWallClockSource([] { return QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53)); });
        frxReportCoreStart();
        RegisterPNGGraphic();
        if (recording) {
            Recording = std::make_unique<support::ScopedRecordingEngine>();
        } else {
            frxInstallEngine();
            frxInstallPreviewPages();
            if (traced)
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

    QString Folder() const { return QLatin1String(own ? PreviewTests : CoreTests); }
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
    std::unique_ptr<FixtureRun> Run(bool recording, bool traced = true) const
    {
        auto run = std::make_unique<FixtureRun>(recording, traced);
        feed(*run);
        EXPECT_TRUE(run->Load(QStringLiteral("%1/fixtures/%2.xml").arg(Folder(), QLatin1String(name))));
        if (tune)
            tune(run->Report.get());
        EXPECT_TRUE(run->Report->PrepareReport()) << run->Report->Errors()->Text().toStdString();
        return run;
    }
};

// Orders 1 to 4 with 2, 0, 1 and 3 items; items (numbered through) with parts every second one.
inline void FeedMasterDetail(FixtureRun &run)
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
inline void FeedPages(FixtureRun &run)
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
inline std::function<void(FixtureRun &)> Feed(const char *dataSet, int rows, Variant (*value)(int, const QString &))
{
    return [=](FixtureRun &run) {
        run.Rows(QString::fromLatin1(dataSet), rows);
        run.Answer([&run, value](const QString &name) { return value(run.RecNo(0), name); });
    };
}

// A placement fixture's rows, as the engine tests feed them.
inline std::function<void(FixtureRun &)> Placed(std::unique_ptr<support::PlacementFeed> (*feed)())
{
    return [feed](FixtureRun &run) {
        run.Placement = feed();
        run.Answer(run.Placement->Answer());
    };
}

inline Variant RowNumber(int r, const QString &name)
{
    return name == u"No" ? Variant(r + 1) : Variant();
}

inline const QList<Fixture> &Fixtures()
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

} // namespace kit
