#pragma once

// Test stand-ins for the report: a minimal engine whose Run calls the test's handler (success when
// none is set) and whose aggregates are recorded and answered from a value, and a preview control
// that logs what it is told. The engine tests grow them into the recording store they need.

#include <QStringList>

#include <functional>

#include "report/core/CoreUnit.h"
#include "report/core/Report.h"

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

// Installs the test engine for reports made while it lives.
class ScopedTestEngine
{
public:
    ScopedTestEngine()
    {
        frxSetEngineMaker([](TfrxReport *report) { return std::make_unique<TestEngine>(report); });
    }
    ~ScopedTestEngine() { frxSetEngineMaker(nullptr); }
    static TestEngine *Of(TfrxReport &report) { return static_cast<TestEngine *>(report.Engine()); }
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
