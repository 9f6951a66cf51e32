// The mouse work on the chart, the data table's context menu and the copy and print commands.

#include "app/ChartInteraction.h"
#include "app/FormMain.h"
#include "app/ProcessDisplay.h"
#include "archive/Language.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QMenu>
#include <QMouseEvent>

namespace {

// Leaving the data table drops its selection; a right press keeps it for the context menu's copy.
class DataTableWatcher : public QObject
{
public:
    // The watcher is a child of the grid, so the grid deletes it and nobody needs to keep a
    // pointer. It filters two objects because focus events reach the grid itself while mouse
    // events reach its viewport.
    DataTableWatcher(TForm1 *form, TStringGrid *grid)
        : QObject(grid), form_(form), grid_(grid), viewport_(grid->viewport())
    {
        grid->installEventFilter(this);
        viewport_->installEventFilter(this);
    }

protected:
    // Returning true swallows a right press or double click before the viewport handles it, so the
    // selection stays as it was. The release is not filtered, which leaves StringGridDataMouseUp
    // to open the menu, and a focus loss is still passed on to the grid.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == grid_ && event->type() == QEvent::FocusOut) {
            // A menu or another window taking the keyboard is no leaving of the table.
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                form_->StringGridDataExit();
        } else if (watched == viewport_
                   && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
                   && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
            return true;
        }
        return false;
    }

private:
    TForm1 *form_;
    TStringGrid *grid_;
    // Kept, not asked of the grid: the viewport still reports events while the grid is being
    // destroyed, when it is no scroll area any more.
    QObject *viewport_;
};

// Hands out pointers into the series' own lists, so the result is for immediate use and must not
// outlive the series or a change of its samples.
CurvePoints Points(const TChartSeries *series)
{
    return {&series->XValues()->Values(), &series->YValues()->Values()};
}

} // namespace

// Wires the chart and table events to the form's handlers and builds the one context menu both
// share. Chart, grid, actions and the zoom menu must exist before this runs, and it is meant to
// run once: a second call would add another watcher and connect the commands twice.
void TForm1::SetupChartInteraction()
{
    Chart1->SetOnMouseDown([this](Qt::MouseButton b, Qt::KeyboardModifiers s, int x, int y) { Chart1MouseDown(b, s, x, y); });
    Chart1->SetOnMouseMove([this](Qt::KeyboardModifiers s, int x, int y) { Chart1MouseMove(s, x, y); });
    Chart1->SetOnMouseUp([this](Qt::MouseButton b, Qt::KeyboardModifiers s, int x, int y) { Chart1MouseUp(b, s, x, y); });
    Chart1->SetOnDblClick([this] { Chart1DblClick(); });
    Chart1->SetOnScroll([this] { Chart1Scroll(); });
    Chart1->SetOnGetAxisLabel([this](TChartAxis *sender, TChartSeries *series, int valueIndex, QString &text) {
        Chart1GetAxisLabel(sender, series, valueIndex, text);
    });
    StringGridData->OnMouseUp = [this](Qt::MouseButton b, Qt::KeyboardModifiers s, int x, int y) {
        StringGridDataMouseUp(b, s, x, y);
    };
    // Copying a selection works on cells.
    StringGridData->setSelectionBehavior(QAbstractItemView::SelectItems);
    new DataTableWatcher(this, StringGridData);

    PopupMenuData = new QMenu(this);
    PopupMenuData->setObjectName(QStringLiteral("PopupMenuData"));
    PopupMenuData->addActions({ADataGraphic, ADataTable});
    PopupMenuData->addMenu(itmZoom);
    PopupMenuData->addSeparator();
    PopupMenuData->addActions({ARelativeTime, AUseShrinkShift, APoints, ALegend, AGraphTitle});
    PopupMenuData->addSeparator();
    PopupMenuData->addActions({ACopyGraphic, ACopyData, ACopySelected});
    PopupMenuData->addSeparator();
    PopupMenuData->addAction(APrintGraph);

    connect(ACopyGraphic, &QAction::triggered, this, &TForm1::ACopyGraphicExecute);
    connect(ACopyData, &QAction::triggered, this, &TForm1::ACopyDataExecute);
    connect(ACopySelected, &QAction::triggered, this, &TForm1::ACopySelectedExecute);
    connect(APrintGraph, &QAction::triggered, this, &TForm1::APrintGraphExecute);
}

// The gate for copying and printing: the process list must have entries and its current row a file
// name. The empty test comes first, so the row is only looked up in a list that has entries.
bool TForm1::ChartHasProcess() const
{
    return !const_cast<TForm1 *>(this)->ProcessListEmpty()
           && !ProcessFileNameOfRow(StringGridProcessList->Row()).isEmpty();
}

