#pragma once

// Test stand-ins for the report: a minimal engine whose Run calls the test's handler (success when
// none is set) and whose aggregates are recorded and answered from a value, and a preview control
// that logs what it is told. The engine tests grow them into the recording store they need.

#include <QStringList>

#include <functional>

#include "report/core/CoreUnit.h"
#include "report/core/Report.h"
#include "report/core/Views.h"

namespace support {

class TestEngine : public TfrxCustomEngine
{
public:
    explicit TestEngine(TfrxReport *report) : TfrxCustomEngine(report) {}

    void EndPage() override {}
    void NewColumn() override {}
    void NewPage() override {}
    void ShowBand(TfrxBand *) override {}
    void ShowBand(TClass) override {}
    Extended HeaderHeight() override { return 0; }
    Extended FooterHeight() override { return 0; }
    Extended FreeSpace() override { return 0; }
    Variant GetAggregateValue(const QString &name, const QString &expression, TfrxBand *band, int flags) override
    {
        Aggregates << QStringLiteral("%1(%2,%3,%4)")
                          .arg(name, expression, band ? QStringLiteral("band") : QStringLiteral("none"))
                          .arg(flags);
        return AggregateResult;
    }
    bool Run() override
    {
        ++Runs;
        return OnRun ? OnRun() : true;
    }

    std::function<bool()> OnRun;
    int Runs = 0;
    QStringList Aggregates;
    Variant AggregateResult = 0;
};

// What the engine never calls of a store (editing, drawing, files, printing): nothing, for the
// test stores.
class StoreWithoutViewer : public TfrxCustomPreviewPages
{
public:
    using TfrxCustomPreviewPages::TfrxCustomPreviewPages;
    void AddEmptyPage(int) override {}
    void DeletePage(int) override {}
    void ModifyPage(int, TfrxReportPage *) override {}
    void DrawPage(int, TCanvas *, Extended, Extended, Extended, Extended) override {}
    bool ObjectOver(int, int, int, TMouseButton, TShiftState, Extended, Extended, Extended, bool,
                    TCursor &) override
    {
        return false;
    }
    void AddFrom(TfrxReport *) override {}
    void LoadFromStream(TStream *, bool) override {}
    void SaveToStream(TStream *) override {}
    bool LoadFromFile(const QString &, bool) override { return false; }
    void SaveToFile(const QString &) override {}
    bool Print() override { return false; }
    bool Export(TfrxCustomExportFilter *) override { return false; }

};

// A store of prepared pages that holds no pages: it answers the page numbers it is given.
class TestStore : public StoreWithoutViewer
{
public:
    explicit TestStore(TfrxReport *report) : StoreWithoutViewer(report) {}
    int GetCount() override { return 0; }
    TfrxReportPage *GetPage(int) override { return nullptr; }
    TfrxPoint GetPageSize(int) override { return {}; }
    void Clear() override { ++Clears; }
    void Initialize() override {}
    void AddObject(TfrxComponent *) override {}
    void AddPage(TfrxReportPage *) override {}
    void AddSourcePage(TfrxReportPage *) override {}
    void AddToSourcePage(TfrxComponent *) override {}
    void BeginPass() override {}
    void ClearFirstPassPages() override {}
    void CutObjects(int) override {}
    void DeleteObjects(int) override {}
    void Finish() override {}
    void IncLogicalPageNumber() override {}
    void ResetLogicalPageNumber() override {}
    void PasteObjects(Extended, Extended) override {}
    void ShiftAnchors(int, int) override {}
    // Numbers the pictures it is handed, from 1, as a picture store does.
    void AddPicture(TfrxPictureView *picture) override { picture->ImageIndex = ++Pictures; }
    bool BandExists(TfrxBand *) override { return false; }
    int GetCurPosition() override { return 0; }
    int GetAnchorCurPosition() override { return 0; }
    Extended GetLastY(Extended) override { return 0; }
    int GetLogicalPageNo() override { return LogicalPageNo; }
    int GetLogicalTotalPages() override { return LogicalTotalPages; }
    int LogicalPageNo = 0;
    int LogicalTotalPages = 0;
    int Clears = 0;
    int Pictures = 0;
};

// Installs the test engine and store for reports made while it lives.
class ScopedTestEngine
{
public:
    ScopedTestEngine()
    {
        frxSetEngineMaker([](TfrxReport *report) { return std::make_unique<TestEngine>(report); });
        frxSetPreviewPagesMaker([](TfrxReport *report) { return std::make_unique<TestStore>(report); });
    }
    ~ScopedTestEngine()
    {
        frxSetEngineMaker(nullptr);
        frxSetPreviewPagesMaker(nullptr);
    }
    static TestEngine *Of(TfrxReport &report) { return static_cast<TestEngine *>(report.Engine()); }
    static TestStore *StoreOf(TfrxReport &report) { return static_cast<TestStore *>(report.PreviewPages()); }
};

// A preview control that logs what the report tells it.
class RecordingPreview : public TfrxCustomPreview
{
public:
    RecordingPreview() : TfrxCustomPreview(nullptr) {}
    void Init() override { Log << QStringLiteral("init"); }
    void Lock() override {}
    void Unlock() override {}
    void RefreshReport() override {}
    void InternalOnProgressStart(TfrxReport *, TfrxProgressType, int) override { Log << QStringLiteral("start"); }
    void InternalOnProgress(TfrxReport *, TfrxProgressType, int progress) override
    {
        Log << QStringLiteral("page %1").arg(progress);
    }
    void InternalOnProgressStop(TfrxReport *, TfrxProgressType, int) override { Log << QStringLiteral("stop"); }
    QStringList Log;
};

// A report named Report1 that shows its errors nowhere, with the report core started.
inline std::unique_ptr<TfrxReport> NewSilentReport()
{
    frxReportCoreStart();
    auto report = std::make_unique<TfrxReport>(nullptr);
    report->SetName(QStringLiteral("Report1"));
    report->EngineOptions()->NewSilentMode = simSilent;
    return report;
}

}  // namespace support
