// The chart's mouse work, the data menu, copying and printing on a started main window.

#include "AppTestKit.h"

#include "app/ChartInteraction.h"
#include "archive/ProcessFileWriter.h"
#include "archive/ProcessHeader.h"
#include "archive/ShtSample.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QFile>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QScreen>

#include <array>

namespace {

// The start is fixed at 5 March 2017, 14:30:00, the time in the file name that Show writes. The
// read-out texts depend on it: with a period of 10 minutes, sample 1 falls on 14:40:00 and sample
// 2 on 14:50:00.
QByteArray ProcessBytes(int channels, int period, const QList<Words> &samples)
{
    return ProcessFileBytes(channels, period, samples, 2017, 3, 5, 14, 30, 0);
}

// Temperature, humidity and shrinkage change from sample to sample; the additional channels read
// 25 °C and 26 °C at the second and third sample.
const QList<Words> Samples = {
    {6000, 1200, 1000, 0x1900, 0x1900},
    {6300, 1300, 1500, 0x1900, 0x1900},
    {6800, 1500, 1200, 0x1A00, 0x1A00},
    {6400, 1400, 1100, 0x1900, 0x1900},
};

// Fixture for tests that work the chart with real widget events. Its helpers turn plot fractions
// and sample numbers into pixels, so they need the laid-out window that Show returns. The language
// is Russian at the start, and the status texts are compared with Russian literals until a test
// switches it.
class ChartUiTest : public AppFixture
{
protected:
    // The base set-up runs first, since the home folder and the settings used below belong to it.
    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Data")));
        Ini().WriteString("Config", "LangId", "Rus");
        // FormatSettings is global and some tests change its decimal separator, so a copy is kept
        // for TearDown.
        saved = FormatSettings;
    }
    void TearDown() override
    {
        AppFixture::TearDown();
        FormatSettings = saved;
    }

    // A started window showing the chart of one process.
    TestForm &Show(const QByteArray &process)
    {
        // The file has to be in the Data folder before the start, because the window builds its
        // process list from there.
        EXPECT_TRUE(WriteProcessFile(home.path() + QStringLiteral("/Data/170305_1430.bin"), process));
        TestForm &f = Start();
        f.ShowGraph(true, false);
        // A fixed size gives the drag zones and the plot enough pixels to aim at.
        f.resize(900, 700);
        // Plot coordinates are read and mouse events sent once the window is on screen and its
        // layout has settled.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&f));
        EXPECT_TRUE(f.Chart1->isVisible());
        return f;
    }

    // Gives the widget point at the fractions fx and fy of the plot, counted from its top left
    // corner. With a plot 600 pixels wide that starts at 50, fx = 0.5 gives x = 350; fractions of
    // a pixel are cut off.
    static QPoint PlotPoint(TestForm &f, double fx, double fy)
    {
        const QRect plot = f.Chart1->ChartRect();
        return {plot.left() + int(plot.width() * fx), plot.top() + int(plot.height() * fy)};
    }

    // Builds the move event by hand because QTest::mouseMove takes no held buttons, and a drag is
    // recognised by them. sendEvent delivers before it returns, so a caller can check the result
    // on its next line.
    static void Move(QWidget *w, QPoint p, Qt::MouseButtons buttons = Qt::NoButton)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::NoButton, buttons,
                         Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }

    // Leaves the left button down, so that a test can look at the axes in the middle of the drag.
    // The caller has to release it at the same point.
    static void Drag(QWidget *w, QPoint from, QPoint to)
    {
        QTest::mousePress(w, Qt::LeftButton, {}, from);
        Move(w, to, Qt::LeftButton);
    }

    // Sample times fall on whole pixels: sample i at the plot's left + i * pixelsPerStep.
    static void PinTimeAxis(TestForm &f, int pixelsPerStep)
    {
        TChartAxis *axis = f.Chart1->BottomAxis();
        const double t0 = f.Series1->XValues()->Value(0);
        // One step is the distance between the first two samples, so the process needs at least
        // two samples at different times.
        const double step = f.Series1->XValues()->Value(1) - t0;
        // The new range can change the labels and with them the length of the axis. The length is
        // therefore read again in each round, and the range settles on the final width.
        for (int k = 0; k < 3; ++k) {
            const int w = axis->IEndPos() - axis->IStartPos();
            // An axis w pixels long has to span w / pixelsPerStep steps. With 600 pixels and 100
            // pixels a step that is 6 steps from sample 0, which puts sample 1 at pixel 100.
            axis->SetMinMax(t0, t0 + step * w / pixelsPerStep);
        }
    }

    TFormatSettings saved;
};

