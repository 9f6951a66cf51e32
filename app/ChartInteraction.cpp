/*
 * Turns pointer positions into axis changes and read-out texts without touching a widget or
 * keeping state: callers pass axis ends in and write the changed ones back. A press is classified
 * by DragZoneAt, moves go through DragAxisEnd, and the release asks EndsRestoredOnRelease which
 * ends RestoreAxisEnd is to reset. Reading off a curve runs from SampleStep to ReadoutIndex to
 * ReadoutValue, with the first curve's step and index serving the other curves too. The remaining
 * functions build clipboard, status and message texts.
 */
#include "app/ChartInteraction.h"

#include "app/LangTable.h"

PressResult DragZoneAt(const PressValues &press, const ChartAxesEnds &axes, DragZone current)
{
    PressResult result;
    result.Zone = current;
    const AxisEnds &bottom = axes.Bottom;
    const AxisEnds &left = axes.Left;
    if (press.X >= bottom.Minimum && press.X <= bottom.Maximum) {
        // Below the left axis's minimum means under the plot, on the time axis. Higher up, the
        // zone stays as it was passed in and the bottom axis is left alone.
        if (press.YLeft < left.Minimum) {
            result.Zone = press.X < bottom.Middle() ? DragZone::BottomLeft : DragZone::BottomRight;
            result.FixBottomAxis = true;
        }
    } else if (press.X > bottom.Maximum) {
        // Right of the plot the height is not limited, so a press above or below the right axis's
        // range still takes its nearer end.
        result.Zone = press.YRight <= axes.Right.Middle() ? DragZone::RightBottom : DragZone::RightTop;
    } else if (press.YLeft > left.Maximum) {
        result.Zone = DragZone::None;
    } else if (press.YLeft > left.Middle()) {
        // With a left axis of -2 to 102 the middle is 50: 70 takes the top end, 50 the bottom end,
        // and -2 or less none.
        result.Zone = DragZone::LeftTop;
    } else if (press.YLeft > left.Minimum) {
        result.Zone = DragZone::LeftBottom;
    } else {
        result.Zone = DragZone::None;
    }
    return result;
}

// The signs make the curve follow the pointer: dragging right lowers a time end, and dragging
// down, where client y grows, raises a value end. With a bottom axis of 0 to 10 and a chart 500
// pixels wide, 50 pixels to the right on BottomLeft move the minimum by 10 * 0.1 to -1.
void DragAxisEnd(DragZone zone, int dx, int dy, int clientWidth, int clientHeight, ChartAxesEnds &axes)
{
    if (clientWidth <= 0 || clientHeight <= 0)
        return;
    const double fx = double(dx) / clientWidth;
    const double fy = double(dy) / clientHeight;
    switch (zone) {
    case DragZone::BottomLeft: axes.Bottom.Minimum -= axes.Bottom.Span() * fx; break;
    case DragZone::BottomRight: axes.Bottom.Maximum -= axes.Bottom.Span() * fx; break;
    case DragZone::LeftTop: axes.Left.Maximum += axes.Left.Span() * fy; break;
    case DragZone::LeftBottom: axes.Left.Minimum += axes.Left.Span() * fy; break;
    case DragZone::RightTop: axes.Right.Maximum += axes.Right.Span() * fy; break;
    case DragZone::RightBottom: axes.Right.Minimum += axes.Right.Span() * fy; break;
    case DragZone::None: break;
    }
}

namespace {

// Room to leave on each side of the process times. A normal span gets a hundredth of itself, so
// times 10 to 20 get 0.1; a span under MinTimeSpan gets half of what it lacks, which makes the
// padded range MinTimeSpan wide.
double TimeMargin(const RestoreData &data)
{
    const double span = data.LastTime - data.FirstTime;
    // A process whose samples share one time would get an axis of no width.
    if (span < MinTimeSpan)
        return (MinTimeSpan - span) / 2;
    return span / 100;
}

} // namespace

