#pragma once

// The chart component of the main window: line and point series over a bottom date-time axis and two
// value axes, a legend, a one-line title, mouse events with a right-drag scroll, and one drawing
// routine for the widget, a QImage, a QPicture and a printer page.
//
// Style: every property is a pair of methods, the getter named as the property (`Automatic()`) and
// the setter with "Set" (`SetAutomatic(true)`); events are set the same way (`SetOnMouseDown(...)`).
// Sub-objects are reached through getters: `Chart1->BottomAxis()->SetAutomatic(false)`,
// `Chart1->LeftAxis()->SetMinMax(0, 100)`, `Series1->XValues()->Value(1)`. Every change repaints.
//
// Coordinates are the chart's client pixels; fonts are sized in pixels so that a page or a picture
// drawn in a scaled painter keeps the screen's proportions.

#include "platform/rtl/SysUtils.h"

#include <QColor>
#include <QFont>
#include <QPicture>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QPrinter;
class TChart;
class TChartSeries;

// A column of numbers with its extremes kept up to date as values are added.
class TChartValueList
{
public:
    int Count() const { return static_cast<int>(FValues.size()); }
    double Value(int index) const { return FValues.at(static_cast<size_t>(index)); }
    double MinValue() const { return FMin; }  // 0 when empty
    double MaxValue() const { return FMax; }  // 0 when empty
    const std::vector<double>& Values() const { return FValues; }
    // Every value at least the one before (time columns): drawing then looks up the visible part.
    bool Ascending() const { return FAscending; }

private:
    friend class TChartSeries;
    void Add(double value);
    void Clear();
    std::vector<double> FValues;
    double FMin = 0;
    double FMax = 0;
    bool FAscending = true;
};

enum class TAxisKind { Left, Right, Bottom };

class TChartAxis
{
public:
    explicit TChartAxis(TChart* chart, TAxisKind kind);
    TAxisKind Kind() const { return FKind; }
    bool Horizontal() const { return FKind == TAxisKind::Bottom; }

    // Automatic: the range follows the values of the series on this axis.
    bool Automatic() const { return FAutomatic; }
    void SetAutomatic(bool value);
    // The range in force (the series' extremes while automatic). Setting an end switches automatic
    // off; an end set past the other one takes the other one along, so any order of settings is safe.
    double Minimum() const;
    double Maximum() const;
    void SetMinimum(double value);
    void SetMaximum(double value);
    void SetMinMax(double minimum, double maximum);
    // Smallest distance between labels; 0 lets the axis choose. Labels never overlap: a larger step
    // (a multiple of the increment) is taken when they would.
    double Increment() const { return FIncrement; }
    void SetIncrement(double value);
    // Least gap between labels, in percent of a label's size.
    int LabelsSeparation() const { return FLabelsSeparation; }
    void SetLabelsSeparation(int value);
    // Date-time values: labels at whole minutes, hours, days, weeks, half months or months,
    // formatted with DateTimeFormat ("\r" starts a new line of a label).
    bool DateTime() const { return FDateTime; }
    void SetDateTime(bool value);
    QString DateTimeFormat() const { return FDateTimeFormat; }
    void SetDateTimeFormat(const QString& value);
    QString AxisValuesFormat() const { return FAxisValuesFormat; }  // FormatFloat pattern
    void SetAxisValuesFormat(const QString& value);
    QString Title() const { return FTitle; }  // "\r" breaks lines; a leading one leaves a blank line
    void SetTitle(const QString& value);
    QColor LabelsFontColor() const { return FLabelsFontColor; }
    void SetLabelsFontColor(const QColor& value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool value);

    // Geometry of the last layout for the chart's current size.
    int IStartPos() const;  // left or top pixel of the axis
    int IEndPos() const;    // right or bottom pixel
    int CalcPosValue(double value) const;  // value to pixel (rounded)
    double CalcPosPoint(int pixel) const;  // pixel to value
    QRect LabelsRect() const;
    QRect TitleRect() const;
    // The labels of the last layout, as drawn (after the label event).
    int LabelCount() const;
    double LabelValue(int index) const;
    QString LabelText(int index) const;  // lines joined by "\r"

private:
    friend class TChart;
    TChart* FChart;
    TAxisKind FKind;
    bool FAutomatic = true;
    double FMinimum = 0;
    double FMaximum = 0;
    double FIncrement = 0;
    int FLabelsSeparation = 10;
    bool FDateTime = false;
    QString FDateTimeFormat;
    QString FAxisValuesFormat = QStringLiteral("#,##0.###");
    QString FTitle;
    QColor FLabelsFontColor = Qt::black;
    bool FVisible = true;
};