// A copy of the ends of all three axes, taken before and after a drag. The axis objects themselves
// change, so pointers to them could not show a difference.
struct AxisSnapshot {
    double bottomMin, bottomMax, leftMin, leftMax, rightMin, rightMax;
};

// The order of the values has to match the order of the fields in AxisSnapshot.
AxisSnapshot Axes(TestForm &f)
{
    TChart *c = f.Chart1;
    return {c->BottomAxis()->Minimum(), c->BottomAxis()->Maximum(), c->LeftAxis()->Minimum(),
            c->LeftAxis()->Maximum(),   c->RightAxis()->Minimum(),  c->RightAxis()->Maximum()};
}

} // namespace

// Presses 8 pixels outside the plot, once in each half of the three axes, and checks that the drag
// moves that one end and leaves the other five alone. All cases run on the same window.
TEST_F(ChartUiTest, EachDragZoneMovesItsAxisEnd)
{
    TestForm &f = Show(ProcessBytes(3, 10, Samples));
    TChart *c = f.Chart1;
    const QRect plot = c->ChartRect();
    // The shift is measured against the size of the whole chart widget, not of the plot.
    const int w = c->width(), h = c->height();
    // Both parts of the movement differ from zero, so an axis that followed the wrong direction
    // would show up.
    const int dx = 30, dy = 20;
    struct Case {
        const char *name;
        QPoint press;
        DragZone zone;
    } cases[] = {
        {"bottom, left half", {plot.left() + plot.width() / 4, plot.bottom() + 8}, DragZone::BottomLeft},
        {"bottom, right half", {plot.left() + plot.width() * 3 / 4, plot.bottom() + 8}, DragZone::BottomRight},
        {"left, upper half", {plot.left() - 8, plot.top() + plot.height() / 4}, DragZone::LeftTop},
        {"left, lower half", {plot.left() - 8, plot.top() + plot.height() * 3 / 4}, DragZone::LeftBottom},
        {"right, upper half", {plot.right() + 8, plot.top() + plot.height() / 4}, DragZone::RightTop},
        {"right, lower half", {plot.right() + 8, plot.top() + plot.height() * 3 / 4}, DragZone::RightBottom},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Taken anew for each case, because the time axis keeps what the earlier cases did to it.
        const AxisSnapshot a = Axes(f);
        Drag(c, k.press, k.press + QPoint(dx, dy));
        ASSERT_EQ(f.ChartDragZone(), k.zone);
        const AxisSnapshot b = Axes(f);
        const double bspan = a.bottomMax - a.bottomMin, lspan = a.leftMax - a.leftMin, rspan = a.rightMax - a.rightMin;
        const double eps = 1e-9;
        // The end moves against the pointer: on a chart 900 pixels wide, 30 pixels to the right
        // take 1/30 of the span off the left end, so the curve follows the mouse.
        EXPECT_NEAR(b.bottomMin, a.bottomMin - (k.zone == DragZone::BottomLeft ? bspan * dx / w : 0), eps);
        EXPECT_NEAR(b.bottomMax, a.bottomMax - (k.zone == DragZone::BottomRight ? bspan * dx / w : 0), eps);
        // Screen y grows downwards, and a drag down raises the value at the end. On a chart 400
        // pixels high, 20 pixels are 5 % of the span, so 0 to 100 becomes 0 to 105.
        EXPECT_NEAR(b.leftMax, a.leftMax + (k.zone == DragZone::LeftTop ? lspan * dy / h : 0), eps);
        EXPECT_NEAR(b.leftMin, a.leftMin + (k.zone == DragZone::LeftBottom ? lspan * dy / h : 0), eps);
        EXPECT_NEAR(b.rightMax, a.rightMax + (k.zone == DragZone::RightTop ? rspan * dy / h : 0), eps);
        EXPECT_NEAR(b.rightMin, a.rightMin + (k.zone == DragZone::RightBottom ? rspan * dy / h : 0), eps);

        // The held axis shows red labels while the others stay black.
        c->repaint();
        // The comparison relies on the order of the DragZone values: the two bottom zones, then
        // the left ones, then the right ones. A zone added in between would pick the wrong axis
        // here.
        TChartAxis *held = k.zone <= DragZone::BottomRight ? c->BottomAxis()
                           : k.zone <= DragZone::LeftBottom ? c->LeftAxis()
                                                            : c->RightAxis();
        for (TChartAxis *axis : {c->BottomAxis(), c->LeftAxis(), c->RightAxis()})
            EXPECT_EQ(axis->LabelsFontColor(), axis == held ? QColor(Qt::red) : QColor(Qt::black));

        // Released where the drag ended, so that the release adds no movement of its own.
        QTest::mouseRelease(c, Qt::LeftButton, {}, k.press + QPoint(dx, dy));
        EXPECT_EQ(f.ChartDragZone(), DragZone::None);
        // repaint paints before it returns, so a label colour chosen while painting is up to date
        // at the check.
        c->repaint();
        EXPECT_EQ(held->LabelsFontColor(), QColor(Qt::black));
        // A time-axis end stays where it was dragged; a value-axis end springs back on release.
        const AxisSnapshot r = Axes(f);
        // The left axis goes back to -2 and 102, although it showed 0 to 100 before the first
        // drag. The shrinkage runs from 0 to 0.5 mm, and its axis goes back to -1 and 4.
        switch (k.zone) {
        case DragZone::LeftTop: EXPECT_EQ(r.leftMax, 102); break;
        case DragZone::LeftBottom: EXPECT_EQ(r.leftMin, -2); break;
        case DragZone::RightTop: EXPECT_EQ(r.rightMax, 4); break;
        case DragZone::RightBottom: EXPECT_EQ(r.rightMin, -1); break;
        case DragZone::BottomLeft: EXPECT_EQ(r.bottomMin, b.bottomMin); break;
        // The zone left over for the default branch is BottomRight.
        default: EXPECT_EQ(r.bottomMax, b.bottomMax); break;
        }
    }
    // An axis that fitted itself to the data again would lose the dragged range.
    EXPECT_FALSE(c->BottomAxis()->Automatic());
}

