/*
 * Checks how a recorded process becomes table cells, curve points, axis ranges, titles and labels.
 * The DisplayTest cases write process files into the Data folder, start the window on them and
 * compare the grid with the chart; the plain tests call the conversion and text functions without
 * a window. Files and settings have to be written before the start that reads them, and expected
 * message boxes announced before the action that opens them. The window, the settings, DeviceImage
 * and LanguageIndex are shared state, so a test that starts several windows closes each one first.
 */
#include "AppTestKit.h"

#include "app/ProcessDisplay.h"
#include "archive/ArchiveFiles.h"
#include "archive/ProcessFileWriter.h"
#include "archive/ShtSample.h"
#include "link/DeviceImage.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/ClockTimer.h"
#include "platform/testmain/TestFiles.h"
#include "tools/recorder-emulator/FlashImage.h"

#include <QAction>
#include <QCheckBox>
#include <QScrollBar>
#include <QGroupBox>
#include <QLineEdit>
#include <QTest>

#include <array>

namespace {

// The start has 41 seconds, yet the tests expect times on whole minutes, so a display that took
// the seconds along would fail. Tests name a file after the start time given here.
QByteArray ProcessBytes(int channels, int period, const QList<Words> &samples, int year = 2017, int month = 3,
                        int day = 5, int hour = 14, int minute = 30)
{
    return ProcessFileBytes(channels, period, samples, year, month, day, hour, minute, 41);
}

// Samples whose shrinkage words are given; temperature and humidity words stay the same.
QList<Words> ShrinkSamples(std::initializer_list<int> shrink, quint16 add = 0x1900, quint16 add2 = 0x1900)
{
    // The first word serves as the reference of the process, so the first value shown is 0 mm
    // unless an offset is in use.
    QList<Words> samples;
    for (int w : shrink)
        samples.append({6000, 1200, quint16(w), add, add2});
    return samples;
}

// The shrinkage stays level while the temperature word grows by one a sample, so a test can tell
// which sample it sees: sample 3 has the word 6003.
QList<Words> Flat(int count, int shrink = 1000)
{
    QList<Words> samples;
    for (int i = 0; i < count; ++i)
        samples.append({quint16(6000 + i), 1200, quint16(shrink), 0x1900, 0x1900});
    return samples;
}

// Fixture with helpers that read the shown table and the right axis. They go through the current
// window, so they work only after it has been created and not after it was reset.
class DisplayTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Data")));
        // The tests compare with Russian texts, so the language is set before any window reads it.
        Ini().WriteString("Config", "LangId", "Rus");
    }

    void Write(const QString &name, const QByteArray &bytes)
    {
        ASSERT_TRUE(WriteProcessFile(home.path() + QStringLiteral("/Data/") + name, bytes));
    }

    // Selects the list row of a file (the display follows the click).
    void Select(TestForm &f, const QString &name)
    {
        f.SelectProcessByName(name);
        // Makes sure the named file really is the current row; otherwise a test would go on to
        // check the process shown before.
        ASSERT_EQ(f.StringGridProcessList->RowData(f.StringGridProcessList->Row()).toString(), name);
    }

    // Has to be called before the step that opens the box. The text, the caption and the icon must
    // all match, and the box is answered with OK.
    void ExpectInvalidDataBox()
    {
        ui.ExpectMessage(
            [](const ScriptedUi::Prompt &p) {
                return p.text == QStringLiteral("Выбранный процесс содержит ошибочные данные")
                       && p.caption == QStringLiteral("Неверные данные") && p.icon == MsgIcon::Warning;
            },
            MsgButton::Ok);
    }

    // The column comes first, then the row; row 0 holds the headers, so sample i stands in row i +
    // 1.
    QString Cell(int col, int row) const { return form->StringGridData->Cell(col, row); }
    // Collects the data rows without the header. A cleared table still has one blank row, so it
    // gives a list with one empty text and not an empty list.
    QStringList Column(int col) const
    {
        QStringList texts;
        for (int r = 1; r < form->StringGridData->RowCount(); ++r)
            texts << Cell(col, r);
        return texts;
    }
    AxisRange RightAxis() const
    {
        return {form->Chart1->RightAxis()->Minimum(), form->Chart1->RightAxis()->Maximum()};
    }
};

} // namespace

// GoogleTest finds this by the namespace of AxisRange, so it stands outside the unnamed namespace.
// With it a failed comparison prints the two ends instead of raw bytes.
void PrintTo(const AxisRange &r, std::ostream *os)
{
    *os << r.minimum << " .. " << r.maximum;
}