// ---- the chart

void TForm1::Chart1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y)
{
    if (button != Qt::LeftButton)
        return;
    chartMouse_ = QPoint(x, y);
    ChartAxesEnds axes;
    axes.Bottom = {Chart1->BottomAxis()->Minimum(), Chart1->BottomAxis()->Maximum()};
    axes.Left = {Chart1->LeftAxis()->Minimum(), Chart1->LeftAxis()->Maximum()};
    axes.Right = {Chart1->RightAxis()->Minimum(), Chart1->RightAxis()->Maximum()};
    // The pointer is converted to axis values so that DragZoneAt can compare it with the axis
    // ends. The height is needed on both value scales, as the left and right axes have their own
    // ranges.
    PressValues press;
    press.X = Series1->XScreenToValue(x);
    press.YLeft = Chart1->LeftAxis()->CalcPosPoint(y);
    press.YRight = Series3->YScreenToValue(y);
    const PressResult result = DragZoneAt(press, axes, dragZone_);
    dragZone_ = result.Zone;
    if (result.FixBottomAxis)
        Chart1->BottomAxis()->SetAutomatic(false);
    // The held axis shows its labels in red.
    Chart1->update();
}

// Drags first and reads out afterwards. The drag has to come before the plot test, because a
// pointer holding an axis end can be outside the plot, where the method returns early.
void TForm1::Chart1MouseMove(Qt::KeyboardModifiers, int x, int y)
{
    const int dx = x - chartMouse_.x();
    const int dy = y - chartMouse_.y();
    // Updated before the early return below, so moves made while the link is busy or the curve is
    // too short do not add up to a jump later.
    chartMouse_ = QPoint(x, y);
    // Samples sharing one time give nothing to read off or drag along.
    if (!isVisible() || Series1->Count() < 2 || !(SampleStep(Points(Series1)) > 0) || link_.LinkBusy)
        return;

    if (dragZone_ != DragZone::None) {
        ChartAxesEnds axes;
        TChartAxis *axis = nullptr;
        AxisEnds *ends = nullptr;
        switch (dragZone_) {
        case DragZone::BottomLeft:
        case DragZone::BottomRight: axis = Chart1->BottomAxis(); ends = &axes.Bottom; break;
        case DragZone::LeftTop:
        case DragZone::LeftBottom: axis = Chart1->LeftAxis(); ends = &axes.Left; break;
        default: axis = Chart1->RightAxis(); ends = &axes.Right; break;
        }
        *ends = {axis->Minimum(), axis->Maximum()};
        // Only the held axis was filled in above; the other two stay zero, which does no harm
        // because this zone does not touch them. The move since the last event is applied to the
        // ends as they stand now.
        DragAxisEnd(dragZone_, dx, dy, Chart1->width(), Chart1->height(), axes);
        axis->SetMinMax(ends->Minimum, ends->Maximum);
    }

    if (!Chart1->ChartRect().contains(x, y)) {
        ClearChartMarkers();
        SetStatusPanelText(0, QString());
        return;
    }
    const double time = Series1->XScreenToValue(x);
    const QString timeText = ReadoutTimeText(time, ARelativeTime->isChecked(), LanguageIndex);
    const CurvePoints first = Points(Series1);
    // One index, found on Series1, serves all five curves, so they need its start and sampling
    // step for their values to belong to this time.
    const int index = ReadoutIndex(first, time);
    QString valuesText;
    // Outside the process times the markers go and valuesText stays empty, so the panel shows only
    // the time and the separator.
    if (index < 0) {
        ClearChartMarkers();
    } else {
        const double step = SampleStep(first);
        // Each line with the marker series that shows its read-out point. ClearChartMarkers lists
        // the same markers and has to change together with this table.
        const std::pair<TLineSeries *, TPointSeries *> pairs[] = {
            {Series1, Series4}, {Series2, Series5}, {Series3, Series6}, {Series7, Series9}, {Series8, Series10}};
        double values[5] = {};
        for (int k = 0; k < 5; ++k) {
            const auto [line, marker] = pairs[k];
            // Cleared before the empty test, so a line without samples also loses an old marker;
            // its value stays 0.
            marker->Clear();
            if (line->Count() == 0)
                continue;
            values[k] = ReadoutValue(Points(line), index, time, step);
            marker->AddXY(time, values[k], QColor(Qt::red));
        }
        // Series7 and Series8 join the text only from two samples on; otherwise they are left out
        // instead of being shown as 0.
        std::vector<double> additional;
        if (Series7->Count() > 1)
            additional.push_back(values[3]);
        if (Series8->Count() > 1)
            additional.push_back(values[4]);
        valuesText = ReadoutValuesText(values[0], values[1], values[2], additional, AZoomProc->isChecked());
    }
    SetStatusPanelText(0, ReadoutStatusText(timeText, valuesText));
}