// Moves all three axes away from their normal ranges and expects the double click to bring them
// back, while a plain click before it and one after it change nothing.
TEST_F(ChartUiTest, DoubleClickInThePlotRestoresEveryAxis)
{
    TestForm &f = Show(ProcessBytes(3, 10, Samples));
    TChart *c = f.Chart1;
    // The ends chosen here all differ from the restored ones, so an axis left untouched cannot
    // pass.
    c->LeftAxis()->SetMinMax(105, 130);
    c->RightAxis()->SetMinMax(-7, 30);
    c->BottomAxis()->SetMinMax(1, 2);
    // The pointer stays inside the plot for all of it, whatever the axes show.
    const QPoint p(c->ChartRect().center());
    QTest::mousePress(c, Qt::LeftButton, {}, p);
    QTest::mouseRelease(c, Qt::LeftButton, {}, p);
    EXPECT_EQ(c->LeftAxis()->Minimum(), 105); // a plain click restores nothing
    QTest::mouseDClick(c, Qt::LeftButton, {}, p);
    QTest::mouseRelease(c, Qt::LeftButton, {}, p);
    const double first = f.Series1->XValues()->Value(0), last = f.Series1->XValues()->Value(3);
    // The time axis gets a hundredth of the process length on either side. Four samples at 10
    // minutes last 30 minutes, so the margin is 18 seconds.
    const double margin = (last - first) / 100;
    EXPECT_EQ(c->LeftAxis()->Minimum(), -2);
    EXPECT_EQ(c->LeftAxis()->Maximum(), 102);
    EXPECT_EQ(c->RightAxis()->Minimum(), -1);
    EXPECT_EQ(c->RightAxis()->Maximum(), 4);
    // The time ends are calculated and compared with a tolerance; the value ends above are whole
    // numbers and must match exactly.
    EXPECT_NEAR(c->BottomAxis()->Minimum(), first - margin, 1e-9);
    EXPECT_NEAR(c->BottomAxis()->Maximum(), last + margin, 1e-9);

    // The flag went with that release: the next plain click restores nothing.
    c->LeftAxis()->SetMinMax(10, 20);
    QTest::mousePress(c, Qt::LeftButton, {}, p);
    QTest::mouseRelease(c, Qt::LeftButton, {}, p);
    EXPECT_EQ(c->LeftAxis()->Minimum(), 10);
}