// Sets one end to its home value. On the left and time axes the opposite end moves too when the
// range would otherwise be empty or reversed: a left minimum dragged to 110 drops to 100 before
// the maximum becomes 102.
void RestoreAxisEnd(AxisEnd end, const RestoreData &data, ChartAxesEnds &axes)
{
    const double shrinkSpan = data.RightSeriesMax - data.RightSeriesMin;
    switch (end) {
    case AxisEnd::LeftTop:
        if (axes.Left.Minimum >= 102)
            axes.Left.Minimum = 100;
        axes.Left.Maximum = 102;
        break;
    case AxisEnd::LeftBottom:
        if (axes.Left.Maximum <= -2)
            axes.Left.Maximum = 0;
        axes.Left.Minimum = -2;
        break;
    case AxisEnd::RightTop:
        switch (data.Zoom) {
        case 5: axes.Right.Maximum = 4; break;
        case 10: axes.Right.Maximum = 8; break;
        case 20: axes.Right.Maximum = 18; break;
        // Without a fixed zoom the curve's own span chooses. The comparisons are strict: a span of
        // 7 gives 8, and exactly 10 still gives 8.
        default: axes.Right.Maximum = shrinkSpan > 10 ? 18 : shrinkSpan > 5 ? 8 : 4; break;
        }
        break;
    case AxisEnd::RightBottom:
        switch (data.Zoom) {
        case 5:
        case 10: axes.Right.Minimum = -1; break;
        case 20: axes.Right.Minimum = -2; break;
        default: axes.Right.Minimum = shrinkSpan > 9 ? -2 : -1; break;
        }
        break;
    case AxisEnd::BottomLeft: {
        const double margin = TimeMargin(data);
        const double minimum = data.FirstTime - margin;
        if (axes.Bottom.Maximum <= minimum)
            axes.Bottom.Maximum = data.LastTime + margin;
        axes.Bottom.Minimum = minimum;
        break;
    }
    case AxisEnd::BottomRight: {
        const double margin = TimeMargin(data);
        const double maximum = data.LastTime + margin;
        if (axes.Bottom.Minimum >= maximum)
            axes.Bottom.Minimum = data.FirstTime - margin;
        axes.Bottom.Maximum = maximum;
        break;
    }
    }
}

// Value axes spring back on any release after a drag, while a dragged time axis keeps its place
// unless a double click restores the held end. A double click with no zone held restores all six
// ends; a single click there restores nothing.
std::vector<AxisEnd> EndsRestoredOnRelease(DragZone zone, bool doubleClick)
{
    switch (zone) {
    case DragZone::BottomLeft: return doubleClick ? std::vector{AxisEnd::BottomLeft} : std::vector<AxisEnd>{};
    case DragZone::BottomRight: return doubleClick ? std::vector{AxisEnd::BottomRight} : std::vector<AxisEnd>{};
    case DragZone::LeftTop: return {AxisEnd::LeftTop};
    case DragZone::LeftBottom: return {AxisEnd::LeftBottom};
    case DragZone::RightTop: return {AxisEnd::RightTop};
    case DragZone::RightBottom: return {AxisEnd::RightBottom};
    case DragZone::None:
        if (doubleClick)
            return {AxisEnd::LeftTop, AxisEnd::LeftBottom, AxisEnd::BottomLeft,
                    AxisEnd::BottomRight, AxisEnd::RightTop, AxisEnd::RightBottom};
        return {};
    }
    return {};
}

// Only the first two samples are measured, so the step fits the whole curve only when its samples
// are evenly spaced. Equal or falling times give zero or a negative step, which ReadoutIndex turns
// down.
double SampleStep(const CurvePoints &first)
{
    if (first.Count() < 2)
        return 0;
    return (*first.X)[1] - (*first.X)[0];
}

int ReadoutIndex(const CurvePoints &first, double x)
{
    const double step = SampleStep(first);
    // The negated test refuses a NaN step too. A positive step also proves that there are at least
    // two samples, so xs[0] exists.
    if (!(step > 0))
        return -1;
    const std::vector<double> &xs = *first.X;
    const int n = first.Count();
    double lo = xs[0], hi = xs[0];
    for (int i = 1; i < n; ++i) {
        lo = qMin(lo, xs[i]);
        hi = qMax(hi, xs[i]);
    }
    if (x < lo || x > hi)
        return -1;
    // For times 0, 10, 20 and x = 17 this is 1.7, and truncation picks sample 1.
    const double position = (x - lo) / step;
    // Times rounded to whole seconds may put the last sample a hair past its index.
    return int(qMin(position, double(n - 1)));
}

