#pragma once

// A minimal engine for report tests: Run calls the test's handler (success when none is set) and
// the aggregates are recorded and answered from a callback. The engine tests grow it into the
// recording store they need.

#include <QStringList>

#include <functional>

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

}  // namespace support