// In percent the right axis takes its range from the curve itself, both after a drag and after a
// double click, instead of from the millimetre ranges.
TEST_F(ChartUiTest, ShrinkageInPercentReadsOutAndRestoresInPercent)
{
    // Written before the start, so that the window comes up in percent.
    Ini().WriteString("Config", "ShrinkUnit", "Proc");
    TestForm &f = Show(ProcessBytes(3, 10, Samples));
    TChart *c = f.Chart1;
    ASSERT_TRUE(f.AZoomProc->isChecked());
    // The words run from 1000 to 1500 with 1000 as the reference, so the curve lies between 100 %
    // and 100 * 151500 / 151000, about 100.3 %.
    const double low = f.Series3->YValues()->MinValue(), high = f.Series3->YValues()->MaxValue();
    // In millimetres the smallest value would be 0, so this makes sure the unit setting took
    // effect before anything is built on it.
    ASSERT_GT(low, 90); // about 100 %

    // The read-out on a sample gives the shrinkage as the table does, in percent.
    FormatSettings.DecimalSeparator = QLatin1Char(',');
    PinTimeAxis(f, 100);
    // 100 pixels from the start of the pinned axis is sample 1.
    Move(c, {c->BottomAxis()->IStartPos() + 100, PlotPoint(f, 0.5, 0.5).y()});
    // Row 0 of the table holds the headers, so sample 1 stands in row 2; column 4 is the
    // shrinkage.
    EXPECT_TRUE(f.StatusPanelText(0).endsWith(QStringLiteral("%, ") + f.StringGridData->Cell(4, 2) + QStringLiteral(" %")))
        << f.StatusPanelText(0).toStdString();
    // The pointer leaves the plot, which ends the read-out before the drag.
    Move(c, {c->ChartRect().left() - 5, 0});

    // A dragged top end springs back to the curve, not to a millimetre range.
    const QRect plot = c->ChartRect();
    const QPoint press(plot.right() + 8, plot.top() + plot.height() / 4);
    Drag(c, press, press + QPoint(0, 40));
    ASSERT_EQ(f.ChartDragZone(), DragZone::RightTop);
    QTest::mouseRelease(c, Qt::LeftButton, {}, press + QPoint(0, 40));
    // Both ends go back exactly to the smallest and largest value of the curve, with no margin,
    // although just the top one was dragged.
    EXPECT_EQ(c->RightAxis()->Minimum(), low);
    EXPECT_EQ(c->RightAxis()->Maximum(), high);

    // Moved away again, so that the double click has something to restore.
    c->RightAxis()->SetMinMax(-7, 30);
    const QPoint p(plot.center());
    QTest::mouseDClick(c, Qt::LeftButton, {}, p);
    QTest::mouseRelease(c, Qt::LeftButton, {}, p);
    EXPECT_EQ(c->RightAxis()->Minimum(), low);
    EXPECT_EQ(c->RightAxis()->Maximum(), high);
    EXPECT_EQ(c->LeftAxis()->Minimum(), -2);
}

// Follows the pointer over a sample, between two samples, before the first one and out of the
// plot. The status text and the marker points have to agree at each place.
TEST_F(ChartUiTest, ReadOutOnASampleAndHalfWayBetweenTwo)
{
    FormatSettings.DecimalSeparator = QLatin1Char(',');
    // Five channels, so that the read-out has all its five values and markers.
    TestForm &f = Show(ProcessBytes(5, 10, Samples));
    TChart *c = f.Chart1;
    PinTimeAxis(f, 100);
    const int x0 = c->BottomAxis()->IStartPos();
    const int y = PlotPoint(f, 0.5, 0.5).y();
    // The expected temperature and humidity come from the converter, so the test checks which
    // sample is read and not the sensor formula.
    const ShtReading s1 = ConvertShtSample(6300, 1300, false), s2 = ConvertShtSample(6800, 1500, false);
    const double t1 = f.Series1->XValues()->Value(1);

    // Sample 1 has the shrinkage word 1500 against the reference 1000, which is 500 micrometres or
    // 0,500 mm. The additional word 0x1900 is 6400, and 6400 / 256 gives 25,0 °C.
    Move(c, {x0 + 100, y});
    EXPECT_EQ(f.StatusPanelText(0),
              QStringLiteral("Дата, время: 5.3.2017, 14:40:00:  ") + FormatFloat("0.0", s1.temperature) + "°C, "
                  + FormatFloat("0.0", s1.humidity) + "%, 0,500 мм, 25,0 °C, 25,0 °C");
    // These five series are the markers: one red point each, at the time that is read out.
    for (TPointSeries *m : {f.Series4, f.Series5, f.Series6, f.Series9, f.Series10}) {
        ASSERT_EQ(m->Count(), 1);
        EXPECT_NEAR(m->XValues()->Value(0), t1, 1e-9);
        EXPECT_EQ(m->ValueColor(0), QColor(Qt::red));
    }
    EXPECT_NEAR(f.Series4->YValues()->Value(0), s1.temperature, 1e-6);

    // Half-way between samples 1 and 2 the values are interpolated: shrinkage (0.5 + 0.2) / 2 =
    // 0.35 mm, additional channels (25 + 26) / 2 = 25.5 °C, time 14:45.
    Move(c, {x0 + 150, y});
    const double meanT = (double(s1.temperature) + s2.temperature) / 2;
    const double meanH = (double(s1.humidity) + s2.humidity) / 2;
    EXPECT_EQ(f.StatusPanelText(0), QStringLiteral("Дата, время: 5.3.2017, 14:45:00:  ") + FormatFloat("0.0", meanT)
                                        + "°C, " + FormatFloat("0.0", meanH) + "%, 0,350 мм, 25,5 °C, 25,5 °C");
    EXPECT_NEAR(f.Series4->YValues()->Value(0), meanT, 1e-6);
    EXPECT_NEAR(f.Series6->YValues()->Value(0), 0.35, 1e-6);

    // Relative time and another language.
    f.ALangEngExecute();
    f.ARelativeTime->trigger();
    // Relative time gives the samples new x values, so the axis has to be pinned again before
    // pixels can be counted.
    PinTimeAxis(f, 100);
    Move(c, {c->BottomAxis()->IStartPos() + 100, y});
    EXPECT_TRUE(f.StatusPanelText(0).startsWith(QStringLiteral("Time: 00:10:00:  "))) << f.StatusPanelText(0).toStdString();

    // Left of the first sample: the time without values; outside the plot: nothing.
    c->BottomAxis()->SetMinMax(c->BottomAxis()->Minimum() - 0.1, c->BottomAxis()->Maximum());
    Move(c, {c->ChartRect().left() + 1, y});
    EXPECT_TRUE(f.StatusPanelText(0).endsWith(QStringLiteral(":  "))) << f.StatusPanelText(0).toStdString();
    EXPECT_EQ(f.Series4->Count(), 0);
    // Puts a text on the status line again, so that the next move can be seen to clear it.
    Move(c, {x0 + 100, y});
    Move(c, {c->ChartRect().left() - 5, y});
    EXPECT_EQ(f.StatusPanelText(0), QString());
    EXPECT_EQ(f.Series4->Count(), 0);
}