double ReadoutValue(const CurvePoints &curve, int index, double x, double step)
{
    const int n = curve.Count();
    if (n == 0 || index < 0)
        return 0;
    const std::vector<double> &xs = *curve.X;
    const std::vector<double> &ys = *curve.Y;
    // A curve may be shorter than the one the index was found on; past its end the last value
    // holds, and i + 1 below stays in range.
    if (index >= n - 1)
        return ys[size_t(n - 1)];
    const size_t i = size_t(index);
    // From (0, 20) to (10, 30) with step 10, x = 4 gives 20 + 4 * 10 / 10 = 24. The divisor is the
    // caller's step, which has to be non-zero here.
    return ys[i] + (x - xs[i]) * (ys[i + 1] - ys[i]) / step;
}

QString ReadoutTimeText(TDateTime x, bool relativeTime, int language)
{
    if (relativeTime)
        return LangText(Lt::ReadoutTime, language) + FormatDateTime(QStringLiteral("hh:mm:ss"), x);
    return LangText(Lt::ReadoutDateTime, language) + FormatDateTime(QStringLiteral("d.m.yyyy"), x)
           + QStringLiteral(", ") + FormatDateTime(QStringLiteral("hh:mm:ss"), x);
}

QString ReadoutValuesText(double temperature, double humidity, double shrinkage,
                          const std::vector<double> &additional, bool shrinkagePercent)
{
    QString text = FormatFloat(QStringLiteral("0.0"), temperature) + QStringLiteral("°C, ")
                   + FormatFloat(QStringLiteral("0.0"), humidity) + QStringLiteral("%, ")
                   + (shrinkagePercent ? FormatFloat(QStringLiteral("0.0"), shrinkage) + QStringLiteral(" %")
                                       : FormatFloat(QStringLiteral("0.000 мм"), shrinkage));
    for (double value : additional)
        text += QStringLiteral(", ") + FormatFloat(QStringLiteral("0.0 °C"), value);
    return text;
}

QString ReadoutStatusText(const QString &timeText, const QString &valuesText)
{
    return timeText + QStringLiteral(":  ") + valuesText;
}

QString TableClipboardText(int colCount, int rowCount, const std::function<QString(int, int)> &cell)
{
    // Without columns each row would still add a bare CR LF. Zero rows need no test: the bottom
    // row becomes -1 and the loop does not run.
    if (colCount <= 0)
        return QString();
    return SelectionClipboardText(0, 0, colCount - 1, rowCount - 1, cell);
}

QString SelectionClipboardText(int left, int top, int right, int bottom,
                               const std::function<QString(int, int)> &cell)
{
    QString text;
    for (int row = top; row <= bottom; ++row) {
        for (int col = left; col <= right; ++col) {
            text += cell(col, row);
            if (col < right)
                text += QLatin1Char('\t');
        }
        text += QStringLiteral("\r\n");
    }
    return text;
}

QString ChartMsgText(ChartMsg msg, int language)
{
    struct Group {
        const char *Text[4];
    };
    // Indexed by the number of the ChartMsg enumerator, so the groups must keep the enum's order.
    // Within a group the texts run Russian, English, German, French, and a language outside 0 to 3
    // falls back to the first.
    static const Group groups[] = {
        {{"График скопирован в буфер обмена", "The Chart is copied to the Clipboard",
          "Das Diagramm wird in die Zwischenablage kopiert", "Le tableau est copie dans le presse-papiers"}},
        {{"Нет данных для копирования", "No data to copy", "Keine Daten zum Kopieren", "Aucune donnee a copier"}},
        {{"Данные скопированы в буфер обмена", "Data copied to the clipboard", "Daten in die Zwischenablage kopiert",
          "Donnees copiees dans le presse-papiers"}},
        {{"Нет выделенных данных", "No data selected", "Keine Daten ausgewahlt", "Aucune donnee selectionnee"}},
        {{"Выделенные данные скопированы в буфер обмена", "Selected data copied to the clipboard",
          "Ausgewahlte Daten in die Zwischenablage kopiert", "Donnees selectionnees copiees dans le presse-papiers"}},
        {{"Сформирован график процесса регистрации", "Formed graphic of the registration process",
          "Formulierte Grafik des Registrierungsprozesses", "Graphique forme du processus d'inscription"}},
        {{"Нет данных для печати", "No data to print", "Keine Daten zum Drucken", "Aucune donnee а imprimer"}},
    };
    const Group &g = groups[int(msg)];
    return QString::fromUtf8(g.Text[language >= 0 && language < 4 ? language : 0]);
}
