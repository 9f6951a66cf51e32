/*
 * Shows a table of strings whose row numbers count an optional header row, on top of a Qt table
 * view that knows only the data rows. Cell access by grid row is checked for range, converted to a
 * table row and passed to a private model, which holds the texts or asks a source for them.
 * Per-row data is kept beside the model by grid row, so resizing the grid or deleting a row
 * updates both. A change of current row reaches OnClick only when the row differs, and not while
 * the grid changes its own rows. The header's height follows its captions and the column widths.
 */
#include "platform/gui/StringGrid.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

// The grid's cells as a table model: the data rows' texts in one block, row by row, the header
// row's texts apart, and an optional source that answers the data rows' texts when asked.
class TStringGridModel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : cols_; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        return Text(index.row(), index.column());
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        // A null caption falls back to the column's number, so column 0 shows "1"; an empty text
        // that is not null gives a blank header.
        if (orientation == Qt::Horizontal && section >= 0 && section < headers_.size() && !headers_[section].isNull())
            return headers_[section];
        return section + 1;
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
    }

    QString Text(int row, int col) const
    {
        if (source_)
            return source_(col, row);
        // Row times column count plus column: with 3 columns, row 2 and column 1 lie at 7. There
        // is no range check here, so callers must check first.
        return cells_[size_t(row) * size_t(cols_) + size_t(col)];
    }

    void SetText(int row, int col, const QString &text)
    {
        // With a source the block is empty, so a write is dropped instead of indexing into it.
        if (source_)
            return;
        cells_[size_t(row) * size_t(cols_) + size_t(col)] = text;
        const QModelIndex at = index(row, col);
        emit dataChanged(at, at, {Qt::DisplayRole});
    }

    QString Header(int col) const { return col < headers_.size() ? headers_[col] : QString(); }
    void SetHeader(int col, const QString &text)
    {
        // The list grows only as far as the highest caption set; the columns skipped get null
        // texts.
        if (headers_.size() <= col)
            headers_.resize(col + 1);
        headers_[col] = text;
        emit headerDataChanged(Qt::Horizontal, col, col);
    }

    void SetRows(int rows)
    {
        if (rows == rows_)
            return;
        if (rows > rows_) {
            // Views must hear of the change before rows_ moves, and the texts must be in place
            // before the end call, as views may then ask for them.
            beginInsertRows(QModelIndex(), rows_, rows - 1);
            rows_ = rows;
            if (!source_)
                cells_.resize(size_t(rows_) * size_t(cols_));
            endInsertRows();
        } else {
            beginRemoveRows(QModelIndex(), rows, rows_ - 1);
            rows_ = rows;
            cells_.resize(source_ ? 0 : size_t(rows_) * size_t(cols_));
            endRemoveRows();
        }
    }

    void SetCols(int cols)
    {
        if (cols == cols_)
            return;
        // A new column count changes the rows' offsets, so the texts are moved into a new block
        // first: from 3 columns to 2, row 1 starts at 2 instead of 3. Columns beyond the smaller
        // count are lost.
        std::vector<QString> cells(source_ ? 0 : size_t(rows_) * size_t(cols));
        for (size_t r = 0; !source_ && r < size_t(rows_); ++r)
            for (size_t c = 0; c < size_t(std::min(cols, cols_)); ++c)
                cells[r * size_t(cols) + c] = std::move(cells_[r * size_t(cols_) + c]);
        const bool grow = cols > cols_;
        if (grow)
            beginInsertColumns(QModelIndex(), cols_, cols - 1);
        else
            beginRemoveColumns(QModelIndex(), cols, cols_ - 1);
        cols_ = cols;
        cells_ = std::move(cells);
        // Cut so that a column added again later does not show an old caption.
        if (headers_.size() > cols)
            headers_.resize(cols);
        if (grow)
            endInsertColumns();
        else
            endRemoveColumns();
    }

    void RemoveRow(int row)
    {
        beginRemoveRows(QModelIndex(), row, row);
        // With a source only the count drops; the source goes on being asked by position and has
        // to answer for the shifted rows itself.
        if (!source_)
            cells_.erase(cells_.begin() + ptrdiff_t(size_t(row) * size_t(cols_)),
                         cells_.begin() + ptrdiff_t(size_t(row + 1) * size_t(cols_)));
        --rows_;
        endRemoveRows();
    }

    void SetSource(TStringGrid::TCellSource source)
    {
        source_ = std::move(source);
        // The grid's own cells come back empty: nothing of an earlier table shows through.
        cells_.assign(source_ ? 0 : size_t(rows_) * size_t(cols_), QString());
        if (rows_ > 0 && cols_ > 0)
            emit dataChanged(index(0, 0), index(rows_ - 1, cols_ - 1), {Qt::DisplayRole});
    }

private:
    int rows_ = 0;
    int cols_ = 0;
    std::vector<QString> cells_;
    QVector<QString> headers_;
    TStringGrid::TCellSource source_;
};

