#include "platform/gui/StringGrid.h"
#include "platform/testmain/WindowFit.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QHeaderView>
#include <QTest>

namespace {

TStringGrid *MakeGrid(int rows)
{
    auto *grid = new TStringGrid;
    grid->SetColCount(3);
    grid->SetRowCount(rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 3; ++c)
            grid->SetCell(c, r, QStringLiteral("%1/%2").arg(c).arg(r));
    return grid;
}

} // namespace

TEST(StringGridTest, HeaderIsRowZeroAndCellsAreColumnFirst)
{
    std::unique_ptr<TStringGrid> grid(MakeGrid(4));
    EXPECT_EQ(grid->RowCount(), 4);
    EXPECT_EQ(grid->rowCount(), 3); // the header is not a table row
    EXPECT_EQ(grid->model()->headerData(2, Qt::Horizontal).toString(), "2/0");
    EXPECT_EQ(grid->model()->index(0, 1).data().toString(), "1/1");
    EXPECT_EQ(grid->Cell(1, 3), "1/3");
    // Outside the grid: empty, and writes are dropped.
    EXPECT_EQ(grid->Cell(3, 1), "");
    EXPECT_EQ(grid->Cell(0, 4), "");
    grid->SetCell(0, 9, "x");
    EXPECT_EQ(grid->RowCount(), 4);
    // Never fewer rows than the fixed ones.
    grid->SetRowCount(0);
    EXPECT_EQ(grid->RowCount(), 1);
    EXPECT_EQ(grid->Cell(0, 0), "0/0");
}

TEST(StringGridTest, DeleteRowMovesRowsAndTheirDataUp)
{
    std::unique_ptr<TStringGrid> grid(MakeGrid(5));
    for (int r = 1; r < 5; ++r)
        grid->SetRowData(r, QStringLiteral("file%1").arg(r));
    grid->DeleteRow(2);
    EXPECT_EQ(grid->RowCount(), 4);
    EXPECT_EQ(grid->Cell(0, 2), "0/3");
    EXPECT_EQ(grid->RowData(2).toString(), "file3");
    EXPECT_EQ(grid->RowData(3).toString(), "file4");
    for (int bad : {-1, 0, 4, 10}) {
        grid->DeleteRow(bad);
        EXPECT_EQ(grid->RowCount(), 4) << bad;
    }
    EXPECT_FALSE(grid->RowData(7).isValid());
}

TEST(StringGridTest, SettingTheRowFiresClickOnlyOnChange)
{
    std::unique_ptr<TStringGrid> grid(MakeGrid(4));
    QList<int> clicks;
    grid->OnClick = [&] { clicks << grid->Row(); };
    grid->SetRow(2);
    grid->SetRow(2);
    grid->SetRow(3);
    grid->SetRow(0); // the header cannot be current
    grid->SetRow(4);
    EXPECT_EQ(clicks, QList<int>({2, 3}));
    EXPECT_EQ(grid->Row(), 3);
    EXPECT_EQ(grid->Selection().top, 3);
    EXPECT_EQ(grid->Selection().bottom, 3);
    // Shrinking the grid moves the current row without a click; choosing a row again clicks.
    grid->SetRowCount(2);
    EXPECT_EQ(grid->Row(), 1);
    grid->SetRowCount(4);
    grid->SetRow(3);
    EXPECT_EQ(clicks, QList<int>({2, 3, 3}));
}

TEST(StringGridTest, RangeSelectionAndMouseEvents)
{
    std::unique_ptr<TStringGrid> grid(MakeGrid(6));
    grid->resize(400, 300);
    grid->show();
    grid->SetRow(2);
    grid->setRangeSelected(QTableWidgetSelectionRange(1, 0, 3, 2), true); // grid rows 2..4
    EXPECT_EQ(grid->Selection().top, 2);
    EXPECT_EQ(grid->Selection().bottom, 4);

    int dbl = 0;
    Qt::MouseButton upButton = Qt::NoButton;
    grid->OnDblClick = [&] { ++dbl; };
    grid->OnMouseUp = [&](Qt::MouseButton b, Qt::KeyboardModifiers, int, int) { upButton = b; };
    const QPoint cell = grid->visualRect(grid->model()->index(0, 0)).center();
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, cell);
    EXPECT_EQ(upButton, Qt::RightButton);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell);
    EXPECT_EQ(dbl, 1);
    EXPECT_EQ(grid->Row(), 1);
}