enum class TSeriesPointerStyle { Rectangle, Circle, Triangle, DownTriangle, Diamond };

// Point markers of a series: filled, no outline, HorizSize and VertSize pixels either side.
class TSeriesPointer
{
public:
    explicit TSeriesPointer(TChart* chart) : FChart(chart) {}
    bool Visible() const { return FVisible; }
    void SetVisible(bool value);
    TSeriesPointerStyle Style() const { return FStyle; }
    void SetStyle(TSeriesPointerStyle value);
    int HorizSize() const { return FHorizSize; }
    void SetHorizSize(int value);
    int VertSize() const { return FVertSize; }
    void SetVertSize(int value);

private:
    TChart* FChart;
    bool FVisible = false;
    TSeriesPointerStyle FStyle = TSeriesPointerStyle::Rectangle;
    int FHorizSize = 2;
    int FVertSize = 2;
};

class TChartSeries
{
public:
    virtual ~TChartSeries() = default;
    TChart* ParentChart() const { return FChart; }
    QString Title() const { return FTitle; }  // the legend text
    void SetTitle(const QString& value);
    QColor SeriesColor() const { return FColor; }
    void SetSeriesColor(const QColor& value);
    // Left or Right.
    TAxisKind VertAxis() const { return FVertAxis; }
    void SetVertAxis(TAxisKind value);
    TSeriesPointer* Pointer() { return &FPointer; }
    const TSeriesPointer* Pointer() const { return &FPointer; }
    virtual bool DrawsLine() const = 0;

    // A point with its own colour when one is given.
    int AddXY(double x, double y, const QColor& color = QColor());
    void Clear();
    int Count() const { return FX.Count(); }
    const TChartValueList* XValues() const { return &FX; }
    const TChartValueList* YValues() const { return &FY; }
    QColor ValueColor(int index) const;

    TChartAxis* GetHorizAxis() const;
    TChartAxis* GetVertAxis() const;
    int CalcXPos(int index) const;
    int CalcYPos(int index) const;
    double XScreenToValue(int pixel) const;
    double YScreenToValue(int pixel) const;

protected:
    explicit TChartSeries(TChart* chart);

private:
    TChart* FChart;
    QString FTitle;
    QColor FColor = Qt::red;
    TAxisKind FVertAxis = TAxisKind::Left;
    TSeriesPointer FPointer;
    TChartValueList FX;
    TChartValueList FY;
    std::vector<QColor> FColors;  // empty until a point brings its own colour
    friend class TChart;
};

class TLineSeries : public TChartSeries
{
public:
    explicit TLineSeries(TChart* chart) : TChartSeries(chart) {}
    bool DrawsLine() const override { return true; }
};

// Markers only; their pointer is visible from the start.
class TPointSeries : public TChartSeries
{
public:
    explicit TPointSeries(TChart* chart);
    bool DrawsLine() const override { return false; }
};

class TChartLegend
{
public:
    explicit TChartLegend(TChart* chart) : FChart(chart) {}
    bool Visible() const { return FVisible; }
    void SetVisible(bool value);
    // The legend lists the line series that hold points, in their order, at most MaxRows of them
    // (0: all).
    int MaxRows() const { return FMaxRows; }
    void SetMaxRows(int value);
    QRect Rect() const;

private:
    TChart* FChart;
    bool FVisible = true;
    int FMaxRows = 0;
};

class TChartTitle
{
public:
    explicit TChartTitle(TChart* chart) : FChart(chart) {}
    QString Text() const { return FText; }  // one line
    void SetText(const QString& value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool value);

private:
    TChart* FChart;
    QString FText;
    bool FVisible = true;
};

class TChart : public QWidget
{
    Q_OBJECT
public:
    // Label event: may rewrite the label text and set the axis's label colour for it. It runs for
    // every label each time the chart is drawn or laid out. Series is null and the index -1 for
    // labels of axis values (every label this chart draws).
    using TAxisLabelEvent = std::function<void(TChartAxis* sender, TChartSeries* series, int valueIndex,
                                               QString& labelText)>;
    using TMouseEvent = std::function<void(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)>;
    using TMouseMoveEvent = std::function<void(Qt::KeyboardModifiers shift, int x, int y)>;
    using TNotifyEvent = std::function<void()>;

