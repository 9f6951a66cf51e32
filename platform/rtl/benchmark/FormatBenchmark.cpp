// Nanoseconds per number and date text as the program's data table formats its cells: "0.0" and
// "0.000" pictures, a picture with grouping and a literal, and the table's date and time formats.
// Not run by ctest.

#include <benchmark/benchmark.h>

#include "platform/rtl/SysUtils.h"

#include <vector>

namespace {

// Temperatures and humidities as a recorder's samples give them: a fraction with binary noise.
std::vector<double> Samples()
{
    std::vector<double> v;
    for (int i = 0; i < 4096; ++i)
        v.push_back(-40.0 + i * 0.0371 + (i % 7) * 0.01);
    return v;
}

void FormatPicture(benchmark::State &state, const QString &format)
{
    const std::vector<double> values = Samples();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatFloat(format, values[i]));
        i = (i + 1) % values.size();
    }
}

void FormatDate(benchmark::State &state, const QString &format)
{
    const TDateTime start = EncodeDate(2024, 3, 9) + EncodeTime(14, 5, 0, 0);
    const double step = 5.0 / (24 * 60);
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatDateTime(format, start + i * step));
        i = (i + 1) % 21706;
    }
}

} // namespace

BENCHMARK_CAPTURE(FormatPicture, OneDecimal, QStringLiteral("0.0"));
BENCHMARK_CAPTURE(FormatPicture, ThreeDecimals, QStringLiteral("0.000"));
BENCHMARK_CAPTURE(FormatPicture, GroupedWithLiteral, QStringLiteral("#,##0.00 'kg'"));
BENCHMARK_CAPTURE(FormatPicture, Sections, QStringLiteral("0.0;(0.0);'zero'"));
BENCHMARK_CAPTURE(FormatDate, Date, QStringLiteral("dd.mm.yy"));
BENCHMARK_CAPTURE(FormatDate, Time, QStringLiteral("hh:nn"));
BENCHMARK_CAPTURE(FormatDate, DateAndTime, QStringLiteral("d.m.yyyy hh:mm:ss"));
