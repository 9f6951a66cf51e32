#include "platform/gui/StringGrid.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

TStringGrid::TStringGrid(QWidget *parent) : QTableWidget(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    // One line a row, captions from their start, plain headers: a narrow column clips the end of
    // its texts instead of wrapping them or showing only their middle.
    setWordWrap(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    connect(this, &QTableWidget::currentCellChanged, this, [this](int tableRow, int, int, int) {
        const int row = tableRow < 0 ? -1 : ToGridRow(tableRow);
        if (row == lastRow_)
            return;
        lastRow_ = row;
        if (row >= 0 && !silent_ && OnClick)
            OnClick();
    });
    rowData_.resize(RowCount());
}

int TStringGrid::RowCount() const
{
    return rowCount() + fixedRows_;
}

void TStringGrid::SetRowCount(int rows)
{
    rows = std::max(rows, fixedRows_);
    silent_ = true;
    setRowCount(ToTableRow(rows));
    silent_ = false;
    rowData_.resize(rows);
    lastRow_ = Row();
}

void TStringGrid::SetColCount(int cols)
{
    setColumnCount(std::max(cols, 0));
}

void TStringGrid::SetFixedRows(int rows)
{
    rows = std::clamp(rows, 0, 1);
    if (rows == fixedRows_)
        return;
    const int total = RowCount();
    fixedRows_ = rows;
    horizontalHeader()->setVisible(fixedRows_ == 1);
    SetRowCount(total);
}

QString TStringGrid::Cell(int col, int row) const
{
    if (col < 0 || col >= columnCount() || row < 0 || row >= RowCount())
        return {};
    const QTableWidgetItem *it = row < fixedRows_ ? horizontalHeaderItem(col) : item(ToTableRow(row), col);
    return it ? it->text() : QString();
}

void TStringGrid::SetCell(int col, int row, const QString &text)
{
    if (col < 0 || col >= columnCount() || row < 0 || row >= RowCount())
        return;
    if (row < fixedRows_) {
        QTableWidgetItem *it = horizontalHeaderItem(col);
        if (!it)
            setHorizontalHeaderItem(col, it = new QTableWidgetItem);
        it->setText(text);
        return;
    }
    QTableWidgetItem *it = item(ToTableRow(row), col);
    if (!it)
        setItem(ToTableRow(row), col, it = new QTableWidgetItem);
    it->setText(text);
}

QVariant TStringGrid::RowData(int row) const
{
    return row >= 0 && row < rowData_.size() ? rowData_[row] : QVariant();
}

void TStringGrid::SetRowData(int row, const QVariant &data)
{
    if (row >= 0 && row < rowData_.size())
        rowData_[row] = data;
}

int TStringGrid::Row() const
{
    const int tableRow = currentRow();
    return tableRow < 0 ? -1 : ToGridRow(tableRow);
}

void TStringGrid::SetRow(int row)
{
    if (row < fixedRows_ || row >= RowCount())
        return;
    const int col = std::max(currentColumn(), 0);
    setCurrentCell(ToTableRow(row), col, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

GridRect TStringGrid::Selection() const
{
    GridRect rect;
    const QList<QTableWidgetSelectionRange> ranges = selectedRanges();
    if (ranges.isEmpty()) {
        const int row = Row();
        rect.top = rect.bottom = row;
        rect.right = columnCount() - 1;
        return rect;
    }
    int top = ranges.first().topRow(), bottom = ranges.first().bottomRow();
    for (const QTableWidgetSelectionRange &r : ranges) {
        top = std::min(top, r.topRow());
        bottom = std::max(bottom, r.bottomRow());
    }
    rect.top = ToGridRow(top);
    rect.bottom = ToGridRow(bottom);
    rect.right = columnCount() - 1;
    return rect;
}

int TStringGrid::TopRow() const
{
    return ToGridRow(verticalScrollBar()->value());
}

void TStringGrid::SetTopRow(int row)
{
    verticalScrollBar()->setValue(std::max(ToTableRow(row), 0));
}

int TStringGrid::VisibleRowCount() const
{
    const int height = viewport()->height();
    int count = 0, used = 0;
    for (int r = verticalScrollBar()->value(); r < rowCount(); ++r) {
        used += rowHeight(r);
        if (used > height)
            break;
        ++count;
    }
    if (count == ToTableRow(RowCount()) && rowCount() > 0 && used <= height) {
        // All rows fit: count what would fit at the default height.
        const int h = std::max(verticalHeader()->defaultSectionSize(), 1);
        count = std::max(count, height / h);
    }
    return count;
}

void TStringGrid::DeleteRow(int row)
{
    if (row < fixedRows_ || row >= RowCount())
        return;
    silent_ = true;
    removeRow(ToTableRow(row));
    silent_ = false;
    rowData_.remove(row);
    lastRow_ = Row();
}

void TStringGrid::mouseReleaseEvent(QMouseEvent *event)
{
    QTableWidget::mouseReleaseEvent(event);
    if (OnMouseUp) {
        const QPoint p = event->position().toPoint();
        OnMouseUp(event->button(), event->modifiers(), p.x(), p.y());
    }
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTableWidget::mouseDoubleClickEvent(event);
    if (OnDblClick && event->button() == Qt::LeftButton)
        OnDblClick();
}