TStringGrid::TStringGrid(QWidget *parent) : QTableView(parent), model_(new TStringGridModel(this))
{
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    // One line a row, captions from their start: a narrow column clips the end of its texts
    // instead of wrapping them or showing only their middle. Headers wrap at their blanks instead,
    // and the header grows to the lines they take.
    setWordWrap(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setDefaultAlignment(Qt::Alignment::fromInt(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap));
    horizontalHeader()->setTextElideMode(Qt::ElideNone);
    horizontalHeader()->setHighlightSections(false);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { FitHeaderHeight(); });
    connect(model_, &QAbstractItemModel::headerDataChanged, this, [this] { FitHeaderHeight(); });
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // Compares grid rows, so moving along one row does not call OnClick. lastRow_ is updated even
    // while silent_ is set, so a later move is judged against the row the grid is really on.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        const int tableRow = current.isValid() ? current.row() : -1;
        const int row = tableRow < 0 ? -1 : ToGridRow(tableRow);
        if (row == lastRow_)
            return;
        lastRow_ = row;
        if (row >= 0 && !silent_ && OnClick)
            OnClick();
    });
    rowData_.resize(RowCount());
}

TStringGrid::~TStringGrid() = default;

namespace {

QString HeaderText(const QAbstractItemModel *model, int col)
{
    return model->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString();
}

// The height of the text wrapped at its blanks into `width` pixels; its width when a word is wider.
QSize WrappedSize(const QFontMetrics &fm, int width, const QString &text)
{
    // The height of 1 << 20 stands for no limit, and the width is kept at 1 or more for columns
    // narrower than their padding.
    return fm.boundingRect(QRect(0, 0, qMax(1, width), 1 << 20), Qt::TextWordWrap, text).size();
}

} // namespace

int TStringGrid::HeaderChrome() const
{
    // Measured on a section 1000 wide: a label of 992 means 8 pixels go to the style's padding.
    QStyleOptionHeader opt;
    opt.initFrom(horizontalHeader());
    opt.rect = QRect(0, 0, 1000, 100);
    return 1000 - style()->subElementRect(QStyle::SE_HeaderLabel, &opt, horizontalHeader()).width();
}

int TStringGrid::HeaderFitWidth(int col, int lines) const
{
    const QString text = HeaderText(model_, col);
    const QFont font = horizontalHeader()->font();
    // Cached widths hold for one font only; the padding is added outside the cache.
    if (font != fitFont_) {
        fitWidths_.clear();
        fitFont_ = font;
    }
    const QPair<QString, int> key(text, qMax(1, lines));
    auto known = fitWidths_.constFind(key);
    if (known != fitWidths_.constEnd())
        return *known + HeaderChrome();
    const QFontMetrics fm = horizontalHeader()->fontMetrics();
    const int height = WrappedSize(fm, 1 << 20, QStringList(qMax(1, lines), QStringLiteral("X")).join(u'\n')).height();
    auto fits = [&](int width) {
        const QSize size = WrappedSize(fm, width, text);
        return size.width() <= width && size.height() <= height;
    };
    // Fewer lines never need a narrower column: the narrowest that fits lies between a pixel and
    // the whole text on one line.
    int low = 1, high = qMax(1, fm.horizontalAdvance(text));
    // Each step halves the range: from 1 to 100, mid is 50; if that fits, the search goes on in 1
    // to 50, else in 51 to 100.
    while (low < high) {
        const int mid = (low + high) / 2;
        if (fits(mid))
            high = mid;
        else
            low = mid + 1;
    }
    fitWidths_.insert(key, high);
    return high + HeaderChrome();
}

int TStringGrid::ColumnRoom() const
{
    const int frame = 2 * frameWidth();
    const QHeaderView *header = horizontalHeader();
    const int headerHeight = header->isHidden() ? 0 : qMax(header->sizeHint().height(), header->minimumHeight());
    // Works out from the row heights whether a bar will be needed, so the answer does not wait for
    // the layout to show one. With a width of 300, a frame of 1 and a bar of 16, the room is 282.
    const bool scrolls = verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn ||
                         (verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded &&
                          verticalHeader()->length() > height() - frame - headerHeight);
    const int bar = scrolls ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar()) : 0;
    return qMax(0, width() - frame - bar);
}

void TStringGrid::FitHeaderHeight()
{
    QHeaderView *header = horizontalHeader();
    const QFontMetrics fm = header->fontMetrics();
    const int chrome = HeaderChrome();
    int text = fm.height();
    for (int c = 0; c < model_->columnCount(); ++c)
        text = qMax(text, WrappedSize(fm, columnWidth(c) - chrome, HeaderText(model_, c)).height());
    QStyleOptionHeader opt;
    opt.initFrom(header);
    opt.text = QStringLiteral("X");
    const int oneLine = style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), header).height();
    // The style's one-line section plus the extra text height: 24 for one line, a font height of
    // 16 and 48 of text give 56.
    const int height = oneLine + text - fm.height();
    if (header->minimumHeight() != height) {
        header->setMinimumHeight(height);
        updateGeometries();
    }
}

int TStringGrid::rowCount() const
{
    return model_->rowCount();
}

int TStringGrid::columnCount() const
{
    return model_->columnCount();
}

int TStringGrid::currentRow() const
{
    return currentIndex().row();
}

