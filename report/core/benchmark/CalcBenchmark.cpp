// Microseconds per Calc of a report: a bare name answered by OnGetValue (the program's table cells)
// and a compiled expression found in the cache. Not run by ctest.

#include <benchmark/benchmark.h>

#include "report/core/CoreUnit.h"
#include "report/core/Report.h"

namespace {

std::unique_ptr<TfrxReport> MakeReport()
{
    frxReportCoreStart();
    auto report = std::make_unique<TfrxReport>(nullptr);
    report->OnGetValue = [](const QString &name, Variant &value) {
        if (name == u"Temp1")
            value = 1234.5;
    };
    report->PrepareScript();
    return report;
}

void BareName(benchmark::State &state)
{
    auto report = MakeReport();
    for (auto _ : state)
        benchmark::DoNotOptimize(report->Calc(QStringLiteral("Temp1")));
}
BENCHMARK(BareName)->Unit(benchmark::kMicrosecond);

void CachedExpression(benchmark::State &state)
{
    auto report = MakeReport();
    const QString expression = QStringLiteral("<Temp1> * 2 + 1");
    report->Calc(expression);
    for (auto _ : state)
        benchmark::DoNotOptimize(report->Calc(expression));
}
BENCHMARK(CachedExpression)->Unit(benchmark::kMicrosecond);

}  // namespace