// The channel count decides the table's columns, the additional curves and the legend's rows. The
// files are shown in the order five, three, four channels, so leftovers of a wider process would
// be noticed.
TEST_F(DisplayTest, ChannelCountGivesColumnsCurvesAndLegendRows)
{
    Write("170305_1430.bin", ProcessBytes(3, 10, Flat(4), 2017, 3, 5, 14, 30));
    Write("170306_1430.bin", ProcessBytes(4, 10, Flat(4), 2017, 3, 6, 14, 30));
    Write("170307_1430.bin", ProcessBytes(5, 10, Flat(4), 2017, 3, 7, 14, 30));
    TestForm &f = Start();
    struct Case {
        const char *name;
        int columns;
        int add1Points, add2Points;
    } cases[] = {{"170307_1430.bin", 7, 4, 4}, {"170305_1430.bin", 5, 0, 0}, {"170306_1430.bin", 6, 4, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Select(f, QLatin1String(c.name));
        EXPECT_EQ(f.StringGridData->ColCount(), c.columns);
        // Date and time take the first two columns, so the rest are the channels, with one legend
        // row each.
        EXPECT_EQ(f.Chart1->Legend()->MaxRows(), c.columns - 2);
        EXPECT_EQ(f.StringGridData->RowCount(), 5);
        int width = 0; // the layout shares the client width among the columns there are
        for (int col = 0; col < c.columns; ++col)
            width += f.StringGridData->columnWidth(col);
        EXPECT_EQ(width, f.StringGridData->viewport()->width());
        QCoreApplication::processEvents();  // the scroll range follows the columns' new widths
        EXPECT_EQ(f.StringGridData->horizontalScrollBar()->maximum(), 0);
        EXPECT_EQ(f.Series1->Count(), 4);
        EXPECT_EQ(f.Series3->Count(), 4);
        EXPECT_EQ(f.Series7->Count(), c.add1Points);
        EXPECT_EQ(f.Series8->Count(), c.add2Points);
        // The last column heads the last channel: shrinkage with three channels, the first
        // additional temperature with four, the second with five.
        EXPECT_EQ(Cell(c.columns - 1, 0), QString::fromUtf8(c.columns == 5   ? "мм, усадка"
                                                            : c.columns == 6 ? "°C, температура доп."
                                                                             : "°C, температура доп. 2"));
        // A level curve equals its reference, hence 0,000 mm; the additional word 0x1900 is 6400,
        // and 6400 / 256 gives 25,0 °C.
        EXPECT_EQ(Cell(c.columns - 1, 4), c.columns == 5 ? QStringLiteral("0,000") : QStringLiteral("25,0"));
    }
    // The header and the last sample stay in the device image.
    EXPECT_EQ(DeviceImage.HeaderBuffer.Channels(), 4);
    EXPECT_EQ(DeviceImage.SampleBuffer[0], 6003);
    // The temperature and humidity of the sensor words.
    const ShtReading sht = ConvertShtSample(6003, 1200, false);
    EXPECT_EQ(Cell(2, 4), FormatFloat(QStringLiteral("0.0"), sht.temperature));
    EXPECT_EQ(Cell(3, 4), FormatFloat(QStringLiteral("0.0"), sht.humidity));
    EXPECT_FLOAT_EQ(f.Series1->YValues()->Value(3), sht.temperature);

    // Clearing keeps the header texts and one blank row and takes the points out of all curves.
    f.InitDataTable();
    EXPECT_EQ(f.StringGridData->RowCount(), 2);
    // One blank text from each of the three columns makes a list of three.
    EXPECT_EQ(Column(0) + Column(4) + Column(5), QStringList({"", "", ""}));
    EXPECT_EQ(Cell(2, 0), QStringLiteral("°C, температура среды"));
    for (int i = 0; i < f.Chart1->SeriesCount(); ++i)
        EXPECT_EQ(f.Chart1->Series(i)->Count(), 0);
}

// Walks both sides of the limit between hour labels and date labels, then switches to relative
// time.
TEST_F(DisplayTest, TimeAxisLabelsAndRelativeTime)
{
    // (count + 1) x period against 1728 minutes: 610, 1728 (still the time form), 1740, 2010.
    Write("170305_1430.bin", ProcessBytes(3, 10, Flat(60), 2017, 3, 5, 14, 30));
    // (143 + 1) * 12 is exactly 1728 minutes, or 1.2 days, and still counts as short; one sample
    // more gives 1740 and the date form.
    Write("170306_1430.bin", ProcessBytes(3, 12, Flat(143), 2017, 3, 6, 14, 30));
    Write("170307_1430.bin", ProcessBytes(3, 12, Flat(144), 2017, 3, 7, 14, 30));
    Write("170308_2350.bin", ProcessBytes(3, 10, Flat(200), 2017, 3, 8, 23, 50));
    TestForm &f = Start();
    const QString timeTitle = QStringLiteral("Время, час:мин"), dateTitle = QStringLiteral("\rДата и время");
    struct Case {
        const char *name;
        const char *format;
        QString title;
    } cases[] = {{"170305_1430.bin", "hh:mm", timeTitle},
                 {"170306_1430.bin", "hh:mm", timeTitle},
                 {"170307_1430.bin", "dd.mm.yyyy\r hh:nn\r", dateTitle},
                 {"170308_2350.bin", "dd.mm.yyyy\r hh:nn\r", dateTitle}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Select(f, QLatin1String(c.name));
        EXPECT_EQ(f.Chart1->BottomAxis()->DateTimeFormat(), QLatin1String(c.format));
        EXPECT_EQ(f.Chart1->BottomAxis()->Title(), c.title);
        EXPECT_TRUE(f.Chart1->BottomAxis()->Automatic());
    }
    // Clock time across midnight.
    EXPECT_EQ(Column(0).mid(0, 2), QStringList({"08.03.17", "09.03.17"}));
    // The date column changes with the second sample, since 23:50 plus 10 minutes is midnight of
    // the next day.
    EXPECT_EQ(Column(1).mid(0, 3), QStringList({"23:50", "00:00", "00:10"}));
    // Times on the axis are in days: the whole part is the date, and 23:50 is the fraction 0.993.
    EXPECT_DOUBLE_EQ(f.Series1->XValues()->Value(0), EncodeDate(2017, 3, 8) + (23 + 50 / 60.0) / 24);

    Select(f, QStringLiteral("170305_1430.bin"));
    f.ARelativeTime->trigger();
    EXPECT_EQ(Ini().ReadString("Config", "RelativeTime", ""), QStringLiteral("Y"));
    // Relative time has no date to show, so the column stays but its cells are empty.
    EXPECT_EQ(Column(0), QStringList(60, QString()));
    EXPECT_EQ(Column(1).mid(0, 3), QStringList({"00:00", "00:10", "00:20"}));
    // Sample 59 is the last of 60 and comes 59 * 10 = 590 minutes after the start, that is 9 hours
    // 50 minutes.
    EXPECT_EQ(Cell(1, 60), QStringLiteral("09:50"));
    // Relative time counts from day 2, which is midnight of 1 January 1900 in this day count, so
    // the hours start at 00:00.
    EXPECT_DOUBLE_EQ(f.Series1->XValues()->Value(0), 2.0);
    EXPECT_EQ(f.Chart1->BottomAxis()->Title(), dateTitle); // relative time always shows dates
    // The title keeps the real start.
    f.AGraphTitle->trigger();
    EXPECT_TRUE(f.Chart1->Title()->Visible());
    EXPECT_EQ(Ini().ReadString("Config", "GraphTitle", ""), QStringLiteral("Y"));
    EXPECT_EQ(f.Chart1->Title()->Text(), QStringLiteral("Начало 5 марта  2017"));
    f.ALangEngExecute();
    f.ShowSelectedProcess();
    EXPECT_EQ(f.Chart1->Title()->Text(), QStringLiteral("Start Mar 5, 2017"));
    EXPECT_EQ(f.Chart1->BottomAxis()->Title(), QStringLiteral("\rDate and time"));
}

// Shows the two files under each zoom and checks the range chosen when a process is displayed. The
// zoom commands set ranges by another rule, which the next test covers.
TEST_F(DisplayTest, ShrinkageAxisInMillimetresFollowsTheZoom)
{
    // The reference is the first word; words 1500 and 200 reach 0.5 mm above and 0.8 mm below it.
    Write("170305_1430.bin", ProcessBytes(3, 10, ShrinkSamples({1000, 1500, 200}), 2017, 3, 5, 14, 30));
    // Every word above 20000: the axis still hugs the data.
    Write("170306_1430.bin", ProcessBytes(3, 10, ShrinkSamples({30000, 30500, 29000}), 2017, 3, 6, 14, 30));
    Ini().WriteString("Config", "ShrinkZoom", "10");
    TestForm &f = Start();
    Select(f, QStringLiteral("170305_1430.bin"));
    EXPECT_EQ(Column(4), QStringList({"0,000", "0,500", "-0,800"}));
    EXPECT_FLOAT_EQ(f.Series3->YValues()->Value(2), -0.8f);
    // The lowest value, -0.8 mm, counts as a bottom of -2. The axis starts one below it at -3 and
    // is 10 mm long, so it ends at 7.
    EXPECT_EQ(RightAxis(), (AxisRange{-3, 7}));

    struct Case {
        // Kept as the menu action itself, so that the test goes through the same path as the user.
        QAction *zoom;
        const char *file;
        AxisRange shown; // after the next display
    } cases[] = {
        {f.AZoomAuto, "170305_1430.bin", {-3, 2}},
        {f.AZoom5mm, "170305_1430.bin", {-3, 2}},
        {f.AZoom20mm, "170305_1430.bin", {-4, 16}},
        {f.AZoomAuto, "170306_1430.bin", {-3, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zoom->objectName().toStdString() + c.file);
        c.zoom->trigger();
        Select(f, QLatin1String(c.file));
        // The row may already be the current one, in which case selecting it need not draw
        // anything, so the redraw is asked for directly.
        f.ShowSelectedProcess();
        EXPECT_EQ(RightAxis(), c.shown);
    }
}

// A zoom command moves the axis at once without drawing the process again. Its ranges are fixed
// for each zoom, unlike those found from the data at a display.
TEST_F(DisplayTest, ZoomCommandsSetTheAxisAtOnceAndWriteTheirSetting)
{
    Write("170305_1430.bin", ProcessBytes(3, 10, ShrinkSamples({10000, 9000, 4000}), 2017, 3, 5, 14, 30));
    TestForm &f = Start();
    // The lowest value is -6 mm, which counts as a bottom of -7. A span of 7 needs the 10 mm axis,
    // which starts one lower at -8.
    EXPECT_EQ(RightAxis(), (AxisRange{-8, 2})); // top 0, bottom -7: span 7, automatic zoom
    // Counts the redraws so far, to show below that the commands caused none.
    const int shows = f.Shows;
    struct Case {
        QAction *zoom;
        AxisRange range;
        const char *stored;
        const char *status;
    } cases[] = {
        {f.AZoom5mm, {-4, 1}, "5", "Выбран масштаб графика усадки 5 мм"},
        {f.AZoom20mm, {-18, 2}, "20", "Выбран масштаб графика усадки 20 мм"},
        {f.AZoom10mm, {-9, 1}, "10", "Выбран масштаб графика усадки 10 мм"},
        {f.AZoomAuto, {-9, 1}, "A", "Выбран автоматический масштаб графика усадки"}, // smallest -6
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        c.zoom->trigger();
        EXPECT_TRUE(c.zoom->isChecked());
        EXPECT_EQ(RightAxis(), c.range);
        EXPECT_EQ(Ini().ReadString("Config", "ShrinkZoom", ""), QLatin1String(c.stored));
        EXPECT_EQ(f.StatusPanelText(0), QString::fromUtf8(c.status));
    }
    EXPECT_EQ(f.Shows, shows); // no redraw
    // Automatic: the smallest value shown chooses.
    EXPECT_EQ(ZoomCommandRange(0, 0.5), (AxisRange{-4, 1}));
    // The limits belong to the smaller zoom: -4 still fits the 5 mm range that ends there, and
    // anything below it takes the 10 mm range. The same holds at -9 for the 20 mm range.
    EXPECT_EQ(ZoomCommandRange(0, -4.0), (AxisRange{-4, 1}));
    EXPECT_EQ(ZoomCommandRange(0, -4.001), (AxisRange{-9, 1}));
    EXPECT_EQ(ZoomCommandRange(0, -9.0), (AxisRange{-9, 1}));
    EXPECT_EQ(ZoomCommandRange(0, -9.001), (AxisRange{-18, 2}));
}

// Switches the unit both ways and checks that the table, the curve, the axis and the zoom commands
// follow together.
TEST_F(DisplayTest, PercentUnitAndBackToMillimetres)
{
    Write("170305_1430.bin", ProcessBytes(3, 10, ShrinkSamples({1000, 500, 1000}), 2017, 3, 5, 14, 30));
    TestForm &f = Start();
    f.AZoomProc->trigger();
    EXPECT_EQ(Ini().ReadString("Config", "ShrinkUnit", ""), QStringLiteral("Proc"));
    EXPECT_EQ(f.StatusPanelText(0), QStringLiteral("Выбран вывод графика усадки в процентах"));
    // The percentage is taken from 150000 plus the word: (150000 + 500) / (150000 + 1000) =
    // 0.99669, shown as 99,7.
    EXPECT_EQ(Column(4), QStringList({"100,0", "99,7", "100,0"}));
    EXPECT_NEAR(f.Series3->YValues()->Value(1), 100.0 * 150500 / 151000, 1e-4);
    // In percent the axis fits itself to the curve, so the millimetre zooms have nothing to act on
    // and are switched off.
    EXPECT_TRUE(f.Chart1->RightAxis()->Automatic());
    EXPECT_EQ(f.Chart1->RightAxis()->Title(), QStringLiteral("Усадка (%)"));
    for (QAction *a : {f.AZoom5mm, f.AZoom10mm, f.AZoom20mm, f.AZoomAuto})
        EXPECT_FALSE(a->isEnabled());
    EXPECT_EQ(Cell(4, 0), QStringLiteral("мм, усадка"));

    f.AZoomMm->trigger();
    EXPECT_EQ(Ini().ReadString("Config", "ShrinkUnit", ""), QStringLiteral("mm"));
    EXPECT_EQ(f.StatusPanelText(0), QStringLiteral("Выбран вывод графика усадки в мм"));
    EXPECT_EQ(Column(4), QStringList({"0,000", "-0,500", "0,000"}));
    // Back in millimetres the axis has a range set by the zoom again, and the zoom commands can be
    // used.
    EXPECT_FALSE(f.Chart1->RightAxis()->Automatic());
    EXPECT_TRUE(f.AZoom5mm->isEnabled());
    EXPECT_EQ(f.Chart1->RightAxis()->Title(), QStringLiteral("Усадка (мм)"));
}

// The offset is added to the shrinkage values, but only while its panel is shown; a stored offset
// behind a hidden panel must not alter the figures unseen.
TEST_F(DisplayTest, ZeroOffsetMovesTheReferenceOnlyWhileThePanelIsShown)
{
    Write("170305_1430.bin", ProcessBytes(3, 10, ShrinkSamples({3000, 3500}), 2017, 3, 5, 14, 30));
    Ini().WriteString("Config", "ShrinkShift", "+01.000");
    // The stored offset is 1 mm, yet the values start at 0, because the panel is not in use.
    TestForm &f = Start();
    EXPECT_EQ(Column(4), QStringList({"0,000", "0,500"})); // panel hidden
    f.SetUseShrinkShift(true, false);
    struct Case {
        const char *text;
        QStringList column;
    } cases[] = {{"+01.000", {"1,000", "1,500"}},
                 {"-01.000", {"-1,000", "-0,500"}},
                 {"+00.250", {"0,250", "0,750"}},
                 {" 12.345", {"12,345", "12,845"}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        f.MaskEditShrinkShift->setText(QLatin1String(c.text));
        // The redraw is called directly, so the test need not wait for the field's timer.
        f.ShowSelectedProcess();
        EXPECT_EQ(Column(4), c.column);
    }
}

// Typing restarts a half-second wait, and the redraw and the setting come once at its end. The
// steps on the virtual clock reach the limit to the millisecond.
TEST_F(DisplayTest, OffsetFieldRedrawsOnceHalfASecondAfterTheLastKeystroke)
{
    VirtualClock clock(1000);
    // Installed before the window is created, so that the window's timers run on the virtual
    // clock.
    ScopedAppClock scoped(clock);
    Write("170305_1430.bin", ProcessBytes(3, 10, ShrinkSamples({3000}), 2017, 3, 5, 14, 30));
    Ini().WriteString("Config", "UseShrinkShift", "Y");
    TestForm &f = Start();
    QLineEdit *edit = f.MaskEditShrinkShift;
    EXPECT_FALSE(edit->isEnabled());
    f.cbShrinkShift->click();
    ASSERT_TRUE(edit->isEnabled());
    // Filling the field from the settings at the start must not count as typing, or the window
    // would redraw without cause.
    EXPECT_FALSE(f.TimerChangeShrinkShift->IsActive()); // the stored text was no edit
    const int shows = f.Shows;

    edit->setCursorPosition(0);
    // Four keys with 300 ms after each make 1200 ms in all, but no pause reaches 500 ms, so
    // nothing is drawn. The cursor skips the point, so 0, 2 and 5 give 02.5, and the zeros behind
    // stay.
    for (char key : {'+', '0', '2', '5'}) {
        QTest::keyClick(edit, key);
        f.TimerChangeShrinkShift->RunFor(300);
    }
    EXPECT_EQ(edit->displayText(), QStringLiteral("+02.500"));
    EXPECT_EQ(f.Shows, shows);
    // With the 300 ms after the last key this makes 499 ms: one short of the limit, so neither the
    // redraw nor the setting may have happened.
    f.TimerChangeShrinkShift->RunFor(199);
    EXPECT_EQ(f.Shows, shows);
    EXPECT_EQ(Ini().ReadString("Config", "ShrinkShift", ""), QString());
    f.TimerChangeShrinkShift->RunFor(1);
    EXPECT_EQ(f.Shows, shows + 1);
    EXPECT_EQ(Ini().ReadString("Config", "ShrinkShift", ""), QStringLiteral("+02.500"));
    // The single sample is its own reference, so the cell shows just the offset.
    EXPECT_EQ(Cell(4, 1), QStringLiteral("2,500"));
    // The timer fires once for an edit and does not go on redrawing.
    f.TimerChangeShrinkShift->RunFor(5000);
    EXPECT_EQ(f.Shows, shows + 1);

    // Enter closes the field and goes no further (no note editor).
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(f.cbShrinkShift->isChecked());
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_EQ(f.NoteEdits, 0);

    // Hiding the panel drops the offset at the next tick of the timer.
    f.AUseShrinkShift->trigger();
    EXPECT_EQ(Ini().ReadString("Config", "UseShrinkShift", ""), QStringLiteral("N"));
    f.TimerChangeShrinkShift->RunFor(500);
    // One redraw came from the edit and one from hiding the panel; closing the field with Enter
    // added none.
    EXPECT_EQ(f.Shows, shows + 2);
    EXPECT_EQ(Cell(4, 1), QStringLiteral("0,000"));
}

// In the raw display the first additional channel shows the word itself, while the second stays in
// degrees. The flag belongs to the link and takes effect at the next redraw.
TEST_F(DisplayTest, RawThermocoupleDisplayShowsTheFirstAdditionalWordUnscaled)
{
    Write("170305_1430.bin", ProcessBytes(5, 10, ShrinkSamples({1000}, 0x1900, 0x1900), 2017, 3, 5, 14, 30));
    // Both words are negative: 0xE700 is -6400 and gives -25,0 °C, 0xFF80 is -128 and gives -0,5
    // °C.
    Write("170306_1430.bin", ProcessBytes(5, 10, ShrinkSamples({1000}, 0xE700, 0xFF80), 2017, 3, 6, 14, 30));
    TestForm &f = Start();
    Select(f, QStringLiteral("170305_1430.bin"));
    EXPECT_EQ(Cell(5, 1) + " " + Cell(6, 1), QStringLiteral("25,0 25,0"));
    f.Link().RawThermocoupleDisplay = true;
    f.ShowSelectedProcess();
    EXPECT_EQ(Cell(5, 1) + " " + Cell(6, 1), QStringLiteral("6400,0 25,0"));
    EXPECT_FLOAT_EQ(f.Series7->YValues()->Value(0), 6400);
    Select(f, QStringLiteral("170306_1430.bin")); // signed words
    EXPECT_EQ(Cell(5, 1) + " " + Cell(6, 1), QStringLiteral("-6400,0 -0,5"));
    // The scaled value comes back after the flag is cleared, so the raw display has not altered
    // the stored sample.
    f.Link().RawThermocoupleDisplay = false;
    f.ShowSelectedProcess();
    EXPECT_EQ(Cell(5, 1) + " " + Cell(6, 1), QStringLiteral("-25,0 -0,5"));
}

// A day the month does not have passes the header check; the display refuses it like any bad data.
TEST_F(DisplayTest, StartDateThatDoesNotExistShowsTheInvalidDataBox)
{
    Write("170231_1430.bin", ProcessBytes(3, 10, Flat(3), 2017, 2, 31, 14, 30));
    // The form is created step by step here, because two boxes open during FormCreate and both
    // have to be announced before it runs.
    TestForm &f = NewForm();
    ui.ExpectMessage(QStringLiteral("COM"), MsgButton::Ignore);
    ExpectInvalidDataBox();
    f.FormCreate();
    ui.VerifyAndClear();
    // The refused process leaves the table as after a clearing: the header and one blank row.
    EXPECT_EQ(f.StringGridData->RowCount(), 2);
    EXPECT_EQ(Cell(1, 1), QString());
    EXPECT_EQ(f.Series1->Count(), 0);
}

// A file cut short of its header's count is damaged: none of it is shown, so nothing missing is
// shown, printed or counted as recorded. A longer file shows the samples its header counts.
TEST_F(DisplayTest, FileShorterThanItsHeaderSaysShowsTheInvalidDataBox)
{
    // Four samples of three words take 4 * 6 = 24 bytes after the header; with 9 bytes gone there
    // are 15, enough for two whole records and half of a third.
    const QByteArray whole = ProcessBytes(3, 10, ShrinkSamples({1000, 1100, 1200, 1300}), 2017, 3, 5, 14, 30);
    Write("170305_1430.bin", whole.chopped(9)); // the last record and a half are missing
    Write("170306_1430.bin", ProcessBytes(3, 10, ShrinkSamples({1000, 1100}), 2017, 3, 6, 14, 30) + "junk");
    TestForm &f = Start(); // the newest process is shown first
    // Two samples, as the header says; the four bytes behind them do not become a row.
    EXPECT_EQ(Column(4), QStringList({"0,000", "0,100"}));

    // Announced before the selection, since selecting the row displays the file and opens the box.
    ExpectInvalidDataBox();
    Select(f, QStringLiteral("170305_1430.bin"));
    ui.VerifyAndClear();
    EXPECT_EQ(f.StringGridData->RowCount(), 2);
    EXPECT_EQ(Cell(1, 1), QString());
    EXPECT_EQ(f.Series3->Count(), 0);
}

// Each view command has to change the chart and store its choice at once. The stored words differ
// from command to command (Yes and No, 1 and 0) and are checked as they stand in the settings
// file.
TEST_F(DisplayTest, ViewTogglesAndTheirSettings)
{
    Write("170305_1430.bin", ProcessBytes(4, 10, Flat(3), 2017, 3, 5, 14, 30));
    TestForm &f = Start();
    // The curves drawn through the samples. Series8 is among them although a four-channel process
    // gives it no points, because the setting applies to the curve and not to its data.
    TChartSeries *lines[] = {f.Series1, f.Series2, f.Series3, f.Series7, f.Series8};
    for (TChartSeries *s : lines)
        EXPECT_TRUE(s->Pointer()->Visible());
    EXPECT_TRUE(f.Chart1->Legend()->Visible());
    f.APoints->trigger();
    for (TChartSeries *s : lines)
        EXPECT_FALSE(s->Pointer()->Visible());
    EXPECT_EQ(Ini().ReadString("Graph", "Points", ""), QStringLiteral("No"));
    f.ALegend->trigger();
    EXPECT_FALSE(f.Chart1->Legend()->Visible());
    EXPECT_EQ(Ini().ReadString("Graph", "Legend", ""), QStringLiteral("No"));
    f.ALegend->trigger();
    EXPECT_TRUE(f.Chart1->Legend()->Visible());
    EXPECT_EQ(Ini().ReadString("Graph", "Legend", ""), QStringLiteral("Yes"));
    f.ADataGraphic->trigger();
    EXPECT_TRUE(f.Chart1->isVisible());
    EXPECT_FALSE(f.StringGridData->isVisible());
    EXPECT_EQ(Ini().ReadString("FormMain", "GraphVisible", ""), QStringLiteral("1"));
    // Showing the table hides the chart, since the two views share the place and exclude each
    // other.
    f.ADataTable->trigger();
    EXPECT_FALSE(f.Chart1->isVisible());
    EXPECT_EQ(Ini().ReadString("FormMain", "GraphVisible", ""), QStringLiteral("0"));
    // Series styles as the window draws them.
    EXPECT_EQ(f.Series7->SeriesColor(), QColor(128, 64, 0));
    EXPECT_EQ(f.Series10->Pointer()->Style(), TSeriesPointerStyle::DownTriangle);
    EXPECT_EQ(f.Series6->VertAxis(), TAxisKind::Right);
    EXPECT_EQ(f.Chart1->LeftAxis()->Minimum(), 0);
    EXPECT_EQ(f.Chart1->LeftAxis()->Maximum(), 100);
}

// Turns a numeric date label into one with the month's name. The language numbers are 0 Russian, 1
// English, 2 German and 3 French; anything that does not hold a two-digit month from 01 to 12 in
// its place has to come back unchanged.
TEST(FormatTimeLabel, EachLanguageOrdersDayMonthAndYear)
{
    const QString label = QStringLiteral("05.03.2017\r 14:30\r");
    struct Case {
        int language;
        QString label;
        QString expected;
    } cases[] = {
        {0, label, QStringLiteral("05 марта  2017\r 14:30\r")},
        {1, label, QStringLiteral("Mar 05, 2017\r 14:30\r")},
        {2, label, QStringLiteral("05,  Marz 2017\r 14:30\r")},
        {3, label, QStringLiteral("05 mars 2017\r 14:30\r")},
        {0, QStringLiteral("31.12.2016\r 23:59\r"), QStringLiteral("31 декабря 2016\r 23:59\r")},
        {1, QStringLiteral("01.01.1900\r 00:00\r"), QStringLiteral("Jan 01, 1900\r 00:00\r")},
        {2, QStringLiteral("5.05.2017"), QStringLiteral("5,  Mai 2017\r\r")}, // the title's form
        {1, QStringLiteral("14:30"), QStringLiteral("14:30")},               // no month part
        {0, QStringLiteral("05.13.2017\r 14:30\r"), QStringLiteral("05.13.2017\r 14:30\r")},
        {0, QStringLiteral("05.00.2017\r 14:30\r"), QStringLiteral("05.00.2017\r 14:30\r")},
        {0, QStringLiteral("05.3.2017\r 14:30\r"), QStringLiteral("05.3.2017\r 14:30\r")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label.toStdString() + " " + std::to_string(c.language));
        EXPECT_EQ(FormatTimeLabel(c.label, c.language), c.expected);
    }
    // The overload with one argument changes the text in place and takes the language from the
    // global LanguageIndex, which is set back below so that later tests start from Russian.
    LanguageIndex = 1;
    QString inPlace = label;
    FormatTimeLabel(inPlace);
    EXPECT_EQ(inPlace, QStringLiteral("Mar 05, 2017\r 14:30\r"));
    LanguageIndex = 0;
}

// The window after a change shows what is now: the chart of an emptied archive explains no curve.
TEST_F(DisplayTest, ClearedArchiveLeavesNoCurveInTheLegend)
{
    Write("170305_1430.bin", ProcessBytes(5, 10, Flat(4)));
    TestForm &f = Start();
    f.ADataGraphic->trigger();
    Select(f, QStringLiteral("170305_1430.bin"));
    ASSERT_TRUE(f.Chart1->Legend()->Visible());
    // The legend does have a place while a process is shown; without this the check after clearing
    // could pass for the wrong reason.
    EXPECT_FALSE(f.Chart1->Legend()->Rect().isNull());
    // The question comes up inside the command, so its answer has to be ready first.
    ui.ExpectMessage(QStringLiteral("УДАЛИТЬ ВСЕ"), MsgButton::Yes);
    f.AClearProgArch->trigger();
    ui.VerifyAndClear();
    EXPECT_EQ(f.Series1->Count(), 0);
    EXPECT_TRUE(f.Chart1->Legend()->Rect().isNull());
    EXPECT_EQ(f.StatusPanelText(0), QStringLiteral("Архив очищен"));
}

// A flash-copy import says on the status line what it read, after the list has been refreshed.
TEST_F(DisplayTest, FlashCopyImportLeavesItsResultOnTheStatusLine)
{
    // A row below the first selected: the refresh moves the selection away and back.
    Write("170305_1430.bin", ProcessBytes(3, 10, Flat(4)));
    Write("170306_1430.bin", ProcessBytes(3, 10, Flat(4), 2017, 3, 6));
    TestForm &f = Start();
    Select(f, QStringLiteral("170306_1430.bin"));
    // Builds the flash copy in memory with a single process, started on 5 May 2017 at 09:05, which
    // gives the imported file its name 170505_0905.bin.
    FlashImage image;
    image.SetSensorCode(FlashImage::kSensorSht15);
    ProcessHeader h;
    h.SetStart(2017, 5, 5, 9, 5, 30);
    h.SetCount(10);
    h.SetPeriod(10);
    h.SetChannels(3);
    h.SetFlashAddress(FlashImage::kRingStart);
    h.SetSlot(1);
    image.SetSlot(0, h.ToBytes());
    const QString path = home.filePath(QStringLiteral("copy.bin"));
    WriteFileBytes(path, image.Bytes());
    for (int language : {0, 2}) {
        SCOPED_TRACE(language);
        LanguageIndex = language;
        // The first import leaves its file behind; it is removed so that the second round reads
        // the process anew. In the first round there is nothing to remove, which does no harm.
        QFile::remove(home.filePath(QStringLiteral("Data/170505_0905.bin")));
        ui.ExpectOpenFile(path);
        ui.ExpectMessage(QString(), MsgButton::Yes);
        f.Link().AFlashFileRdExecute();
        ui.VerifyAndClear();
        EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("Data/170505_0905.bin"))));
        EXPECT_EQ(f.StatusPanelText(0),
                  language == 0 ? QStringLiteral("Считан 1 процесс из файла - копии Flash прибора \"copy.bin\"")
                                : QStringLiteral("Lesen Sie 1 Prozesse aus der Datei aus dem Flash-Gerat gelesen \"copy.bin\""));
    }
}

