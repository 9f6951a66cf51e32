/*
 * Builds a process chart with computed curves, so that the tests and the benchmark draw the same
 * kind of data. The caller hands in its own chart; the series are added to it and the returned
 * struct only points at them, so it must not be used after the chart is gone. The line series
 * receive all the samples at shared times, while the marker series are only set up and stay empty
 * until the caller adds points.
 */
#pragma once

// A kiln process set up the way the main window shows one: five line series, five marker series,
// a fixed 0..100 left axis, a shrinkage axis on the right and a date-time bottom axis.

#include "platform/chart/Chart.h"

#include <cmath>

struct ProcessChart
{
    TChart* Chart;
    TChartSeries* Lines[5];
    TChartSeries* Markers[5];
};

inline ProcessChart MakeProcessChart(TChart& chart, int samples, double periodMinutes, TDateTime start)
{
    ProcessChart pc{&chart, {}, {}};
    const QColor colors[5] = {Qt::red, Qt::blue, Qt::black, QColor(0, 64, 128), QColor(128, 0, 0)};
    const TSeriesPointerStyle styles[5] = {TSeriesPointerStyle::Circle, TSeriesPointerStyle::Triangle,
                                           TSeriesPointerStyle::Rectangle, TSeriesPointerStyle::Diamond,
                                           TSeriesPointerStyle::DownTriangle};
    const char* titles[5] = {"Температура", "Влажность", "Усадка", "Температура доп.", "Температура доп. 2"};
    for (int i = 0; i < 5; ++i) {
        TChartSeries* s = chart.AddLineSeries();
        s->SetSeriesColor(colors[i]);
        s->SetTitle(QString::fromUtf8(titles[i]));
        s->SetVertAxis(i == 2 ? TAxisKind::Right : TAxisKind::Left);
        s->Pointer()->SetStyle(i == 1 ? TSeriesPointerStyle::Triangle
                               : i == 2 ? TSeriesPointerStyle::Rectangle
                                        : TSeriesPointerStyle::Circle);
        pc.Lines[i] = s;
    }
    for (int i = 0; i < 5; ++i) {
        TChartSeries* s = chart.AddPointSeries();
        s->SetSeriesColor(colors[i]);
        s->SetTitle(QString::fromUtf8(titles[i]));
        s->SetVertAxis(i == 2 ? TAxisKind::Right : TAxisKind::Left);
        s->Pointer()->SetStyle(styles[i]);
        pc.Markers[i] = s;
    }
    chart.LeftAxis()->SetMinMax(0, 100);
    chart.LeftAxis()->SetIncrement(10);
    chart.LeftAxis()->SetTitle(QString::fromUtf8("Температура (°С), влажность (%)"));
    chart.RightAxis()->SetMinMax(-9, 1);
    chart.RightAxis()->SetTitle(QString::fromUtf8("Усадка (мм)"));
    chart.BottomAxis()->SetDateTime(true);
    chart.BottomAxis()->SetLabelsSeparation(20);
    chart.BottomAxis()->SetDateTimeFormat(QStringLiteral("dd.mm.yyyy\r hh:nn\r"));
    chart.BottomAxis()->SetTitle(QString::fromUtf8("\rДата и время"));
    chart.Title()->SetText(QStringLiteral("Начало 5.03.2017"));
    chart.Legend()->SetMaxRows(5);
    // Times count in days, so a period of 10 minutes becomes 10 / 1440, about 0.00694.
    double step = periodMinutes / 1440;
    for (int k = 0; k < samples; ++k) {
        // Taken from k afresh instead of summed up, so that rounding errors do not grow over a
        // long process.
        double t = start + k * step;
        // Runs from 0 to 1 over the process; the max keeps a single sample from dividing by zero.
        double f = double(k) / std::max(1, samples - 1);
        pc.Lines[0]->AddXY(t, float(20 + 60 * std::sin(f * 3.0) + 2 * std::sin(k * 0.7)));
        pc.Lines[1]->AddXY(t, float(90 - 60 * f + 3 * std::cos(k * 0.3)));
        // Stays between about -7.7 and 0.2, inside the fixed -9..1 of the right axis.
        pc.Lines[2]->AddXY(t, float(-7.5 * f + 0.2 * std::sin(k * 0.05)));
        pc.Lines[3]->AddXY(t, float(25 + 40 * f));
        pc.Lines[4]->AddXY(t, float(30 + 30 * std::sin(f * 6.0)));
    }
    chart.BottomAxis()->SetAutomatic(true);
    return pc;
}