// Three states in which the mouse must leave the chart alone. Each round has a window of its own,
// closed at the end of the loop body.
TEST_F(ChartUiTest, NoReadOutOrDragWithOneSamplePeriodZeroOrABusyLink)
{
    struct Case {
        const char *name;
        QByteArray process;
        bool busy;
    } cases[] = {
        {"one sample", ProcessBytes(3, 10, Samples.mid(0, 1)), false},
        {"period 0", ProcessBytes(3, 0, Samples), false},
        {"busy link", ProcessBytes(3, 10, Samples), true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        TestForm &f = Show(k.process);
        TChart *c = f.Chart1;
        f.Link().LinkBusy = k.busy;
        // A marker text tells a panel that was left alone from one that was cleared.
        f.SetStatusPanelText(0, QStringLiteral("before"));
        Move(c, PlotPoint(f, 0.5, 0.5));
        EXPECT_EQ(f.StatusPanelText(0), QStringLiteral("before"));
        EXPECT_EQ(f.Series4->Count(), 0);
        const QRect plot = c->ChartRect();
        const QPoint press(plot.left() - 8, plot.top() + plot.height() / 4);
        Drag(c, press, press + QPoint(0, 30));
        // Checked while the button is still down: 100 is the end the axis starts with, and a drag
        // of 30 pixels down would have raised it.
        EXPECT_EQ(c->LeftAxis()->Maximum(), 100);
        QTest::mouseRelease(c, Qt::LeftButton, {}, press + QPoint(0, 30));
        f.Link().LinkBusy = false;
        // The window goes first, then the settings, then the file, because the next round writes a
        // process under the same name. The references f and c must not be used after this.
        form.reset();
        CloseSettings();
        QFile::remove(home.path() + QStringLiteral("/Data/170305_1430.bin"));
    }
}

// A right drag moves the chart and must not end in a menu. The suppression covers that one
// release, and the next plain right click opens the menu as usual.
TEST_F(ChartUiTest, RightDragSuppressesTheNextContextMenu)
{
    TestForm &f = Show(ProcessBytes(3, 10, Samples));
    TChart *c = f.Chart1;
    const QPoint p = PlotPoint(f, 0.5, 0.5);
    QTest::mousePress(c, Qt::RightButton, {}, p);
    Move(c, p + QPoint(20, 10), Qt::RightButton);
    QTest::mouseRelease(c, Qt::RightButton, {}, p + QPoint(20, 10));
    EXPECT_FALSE(f.PopupMenuData->isVisible());
    // The mark that held the menu back is already cleared by the release it was meant for.
    EXPECT_FALSE(f.PopupMenuDataTag);

    QTest::mouseClick(c, Qt::RightButton, {}, p);
    ASSERT_TRUE(f.PopupMenuData->isVisible());
    // The menu opens 3 pixels right of and below the pointer.
    EXPECT_EQ(f.PopupMenuData->pos(), c->mapToGlobal(p + QPoint(3, 3)));
    EXPECT_TRUE(f.PopupMenuData->actions().contains(f.ACopySelected));
    // An open popup would take the mouse events that follow, so it is closed by hand.
    f.PopupMenuData->hide();
}

// Copies the whole table, then a selected block, then the chart, and compares the clipboard with
// the widgets.
TEST_F(ChartUiTest, CopyTableSelectionAndPicture)
{
    TestForm &f = Show(ProcessBytes(3, 10, Samples.mid(0, 2)));
    TStringGrid *grid = f.StringGridData;
    // Two samples and the header line make three rows; date, time and three channels make five
    // columns.
    ASSERT_EQ(grid->RowCount(), 3);
    ASSERT_EQ(grid->ColCount(), 5);

    f.ACopyData->trigger();
    const QStringList lines = QApplication::clipboard()->text().split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 4); // three lines, each ended by CR LF
    EXPECT_EQ(lines[3], QString());
    for (int row = 0; row < 3; ++row) {
        const QStringList cells = lines[row].split(QLatin1Char('\t'));
        ASSERT_EQ(cells.size(), 5) << row;
        for (int col = 0; col < 5; ++col)
            EXPECT_EQ(cells[col], grid->Cell(col, row));
    }
    EXPECT_EQ(f.StatusPanelText(0), QStringLiteral("Данные скопированы в буфер обмена"));

    // With nothing selected the command reports it and has nothing to copy.
    grid->clearSelection();
    f.ACopySelected->trigger();
    EXPECT_EQ(f.StatusPanelText(0), QStringLiteral("Нет выделенных данных"));
    // The range counts the widget's rows, which leave out the header: widget rows 0 and 1 are rows
    // 1 and 2 for Cell. The arguments are top, left, bottom, right, so columns 2 and 3 are taken.
    grid->setRangeSelected(QTableWidgetSelectionRange(0, 2, 1, 3), true);
    f.ACopySelected->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), grid->Cell(2, 1) + "\t" + grid->Cell(3, 1) + "\r\n" + grid->Cell(2, 2)
                                                     + "\t" + grid->Cell(3, 2) + "\r\n");
    EXPECT_EQ(f.StatusPanelText(0), QStringLiteral("Выделенные данные скопированы в буфер обмена"));

    f.ACopyGraphic->trigger();
    EXPECT_EQ(QApplication::clipboard()->image().size(), f.Chart1->size());
    EXPECT_EQ(f.StatusPanelText(0), QStringLiteral("График скопирован в буфер обмена"));
}

