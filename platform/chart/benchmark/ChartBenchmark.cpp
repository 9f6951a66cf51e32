// Time per redraw of a long process (21,706 samples in five curves) into a 1000x600 image, the
// work done on every mouse move while an axis is dragged.
#include "platform/chart/Chart.h"
#include "platform/chart/tests/ChartFixture.h"

#include <QApplication>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

void Redraw(benchmark::State& state, bool markers)
{
    TChart chart;
    chart.resize(1000, 600);
    ProcessChart pc = MakeProcessChart(chart, 21706, 1, EncodeDate(2017, 3, 5) + 14.5 / 24);
    for (TChartSeries* s : pc.Lines)
        s->Pointer()->SetVisible(markers);
    QImage image(1000, 600, QImage::Format_RGB32);
    double shift = 0;
    for (auto _ : state) {
        // An axis end moves a little each time, so that every redraw lays the chart out anew.
        shift += 1e-4;
        chart.BottomAxis()->SetMinMax(pc.Lines[0]->XValues()->MinValue() - shift,
                                      pc.Lines[0]->XValues()->MaxValue());
        QPainter p(&image);
        chart.Draw(p, QRect(0, 0, 1000, 600));
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_RedrawLines(benchmark::State& state) { Redraw(state, false); }
void BM_RedrawLinesAndMarkers(benchmark::State& state) { Redraw(state, true); }

}  // namespace

BENCHMARK(BM_RedrawLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawLinesAndMarkers)->Unit(benchmark::kMillisecond);
