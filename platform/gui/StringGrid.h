#pragma once

// A text grid with the numbering the windows are written for: row 0 is the fixed header row (shown
// as the table's header), data rows start at 1, cells are addressed column first. Each row can carry
// hidden data. The whole rows from Selection().top to Selection().bottom are the selected range.

#include <functional>

#include <QString>
#include <QTableWidget>
#include <QVariant>
#include <QVector>

struct GridRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

class TStringGrid : public QTableWidget
{
    Q_OBJECT
public:
    explicit TStringGrid(QWidget *parent = nullptr);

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

    std::function<void()> OnClick;
    std::function<void()> OnDblClick;
    std::function<void(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y)> OnMouseUp;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    int ToTableRow(int row) const { return row - fixedRows_; }
    int ToGridRow(int tableRow) const { return tableRow + fixedRows_; }

    int fixedRows_ = 1;
    int lastRow_ = -1;
    bool silent_ = false; // row count changes move the current row without a click
    QVector<QVariant> rowData_;
};
