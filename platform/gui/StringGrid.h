#pragma once

// A text grid with the numbering the windows are written for: row 0 is the fixed header row (shown
// as the table's header), data rows start at 1, cells are addressed column first. Each row can carry
// hidden data. The whole rows from Selection().top to Selection().bottom are the selected range.
//
// Cells are texts held by the grid, or, for a long table, worked out by a cell source only when they
// are shown or read, so that filling tens of thousands of rows costs nothing per cell.

#include <functional>
#include <vector>

#include <QFont>
#include <QHash>
#include <QList>
#include <QString>
#include <QTableView>
#include <QTableWidgetSelectionRange>
#include <QVariant>
#include <QVector>

class TStringGridModel;

struct GridRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

class TStringGrid : public QTableView
{
    Q_OBJECT
public:
    explicit TStringGrid(QWidget *parent = nullptr);
    ~TStringGrid() override;

    // Rows including the header row.
    int RowCount() const;
    void SetRowCount(int rows);
    int ColCount() const { return columnCount(); }
    void SetColCount(int cols);
    // 0 or 1: whether row 0 is the fixed header.
    int FixedRows() const { return fixedRows_; }
    void SetFixedRows(int rows);

    QString Cell(int col, int row) const;
    void SetCell(int col, int row, const QString &text);

    // The texts of the data rows (grid numbering) from a function instead of the grid's own cells;
    // an empty function gives the grid's own cells back.
    using TCellSource = std::function<QString(int col, int row)>;
    void SetCellSource(TCellSource source);

    // The table's view of the same grid: data rows only, numbered from 0.
    int rowCount() const;
    int columnCount() const;
    int currentRow() const;
    int currentColumn() const;
    void setCurrentCell(int tableRow, int col);
    void setCurrentCell(int tableRow, int col, QItemSelectionModel::SelectionFlags command);
    QList<QTableWidgetSelectionRange> selectedRanges() const;
    void setRangeSelected(const QTableWidgetSelectionRange &range, bool select);

    // Hidden per-row data; rows move with it when a row is deleted.
    QVariant RowData(int row) const;
    void SetRowData(int row, const QVariant &data);

    // The current row (grid numbering; -1 when none). Setting it selects that row alone and fires
    // OnClick when the row changes.
    int Row() const;
    void SetRow(int row);
    GridRect Selection() const;

    int TopRow() const;
    void SetTopRow(int row);
    // Data rows that fit into the view completely.
    int VisibleRowCount() const;

    // Removes a data row: rows below move up, the row count drops by one. Out of range: nothing.
    void DeleteRow(int row);

    // The narrowest column that shows its header whole on at most `lines` lines, the header's
    // margins included. Header texts wrap at their blanks, and the header is as high as its
    // tallest text needs at the columns' widths.
    int HeaderFitWidth(int col, int lines) const;
    // The width the grid shows its columns in: inside its frame, beside the vertical scroll bar
    // when its rows need one.
    int ColumnRoom() const;

    std::function<void()> OnClick;
    std::function<void()> OnDblClick;
    std::function<void(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y)> OnMouseUp;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void FitHeaderHeight();
    // What a header section takes beside its text: its margins.
    int HeaderChrome() const;

    int ToTableRow(int row) const { return row - fixedRows_; }
    int ToGridRow(int tableRow) const { return tableRow + fixedRows_; }

    TStringGridModel *model_;
    int fixedRows_ = 1;
    int lastRow_ = -1;
    bool silent_ = false; // row count changes move the current row without a click
    QVector<QVariant> rowData_;
    // The narrowest text width of each header text on so many lines, in fitFont_: every resize of
    // the window asks again.
    mutable QHash<QPair<QString, int>, int> fitWidths_;
    mutable QFont fitFont_;
};