    explicit TChart(QWidget* parent = nullptr);
    ~TChart() override;

    TChartAxis* LeftAxis() { return &FLeftAxis; }
    TChartAxis* RightAxis() { return &FRightAxis; }
    TChartAxis* BottomAxis() { return &FBottomAxis; }
    TChartAxis* Axis(TAxisKind kind);
    const TChartAxis* Axis(TAxisKind kind) const;
    TChartLegend* Legend() { return &FLegend; }
    TChartTitle* Title() { return &FTitle; }

    // Series belong to the chart and are drawn in the order they were added.
    TLineSeries* AddLineSeries();
    TPointSeries* AddPointSeries();
    int SeriesCount() const { return static_cast<int>(FSeries.size()); }
    TChartSeries* Series(int index) const { return FSeries.at(static_cast<size_t>(index)).get(); }

    // The plot rectangle of the last layout for the current size.
    QRect ChartRect() const;

    void SetOnGetAxisLabel(TAxisLabelEvent handler) { FOnGetAxisLabel = std::move(handler); }
    void SetOnMouseDown(TMouseEvent handler) { FOnMouseDown = std::move(handler); }
    void SetOnMouseUp(TMouseEvent handler) { FOnMouseUp = std::move(handler); }
    void SetOnMouseMove(TMouseMoveEvent handler) { FOnMouseMove = std::move(handler); }
    void SetOnDblClick(TNotifyEvent handler) { FOnDblClick = std::move(handler); }
    // Raised while a right-button drag moves the axes.
    void SetOnScroll(TNotifyEvent handler) { FOnScroll = std::move(handler); }

    // One drawing routine for every target: the chart laid out in rect of the painter's coordinates.
    void Draw(QPainter& painter, const QRect& rect);
    QImage ToImage(const QSize& size);     // on white
    QImage ToImage() { return ToImage(size()); }
    QPicture ToPicture(const QSize& size); // a vector picture of that many pixels
    void CopyToClipboardBitmap();          // the chart's rectangle on white
    void Print(QPrinter& printer);         // one landscape page, the chart scaled to the page
    void PrintPreview(QWidget* parent);    // modal preview with printing

    // Called by the parts when something shown changed.
    void Changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    friend class TChartAxis;
    friend class TChartSeries;
    friend class TChartLegend;
    struct Label;
    struct AxisLayout;
    struct Layout;
    const Layout& CurrentLayout() const;
    std::unique_ptr<Layout> MakeLayout(const QRect& rect);
    std::vector<Label> MakeLabels(TChartAxis& axis, double minimum, double maximum, int pixels);
    QString LabelText(TChartAxis& axis, double value);
    void AxisRange(const TChartAxis& axis, double& minimum, double& maximum) const;
    bool AxisUsed(const TChartAxis& axis) const;
    std::vector<const TChartSeries*> LegendSeries() const;
    void DrawSeries(QPainter& painter, const Layout& layout, const TChartSeries& series) const;
    void ScrollBy(int dx, int dy);

    TChartAxis FLeftAxis;
    TChartAxis FRightAxis;
    TChartAxis FBottomAxis;
    TChartLegend FLegend;
    TChartTitle FTitle;
    std::vector<std::unique_ptr<TChartSeries>> FSeries;
    mutable std::unique_ptr<Layout> FLayout;  // for the widget's size; dropped on every change
    QFont FLabelFont;
    QFont FTitleFont;
    TAxisLabelEvent FOnGetAxisLabel;
    TMouseEvent FOnMouseDown;
    TMouseEvent FOnMouseUp;
    TMouseMoveEvent FOnMouseMove;
    TNotifyEvent FOnDblClick;
    TNotifyEvent FOnScroll;
    bool FBuilding = false;  // labels are being made: the label event may touch the axes
    bool FRightDown = false;
    bool FScrolling = false;
    QPoint FRightPos;
    mutable std::vector<quint64> FMarkerCells;  // one bit a pixel: markers already drawn
    mutable std::vector<QPoint> FSeriesPixels;  // the series being drawn, in pixels
};