// Checks the range chosen at a display from the largest and smallest word. The axis starts 1 mm
// below the bottom with the 5 and 10 mm zooms and 2 mm below it with 20 mm; a curve with no room
// to spare starts right at the bottom.
TEST(ProcessDisplay, ShrinkAxisRangeForEachZoom)
{
    struct Case {
        int largest, smallest, reference;
        // 0 stands for the automatic zoom; the other numbers are the length of the axis in
        // millimetres.
        int zoom;
        AxisRange expected;
    } cases[] = {
        {1500, 200, 1000, 0, {-3, 2}}, // top 1, bottom -2, span 3
        {1500, 200, 1000, 10, {-3, 7}},
        {1500, 200, 1000, 5, {-3, 2}},
        {1500, 200, 1000, 20, {-4, 16}},
        {1000, 1000, 1000, 0, {-1, 4}},       // a flat curve: top 0, bottom 0
        {3000, 2000, 1000, 0, {-1, 4}},       // only growth: top 2, bottom 0
        {20000, 12000, 20000, 0, {-10, 0}},   // span 9: lowered by 1, ten millimetres
        {20000, 7000, 20000, 0, {-16, 4}},    // span 14: lowered by 2, twenty millimetres
        {30000, 5000, 30000, 0, {-26, -6}},   // span 26: twenty millimetres from the bottom
        {20000, 13000, 20000, 5, {-8, -3}},   // span 8 under the 5 mm zoom counts as 5
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.largest << " " << c.smallest << " " << c.zoom);
        // For the words 1500 and 200 with the reference 1000, the extent is top 1 and bottom -2;
        // the automatic zoom takes 5 mm for this span of 3 and gives -3 to 2.
        EXPECT_EQ(ShrinkAxisRange(ShrinkExtentOf(c.largest, c.smallest, c.reference), c.zoom), c.expected);
    }
}