// A right click moves a single current cell but must not destroy a block that the user is about to
// copy. The block does go when the keyboard focus leaves the table.
TEST_F(ChartUiTest, TableRightClickKeepsABlockAndLeavingDropsIt)
{
    TestForm &f = Show(ProcessBytes(3, 10, Samples));
    f.ShowGraph(false, false);
    TStringGrid *grid = f.StringGridData;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid));
    // 5 pixels inside the corner keep the click clear of the grid lines. The second number of the
    // cell is the widget row, one less than the row for Cell.
    const QPoint cell21(grid->columnViewportPosition(2) + 5, grid->rowViewportPosition(1) + 5);
    const QPoint cell33(grid->columnViewportPosition(3) + 5, grid->rowViewportPosition(2) + 5);

    // A single current cell follows the right-click; the menu opens beside the pointer.
    grid->setCurrentCell(0, 0);
    // Mouse events of an item view arrive at its viewport, so the click is sent there and not to
    // the grid.
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, cell21);
    EXPECT_EQ(grid->currentRow(), 1);
    EXPECT_EQ(grid->currentColumn(), 2);
    ASSERT_TRUE(f.PopupMenuData->isVisible());
    f.PopupMenuData->hide();

    // A block stays for the menu's copy command.
    grid->clearSelection();
    // The block covers columns 1 and 2, and the click lands in column 3, so the block stays even
    // when the click falls outside it.
    grid->setRangeSelected(QTableWidgetSelectionRange(0, 1, 2, 2), true);
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, cell33);
    EXPECT_EQ(grid->selectedRanges().size(), 1);
    EXPECT_EQ(grid->selectedRanges().first().rowCount(), 3);
    f.PopupMenuData->hide();

    // A widget has keyboard focus only in the active window; without this the change of focus
    // below would not happen.
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    grid->setFocus();
    ASSERT_TRUE(grid->hasFocus());
    f.StringGridProcessList->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(grid->selectedRanges().isEmpty());
}