int TStringGrid::currentColumn() const
{
    return currentIndex().column();
}

void TStringGrid::setCurrentCell(int tableRow, int col)
{
    setCurrentIndex(model_->index(tableRow, col));
}

void TStringGrid::setCurrentCell(int tableRow, int col, QItemSelectionModel::SelectionFlags command)
{
    selectionModel()->setCurrentIndex(model_->index(tableRow, col), command);
}

QList<QTableWidgetSelectionRange> TStringGrid::selectedRanges() const
{
    QList<QTableWidgetSelectionRange> ranges;
    for (const QItemSelectionRange &r : selectionModel()->selection())
        ranges.append(QTableWidgetSelectionRange(r.top(), r.left(), r.bottom(), r.right()));
    return ranges;
}

void TStringGrid::setRangeSelected(const QTableWidgetSelectionRange &range, bool select)
{
    const QModelIndex topLeft = model_->index(range.topRow(), range.leftColumn());
    const QModelIndex bottomRight = model_->index(range.bottomRow(), range.rightColumn());
    selectionModel()->select(QItemSelection(topLeft, bottomRight),
                             select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

int TStringGrid::RowCount() const
{
    return rowCount() + fixedRows_;
}

void TStringGrid::SetRowCount(int rows)
{
    rows = std::max(rows, fixedRows_);
    // Removing the current row moves Qt's current cell, and silent_ keeps that from reaching
    // OnClick. lastRow_ is read again afterwards.
    silent_ = true;
    model_->SetRows(ToTableRow(rows));
    silent_ = false;
    rowData_.resize(rows);
    lastRow_ = Row();
}

void TStringGrid::SetColCount(int cols)
{
    model_->SetCols(std::max(cols, 0));
}

void TStringGrid::SetFixedRows(int rows)
{
    rows = std::clamp(rows, 0, 1);
    if (rows == fixedRows_)
        return;
    // The total stays the same, so switching the header on takes one data row away and switching
    // it off adds one: a total of 5 is 4 data rows with a header, 5 without.
    const int total = RowCount();
    fixedRows_ = rows;
    horizontalHeader()->setVisible(fixedRows_ == 1);
    SetRowCount(total);
}

QString TStringGrid::Cell(int col, int row) const
{
    // This is the range check the model relies on. A caption that was not set reads as empty here,
    // though the header itself shows a number.
    if (col < 0 || col >= columnCount() || row < 0 || row >= RowCount())
        return {};
    return row < fixedRows_ ? model_->Header(col) : model_->Text(ToTableRow(row), col);
}

void TStringGrid::SetCell(int col, int row, const QString &text)
{
    if (col < 0 || col >= columnCount() || row < 0 || row >= RowCount())
        return;
    if (row < fixedRows_)
        model_->SetHeader(col, text);
    else
        model_->SetText(ToTableRow(row), col, text);
}

void TStringGrid::SetCellSource(TCellSource source)
{
    if (source) {
        // The caller's source works in grid rows, the model's in table rows, so the row is
        // converted on the way. The lambda may hold this because the model is a child of the grid.
        model_->SetSource([this, source = std::move(source)](int col, int tableRow) {
            return source(col, ToGridRow(tableRow));
        });
    } else {
        model_->SetSource(nullptr);
    }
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
    // With nothing selected the result is the current row, or -1 for both ends if there is none
    // either.
    if (ranges.isEmpty()) {
        const int row = Row();
        rect.top = rect.bottom = row;
        rect.right = columnCount() - 1;
        return rect;
    }
    int top = ranges.first().topRow(), bottom = ranges.first().bottomRow();
    // Several ranges are reported as one span: 2 to 3 and 6 give 2 to 6, the rows between
    // included.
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
    // Per-item scrolling makes the bar's value a row number, not a pixel offset.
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
        // A row cut off at the bottom is not counted.
        used += rowHeight(r);
        if (used > height)
            break;
        ++count;
    }
    if (count == ToTableRow(RowCount()) && rowCount() > 0 && used <= height) {
        // All rows fit: count what would fit at the default height.
        const int h = std::max(verticalHeader()->defaultSectionSize(), 1);
        // Three rows of 20 in a viewport of 200 give 10, not 3: the free space below counts too.
        count = std::max(count, height / h);
    }
    return count;
}

void TStringGrid::DeleteRow(int row)
{
    if (row < fixedRows_ || row >= RowCount())
        return;
    silent_ = true;
    model_->RemoveRow(ToTableRow(row));
    silent_ = false;
    // Model row and row data go together, or the data of the rows below would belong to the wrong
    // rows.
    rowData_.remove(row);
    lastRow_ = Row();
}

void TStringGrid::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class goes first, so the callback sees the selection as the click left it. The
    // position is in the viewport's coordinates, which start below the header.
    QTableView::mouseReleaseEvent(event);
    if (OnMouseUp) {
        const QPoint p = event->position().toPoint();
        OnMouseUp(event->button(), event->modifiers(), p.x(), p.y());
    }
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTableView::mouseDoubleClickEvent(event);
    if (OnDblClick && event->button() == Qt::LeftButton)
        OnDblClick();
}
