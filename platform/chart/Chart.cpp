/*
 * Lays out and draws an X/Y chart widget with Qt: a title, left, right and bottom axes, line and
 * marker series, and a legend. Setters and added points report to TChart::Changed, which drops the
 * cached Layout and asks for a repaint. MakeLayout works out ranges, labels and rectangles;
 * CurrentLayout caches them for painting, scrolling and the pixel-to-value queries of axes and
 * series. Draw serves the screen, images, pictures and printing, with a separate layout when the
 * rectangle is not the widget's. Label texts pass through an event during layout, while FBuilding
 * mutes Changed.
 */
#include "platform/chart/Chart.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPolygonF>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QToolBar>
#include <algorithm>
#include <cmath>

namespace {

const int Margin = 6;
const int TickLength = 4;
const int Gap = 2;
const int MaxLabels = 2000;  // per axis, whatever the increment asks for
const double PixelLimit = 1e6;

// Breaks a text at CR LF, LF or CR. The pair is replaced first, so that it counts as one break and
// leaves no empty line behind. An empty text gives one empty line, so callers that multiply the
// count by a line height still reserve a row.
QStringList Lines(const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    t.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    return t.split(QLatin1Char('\r'));
}

double TextWidth(const QFontMetricsF& fm, const QStringList& lines)
{
    double w = 0;
    for (const QString& line : lines)
        w = std::max(w, fm.horizontalAdvance(line));
    return w;
}

// Smallest of 1, 2, 5 times a power of ten that is at least x.
double NiceStep(double x)
{
    // Written as a negation so that NaN is caught along with zero and negative numbers, none of
    // which has a usable logarithm.
    if (!(x > 0))
        return 1;
    // The power of ten at or below x. For x = 0.3 it is 0.1, and 0.1, 0.2 and 0.5 are tried in
    // turn until 0.5 is large enough. The tolerance in the test keeps an x that is a rounding
    // error above a step on that step.
    double p = std::pow(10.0, std::floor(std::log10(x)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= x * (1 - 1e-12))
            return m * p;
    return 10 * p;
}

// Clamps before rounding, so that the result fits an int however far a value lies outside the axis
// range: a position of 5e9 becomes 1000000.
int ToPixel(double v)
{
    return static_cast<int>(std::lround(std::clamp(v, -PixelLimit, PixelLimit)));
}

}  // namespace

// ---- values ---------------------------------------------------------------------------------

void TChartValueList::Add(double value)
{
    if (FValues.empty()) {
        FMin = FMax = value;
    } else {
        // Equal neighbours still count as ascending. DrawSeries checks this flag before it
        // searches the X values by bisection, which needs sorted data.
        FAscending = FAscending && value >= FValues.back();
        FMin = std::min(FMin, value);
        FMax = std::max(FMax, value);
    }
    FValues.push_back(value);
}

void TChartValueList::Clear()
{
    FValues.clear();
    FMin = FMax = 0;
}

// ---- layout ---------------------------------------------------------------------------------

struct TChart::Label
{
    double Value = 0;
    // Pixel along the axis, filled in by the last pass of MakeLayout, once the start and end of
    // the axes are settled.
    int Pos = 0;
    QStringList Lines;
    QColor Color;
};

// One axis as laid out for a given rectangle. The bottom axis has Min at Start, while the vertical
// ones have Min at End, because pixel rows grow downwards.
struct TChart::AxisLayout
{
    bool Shown = false;
    double Min = 0;
    double Max = 0;
    int Start = 0;  // left or top pixel
    int End = 0;    // right or bottom pixel
    QRect LabelsRect;
    QRect TitleRect;
    std::vector<Label> Labels;