// Here no cell is made current beforehand, so the click alone has to choose the cell that the copy
// command takes.
TEST_F(ChartUiTest, TableRightClickOnAFreshTableMakesThatCellTheOneToCopy)
{
    TestForm &f = Show(ProcessBytes(3, 10, Samples));
    f.ShowGraph(false, false);
    TStringGrid *grid = f.StringGridData;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid));
    const QPoint cell(grid->columnViewportPosition(3) + 5, grid->rowViewportPosition(2) + 5);

    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, cell);
    ASSERT_TRUE(f.PopupMenuData->isVisible());
    // The menu's corner sits just right of and below the pointer.
    EXPECT_EQ(f.PopupMenuData->pos(), grid->viewport()->mapToGlobal(cell + QPoint(3, 3)));
    f.PopupMenuData->hide();
    EXPECT_EQ(grid->currentRow(), 2);
    EXPECT_EQ(grid->currentColumn(), 3);

    f.ACopySelected->trigger();
    EXPECT_EQ(f.StatusPanelText(0), QStringLiteral("Выделенные данные скопированы в буфер обмена"));
    // Widget row 2 is row 3 for Cell, because of the header. A single cell is also ended by CR LF.
    EXPECT_EQ(QApplication::clipboard()->text(), grid->Cell(3, 3) + QStringLiteral("\r\n"));
}

// The Data folder is empty, so each command has to answer with a message instead of working on no
// process. Printing is tried in English to see its message follow the language.
TEST_F(ChartUiTest, CommandsWithoutAProcess)
{
    TestForm &f = Start();
    f.ACopyData->trigger();
    EXPECT_EQ(f.StatusPanelText(0), QStringLiteral("Нет данных для копирования"));
    f.ACopySelected->trigger();
    EXPECT_EQ(f.StatusPanelText(0), QStringLiteral("Нет данных для копирования"));
    f.ACopyGraphic->trigger();
    EXPECT_EQ(f.StatusPanelText(0), QStringLiteral("Нет данных для копирования"));
    f.ALangEngExecute();
    f.APrintGraph->trigger();
    EXPECT_EQ(f.StatusPanelText(0), QStringLiteral("No data to print"));
}

TEST_F(ChartUiTest, PrintPreviewPrintsTheChartWithItsAxisTitles)
{
    // The titles are read back from the PDF by an outside program; without it the test is skipped
    // rather than failed.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    TestForm &f = Show(ProcessBytes(3, 10, Samples));
    // Puts read-out markers on the chart first, so that their removal for printing can be seen at
    // the end.
    Move(f.Chart1, PlotPoint(f, 0.5, 0.5));
    ASSERT_EQ(f.Series4->Count(), 1);
    const QString pdf = home.path() + QStringLiteral("/chart.pdf");
    QString statusDuring;
    bool printed = false;
    // Status texts pump events before the dialog opens: wait for it.
    QTimer poll;
    poll.setInterval(10);
    // The print command does not return until the dialog is closed, so the dialog is worked from
    // this timer, which keeps running in the dialog's own event loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped first, since printing may run events and would otherwise let the timer in a
        // second time.
        poll.stop();
        statusDuring = f.StatusPanelText(0);
        QPrinter *printer = dialog->printer();
        // Printing into a file needs no printer on the machine and leaves something to read back.
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        if (auto *preview = dialog->findChild<QPrintPreviewWidget *>()) {
            preview->print();
            printed = true;
        }
        // Stands outside the branch above, so the dialog closes even when no preview widget was
        // found. If it stayed open, the command under test would never return.
        dialog->reject();
    });
    poll.start();
    f.APrintGraph->trigger();
    ASSERT_TRUE(printed);
    // The wait text stands while the dialog is open, and the result replaces it once the dialog is
    // gone.
    EXPECT_EQ(statusDuring, QStringLiteral("Подождите..."));
    EXPECT_EQ(f.StatusPanelText(0), QStringLiteral("Сформирован график процесса регистрации"));
    EXPECT_EQ(f.Series4->Count(), 0); // no read-out markers on paper

    QProcess extract;
    // The dash sends the extracted text to standard output.
    extract.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(extract.waitForFinished(30 * 60 * 1000));
    ASSERT_EQ(extract.exitCode(), 0) << extract.readAllStandardError().toStdString();
    const QString text = QString::fromUtf8(extract.readAllStandardOutput());
    for (TChartAxis *axis : {f.Chart1->LeftAxis(), f.Chart1->RightAxis(), f.Chart1->BottomAxis()}) {
        const QString title = axis->Title().trimmed();
        // Any text contains an empty title, so the check below would prove nothing for one.
        ASSERT_FALSE(title.isEmpty());
        EXPECT_TRUE(text.contains(title)) << title.toStdString() << "\n" << text.toStdString();
    }
}