void TForm1::Chart1MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y)
{
    // Chart1Scroll sets the tag, so the release that ends a scroll does not open the menu. The tag
    // is cleared here for the next click, while the drag zone and the double-click flag stay
    // untouched.
    if (button == Qt::RightButton) {
        if (!PopupMenuDataTag)
            PopupMenuData->popup(Chart1->mapToGlobal(QPoint(x + 3, y + 3)));
        PopupMenuDataTag = false;
        return;
    }
    if (button != Qt::LeftButton)
        return;
    // The zone and the flag are read before they are cleared; both count for this release only, so
    // a later plain click restores nothing.
    const std::vector<AxisEnd> ends = EndsRestoredOnRelease(dragZone_, chartDoubleClick_);
    chartDoubleClick_ = false;
    dragZone_ = DragZone::None;
    if (!ends.empty()) {
        ChartAxesEnds axes;
        axes.Bottom = {Chart1->BottomAxis()->Minimum(), Chart1->BottomAxis()->Maximum()};
        axes.Left = {Chart1->LeftAxis()->Minimum(), Chart1->LeftAxis()->Maximum()};
        axes.Right = {Chart1->RightAxis()->Minimum(), Chart1->RightAxis()->Maximum()};
        const ChartAxesEnds before = axes;
        RestoreData data;
        data.Zoom = ShrinkZoomMm();
        data.RightSeriesMin = Series3->YValues()->MinValue();
        data.RightSeriesMax = Series3->YValues()->MaxValue();
        data.FirstTime = Series1->XValues()->MinValue();
        data.LastTime = Series1->XValues()->MaxValue();
        // The millimetre ends mean nothing to a curve shown in percent: that axis follows the
        // curve again, as the display left it.
        const bool percent = AZoomProc->isChecked();
        bool rightToCurve = false;
        // The restores work on one shared set of ends, each seeing what the former did. A double
        // click with no zone held runs LeftTop and then LeftBottom, which together give -2 to 102
        // on the left axis. Only axes whose ends differ from the saved copy are written back.
        for (AxisEnd end : ends) {
            // Without a process there are no times to restore the time axis to.
            if ((end == AxisEnd::BottomLeft || end == AxisEnd::BottomRight) && Series1->Count() == 0)
                continue;
            // Either right end sets the same flag: in percent the whole axis goes back to
            // automatic below, not just the held end.
            if (percent && (end == AxisEnd::RightTop || end == AxisEnd::RightBottom)) {
                rightToCurve = true;
                continue;
            }
            RestoreAxisEnd(end, data, axes);
        }
        const auto apply = [](TChartAxis *axis, const AxisEnds &now, const AxisEnds &was) {
            if (now.Minimum != was.Minimum || now.Maximum != was.Maximum)
                axis->SetMinMax(now.Minimum, now.Maximum);
        };
        apply(Chart1->LeftAxis(), axes.Left, before.Left);
        apply(Chart1->BottomAxis(), axes.Bottom, before.Bottom);
        if (rightToCurve)
            Chart1->RightAxis()->SetAutomatic(true);
        else
            apply(Chart1->RightAxis(), axes.Right, before.Right);
    }
    // The labels go back to black.
    Chart1->update();
}

void TForm1::Chart1DblClick()
{
    // Only noted here; the restore happens at the next left-button release, which also clears the
    // flag.
    chartDoubleClick_ = true;
}

void TForm1::Chart1Scroll()
{
    // Holds back the context menu at the next right-button release on the chart.
    PopupMenuDataTag = true;
}

void TForm1::Chart1GetAxisLabel(TChartAxis *sender, TChartSeries *, int, QString &labelText)
{
    // The colour follows dragZone_ as labels are requested, which is why press and release both
    // call update(). It is set in both cases, since a released axis would otherwise keep its red
    // labels.
    bool held = false;
    switch (dragZone_) {
    case DragZone::BottomLeft:
    case DragZone::BottomRight: held = sender == Chart1->BottomAxis(); break;
    case DragZone::LeftTop:
    case DragZone::LeftBottom: held = sender == Chart1->LeftAxis(); break;
    case DragZone::RightTop:
    case DragZone::RightBottom: held = sender == Chart1->RightAxis(); break;
    case DragZone::None: break;
    }
    sender->SetLabelsFontColor(held ? QColor(Qt::red) : QColor(Qt::black));
    if (sender == Chart1->BottomAxis())
        FormatTimeLabel(labelText);
}

void TForm1::ClearChartMarkers()
{
    for (TPointSeries *marker : {Series4, Series5, Series6, Series9, Series10})
        marker->Clear();
}