    // Maps a value to a pixel position without rounding or clipping. With Min 0, Max 10, Start 100
    // and End 300, the value 2.5 lies at 150 on a horizontal axis and at 250 on a vertical one.
    double ToPos(double v, bool horizontal) const
    {
        double span = Max - Min;
        // An empty range would divide by zero, so its values all land where the minimum is drawn.
        if (!(span > 0))
            return horizontal ? Start : End;
        double frac = (v - Min) / span;
        return horizontal ? Start + frac * (End - Start) : End - frac * (End - Start);
    }
    // The inverse of ToPos: with the same numbers, pixel 250 on a vertical axis gives (300 - 250)
    // / 200 * 10 = 2.5. Pixels beyond the ends give values beyond Min and Max.
    double ToValue(int pixel, bool horizontal) const
    {
        if (End == Start)
            return Min;
        double frac = horizontal ? double(pixel - Start) / (End - Start) : double(End - pixel) / (End - Start);
        return Min + frac * (Max - Min);
    }
};

struct TChart::Layout
{
    // The rectangle this layout was made for. CurrentLayout compares it with the widget's own to
    // tell whether the cached layout still fits.
    QRect Rect;
    QRect Plot;
    QRect TitleRect;
    QRect LegendRect;
    AxisLayout Axes[3];  // indexed by TAxisKind
    AxisLayout& Of(TAxisKind kind) { return Axes[static_cast<int>(kind)]; }
    const AxisLayout& Of(TAxisKind kind) const { return Axes[static_cast<int>(kind)]; }
};

// ---- axis -----------------------------------------------------------------------------------

TChartAxis::TChartAxis(TChart* chart, TAxisKind kind) : FChart(chart), FKind(kind) {}

void TChartAxis::SetAutomatic(bool value)
{
    if (FAutomatic == value)
        return;
    // This has to run while FAutomatic is still true, as AxisRange hands back the stored limits
    // for a fixed axis and would not look at the series.
    if (!value)
        FChart->AxisRange(*this, FMinimum, FMaximum);  // the range shown stays
    FAutomatic = value;
    FChart->Changed();
}

// Gives the limit in use. On an automatic axis it is worked out from the series at each call, so
// FMinimum alone may differ from it.
double TChartAxis::Minimum() const
{
    double mn, mx;
    FChart->AxisRange(*this, mn, mx);
    return mn;
}

double TChartAxis::Maximum() const
{
    double mn, mx;
    FChart->AxisRange(*this, mn, mx);
    return mx;
}

void TChartAxis::SetMinimum(double value)
{
    // Fixing the axis first stores the range now shown, so that the other limit stays where the
    // user sees it. An automatic axis showing 0 to 10 becomes 3 to 10 after SetMinimum(3).
    SetAutomatic(false);
    if (FMinimum == value)
        return;
    FMinimum = value;
    // Keeps FMinimum <= FMaximum by pulling the other limit along: a minimum of 12 on a range of 0
    // to 10 gives the empty range 12 to 12, for which MakeLabels returns no labels.
    if (FMaximum < value)
        FMaximum = value;
    FChart->Changed();
}

void TChartAxis::SetMaximum(double value)
{
    SetAutomatic(false);
    if (FMaximum == value)
        return;
    FMaximum = value;
    if (FMinimum > value)
        FMinimum = value;
    FChart->Changed();
}

void TChartAxis::SetMinMax(double minimum, double maximum)
{
    // Comes before the comparison below, so that an automatic axis becomes fixed even when the
    // limits asked for equal those already shown.
    SetAutomatic(false);
    if (minimum > maximum)
        std::swap(minimum, maximum);
    if (FMinimum == minimum && FMaximum == maximum)
        return;
    FMinimum = minimum;
    FMaximum = maximum;
    FChart->Changed();
}

// Generates setters that leave the chart alone when the value is unchanged. This spares a new
// layout and repaint when a caller assigns the same settings repeatedly. The class needs an FChart
// pointer beside the named field.
#define KILNAR_CHART_SETTER(Class, Name, Type, Field)                                                \
    void Class::Set##Name(Type value)                                                                \
    {                                                                                                \
        if (Field == value)                                                                          \
            return;                                                                                  \
        Field = value;                                                                               \
        FChart->Changed();                                                                           \
    }

KILNAR_CHART_SETTER(TChartAxis, Increment, double, FIncrement)
KILNAR_CHART_SETTER(TChartAxis, LabelsSeparation, int, FLabelsSeparation)
KILNAR_CHART_SETTER(TChartAxis, DateTime, bool, FDateTime)
KILNAR_CHART_SETTER(TChartAxis, DateTimeFormat, const QString&, FDateTimeFormat)
KILNAR_CHART_SETTER(TChartAxis, AxisValuesFormat, const QString&, FAxisValuesFormat)
KILNAR_CHART_SETTER(TChartAxis, Title, const QString&, FTitle)
KILNAR_CHART_SETTER(TChartAxis, LabelsFontColor, const QColor&, FLabelsFontColor)
KILNAR_CHART_SETTER(TChartAxis, Visible, bool, FVisible)
KILNAR_CHART_SETTER(TSeriesPointer, Visible, bool, FVisible)
KILNAR_CHART_SETTER(TSeriesPointer, Style, TSeriesPointerStyle, FStyle)
KILNAR_CHART_SETTER(TSeriesPointer, HorizSize, int, FHorizSize)
KILNAR_CHART_SETTER(TSeriesPointer, VertSize, int, FVertSize)
KILNAR_CHART_SETTER(TChartSeries, Title, const QString&, FTitle)
KILNAR_CHART_SETTER(TChartSeries, SeriesColor, const QColor&, FColor)
KILNAR_CHART_SETTER(TChartSeries, VertAxis, TAxisKind, FVertAxis)
KILNAR_CHART_SETTER(TChartLegend, Visible, bool, FVisible)
KILNAR_CHART_SETTER(TChartLegend, MaxRows, int, FMaxRows)
KILNAR_CHART_SETTER(TChartTitle, Text, const QString&, FText)
KILNAR_CHART_SETTER(TChartTitle, Visible, bool, FVisible)
#undef KILNAR_CHART_SETTER

int TChartAxis::IStartPos() const
{
    // The pixel queries of an axis read CurrentLayout, so a call after a change may build a new
    // layout, and run the label event, before it answers. For vertical axes the start is the top
    // pixel, where the maximum lies.
    return FChart->CurrentLayout().Of(FKind).Start;
}

int TChartAxis::IEndPos() const
{
    return FChart->CurrentLayout().Of(FKind).End;
}

int TChartAxis::CalcPosValue(double value) const
{
    return ToPixel(FChart->CurrentLayout().Of(FKind).ToPos(value, Horizontal()));
}

// The pixel is not limited to the plot: positions left or right of it, above or below it,
// extrapolate along the same scale.
double TChartAxis::CalcPosPoint(int pixel) const
{
    return FChart->CurrentLayout().Of(FKind).ToValue(pixel, Horizontal());
}

QRect TChartAxis::LabelsRect() const
{
    return FChart->CurrentLayout().Of(FKind).LabelsRect;
}

QRect TChartAxis::TitleRect() const
{
    return FChart->CurrentLayout().Of(FKind).TitleRect;
}

// Counts the labels left after layout. On the bottom axis those dropped for lack of room are not
// included.
int TChartAxis::LabelCount() const
{
    return static_cast<int>(FChart->CurrentLayout().Of(FKind).Labels.size());
}

double TChartAxis::LabelValue(int index) const
{
    // A wrong index makes at() throw std::out_of_range; a negative one turns into a huge size_t
    // and ends the same way.
    return FChart->CurrentLayout().Of(FKind).Labels.at(static_cast<size_t>(index)).Value;
}

QString TChartAxis::LabelText(int index) const
{
    // Lines are joined with CR, whichever kind of break the original text used.
    return FChart->CurrentLayout().Of(FKind).Labels.at(static_cast<size_t>(index)).Lines.join(QLatin1Char('\r'));
}

// ---- series ---------------------------------------------------------------------------------

TChartSeries::TChartSeries(TChart* chart) : FChart(chart), FPointer(chart) {}

int TChartSeries::AddXY(double x, double y, const QColor& color)
{
    // Colours are kept once any point brings its own, the first point included.
    if (color.isValid() && FColors.empty())
        FColors.assign(FX.Values().size(), QColor());
    // FColors is either empty or has one entry per point, with an invalid colour for points that
    // brought none. After two plain points and a red one it holds invalid, invalid, red.
    // DrawSeries takes an empty list as proof that the series has one colour.
    if (color.isValid() || !FColors.empty())
        FColors.push_back(color);
    // The values go in after the colours, because the back-filling above needs the number of
    // points without the new one.
    FX.Add(x);
    FY.Add(y);
    FChart->Changed();
    return Count() - 1;
}

void TChartSeries::Clear()
{
    if (Count() == 0)
        return;
    FX.Clear();
    FY.Clear();
    FColors.clear();
    FChart->Changed();
}

QColor TChartSeries::ValueColor(int index) const
{
    // Points without a colour of their own, and indexes outside the list, fall back to the series
    // colour.
    if (index >= 0 && static_cast<size_t>(index) < FColors.size() && FColors[static_cast<size_t>(index)].isValid())
        return FColors[static_cast<size_t>(index)];
    return FColor;
}

TChartAxis* TChartSeries::GetHorizAxis() const
{
    return FChart->BottomAxis();
}

TChartAxis* TChartSeries::GetVertAxis() const
{
    return FChart->Axis(FVertAxis);
}

int TChartSeries::CalcXPos(int index) const
{
    return GetHorizAxis()->CalcPosValue(FX.Value(index));
}

int TChartSeries::CalcYPos(int index) const
{
    return GetVertAxis()->CalcPosValue(FY.Value(index));
}

double TChartSeries::XScreenToValue(int pixel) const
{
    return GetHorizAxis()->CalcPosPoint(pixel);
}

double TChartSeries::YScreenToValue(int pixel) const
{
    return GetVertAxis()->CalcPosPoint(pixel);
}

TPointSeries::TPointSeries(TChart* chart) : TChartSeries(chart)
{
    Pointer()->SetVisible(true);
}

QRect TChartLegend::Rect() const
{
    return FChart->CurrentLayout().LegendRect;
}

// ---- chart ----------------------------------------------------------------------------------

TChart::TChart(QWidget* parent)
    : QWidget(parent),
      FLeftAxis(this, TAxisKind::Left),
      FRightAxis(this, TAxisKind::Right),
      FBottomAxis(this, TAxisKind::Bottom),
      FLegend(this),
      FTitle(this)
{
    FLabelFont = QFont(QStringLiteral("Arial"));
    // Sizes are in pixels, not points, so the layout does not depend on the resolution of the
    // target; Print scales the finished drawing instead.
    FLabelFont.setPixelSize(11);
    FTitleFont = FLabelFont;
    FTitleFont.setPixelSize(13);
    FTitleFont.setBold(true);
    setCursor(Qt::CrossCursor);
    // With tracking on, Qt sends move events while no button is held, so FOnMouseMove also hears
    // of plain hovering.
    setMouseTracking(true);
    // Tells Qt not to clear the background before painting. This relies on Draw filling the whole
    // rectangle first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Defined here, where Layout is a complete type, since destroying the unique_ptr that holds one
// requires that.
TChart::~TChart() = default;

TChartAxis* TChart::Axis(TAxisKind kind)
{
    return kind == TAxisKind::Left ? &FLeftAxis : kind == TAxisKind::Right ? &FRightAxis : &FBottomAxis;
}

const TChartAxis* TChart::Axis(TAxisKind kind) const
{
    return const_cast<TChart*>(this)->Axis(kind);
}

TLineSeries* TChart::AddLineSeries()
{
    auto* s = new TLineSeries(this);
    // The chart owns the series; the caller gets a plain pointer and must not delete it. The order
    // in FSeries is also the drawing order, so later series cover earlier ones.
    FSeries.emplace_back(s);
    Changed();
    return s;
}

TPointSeries* TChart::AddPointSeries()
{
    auto* s = new TPointSeries(this);
    FSeries.emplace_back(s);
    Changed();
    return s;
}

QRect TChart::ChartRect() const
{
    return CurrentLayout().Plot;
}

void TChart::Changed()
{
    // Label events run during MakeLayout and may call setters. Without this guard they would ask
    // for a repaint from within a paint, and as each paint builds a new layout and runs the events
    // again, repainting could go on without end.
    if (FBuilding)
        return;
    FLayout.reset();
    update();
}

// The bottom axis is in use as soon as the chart has a series, even an empty one. A vertical axis
// needs a series assigned to it.
bool TChart::AxisUsed(const TChartAxis& axis) const
{
    if (!axis.Visible())
        return false;
    for (const auto& s : FSeries)
        if (axis.Horizontal() || s->VertAxis() == axis.Kind())
            return true;
    return false;
}

// For an automatic axis, joins the ranges of the series that have points and belong to the axis.
// If there are none, the stored limits stand. SetAutomatic passes the axis's own fields as the
// results, so the copies at the start may be assignments to themselves.
void TChart::AxisRange(const TChartAxis& axis, double& minimum, double& maximum) const
{
    minimum = axis.FMinimum;
    maximum = axis.FMaximum;
    if (!axis.FAutomatic)
        return;
    bool any = false;
    for (const auto& s : FSeries) {
        if (s->Count() == 0 || (!axis.Horizontal() && s->VertAxis() != axis.Kind()))
            continue;
        const TChartValueList* v = axis.Horizontal() ? s->XValues() : s->YValues();
        minimum = any ? std::min(minimum, v->MinValue()) : v->MinValue();
        maximum = any ? std::max(maximum, v->MaxValue()) : v->MaxValue();
        any = true;
    }
    if (any && minimum == maximum) {
        // One value: a range around it keeps the mapping defined.
        double half = axis.FDateTime ? 1.0 / 24 : 1.0;
        minimum -= half;
        maximum += half;
    }
}

// Formats a value, then offers the text to the label event; the null series and the index -1 go
// with an axis label rather than a point. MakeLabels and MakeLayout also call this to measure
// samples, so the event can see values that end up without a label.
QString TChart::LabelText(TChartAxis& axis, double value)
{
    QString text = axis.DateTime() ? FormatDateTime(axis.DateTimeFormat(), value)
                                   : FormatFloat(axis.AxisValuesFormat(), value);
    if (FOnGetAxisLabel)
        FOnGetAxisLabel(&axis, nullptr, -1, text);
    return text;
}

// Chooses label values in two stages: the measured size of sample texts sets the smallest step,
// then round values at or above that step are collected and given their texts. An empty or
// infinite range, or an axis without length, gives no labels.
std::vector<TChart::Label> TChart::MakeLabels(TChartAxis& axis, double minimum, double maximum, int pixels)
{
    std::vector<Label> labels;
    double span = maximum - minimum;
    if (!(span > 0) || pixels <= 0 || !std::isfinite(span))
        return labels;
    QFontMetricsF fm(FLabelFont);
    // The size of a label decides how close labels may be.
    QStringList sample = Lines(LabelText(axis, minimum));
    // Along the bottom the width counts, and the wider text of the two ends is taken. On a
    // vertical axis the number of lines at the minimum gives the height.
    double size = axis.Horizontal() ? std::max(TextWidth(fm, sample), TextWidth(fm, Lines(LabelText(axis, maximum))))
                                    : sample.size() * fm.height();
    // LabelsSeparation is a percentage of the label size, with negative settings taken as 0. A
    // 40-pixel label with 25 percent needs 50 pixels; for a span of 100 over 500 pixels that makes
    // the smallest step 10.
    double needPixels = size * (1 + std::max(0, axis.LabelsSeparation()) / 100.0);
    double minStep = needPixels * span / pixels;

    std::vector<double> values;
    // The margin of a billionth of the span keeps a label that rounding has pushed just past
    // either end.
    auto add = [&](double v) {
        if (v >= minimum - span * 1e-9 && v <= maximum + span * 1e-9)
            values.push_back(v);
    };
    if (axis.DateTime()) {
        // Whole units of time, from a minute to a month.
        static const double Steps[] = {1.0 / 1440, 5.0 / 1440, 10.0 / 1440, 15.0 / 1440, 30.0 / 1440,
                                       1.0 / 24,   2.0 / 24,   6.0 / 24,    12.0 / 24,   1,
                                       2,          3,          7,           15,          30};
        // Increment acts as a lower bound here: the step may become coarser when labels need more
        // room, but not finer than asked.
        double want = std::max(minStep, axis.Increment());
        int choice = 0;
        // Stops at the first step that is large enough, or at the last entry if none is. Entries
        // up to 12 are fixed lengths of up to a week; 13 and 14 stand for half months and months,
        // which differ in length and need the calendar.
        while (choice < 14 && Steps[choice] < want * (1 - 1e-9))
            ++choice;
        if (choice <= 12) {
            // Whole minutes in integers keep the labels exact, where adding fractions of a day
            // would gather rounding errors.
            qint64 stepMin = std::llround(Steps[choice] * 1440);
            qint64 first = static_cast<qint64>(std::ceil(minimum * 1440 - 1e-6));
            // Weeks start on Mondays (day 2 of the scale).
            qint64 offset = choice == 12 ? 2 * 1440 : 0;
            // Taking the remainder twice keeps it non-negative for dates before the scale's zero,
            // where % alone gives a negative result. For a start at 10:07 and a step of 15 minutes
            // r is 7, so first moves on 8 minutes to 10:15.
            qint64 r = ((first - offset) % stepMin + stepMin) % stepMin;
            if (r)
                first += stepMin - r;
            for (qint64 m = first; m / 1440.0 <= maximum + 1e-9 && values.size() < MaxLabels; m += stepMin)
                add(m / 1440.0);
        } else {
            int y, mo, d;
            // A minimum that DecodeDate refuses leaves the axis without labels instead of ending
            // the layout.
            try {
                DecodeDate(minimum, y, mo, d);
            } catch (const Exception&) {
                return labels;
            }
            TDateTime t;
            // Starts on the first of the month that holds the minimum; add drops that date if it
            // lies before the range. The count of months bounds the loop at 200 years.
            for (int i = 0; values.size() < MaxLabels && i < 12 * 200; ++i) {
                // Carries months into years: from November (mo = 11), i = 3 gives (10 + 3) / 12 =
                // 1 year on and month 13 % 12 + 1 = 2, February.
                int yy = y + (mo - 1 + i) / 12, mm = (mo - 1 + i) % 12 + 1;
                if (!TryEncodeDate(yy, mm, 1, t) || t > maximum)
                    break;
                add(t);
                if (choice == 13 && TryEncodeDate(yy, mm, 15, t))
                    add(t);
            }
        }
    } else {
        double inc = axis.Increment();
        // With an increment set, the step stays a multiple of it. An increment of 0.25 and a
        // smallest step of 0.6 give a ratio of 2.4, which rounds up to 5, so the step is 1.25.
        // Without an increment the step is simply 1.
        double step = inc > 0 ? inc * NiceStep(std::max(1.0, minStep / inc)) : NiceStep(minStep);
        // Lets MaxLabels steps span the range even when the sample texts are empty and give no
        // useful minimum step.
        step = std::max(step, span / MaxLabels);
        // The first multiple of step inside the range. The small subtraction makes a quotient such
        // as 7.0000000001, a rounding error, count as 7 rather than 8.
        double first = std::ceil(minimum / step - 1e-9) * step;
        for (int i = 0; i < MaxLabels; ++i) {
            // Multiplying from the start, rather than adding step to the previous value, keeps
            // rounding errors from piling up.
            double v = first + i * step;
            if (v > maximum + span * 1e-9)
                break;
            if (std::fabs(v) < step * 1e-9)
                v = 0;  // no "-0"
            add(v);
        }
    }
    for (double v : values) {
        Label l;
        l.Value = v;
        l.Lines = Lines(LabelText(axis, v));
        l.Color = axis.LabelsFontColor();  // read after the label event, which may change it
        labels.push_back(std::move(l));
    }
    return labels;
}

// Cuts the rectangle up from the outside in; top, bottom, left and right bound what is still free.
// Plot height depends on the bottom labels and plot width on the vertical ones, so the bottom
// labels' line count is taken from a sample, vertical labels follow, and the real bottom labels
// come last.
std::unique_ptr<TChart::Layout> TChart::MakeLayout(const QRect& rect)
{
    // Mutes Changed while label events run, so that setters they call do not drop the layout or
    // ask for another paint.
    FBuilding = true;
    auto layout = std::make_unique<Layout>();
    Layout& L = *layout;
    L.Rect = rect;
    QFontMetricsF fm(FLabelFont);
    int lineH = qCeil(fm.height());
    int top = rect.top() + Margin;
    int bottom = rect.bottom() - Margin;
    int left = rect.left() + Margin;
    int right = rect.right() - Margin;

    if (FTitle.Visible() && !FTitle.Text().isEmpty()) {
        int h = qCeil(QFontMetricsF(FTitleFont).height());
        L.TitleRect = QRect(rect.left(), top, rect.width(), h);
        top += h + Gap * 2;
    }

    for (TChartAxis* axis : {&FLeftAxis, &FRightAxis, &FBottomAxis}) {
        AxisLayout& a = L.Of(axis->Kind());
        a.Shown = AxisUsed(*axis);
        // Ranges are taken for hidden axes too, because a series may be mapped to an axis that is
        // not shown.
        AxisRange(*axis, a.Min, a.Max);
    }

    // Bottom axis: labels and title take the lines their texts have.
    AxisLayout& B = L.Of(TAxisKind::Bottom);
    if (B.Shown) {
        if (!FBottomAxis.Title().isEmpty()) {
            int h = Lines(FBottomAxis.Title()).size() * lineH;
            B.TitleRect = QRect(left, bottom - h + 1, right - left + 1, h);
            bottom -= h + Gap;
        }
        // MakeLabels gives nothing for an empty range, so the label event is not asked then and
        // one line is reserved.
        int lines = B.Max > B.Min ? Lines(LabelText(FBottomAxis, B.Min)).size() : 1;
        B.LabelsRect = QRect(left, bottom - lines * lineH + 1, right - left + 1, lines * lineH);
        bottom -= lines * lineH + TickLength + Gap;
    }

    std::vector<const TChartSeries*> legendSeries = FLegend.Visible() ? LegendSeries() : std::vector<const TChartSeries*>{};
    if (!legendSeries.empty()) {
        double w = 0;
        for (const TChartSeries* s : legendSeries)
            w = std::max(w, fm.horizontalAdvance(s->Title()));
        // The extra 30 pixels hold the line sample and the gaps; Draw starts the title 26 pixels
        // in. The 6 added to the height leave 3 above the first row.
        int width = qCeil(w) + 30;
        int height = static_cast<int>(legendSeries.size()) * lineH + 6;
        L.LegendRect = QRect(right - width + 1, top, width, height);
        // The legend takes a column of its own, so the plot ends to the left of it and no curve
        // runs beneath.
        right -= width + Margin;
    }

    // Vertical axes: labels for the plot's height decide their width.
    int plotTop = top + lineH / 2;  // room for the top label's upper half
    int plotBottom = bottom;
    for (TChartAxis* axis : {&FLeftAxis, &FRightAxis}) {
        AxisLayout& a = L.Of(axis->Kind());
        // Set before the test for Shown, as series on a hidden axis still need its pixel range.
        a.Start = plotTop;
        a.End = plotBottom;
        if (!a.Shown)
            continue;
        a.Labels = MakeLabels(*axis, a.Min, a.Max, plotBottom - plotTop);
        double w = 0;
        for (const Label& l : a.Labels)
            w = std::max(w, TextWidth(fm, l.Lines));
        int labelsW = qCeil(w);
        // Titles on the vertical axes are drawn rotated, so their width on the chart is the number
        // of lines times the line height.
        int titleW = axis->Title().isEmpty() ? 0 : Lines(axis->Title()).size() * lineH;
        if (axis->Kind() == TAxisKind::Left) {
            if (titleW)
                a.TitleRect = QRect(left, plotTop, titleW, plotBottom - plotTop + 1);
            left += titleW + (titleW ? Gap : 0);
            // Reaches half a line above and below the plot, because labels at the ends are centred
            // on their values.
            a.LabelsRect = QRect(left, plotTop - lineH / 2, labelsW, plotBottom - plotTop + lineH);
            left += labelsW + Gap + TickLength;
        } else {
            if (titleW)
                a.TitleRect = QRect(right - titleW + 1, plotTop, titleW, plotBottom - plotTop + 1);
            right -= titleW + (titleW ? Gap : 0);
            a.LabelsRect = QRect(right - labelsW + 1, plotTop - lineH / 2, labelsW, plotBottom - plotTop + lineH);
            right -= labelsW + Gap + TickLength;
        }
    }
    // In a very small rectangle the margins and labels may use up the room. The plot then shrinks
    // to a single column or row instead of turning inside out.
    if (right < left)
        right = left;
    if (plotBottom < plotTop)
        plotBottom = plotTop;
    L.Plot = QRect(QPoint(left, plotTop), QPoint(right, plotBottom));
    // The bottom axis gets its ends only now, after both vertical axes have taken their widths.
    // Its labels depend on that length, so they are made after this.
    B.Start = left;
    B.End = right;
    if (B.Shown) {
        B.LabelsRect.setLeft(left);
        B.LabelsRect.setRight(right);
        if (!B.TitleRect.isNull()) {
            B.TitleRect.setLeft(left);
            B.TitleRect.setRight(right);
        }
        B.Labels = MakeLabels(FBottomAxis, B.Min, B.Max, right - left);
    }
    for (TAxisKind kind : {TAxisKind::Left, TAxisKind::Right, TAxisKind::Bottom}) {
        AxisLayout& a = L.Of(kind);
        bool horizontal = kind == TAxisKind::Bottom;
        for (Label& l : a.Labels)
            l.Pos = ToPixel(a.ToPos(l.Value, horizontal));
        if (horizontal) {
            // A label that would touch the one before it is left out.
            std::vector<Label> kept;
            // Labels are kept greedily from the left. One 40 wide centred at 100 ends at 120, so
            // the next must begin at 122 or later: the same width centred at 140 is dropped, at
            // 142 it stays.
            double lastRight = -PixelLimit;
            for (Label& l : a.Labels) {
                double w = TextWidth(fm, l.Lines);
                if (l.Pos - w / 2 < lastRight + Gap)
                    continue;
                lastRight = l.Pos + w / 2;
                kept.push_back(std::move(l));
            }
            a.Labels = std::move(kept);
        }
    }
    FBuilding = false;
    return layout;
}

// Const for callers, yet it may build the layout and run label events. The reference holds until
// the layout is next dropped, which any setter that reaches Changed does, so it must not be kept
// across such calls.
const TChart::Layout& TChart::CurrentLayout() const
{
    if (!FLayout || FLayout->Rect != rect())
        FLayout = const_cast<TChart*>(this)->MakeLayout(rect());
    return *FLayout;
}

// MakeLayout sizes the legend from this list and Draw fills it from the same list, which keeps
// rows and box in step. A MaxRows of 0 or less means no limit.
std::vector<const TChartSeries*> TChart::LegendSeries() const
{
    std::vector<const TChartSeries*> list;
    for (const auto& s : FSeries) {
        // A curve without points is not on the chart: nothing to explain.
        if (!s->DrawsLine() || s->Count() == 0)
            continue;
        if (FLegend.MaxRows() > 0 && static_cast<int>(list.size()) >= FLegend.MaxRows())
            break;
        list.push_back(s.get());
    }
    return list;
}

namespace {

// How far outside the plot a marker's centre may lie and its marker still be drawn.
constexpr int MarkerReach = 8;

// Fills a shape with the brush the caller has set. The extra 1 makes it symmetric about the centre
// pixel: a half size of 3 covers 7 pixels, from c - 3 to c + 3.
void DrawMarker(QPainter& p, TSeriesPointerStyle style, const QPointF& c, int hs, int vs)
{
    switch (style) {
    case TSeriesPointerStyle::Rectangle:
        p.drawRect(QRectF(c.x() - hs, c.y() - vs, 2 * hs + 1, 2 * vs + 1));
        break;
    case TSeriesPointerStyle::Circle:
        p.drawEllipse(QRectF(c.x() - hs, c.y() - vs, 2 * hs + 1, 2 * vs + 1));
        break;
    case TSeriesPointerStyle::Triangle: {
        QPointF pts[3] = {{c.x(), c.y() - vs}, {c.x() + hs + 1, c.y() + vs + 1}, {c.x() - hs, c.y() + vs + 1}};
        p.drawPolygon(pts, 3);
        break;
    }
    case TSeriesPointerStyle::DownTriangle: {
        QPointF pts[3] = {{c.x() - hs, c.y() - vs}, {c.x() + hs + 1, c.y() - vs}, {c.x(), c.y() + vs + 1}};
        p.drawPolygon(pts, 3);
        break;
    }
    case TSeriesPointerStyle::Diamond: {
        QPointF pts[4] = {{c.x(), c.y() - vs}, {c.x() + hs + 1, c.y()}, {c.x(), c.y() + vs + 1}, {c.x() - hs, c.y()}};
        p.drawPolygon(pts, 4);
        break;
    }
    }
}

// On a plain raster target (no scaling, whole-pixel offsets) equal markers cover equal pixels, so
// one marker drawn into a small picture gives the pixels every marker covers. They are put
// together in one picture, which is drawn once: the pixels are those of drawing each marker.
bool StampMarkers(QPainter& painter, const TSeriesPointer& pointer, const QColor& color, const std::vector<QPoint>& at)
{
    // Returning false means that nothing has been drawn and the caller must draw the markers one
    // by one. Scaled painters, such as those used for printing at high resolution, take that way.
    const QTransform& t = painter.worldTransform();
    if (at.empty() || !painter.paintEngine() || painter.paintEngine()->type() != QPaintEngine::Raster
        || t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy())
        || painter.compositionMode() != QPainter::CompositionMode_SourceOver
        || painter.testRenderHint(QPainter::Antialiasing))
        return false;

    // Leaves room round the shape for its extra pixel. With the centre at (reach, reach),
    // subtracting reach turns stamp pixels into offsets from a marker's centre.
    const int reach = std::max(pointer.HorizSize(), pointer.VertSize()) + 2;
    QImage stamp(2 * reach + 1, 2 * reach + 1, QImage::Format_ARGB32_Premultiplied);
    stamp.fill(Qt::transparent);
    {
        QPainter sp(&stamp);
        sp.setRenderHint(QPainter::Antialiasing, false);
        sp.setPen(Qt::NoPen);
        sp.setBrush(color);
        DrawMarker(sp, pointer.Style(), QPointF(reach, reach), pointer.HorizSize(), pointer.VertSize());
    }
    std::vector<QPoint> covered;
    for (int y = 0; y < stamp.height(); ++y)
        for (int x = 0; x < stamp.width(); ++x) {
            const QRgb p = stamp.pixel(x, y);
            if (qAlpha(p) == 0)
                continue;
            if (qAlpha(p) != 255)
                return false;  // not a plain opaque shape after all
            covered.push_back(QPoint(x - reach, y - reach));
        }
    if (covered.empty())
        return true;

    QRect box(at.front(), at.front());
    for (const QPoint& q : at)
        box |= QRect(q, q);
    // Growing the box by reach on each side is what keeps the unchecked writes below inside the
    // sheet, since offsets lie between -reach and reach.
    box.adjust(-reach, -reach, reach, reach);
    QImage sheet(box.size(), QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::transparent);
    // Written straight into a premultiplied image, which is right for an opaque colour, where both
    // forms are equal. DrawSeries calls this with alpha 255 only.
    const QRgb pixel = color.rgba();
    for (const QPoint& q : at) {
        const int cx = q.x() - box.left(), cy = q.y() - box.top();
        for (const QPoint& d : covered)
            reinterpret_cast<QRgb*>(sheet.scanLine(cy + d.y()))[cx + d.x()] = pixel;
    }
    painter.drawImage(box.topLeft(), sheet);
    return true;
}

}  // namespace

void TChart::DrawSeries(QPainter& painter, const Layout& layout, const TChartSeries& series) const
{
    const int n = series.Count();
    if (n == 0)
        return;
    const AxisLayout& h = layout.Of(TAxisKind::Bottom);
    const AxisLayout& v = layout.Of(series.VertAxis());
    const std::vector<double>& xs = series.XValues()->Values();
    const std::vector<double>& ys = series.YValues()->Values();
    auto px = [&](int i) { return QPoint(ToPixel(h.ToPos(xs[static_cast<size_t>(i)], true)),
                                         ToPixel(v.ToPos(ys[static_cast<size_t>(i)], false))); };
    // Markers reach this far out of the plot and still show.
    const QRect markerArea = layout.Plot.adjusted(-MarkerReach, -MarkerReach, MarkerReach, MarkerReach);

    // On a time column only the points near the visible range matter: one more on either side
    // carries the line to the edge. Points further out fall on columns outside the plot.
    int first = 0, last = n;
    // Bisection needs sorted X values and a usable scale; otherwise all the points are drawn.
    if (series.XValues()->Ascending() && h.Max > h.Min && h.End > h.Start) {
        const double from = h.ToValue(markerArea.left() - 2, true), to = h.ToValue(markerArea.right() + 2, true);
        first = int(std::lower_bound(xs.begin(), xs.end(), from) - xs.begin());
        last = int(std::upper_bound(xs.begin(), xs.end(), to) - xs.begin());
        // Takes in one neighbour on either side. With X values 0 to 9 and a range of 3.5 to 6.5
        // the searches give 4 and 7, so points 3 to 7 are used. At least one point remains even
        // when all lie on one side of the range.
        first = std::max(first - 1, 0);
        last = std::min(last + 1, n);
    }

    // Each sample's pixel, worked out once for the line and the markers.
    std::vector<QPoint>& pts = FSeriesPixels;
    pts.resize(size_t(last - first));
    for (int i = first; i < last; ++i)
        pts[size_t(i - first)] = px(i);

    if (series.DrawsLine() && last - first > 1) {
        // Many samples fall on one pixel column: its first, lowest, highest and last points draw
        // the same line.
        QPolygon poly;
        poly.reserve(std::min(last - first, 4 * (h.End - h.Start + 2)) + 8);
        // Skips a point equal to the one before, as happens when a column's first point is also
        // its lowest or highest.
        auto put = [&](const QPoint& q) {
            if (poly.isEmpty() || poly.last() != q)
                poly.append(q);
        };
        QPoint start = pts[0], lo = start, hi = start, end = start;
        int loAt = first, hiAt = first;
        // Writes out one column with its extremes in the order they occurred, so that the joins to
        // neighbouring columns stay right. Rows 50, 20, 80, 30, 60 become 50, 20, 80, 60.
        auto flush = [&] {
            put(start);
            put(loAt <= hiAt ? lo : hi);
            put(loAt <= hiAt ? hi : lo);
            put(end);
        };
        for (int i = first + 1; i < last; ++i) {
            const QPoint q = pts[size_t(i - first)];
            // Compares with the previous point only, so a curve that returns to an earlier column
            // starts a new group there.
            if (q.x() == end.x()) {
                if (q.y() < lo.y()) {
                    lo = q;
                    loAt = i;
                }
                if (q.y() > hi.y()) {
                    hi = q;
                    hiAt = i;
                }
            } else {
                flush();
                start = lo = hi = q;
                loAt = hiAt = i;
            }
            end = q;
        }
        // The loop writes a column when the next one begins, so the last column is still pending
        // here.
        flush();
        painter.setPen(QPen(series.SeriesColor(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(poly);
    }

    const TSeriesPointer* ptr = series.Pointer();
    if (!ptr->Visible())
        return;
    painter.setPen(Qt::NoPen);
    if (series.FColors.empty() && series.SeriesColor().alpha() == 255) {
        // One opaque colour: the markers' union does not depend on their order, so each pixel
        // position is drawn once however many samples fall on it.
        const int width = markerArea.width();
        const size_t cells = size_t(width) * size_t(markerArea.height());
        // One bit per pixel of markerArea, rounded up to whole 64-bit words: 65 cells take two
        // words.
        FMarkerCells.assign((cells + 63) / 64, 0);
        std::vector<QPoint> at;
        for (int i = first; i < last; ++i) {
            const QPoint q = pts[size_t(i - first)];
            if (!markerArea.contains(q))
                continue;
            // Row times width plus column. In an area 100 wide, row 2 and column 5 give cell 205,
            // which is bit 13 of word 3. The contains test before it keeps the index in range.
            const size_t cell = size_t(q.y() - markerArea.top()) * size_t(width) + size_t(q.x() - markerArea.left());
            quint64& word = FMarkerCells[cell / 64];
            const quint64 bit = quint64(1) << (cell % 64);
            if (!(word & bit)) {
                word |= bit;
                at.push_back(q);
            }
        }
        if (!StampMarkers(painter, *ptr, series.SeriesColor(), at)) {
            painter.setBrush(series.SeriesColor());
            for (const QPoint& q : at)
                DrawMarker(painter, ptr->Style(), q, ptr->HorizSize(), ptr->VertSize());
        }
        return;
    }
    // ToPixel stays within a million either way, so no sample can equal this start value and be
    // taken for a repeat.
    QPoint previous(INT_MIN, INT_MIN);
    QColor previousColor;
    for (int i = first; i < last; ++i) {
        const QPoint q = pts[size_t(i - first)];
        QColor c = series.ValueColor(i);
        // Here order matters, because differing or translucent colours may overlap, so only direct
        // repeats are skipped.
        if (q == previous && c == previousColor)
            continue;  // the same marker again
        previous = q;
        if (!markerArea.contains(q))
            continue;
        if (c != previousColor) {
            painter.setBrush(c);
            previousColor = c;
        }
        DrawMarker(painter, ptr->Style(), q, ptr->HorizSize(), ptr->VertSize());
    }
}

// Draws the chart into any painter. For the widget's own rectangle it shares the cached layout;
// for another it makes one that lives for this call, which runs the label events again for that
// size.
void TChart::Draw(QPainter& painter, const QRect& rect)
{
    std::unique_ptr<Layout> own;
    const Layout* layout;
    if (rect == this->rect()) {
        layout = &CurrentLayout();
    } else {
        own = MakeLayout(rect);
        layout = own.get();
    }
    const Layout& L = *layout;
    QFontMetricsF fm(FLabelFont);
    int lineH = qCeil(fm.height());

    painter.save();
    // Keeps one-pixel lines sharp and is also a condition for the quick way in StampMarkers.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(rect, Qt::white);

    if (!L.TitleRect.isNull()) {
        painter.setFont(FTitleFont);
        painter.setPen(Qt::black);
        painter.drawText(L.TitleRect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, FTitle.Text());
    }

    // Grid of the left and bottom labels, then the frame.
    painter.setPen(QPen(QColor(192, 192, 192), 1, Qt::DotLine));
    const AxisLayout& B = L.Of(TAxisKind::Bottom);
    const AxisLayout& A = L.Of(TAxisKind::Left);
    // Labels at the plot's edges get no grid line, as the frame runs there.
    if (B.Shown)
        for (const Label& l : B.Labels)
            if (l.Pos > L.Plot.left() && l.Pos < L.Plot.right())
                painter.drawLine(l.Pos, L.Plot.top(), l.Pos, L.Plot.bottom());
    if (A.Shown)
        for (const Label& l : A.Labels)
            if (l.Pos > L.Plot.top() && l.Pos < L.Plot.bottom())
                painter.drawLine(L.Plot.left(), l.Pos, L.Plot.right(), l.Pos);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(L.Plot);

    painter.setFont(FLabelFont);
    for (TAxisKind kind : {TAxisKind::Left, TAxisKind::Right, TAxisKind::Bottom}) {
        const AxisLayout& a = L.Of(kind);
        const TChartAxis* axis = Axis(kind);
        if (!a.Shown)
            continue;
        for (const Label& l : a.Labels) {
            painter.setPen(Qt::black);
            QRect box;
            int flags = 0;
            int h = static_cast<int>(l.Lines.size()) * lineH;
            if (kind == TAxisKind::Bottom) {
                painter.drawLine(l.Pos, L.Plot.bottom(), l.Pos, L.Plot.bottom() + TickLength);
                int w = qCeil(TextWidth(fm, l.Lines));
                box = QRect(l.Pos - w / 2 - 1, a.LabelsRect.top(), w + 2, h);
                flags = Qt::AlignHCenter | Qt::AlignTop;
            } else if (kind == TAxisKind::Left) {
                painter.drawLine(L.Plot.left() - TickLength, l.Pos, L.Plot.left(), l.Pos);
                box = QRect(a.LabelsRect.left(), l.Pos - h / 2, a.LabelsRect.width(), h);
                flags = Qt::AlignRight | Qt::AlignVCenter;
            } else {
                painter.drawLine(L.Plot.right(), l.Pos, L.Plot.right() + TickLength, l.Pos);
                box = QRect(a.LabelsRect.left(), l.Pos - h / 2, a.LabelsRect.width(), h);
                flags = Qt::AlignLeft | Qt::AlignVCenter;
            }
            painter.setPen(l.Color);
            // Qt breaks drawn text at a newline, so the lines are joined with that here and not
            // with the CR that TChartAxis::LabelText uses.
            painter.drawText(box, flags, l.Lines.join(QLatin1Char('\n')));
        }
        if (!a.TitleRect.isNull()) {
            painter.setPen(Qt::black);
            QString text = Lines(axis->Title()).join(QLatin1Char('\n'));
            if (kind == TAxisKind::Bottom) {
                painter.drawText(a.TitleRect, Qt::AlignHCenter | Qt::AlignTop, text);
            } else {
                // Read upwards on the left, downwards on the right.
                painter.save();
                QPointF c = QRectF(a.TitleRect).center();
                // Moving the origin to the title's centre before rotating turns the text on the
                // spot. The rectangle then has width and height swapped: a title area 15 wide and
                // 200 high is drawn in a box 200 by 15.
                painter.translate(c);
                painter.rotate(kind == TAxisKind::Left ? -90 : 90);
                QRectF r(-a.TitleRect.height() / 2.0, -a.TitleRect.width() / 2.0, a.TitleRect.height(),
                         a.TitleRect.width());
                painter.drawText(r, Qt::AlignHCenter | Qt::AlignTop, text);
                painter.restore();
            }
        }
    }

    painter.save();
    // A one-pixel pen draws the right and bottom sides of a rectangle one pixel past QRect's
    // right() and bottom(). Trimming the left and top alone therefore keeps curves off all four
    // sides of the frame.
    painter.setClipRect(L.Plot.adjusted(1, 1, 0, 0));
    for (const auto& s : FSeries)
        DrawSeries(painter, L, *s);
    // Lifts the clip again before the legend, which lies outside the plot.
    painter.restore();

    if (!L.LegendRect.isNull()) {
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::white);
        painter.drawRect(L.LegendRect.adjusted(0, 0, -1, -1));
        int y = L.LegendRect.top() + 3;
        for (const TChartSeries* s : LegendSeries()) {
            int mid = y + lineH / 2;
            painter.setPen(QPen(s->SeriesColor(), 1));
            painter.drawLine(L.LegendRect.left() + 4, mid, L.LegendRect.left() + 20, mid);
            if (s->Pointer()->Visible()) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(s->SeriesColor());
                DrawMarker(painter, s->Pointer()->Style(), QPointF(L.LegendRect.left() + 12, mid),
                           s->Pointer()->HorizSize(), s->Pointer()->VertSize());
            }
            painter.setPen(Qt::black);
            painter.drawText(QRect(L.LegendRect.left() + 26, y, L.LegendRect.width() - 28, lineH),
                             Qt::AlignLeft | Qt::AlignVCenter, s->Title());
            y += lineH;
        }
    }
    painter.restore();
}

QImage TChart::ToImage(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    Draw(p, QRect(QPoint(0, 0), size));
    return image;
}

QPicture TChart::ToPicture(const QSize& size)
{
    QPicture picture;
    QPainter p(&picture);
    Draw(p, QRect(QPoint(0, 0), size));
    // Ends the recording before the picture is altered and returned. The bounding rectangle is
    // then set to the full size asked for.
    p.end();
    picture.setBoundingRect(QRect(QPoint(0, 0), size));
    return picture;
}

void TChart::CopyToClipboardBitmap()
{
    QGuiApplication::clipboard()->setImage(ToImage());
}

void TChart::Print(QPrinter& printer)
{
    printer.setPageOrientation(QPageLayout::Landscape);
    QPainter p(&printer);
    // Lay the chart out at screen scale and stretch it over the page.
    QRect page = p.viewport();
    // Converts 96 units per inch to printer dots. At 600 dpi the scale is 6.25, so a page 6600
    // dots wide is laid out as 1056 units, and fonts and line widths grow with it.
    double scale = printer.resolution() / 96.0;
    QRect logical(0, 0, static_cast<int>(page.width() / scale), static_cast<int>(page.height() / scale));
    p.scale(scale, scale);
    Draw(p, logical);
}

void TChart::PrintPreview(QWidget* parent)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintPreviewDialog dialog(&printer, parent);
    // A landscape page needs room: the preview opens as large as the window it serves, at least
    // three quarters of the screen and wide enough for every button of its toolbar, within the
    // screen's available area.
    QSize size = dialog.size();
    if (parent)
        size = size.expandedTo(parent->window()->size());
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // On an available area of 1920 by 1040 this asks for at least 1440 by 780.
    size = size.expandedTo(area.size() * 3 / 4);
    if (const auto* toolbar = dialog.findChild<QToolBar*>())
        size.setWidth(std::max(size.width(), toolbar->sizeHint().width() + 24));
    // The screen limit is applied last, so it wins over the wishes of window and toolbar.
    dialog.resize(size.boundedTo(area.size()));
    // The dialog asks for its pages through this signal, so it must be connected before exec. The
    // printer is declared before the dialog and so outlives it.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { Print(*p); });
    dialog.exec();
}

void TChart::paintEvent(QPaintEvent*)
{
    // The label event runs on every drawing: it may colour labels by state the chart cannot see.
    FLayout.reset();
    QPainter p(this);
    // Builds a new layout through CurrentLayout and leaves it cached, so later mouse-position
    // queries match what was just painted.
    Draw(p, rect());
}

void TChart::resizeEvent(QResizeEvent* event)
{
    FLayout.reset();
    QWidget::resizeEvent(event);
}

void TChart::ScrollBy(int dx, int dy)
{
    const Layout& L = CurrentLayout();
    struct Move
    {
        TChartAxis* Axis;
        double Delta;
    };
    // Moves are collected first and applied afterwards: SetMinMax calls Changed, which destroys
    // the layout that L refers to.
    std::vector<Move> moves;
    // The curves follow the pointer.
    if (L.Plot.width() > 0 && dx) {
        double span = FBottomAxis.Maximum() - FBottomAxis.Minimum();
        // Dragging right shows smaller values: 20 pixels on a plot 400 wide with a span of 100
        // shift the range by -5. The vertical sign is the opposite, since pixel rows grow
        // downwards while values grow upwards.
        moves.push_back({&FBottomAxis, -dx * span / L.Plot.width()});
    }
    if (L.Plot.height() > 0 && dy)
        for (TChartAxis* a : {&FLeftAxis, &FRightAxis})
            if (AxisUsed(*a))
                moves.push_back({a, dy * (a->Maximum() - a->Minimum()) / L.Plot.height()});
    // SetMinMax also makes the axis fixed, so a scrolled chart no longer follows its data until it
    // is set to automatic again.
    for (const Move& m : moves)
        m.Axis->SetMinMax(m.Axis->Minimum() + m.Delta, m.Axis->Maximum() + m.Delta);
}

void TChart::mousePressEvent(QMouseEvent* event)
{
    QPoint pos = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        FRightDown = true;
        FScrolling = false;
        FRightPos = pos;
    }
    if (FOnMouseDown)
        FOnMouseDown(event->button(), event->modifiers(), pos.x(), pos.y());
}