// From a window of the least size, the print preview opens large enough for its whole toolbar
// (Print among it, not behind the toolbar's extension button) and inside the screen.
TEST_F(ChartUiTest, PrintPreviewShowsEveryButtonWithinTheScreen)
{
    TestForm &f = Show(ProcessBytes(3, 10, Samples));
    f.resize(560, 440);
    bool checked = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
        if (!dialog || !QTest::qWaitForWindowExposed(dialog))
            return;
        poll.stop();
        QCoreApplication::processEvents();
        const QRect area = dialog->screen()->availableGeometry();
        EXPECT_LE(dialog->width(), area.width());
        EXPECT_LE(dialog->height(), area.height());
        // The dialog must not simply take over the width of the small window it was opened from.
        EXPECT_GT(dialog->width(), 560);
        auto *toolbar = dialog->findChild<QToolBar *>();
        ASSERT_NE(toolbar, nullptr);
        // A toolbar narrower than its size hint moves buttons behind the extension button, which
        // the loop below finds by the name Qt gives it.
        EXPECT_GE(toolbar->width(), toolbar->sizeHint().width());
        for (QToolButton *button : toolbar->findChildren<QToolButton *>())
            if (button->objectName() == u"qt_toolbar_ext_button") {
                EXPECT_FALSE(button->isVisible()) << "buttons hidden behind the extension";
            }
        // Shows that the checks ran at all; a dialog that never opened would leave this false.
        checked = true;
        dialog->reject();
    });
    poll.start();
    f.APrintGraph->trigger();
    EXPECT_TRUE(checked);
}

TEST_F(ChartUiTest, TimeLabelsNameTheMonthInTheLanguage)
{
    QList<Words> samples;
    // 300 samples at 10 minutes last over two days, long enough for the axis to show dates instead
    // of hours and minutes.
    for (int i = 0; i < 300; ++i)
        samples.append(Samples[0]);
    TestForm &f = Show(ProcessBytes(3, 10, samples));
    TChartAxis *axis = f.Chart1->BottomAxis();
    // The labels are made when the chart is painted, so it is painted before they are read, and
    // again after the language switch.
    f.Chart1->repaint();
    ASSERT_GT(axis->LabelCount(), 1);
    EXPECT_TRUE(axis->LabelText(0).contains(QStringLiteral(" марта "))) << axis->LabelText(0).toStdString();
    f.ALangEngExecute();
    f.Chart1->repaint();
    // The process runs from 5 to 7 March, so the day begins with 0 wherever the first label falls.
    EXPECT_TRUE(axis->LabelText(0).startsWith(QStringLiteral("Mar 0"))) << axis->LabelText(0).toStdString();
}

// The longest processes a recorder holds copy to the clipboard as the table always did: the
// digests below are of the texts copied when every cell was written out as the process was shown.
TEST_F(ChartUiTest, LongestProcessTablesCopyAsBefore)
{
    // Fills a process to the largest count for its channels. The remainders let each channel run
    // through its own range at its own pace, so a swapped row or column changes the digest.
    const auto longest = [](int channels) {
        QList<Words> samples;
        const int count = MaxSampleCount(channels);
        for (int k = 0; k < count; ++k)
            samples.append({quint16(5000 + (k * 37) % 4000), quint16(900 + (k * 11) % 2200), quint16(26000 - k),
                            quint16(0x1900 + (k * 5) % 0x2800), quint16(0x1E00 + k % 512)});
        return ProcessBytes(channels, 1, samples);
    };
    struct Case {
        int channels;
        bool mm, relative;
        int lines;
        const char *digest;
    };
    // The line count is the samples plus the header line plus one for the empty end after the last
    // CR LF: 21708 lines mean 21706 samples with three channels, and 13026 mean 13024 with five.
    const Case cases[] = {{3, true, false, 21708, "364deaa010cf8f744ad6ac48dbe5f2029170931d"},
                         {5, false, true, 13026, "e0de0b6009bd5dde80f2c8a375d942a0d3d0e3bf"}};
    for (const Case &c : cases) {
        TestForm &f = Show(longest(c.channels));
        f.SetShrinkUnitMm(c.mm, false);
        f.SetRelativeTime(c.relative, false);
        // The table is built again, so that the unit and the time form set above are in it before
        // the copy.
        f.ShowSelectedProcess();
        f.ACopyData->trigger();
        const QString text = QApplication::clipboard()->text();
        EXPECT_EQ(text.count(QStringLiteral("\r\n")) + 1, c.lines) << c.channels;
        // The digest is taken over the UTF-8 bytes, so a changed decimal separator, blank or line
        // end also fails. The start and end of the text are printed to help find the difference.
        EXPECT_EQ(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex().toStdString(), c.digest)
            << c.channels << "\n" << text.left(300).toStdString() << "\n" << text.right(200).toStdString();
        // The window is gone before its file is removed and the next round writes another under
        // the same name.
        form.reset();
        QFile::remove(home.path() + QStringLiteral("/Data/170305_1430.bin"));
    }
}