// ---- the data table

void TForm1::StringGridDataMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y)
{
    if (button != Qt::RightButton)
        return;
    const QList<QTableWidgetSelectionRange> ranges = StringGridData->selectedRanges();
    // A block of several cells is kept for the copy command. With one cell or none selected, the
    // click moves the current cell to the pointer instead; where no cell lies under the pointer
    // the index is invalid and nothing moves.
    const bool singleCell = ranges.isEmpty()
                            || (ranges.size() == 1 && ranges.first().rowCount() == 1 && ranges.first().columnCount() == 1);
    // Any cell of the table counts as current, also before the first click gave the view one.
    const QModelIndex under = StringGridData->indexAt(QPoint(x, y));
    if (singleCell && under.isValid())
        StringGridData->setCurrentCell(under.row(), under.column());
    // The pointer comes in the cells' coordinates; the chart lies where the whole table lies.
    const QPoint inTable = StringGridData->viewport()->mapTo(StringGridData, QPoint(x, y));
    PopupMenuData->popup(Chart1->mapToGlobal(inTable + QPoint(3, 3)));
    PopupMenuDataTag = false;
}

// DataTableWatcher calls this when the focus goes elsewhere than to a popup or another window, so
// opening the context menu does not lose the selection it is to copy.
void TForm1::StringGridDataExit()
{
    StringGridData->clearSelection();
}

// ---- copy and print

void TForm1::ACopyGraphicExecute()
{
    if (!ChartHasProcess()) {
        SetStatusBarGeneral(ChartMsgText(ChartMsg::NoDataToCopy, LanguageIndex));
        return;
    }
    Chart1->CopyToClipboardBitmap();
    SetStatusBarGeneral(ChartMsgText(ChartMsg::GraphCopied, LanguageIndex));
}

void TForm1::ACopyDataExecute()
{
    if (!ChartHasProcess()) {
        SetStatusBarGeneral(ChartMsgText(ChartMsg::NoDataToCopy, LanguageIndex));
        return;
    }
    // Rows are counted from 0, so the fixed rows are copied along, unlike in ACopySelectedExecute.
    const QString text = TableClipboardText(StringGridData->ColCount(), StringGridData->RowCount(),
                                            [this](int col, int row) { return StringGridData->Cell(col, row); });
    QGuiApplication::clipboard()->setText(text);
    SetStatusBarGeneral(ChartMsgText(ChartMsg::DataCopied, LanguageIndex));
}

void TForm1::ACopySelectedExecute()
{
    if (!ChartHasProcess()) {
        SetStatusBarGeneral(ChartMsgText(ChartMsg::NoDataToCopy, LanguageIndex));
        return;
    }
    const QList<QTableWidgetSelectionRange> ranges = StringGridData->selectedRanges();
    if (ranges.isEmpty()) {
        SetStatusBarGeneral(ChartMsgText(ChartMsg::NoSelection, LanguageIndex));
        return;
    }
    // One rectangle around what is selected (the table selects one contiguous block).
    int left = ranges.first().leftColumn(), right = ranges.first().rightColumn();
    int top = ranges.first().topRow(), bottom = ranges.first().bottomRow();
    // Ranges over columns 1 to 2 and column 4 would give 1 to 4, so cells lying between them would
    // be copied too.
    for (const QTableWidgetSelectionRange &r : ranges) {
        left = qMin(left, r.leftColumn());
        right = qMax(right, r.rightColumn());
        top = qMin(top, r.topRow());
        bottom = qMax(bottom, r.bottomRow());
    }
    // Selection ranges count the view's rows without the fixed ones, while Cell() counts them in:
    // with one fixed row, selected rows 2 to 3 are read as 3 to 4.
    const int fixed = StringGridData->FixedRows();
    const QString text = SelectionClipboardText(left, top + fixed, right, bottom + fixed,
                                                [this](int col, int row) { return StringGridData->Cell(col, row); });
    QGuiApplication::clipboard()->setText(text);
    SetStatusBarGeneral(ChartMsgText(ChartMsg::SelectionCopied, LanguageIndex));
}

void TForm1::APrintGraphExecute()
{
    ClearStatus();
    if (!ChartHasProcess()) {
        SetStatusBarGeneral(ChartMsgText(ChartMsg::NoDataToPrint, LanguageIndex));
        return;
    }
    SetStatusPanelText(0, LangText(Lt::WaitText));
    // The read-out points belong to the pointer's last position, not to the process, so they go
    // before the chart is printed.
    ClearChartMarkers();
    Chart1->PrintPreview(this);
    Chart1->repaint();
    SetStatusBarGeneral(ChartMsgText(ChartMsg::GraphPrinted, LanguageIndex));
}