void TChart::mouseMoveEvent(QMouseEvent* event)
{
    QPoint pos = event->position().toPoint();
    if (FRightDown && (event->buttons() & Qt::RightButton)) {
        QPoint d = pos - FRightPos;
        // A drag begins after 3 pixels, counted as |dx| + |dy|, so a slightly shaky click does not
        // scroll. Until then FRightPos stays put and small moves add up; afterwards each move
        // scrolls by its own distance.
        if (FScrolling || d.manhattanLength() >= 3) {
            FScrolling = true;
            FRightPos = pos;
            ScrollBy(d.x(), d.y());
            if (FOnScroll)
                FOnScroll();
        }
    }
    if (FOnMouseMove)
        FOnMouseMove(event->modifiers(), pos.x(), pos.y());
}

void TChart::mouseReleaseEvent(QMouseEvent* event)
{
    QPoint pos = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        FRightDown = false;
        FScrolling = false;
    }
    if (FOnMouseUp)
        FOnMouseUp(event->button(), event->modifiers(), pos.x(), pos.y());
}

void TChart::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double-click: the double-click event, then the press itself.
    if (FOnDblClick)
        FOnDblClick();
    // Qt sends the double-click in place of the second press. Without this call FOnMouseDown would
    // miss that press and a right-button drag could not start from it.
    mousePressEvent(event);
}
