#pragma once

// The arithmetic behind the mouse work on the process chart and the texts of its copy and print
// commands, on plain numbers so that the main window's handlers stay thin.

#include "platform/rtl/SysUtils.h"

#include <QString>

#include <functional>
#include <vector>

struct AxisEnds {
    double Minimum = 0;
    double Maximum = 0;
    double Middle() const { return (Minimum + Maximum) / 2; }
    double Span() const { return Maximum - Minimum; }
};

struct ChartAxesEnds {
    AxisEnds Bottom;
    AxisEnds Left;
    AxisEnds Right;
};

// Which axis end a left-button drag holds.
enum class DragZone {
    None = 0,
    BottomLeft = 1,  // left half of the bottom axis area
    BottomRight = 2, // right half of it
    LeftTop = 3,     // upper half of the left axis area
    LeftBottom = 4,  // lower half of it
    RightTop = 5,
    RightBottom = 6,
};

// The pointer of a left-button press as values: time, and the value on the left and right axes.
struct PressValues {
    double X = 0;
    double YLeft = 0;
    double YRight = 0;
};

struct PressResult {
    DragZone Zone = DragZone::None;
    bool FixBottomAxis = false; // the bottom axis stops being automatic
};

// The zone a left-button press starts. A press inside the plot keeps `current`.
PressResult DragZoneAt(const PressValues &press, const ChartAxesEnds &axes, DragZone current);

// Moves the end the zone holds by the pointer's move (client pixels) over a chart of the given
// client size: the axis span per pixel of the whole chart.
void DragAxisEnd(DragZone zone, int dx, int dy, int clientWidth, int clientHeight, ChartAxesEnds &axes);

enum class AxisEnd { LeftTop, LeftBottom, BottomLeft, BottomRight, RightTop, RightBottom };

// What the restores read besides the axes.
struct RestoreData {
    int Zoom = 0;               // 5, 10, 20 mm; 0 automatic
    double RightSeriesMin = 0;  // values of the shrinkage curve
    double RightSeriesMax = 0;
    double FirstTime = 0;       // times of the process curve
    double LastTime = 0;
};

// The restored time range is never narrower than this (a process whose samples share one time).
constexpr double MinTimeSpan = 1.0 / 1440;

void RestoreAxisEnd(AxisEnd end, const RestoreData &data, ChartAxesEnds &axes);

// The ends a left-button release restores, in order. The double-click flag is consumed by every
// left-button release.
std::vector<AxisEnd> EndsRestoredOnRelease(DragZone zone, bool doubleClick);

// A curve as the read-out sees it.
struct CurvePoints {
    const std::vector<double> *X = nullptr;
    const std::vector<double> *Y = nullptr;
    int Count() const { return X && Y ? int(qMin(X->size(), Y->size())) : 0; }
};

// The first curve's sample step, or 0 when it has less than two samples. Reading out and dragging
// need a positive step.
double SampleStep(const CurvePoints &first);

// The sample index under time x: (x - first time) / step, truncated; -1 when x lies outside the
// first curve's times or the step is not positive.
int ReadoutIndex(const CurvePoints &first, double x);

// The curve's value at time x from sample i on: Y[i] at its last sample, else linear between i and
// i + 1 with the curve's own X[i]. An index past the curve's end reads its last sample.
double ReadoutValue(const CurvePoints &curve, int index, double x, double step);

// "Дата, время: 5.3.2017, 14:30:00" or, in relative time, "Время: 02:30:00".
QString ReadoutTimeText(TDateTime x, bool relativeTime, int language);

// "25,0°C, 60,5%, -1,250 мм" and ", 30,0 °C" for each additional curve given. A shrinkage shown in
// percent reads as the table shows it: "99,7 %".
QString ReadoutValuesText(double temperature, double humidity, double shrinkage,
                          const std::vector<double> &additional, bool shrinkagePercent = false);

// Panel 0: time text, ":  ", values text.
QString ReadoutStatusText(const QString &timeText, const QString &valuesText);

// Every row of the table, cells joined by tabs, each row ended by CR LF.
QString TableClipboardText(int colCount, int rowCount, const std::function<QString(int col, int row)> &cell);

// The rows top..bottom and columns left..right (inclusive), cells joined by tabs, each row ended by
// CR LF.
QString SelectionClipboardText(int left, int top, int right, int bottom,
                               const std::function<QString(int col, int row)> &cell);

enum class ChartMsg {
    GraphCopied,
    NoDataToCopy,
    DataCopied,
    NoSelection,
    SelectionCopied,
    GraphPrinted,
    NoDataToPrint,
};

QString ChartMsgText(ChartMsg msg, int language);