// Columns narrower than their texts (a small window): each row stays one line high and shows the
// start of its text, and a selected row does not turn the headers bold (wider still). Headers wrap
// at their blanks instead: a column as wide as HeaderFitWidth shows its header whole on that many
// lines, and the header grows to them.
TEST(StringGridTest, NarrowColumnsKeepRowsOnOneLineAndWrapTheirHeaders)
{
    std::unique_ptr<TStringGrid> grid(MakeGrid(3));
    const QString caption = QStringLiteral("Periode d'echantillonnage, min");
    grid->SetCell(1, 0, caption);
    grid->SetCell(1, 1, QStringLiteral("Считан 12.12.26, 08:37:57"));
    grid->resize(300, 150);
    grid->show();
    grid->SetRow(1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    QHeaderView *header = grid->horizontalHeader();
    grid->setColumnWidth(1, 1000);
    const int oneLine = header->height();
    const QFontMetrics fm = header->fontMetrics();
    EXPECT_LT(grid->HeaderFitWidth(1, 2), grid->HeaderFitWidth(1, 1));
    EXPECT_LT(grid->HeaderFitWidth(1, 3), grid->HeaderFitWidth(1, 2));
    EXPECT_GE(grid->HeaderFitWidth(1, 3), fm.horizontalAdvance(QStringLiteral("d'echantillonnage,")));

    for (int lines : {1, 2, 3}) {
        SCOPED_TRACE(lines);
        grid->setColumnWidth(1, grid->HeaderFitWidth(1, lines));
        EXPECT_EQ(CutTexts(grid.get()), QStringList());
        EXPECT_GE(header->height(), oneLine + (lines - 1) * fm.lineSpacing());
        // A pixel narrower cuts it, or takes another line.
        grid->setColumnWidth(1, grid->HeaderFitWidth(1, lines) - 1);
        const QStringList cut = CutTexts(grid.get());
        EXPECT_TRUE(!cut.isEmpty() || header->height() >= oneLine + lines * fm.lineSpacing()) << lines;
    }
    // The fit follows the header's text and font, however often it was asked before.
    const int fitted = grid->HeaderFitWidth(1, 2);
    grid->SetCell(1, 0, caption + QStringLiteral(" et plus encore"));
    EXPECT_GT(grid->HeaderFitWidth(1, 2), fitted);
    grid->SetCell(1, 0, caption);
    EXPECT_EQ(grid->HeaderFitWidth(1, 2), fitted);
    const QFont font = grid->font();
    QFont larger = font;
    larger.setPixelSize(2 * QFontInfo(font).pixelSize());
    grid->setFont(larger);
    EXPECT_GT(grid->HeaderFitWidth(1, 2), fitted);
    grid->setFont(font);
    EXPECT_EQ(grid->HeaderFitWidth(1, 2), fitted);

    grid->setColumnWidth(1, 60);
    EXPECT_FALSE(grid->wordWrap());
    EXPECT_LT(grid->rowHeight(0), 2 * grid->fontMetrics().lineSpacing());
    EXPECT_GE(grid->rowHeight(0), grid->fontMetrics().height());
    EXPECT_EQ(header->defaultAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    EXPECT_FALSE(header->highlightSections());
}

// A long table's texts come from a source when they are read or shown; the grid's own cells come
// back empty once the source is taken away, so nothing of the long table shows through.
TEST(StringGridTest, CellSourceAnswersDataRowsAndLeavesTheHeaderAlone)
{
    std::unique_ptr<TStringGrid> grid(MakeGrid(3));
    QList<int> asked;
    grid->SetRowCount(100001);
    grid->SetCellSource([&](int col, int row) {
        asked << row;
        return QStringLiteral("s%1/%2").arg(col).arg(row);
    });
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(grid->Cell(2, 0), "2/0");
    EXPECT_EQ(grid->Cell(1, 100000), "s1/100000");
    EXPECT_EQ(grid->model()->index(0, 2).data().toString(), "s2/1");
    EXPECT_EQ(grid->Cell(0, 100001), "");
    grid->SetCell(0, 1, "ignored");  // the source owns the data rows
    EXPECT_EQ(grid->Cell(0, 1), "s0/1");

    grid->SetCellSource(nullptr);
    EXPECT_EQ(grid->Cell(1, 5), "");
    grid->SetCell(1, 5, "own");
    EXPECT_EQ(grid->Cell(1, 5), "own");
    grid->SetColCount(2);
    EXPECT_EQ(grid->Cell(1, 5), "own");
    EXPECT_EQ(grid->Cell(2, 0), "");
}