// The offset field can hold blanks where nothing was typed. They read as zeros, a missing sign as
// plus, and a lone minus keeps its sign in the normalized text although the value is 0.
TEST(ProcessDisplay, ShrinkShiftText)
{
    struct Case {
        const char *text;
        // The field is in millimetres with three decimals, so +12.345 is exactly 12345 micrometres
        // and needs no rounding.
        int micrometres;
        const char *normalized;
    } cases[] = {
        {"+01.000", 1000, "+01.000"}, {"-01.000", -1000, "-01.000"}, {"+12.345", 12345, "+12.345"},
        {" 00.250", 250, "+00.250"},  {"+ 1.5  ", 1500, "+01.500"},  {"-  .   ", 0, "-00.000"},
        {"", 0, "+00.000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ShrinkShiftMicrometres(QLatin1String(c.text)), c.micrometres);
        EXPECT_EQ(NormalizedShrinkShift(QLatin1String(c.text)), QLatin1String(c.normalized));
    }
}

// Checks the start time with real and impossible dates, then the scales for percent and
// thermocouple words.
TEST(ProcessDisplay, StartTimeAndScales)
{
    ProcessHeader h;
    h.SetStart(2017, 3, 5, 14, 30, 59);
    TDateTime start = 0;
    ASSERT_TRUE(ProcessStartTime(h, start));
    // The 59 seconds are dropped: 14:30:59 gives 14.5 hours, so sample times fall on whole
    // minutes.
    EXPECT_DOUBLE_EQ(start, EncodeDate(2017, 3, 5) + 14.5 / 24);
    h.SetStart(2016, 2, 29, 0, 0, 0);
    EXPECT_TRUE(ProcessStartTime(h, start));
    // 2017 is no leap year, so 29 February is refused, while the same day in 2016 above is
    // accepted.
    h.SetStart(2017, 2, 29, 0, 0, 0);
    EXPECT_FALSE(ProcessStartTime(h, start));
    h.SetStart(2017, 4, 31, 0, 0, 0);
    EXPECT_FALSE(ProcessStartTime(h, start));

    // The reference word measured against itself has to give exactly 100 %.
    EXPECT_DOUBLE_EQ(ShrinkPercent(1000, ShrinkPercentFactor(1000)), 100.0);
    EXPECT_EQ(ThermocoupleValue(0x1900, false), 25.0);
    EXPECT_EQ(ThermocoupleValue(0x1900, true), 6400.0);
    // The word is signed: 0xFF00 is -256, and -256 / 256 is -1 °C.
    EXPECT_EQ(ThermocoupleValue(0xFF00, false), -1.0);
}

// Every text the main window heads something with: after a language switch the window shows what a
// start in that language shows, for a process on display too (the lists' headers, the chart's
// titles and legend, the menus, group boxes and buttons).
TEST_F(DisplayTest, EveryHeaderFollowsALanguageSwitchAsAtAStart)
{
    Write("170305_1430.bin", ProcessBytes(5, 10, Flat(60), 2017, 3, 5, 14, 30));
    Write("170308_2350.bin", ProcessBytes(5, 10, Flat(200), 2017, 3, 8, 23, 50));
    // Collects the texts in the same order each time, so that equal positions in two lists belong
    // to the same widget.
    const auto headers = [](TestForm &f) {
        QStringList texts{f.windowTitle(), f.Chart1->Title()->Text(), f.Chart1->LeftAxis()->Title(),
                          f.Chart1->RightAxis()->Title(), f.Chart1->BottomAxis()->Title()};
        for (const TStringGrid *grid : {f.StringGridProcessList, f.StringGridData})
            for (int c = 0; c < grid->ColCount(); ++c)
                texts << grid->Cell(c, 0);
        for (const TChartSeries *s : std::initializer_list<const TChartSeries *>{f.Series1, f.Series2, f.Series3, f.Series4, f.Series5, f.Series6, f.Series7,
                                      f.Series8, f.Series9, f.Series10})
            texts << s->Title();
        for (const QGroupBox *g : f.findChildren<QGroupBox *>())
            texts << g->title();
        // The status line says what was done last (a language chosen): no header.
        for (const QAbstractButton *b : f.findChildren<QAbstractButton *>())
            if (b->objectName() != QLatin1String("sbStatus"))
                texts << b->objectName() + u':' + b->text();
        // The sort commands name the note columns after a start, and take the menu's own texts
        // after a switch: in the language either way.
        for (const QAction *a : f.findChildren<QAction *>())
            if (a != f.ASortByNote1 && a != f.ASortByNote2)
                texts << a->text();
        return texts;
    };
    // The order matches the language numbers, so the list gathered below can be indexed with them.
    const char *const ids[] = {"Rus", "Eng", "Deu", "Fra"};
    // Both forms of the time axis: hours and minutes, and dates.
    for (const char *process : {"170305_1430.bin", "170308_2350.bin"}) {
        SCOPED_TRACE(process);
        QList<QStringList> started;
        for (const char *id : ids) {
            Ini().WriteString("Config", "LangId", QLatin1String(id));
            TestForm &f = Start();
            Select(f, QLatin1String(process));
            started << headers(f);
            // The window and the settings are closed between starts, so the next start reads the
            // language written for it.
            form.reset();
            CloseSettings();
        }
        Ini().WriteString("Config", "LangId", "Rus");
        TestForm &f = Start();
        Select(f, QLatin1String(process));
        // Russian comes last because the window starts in it; switching to it first would change
        // nothing, while here it follows French.
        for (int language : {1, 2, 3, 0}) {
            SCOPED_TRACE(ids[language]);
            switch (language) {
            case 0: f.ALangRusExecute(); break;
            case 1: f.ALangEngExecute(); break;
            case 2: f.ALangDeuExecute(); break;
            default: f.ALangFraExecute(); break;
            }
            const QStringList shown = headers(f);
            // The lengths are compared first, because the loop below uses one index for both
            // lists.
            ASSERT_EQ(shown.size(), started[language].size());
            for (qsizetype i = 0; i < shown.size(); ++i)
                EXPECT_EQ(shown[i].toStdString(), started[language][i].toStdString()) << i;
        }
        form.reset();
        CloseSettings();
    }
}
