#pragma once

// Engine test kit: a report prepared by the engine into a recording store, with its rows fed as the
// program feeds them (a user dataset whose RecNo the report's OnGetValue answers by), a pinned wall
// clock, fixture loading, golden-trace comparison and the independent trace checker.

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/rtl/Clock.h"
#include "report/core/CoreUnit.h"
#include "report/core/DataSets.h"
#include "report/core/Engine.h"
#include "report/core/MemoView.h"
#include "report/core/Report.h"
#include "report/core/tests/support/RecordingStore.h"
#include "report/core/tests/support/TraceWriter.h"
#include "report/core/tests/support/ViewTestKit.h"

namespace support {

inline QString FixtureFile(const QString &name)
{
    return QStringLiteral(KILNAR_TEST_DIR "/fixtures/") + name + QStringLiteral(".xml");
}

inline QString GoldenDir()
{
    return QStringLiteral(KILNAR_TEST_DIR "/golden");
}

// A dataset of rows for a template's band (DataSetName = its user name), living outside the report
// as the program's do; Value answers a field of a 0-based row.
class FedRows
{
public:
    FedRows(const QString &userName, int count) : DataSet(std::make_unique<TfrxUserDataSet>(nullptr))
    {
        DataSet->SetUserName(userName);
        DataSet->RangeEnd = reCount;
        DataSet->RangeEndCount = count;
    }
    int RecNo() const { return DataSet->RecNo; }
    void SetCount(int count) { DataSet->RangeEndCount = count; }
    std::unique_ptr<TfrxUserDataSet> DataSet;
};

// The report, its engine and recording store (which ends a run passing 1,000 pages), with a fixed
// wall clock. Another store (and its outline class) may be given: Trace then reads that store.
class EngineRun
{
public:
    explicit EngineRun(bool textOnly = false, TfrxPreviewPagesMaker storeMaker = nullptr,
                       TfrxOutlineClass outlineClass = nullptr)
        : FEngineScope(textOnly, std::move(storeMaker), outlineClass)
    {
        SetWallClockSource([] { return QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53)); });
        frxReportCoreStart();
        Report = std::make_unique<TfrxReport>(nullptr);
        Report->SetName(QStringLiteral("Report1"));
        Report->EngineOptions()->NewSilentMode = simSilent;
        Report->ShowProgress = false;
    }
    ~EngineRun()
    {
        Report.reset();
        SetWallClockSource(nullptr);
    }

    bool Load(const QString &fixture)
    {
        const bool ok = Report->LoadFromFile(FixtureFile(fixture));
        Report->EngineOptions()->NewSilentMode = simSilent;
        Report->ShowProgress = false;
        return ok;
    }
    // Values by field name for the current row of each fed dataset.
    void Answer(std::function<Variant(const QString &name)> answer)
    {
        Report->OnGetValue = [answer](const QString &name, Variant &value) {
            Variant v = answer(name);
            if (!VarIsClear(v))
                value = v;
        };
    }
    bool Prepare()
    {
        const bool ok = Report->PrepareReport();
        if (RecordingStore *store = Store())
            EXPECT_FALSE(store->PageLimitHit) << "the run passed 1,000 pages";
        return ok;
    }
    TfrxEngine *Engine() const { return static_cast<TfrxEngine *>(Report->Engine()); }
    RecordingStore *Store() const { return ScopedRecordingEngine::StoreOf(*Report); }
    QString Trace() const { return WriteTrace(Report->PreviewPages()); }
    TfrxComponent *Find(const QString &name) const { return Report->FindObject(name); }

    std::unique_ptr<TfrxReport> Report;

private:
    ScopedRecordingEngine FEngineScope;
};

// The printed texts of a memo in page order, its macros ("[TotalPages#]") expanded as drawing
// expands them.
inline QStringList PrintedTexts(EngineRun &run, const QString &memo)
{
    QStringList texts;
    RecordingStore *store = run.Store();
    std::function<void(const std::vector<RecordingStore::Entry> &)> walk = [&](const auto &entries) {
        for (const RecordingStore::Entry &entry : entries) {
            if (entry.Name == memo) {
                auto *copy = static_cast<TfrxCustomMemoView *>(entry.Copy.get());
                copy->MacroTotalPages = store->GetCount();
                copy->ExtractMacros();
                texts << copy->Text().trimmed();
            }
            walk(entry.Children);
        }
    };
    for (int i = 0; i < store->GetCount(); ++i)
        walk(store->PageAt(i).Objects);
    return texts;
}

// Band names in page order.
inline QStringList PrintedBands(EngineRun &run)
{
    QStringList names;
    for (int i = 0; i < run.Store()->GetCount(); ++i)
        for (const RecordingStore::Entry &band : run.Store()->PageAt(i).Objects)
            names << band.Name;
    return names;
}

// Runs check_trace.py over a trace file with the given options; answers its output (empty when
// the trace passes) or the reason it could not run.
inline QString CheckTrace(const QString &tracePath, const QStringList &options = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("python3"),
                  QStringList{QStringLiteral(KILNAR_TEST_DIR "/check_trace.py"), tracePath} + options);
    if (!process.waitForFinished(30 * 60 * 1000))
        return QStringLiteral("check_trace.py did not finish");
    const QString output = QString::fromUtf8(process.readAll());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return output.isEmpty() ? QStringLiteral("check_trace.py failed") : output;
    return QString();
}

// The checker's options of a golden trace: <name>.args beside it, one a line (none without it).
inline QStringList GoldenCheckOptions(const QString &name)
{
    QFile file(GoldenDir() + u'/' + name + QStringLiteral(".args"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Compares the run's trace with its golden file, has xmllint read it and, unless it is a fault case
// that overflows by design, checks it with the golden trace's options.
inline void ExpectGoldenTrace(EngineRun &run, const QString &name, bool check = true)
{
    const QStringList checkOptions = GoldenCheckOptions(name);
    const GoldenResult golden = CompareGolden(GoldenDir(), name, run.Trace());
    EXPECT_TRUE(golden.equal) << "trace differs from " << golden.goldenPath.toStdString() << "; actual in "
                              << golden.actualPath.toStdString();
    EXPECT_TRUE(XmlLintAccepts(run.Trace().toUtf8()));
    if (check)
        EXPECT_EQ(CheckTrace(golden.actualPath, checkOptions).toStdString(), "");
}

}  // namespace support
