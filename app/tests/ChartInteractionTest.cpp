/*
 * Checks the chart's mouse handling, value readout and clipboard texts by calling plain functions
 * on axis ranges, sample arrays and cell texts. A press gives a drag zone, the zone picks the one
 * axis end that a drag moves, and on release the zone and the double-click flag choose the ends
 * that RestoreAxisEnd then resets in place, one per call. For a readout, SampleStep gives the
 * spacing, ReadoutIndex turns a time into a sample index and ReadoutValue interpolates from there.
 * The text tests compare whole strings, so separators and line ends count as well.
 */
#include "app/ChartInteraction.h"

#include <gtest/gtest.h>

namespace {

// The starting ranges for the zone, drag and restore tests. Their middles are 105, 50 and 1.5 and
// their spans 10, 100 and 5; the expected values below are worked out from these, so a change here
// shifts them all.
ChartAxesEnds Axes()
{
    ChartAxesEnds a;
    a.Bottom = {100, 110};
    a.Left = {0, 100};
    a.Right = {-1, 4};
    return a;
}

// FormatSettings is process-wide and the readout texts take their decimal comma and time colon
// from it. The fixture sets both, so the expected strings don't depend on the machine, and
// restores the old settings for later tests.
class ChartTexts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved = FormatSettings;
        FormatSettings.DecimalSeparator = QLatin1Char(',');
        FormatSettings.TimeSeparator = QLatin1Char(':');
    }
    void TearDown() override { FormatSettings = saved; }
    TFormatSettings saved;
};

} // namespace

// Each press has one x and two heights, one on the left axis's scale and one on the right's. The
// limits are uneven: x = 105, the exact middle, belongs to the right half of the bottom axis,
// while a height exactly in the middle belongs to the lower half. On the left axis 100 still
// counts as the top half, but 0 gives no zone.
TEST(ChartDragZone, PressChoosesTheZoneOfTheAxisArea)
{
    struct Case {
        double x, yLeft, yRight;
        DragZone expected;
        bool fixBottom;
    } cases[] = {
        // Inside the plot: the zone stays.
        {105, 50, 0, DragZone::None, false},
        {100, 0, 0, DragZone::None, false},
        // Bottom axis area, left and right of the middle.
        {101, -5, 0, DragZone::BottomLeft, true},
        {105, -5, 0, DragZone::BottomRight, true},
        {110, -0.1, 0, DragZone::BottomRight, true},
        // Right axis area: at or below the middle (1.5) is the lower half.
        {111, 50, 1.5, DragZone::RightBottom, false},
        {111, 50, 1.6, DragZone::RightTop, false},
        {111, 50, -3, DragZone::RightBottom, false},
        // Left axis area.
        {99, 101, 0, DragZone::None, false},
        {99, 100, 0, DragZone::LeftTop, false},
        {99, 50.1, 0, DragZone::LeftTop, false},
        {99, 50, 0, DragZone::LeftBottom, false},
        {99, 0.1, 0, DragZone::LeftBottom, false},
        {99, 0, 0, DragZone::None, false},
        {99, -5, 0, DragZone::None, false},
    };
    for (const Case &c : cases) {
        // The third argument is the zone held before the press. It is None here, so a kept zone
        // and no zone look the same in this loop; the check after the loop passes LeftTop to tell
        // them apart.
        const PressResult r = DragZoneAt({c.x, c.yLeft, c.yRight}, Axes(), DragZone::None);
        EXPECT_EQ(r.Zone, c.expected) << c.x << " " << c.yLeft << " " << c.yRight;
        EXPECT_EQ(r.FixBottomAxis, c.fixBottom) << c.x << " " << c.yLeft;
    }
    EXPECT_EQ(DragZoneAt({105, 50, 0}, Axes(), DragZone::LeftTop).Zone, DragZone::LeftTop);
}

// The held end moves against the mouse, so the drawing follows it: 40 of 400 pixels to the right
// lowers a bottom end by 0.1 * 10 = 1, and 20 of 200 pixels down raises a left end by 0.1 * 100 =
// 10 and a right end by 0.1 * 5 = 0.5.
TEST(ChartDragZone, DragMovesTheHeldEndBySpanPerClientPixel)
{
    // Client 400 x 200; move 40 right and 20 down: a tenth of each span.
    struct Case {
        DragZone zone;
        ChartAxesEnds expected;
    } cases[] = {
        {DragZone::BottomLeft, {{99, 110}, {0, 100}, {-1, 4}}},
        {DragZone::BottomRight, {{100, 109}, {0, 100}, {-1, 4}}},
        {DragZone::LeftTop, {{100, 110}, {0, 110}, {-1, 4}}},
        {DragZone::LeftBottom, {{100, 110}, {10, 100}, {-1, 4}}},
        {DragZone::RightTop, {{100, 110}, {0, 100}, {-1, 4.5}}},
        {DragZone::RightBottom, {{100, 110}, {0, 100}, {-0.5, 4}}},
        {DragZone::None, {{100, 110}, {0, 100}, {-1, 4}}},
    };
    for (const Case &c : cases) {
        // A fresh copy for each zone, as DragAxisEnd changes the ranges in place. All six ends are
        // compared, so a drag that also moves an end it doesn't hold fails.
        ChartAxesEnds a = Axes();
        DragAxisEnd(c.zone, 40, 20, 400, 200, a);
        EXPECT_DOUBLE_EQ(a.Bottom.Minimum, c.expected.Bottom.Minimum) << int(c.zone);
        EXPECT_DOUBLE_EQ(a.Bottom.Maximum, c.expected.Bottom.Maximum) << int(c.zone);
        EXPECT_DOUBLE_EQ(a.Left.Minimum, c.expected.Left.Minimum) << int(c.zone);
        EXPECT_DOUBLE_EQ(a.Left.Maximum, c.expected.Left.Maximum) << int(c.zone);
        EXPECT_DOUBLE_EQ(a.Right.Minimum, c.expected.Right.Minimum) << int(c.zone);
        EXPECT_DOUBLE_EQ(a.Right.Maximum, c.expected.Right.Maximum) << int(c.zone);
    }
}

TEST(ChartRestore, LeftAxisEndsAndTheirCrossing)
{
    ChartAxesEnds a = Axes();
    RestoreAxisEnd(AxisEnd::LeftTop, {}, a);
    EXPECT_EQ(a.Left.Minimum, 0);
    EXPECT_EQ(a.Left.Maximum, 102);
    // A minimum dragged to 102 or more first comes down to 100.
    a.Left = {105, 130};
    RestoreAxisEnd(AxisEnd::LeftTop, {}, a);
    EXPECT_EQ(a.Left.Minimum, 100);
    EXPECT_EQ(a.Left.Maximum, 102);
    RestoreAxisEnd(AxisEnd::LeftBottom, {}, a);
    EXPECT_EQ(a.Left.Minimum, -2);
    EXPECT_EQ(a.Left.Maximum, 102);
    // The mirrored case: the minimum returns to -2, where the maximum already stands, which would
    // leave an axis of no height, so the maximum goes up to 0 first.
    a.Left = {-30, -2};
    RestoreAxisEnd(AxisEnd::LeftBottom, {}, a);
    EXPECT_EQ(a.Left.Minimum, -2);
    EXPECT_EQ(a.Left.Maximum, 0);
}

// A zoom other than 0 decides alone: 5 gives -1 to 4 even for a series reaching 30. With zoom 0
// the series' span (maximum less minimum) decides. The top is 4 up to a span of 5, 8 up to 10 and
// 18 beyond; the bottom is -1 up to 9 and -2 beyond. So -1 to 8.5, a span of 9.5, gives 8 and -2.
TEST(ChartRestore, RightAxisByZoomAndShrinkageSpan)
{
    struct Case {
        int zoom;
        double seriesMin, seriesMax;
        double top, bottom;
    } cases[] = {
        {5, 0, 30, 4, -1},
        {10, 0, 30, 8, -1},
        {20, 0, 1, 18, -2},
        {0, 0, 5, 4, -1},
        {0, 0, 5.1, 8, -1},
        {0, 0, 9, 8, -1},
        {0, -1, 9, 8, -2},
        {0, -1, 8.5, 8, -2},
        {0, 0, 10, 8, -2},
        {0, 0, 10.5, 18, -2},
    };
    for (const Case &c : cases) {
        ChartAxesEnds a = Axes();
        RestoreData d;
        d.Zoom = c.zoom;
        d.RightSeriesMin = c.seriesMin;
        d.RightSeriesMax = c.seriesMax;
        RestoreAxisEnd(AxisEnd::RightTop, d, a);
        RestoreAxisEnd(AxisEnd::RightBottom, d, a);
        EXPECT_EQ(a.Right.Maximum, c.top) << c.zoom << " " << c.seriesMax;
        EXPECT_EQ(a.Right.Minimum, c.bottom) << c.zoom << " " << c.seriesMax;
    }
}

// The samples span 110 - 100 = 10, so the margin is 0.1 and the ends become 99.9 and 110.1.
// Restoring one end leaves the other alone as long as the two don't cross: the maximum of 104
// survives the first call.
TEST(ChartRestore, BottomAxisGetsOnePercentMargins)
{
    RestoreData d;
    d.FirstTime = 100;
    d.LastTime = 110;
    ChartAxesEnds a = Axes();
    a.Bottom = {103, 104};
    RestoreAxisEnd(AxisEnd::BottomLeft, d, a);
    EXPECT_DOUBLE_EQ(a.Bottom.Minimum, 99.9);
    EXPECT_DOUBLE_EQ(a.Bottom.Maximum, 104);
    RestoreAxisEnd(AxisEnd::BottomRight, d, a);
    EXPECT_DOUBLE_EQ(a.Bottom.Maximum, 110.1);

    // Ends dragged past the restored other end: that end is restored first.
    a.Bottom = {50, 60};
    RestoreAxisEnd(AxisEnd::BottomLeft, d, a);
    EXPECT_DOUBLE_EQ(a.Bottom.Minimum, 99.9);
    EXPECT_DOUBLE_EQ(a.Bottom.Maximum, 110.1);
    a.Bottom = {200, 300};
    RestoreAxisEnd(AxisEnd::BottomRight, d, a);
    EXPECT_DOUBLE_EQ(a.Bottom.Minimum, 99.9);
    EXPECT_DOUBLE_EQ(a.Bottom.Maximum, 110.1);
}

// With equal first and last times the one percent margin is zero and would leave an axis of no
// width. The range is widened to MinTimeSpan instead, with the samples' time in the middle.
TEST(ChartRestore, SamplesAtOneTimeGetAtLeastAMinute)
{
    RestoreData d;
    d.FirstTime = d.LastTime = 45000.5;
    ChartAxesEnds a = Axes();
    a.Bottom = {45000.5, 45000.5};
    for (AxisEnd end : EndsRestoredOnRelease(DragZone::None, true))
        RestoreAxisEnd(end, d, a);
    // The times are in days, so the tolerance of 1e-9 is about 0.09 ms; sums near 45000 are not
    // exact enough for an equality check.
    EXPECT_NEAR(a.Bottom.Maximum - a.Bottom.Minimum, MinTimeSpan, 1e-9);
    EXPECT_NEAR(a.Bottom.Middle(), 45000.5, 1e-9);
    EXPECT_EQ(a.Left.Minimum, -2);
    EXPECT_EQ(a.Left.Maximum, 102);
}

// The flag is the double click. Left and right ends spring back on a plain release, but a bottom
// end keeps its dragged place unless the flag is set. A double click with no zone restores all six
// ends, and the order of the list is checked too.
TEST(ChartRestore, ReleaseRestoresByZoneAndDoubleClick)
{
    using V = std::vector<AxisEnd>;
    EXPECT_EQ(EndsRestoredOnRelease(DragZone::BottomLeft, false), V{});
    EXPECT_EQ(EndsRestoredOnRelease(DragZone::BottomLeft, true), V{AxisEnd::BottomLeft});
    EXPECT_EQ(EndsRestoredOnRelease(DragZone::BottomRight, true), V{AxisEnd::BottomRight});
    EXPECT_EQ(EndsRestoredOnRelease(DragZone::LeftTop, false), V{AxisEnd::LeftTop});
    EXPECT_EQ(EndsRestoredOnRelease(DragZone::LeftBottom, false), V{AxisEnd::LeftBottom});
    EXPECT_EQ(EndsRestoredOnRelease(DragZone::RightTop, false), V{AxisEnd::RightTop});
    EXPECT_EQ(EndsRestoredOnRelease(DragZone::RightBottom, true), V{AxisEnd::RightBottom});
    EXPECT_EQ(EndsRestoredOnRelease(DragZone::None, false), V{});
    EXPECT_EQ(EndsRestoredOnRelease(DragZone::None, true),
              (V{AxisEnd::LeftTop, AxisEnd::LeftBottom, AxisEnd::BottomLeft, AxisEnd::BottomRight,
                 AxisEnd::RightTop, AxisEnd::RightBottom}));
}

// The index is that of the sample at or before x, and the value lies on the line to the next one:
// 12.25 gives index 2 and 50 + 0.25 * (40 - 50) = 47.5. A time outside the samples gives -1.
TEST(ChartReadout, IndexAndInterpolation)
{
    const std::vector<double> x{10, 11, 12, 13};
    const std::vector<double> y{20, 30, 50, 40};
    const CurvePoints curve{&x, &y};
    const double step = SampleStep(curve);
    ASSERT_EQ(step, 1);
    struct Case {
        double x;
        int index;
        double value;
    } cases[] = {
        {10, 0, 20},
        {11, 1, 30},
        {11.5, 1, 40}, // half way: the mean
        {12.25, 2, 47.5},
        {13, 3, 40},   // the last sample, not interpolated
        {9.99, -1, 0},
        {13.01, -1, 0},
    };
    for (const Case &c : cases) {
        const int i = ReadoutIndex(curve, c.x);
        EXPECT_EQ(i, c.index) << c.x;
        // An index of -1 names no sample, so ReadoutValue is called only after this check.
        if (i >= 0) {
            EXPECT_DOUBLE_EQ(ReadoutValue(curve, i, c.x, step), c.value) << c.x;
        }
    }
    // A shorter curve reads its last sample; an empty one reads nothing.
    const std::vector<double> shortX{10, 11}, shortY{5, 7}, none;
    // Index 3 fits the four-sample curve above but not this one of two, so the value is its last,
    // 7, rather than a read past the end.
    EXPECT_EQ(ReadoutValue({&shortX, &shortY}, 3, 13, step), 7);
    EXPECT_EQ(ReadoutValue({&none, &none}, 0, 10, step), 0);
}

// A single sample has no spacing, equal times give a step of 0 and falling times a negative one.
// Each gives -1, even where x is exactly a sample's time.
TEST(ChartReadout, NoIndexWithoutAPositiveStep)
{
    const std::vector<double> one{10}, same{10, 10, 10}, falling{12, 11, 10}, ys{1, 2, 3};
    EXPECT_EQ(SampleStep({&one, &ys}), 0);
    EXPECT_EQ(ReadoutIndex({&one, &ys}, 10), -1);
    EXPECT_EQ(ReadoutIndex({&same, &ys}, 10), -1);
    EXPECT_EQ(ReadoutIndex({&falling, &ys}, 11), -1);
}

TEST(ChartReadout, TheLastSampleRoundedPastItsIndexStaysInside)
{
    // Times kept to whole seconds: 3 steps of ten minutes measured as slightly more than 3 steps.
    const double t0 = 45000.0;
    const double step = 10.0 / 1440;
    // The extra 1e-9 puts the last time about 3.00000014 steps after the first. Index 3 is the
    // last valid one of four, so the excess must neither push it to 4 nor count as outside.
    const std::vector<double> x{t0, t0 + step, t0 + 2 * step, t0 + 3 * step + 1e-9};
    const std::vector<double> y{1, 2, 3, 4};
    EXPECT_EQ(ReadoutIndex({&x, &y}, x[3]), 3);
}

// The date has no leading zeros but the time does, and relative times drop the date.
TEST_F(ChartTexts, ReadoutTextsInTheFourLanguages)
{
    const TDateTime x = EncodeDate(2017, 3, 5) + EncodeTime(14, 30, 15, 0);
    EXPECT_EQ(ReadoutTimeText(x, false, 0), QStringLiteral("Дата, время: 5.3.2017, 14:30:15"));
    EXPECT_EQ(ReadoutTimeText(x, false, 1), QStringLiteral("Date, time: 5.3.2017, 14:30:15"));
    EXPECT_EQ(ReadoutTimeText(x, false, 2), QStringLiteral("Datum, zeit: 5.3.2017, 14:30:15"));
    EXPECT_EQ(ReadoutTimeText(x, false, 3), QStringLiteral("Date, temps: 5.3.2017, 14:30:15"));
    const TDateTime relative = EncodeTime(2, 5, 0, 0);
    EXPECT_EQ(ReadoutTimeText(relative, true, 0), QStringLiteral("Время: 02:05:00"));
    EXPECT_EQ(ReadoutTimeText(relative, true, 1), QStringLiteral("Time: 02:05:00"));
    EXPECT_EQ(ReadoutTimeText(relative, true, 2), QStringLiteral("Zeit: 02:05:00"));
    EXPECT_EQ(ReadoutTimeText(relative, true, 3), QStringLiteral("Temps: 02:05:00"));

    // Temperature and humidity are rounded to one decimal (60.46 becomes 60,5) and shrinkage to
    // three. Additional channels follow in order, with a space before their unit.
    EXPECT_EQ(ReadoutValuesText(25, 60.46, -1.25, {}), QStringLiteral("25,0°C, 60,5%, -1,250 мм"));
    EXPECT_EQ(ReadoutValuesText(25, 60, 0.5, {31.04, 28}),
              QStringLiteral("25,0°C, 60,0%, 0,500 мм, 31,0 °C, 28,0 °C"));
    // With the last argument true the third value is shown as a percentage with one decimal, so
    // 99.66 becomes 99,7 %.
    EXPECT_EQ(ReadoutValuesText(25, 60, 99.66, {}, true), QStringLiteral("25,0°C, 60,0%, 99,7 %"));
    EXPECT_EQ(ReadoutStatusText(QStringLiteral("Time: 02:05:00"), QStringLiteral("25,0°C")),
              QStringLiteral("Time: 02:05:00:  25,0°C"));
}

TEST(ChartClipboard, TableAndSelectionTexts)
{
    // A 3-channel process of two samples: header and two rows of five cells.
    const QString cells[3][5] = {
        {"Дата", "Время", "°C", "%", "мм"},
        {"05.03.17", "14:30", "25,0", "60,0", "0,000"},
        {"05.03.17", "14:40", "26,0", "59,0", "-0,100"},
    };
    // The callback takes the column first, while the array is indexed by row first.
    const auto cell = [&](int col, int row) { return cells[row][col]; };
    EXPECT_EQ(TableClipboardText(5, 3, cell),
              QStringLiteral("Дата\tВремя\t°C\t%\tмм\r\n"
                             "05.03.17\t14:30\t25,0\t60,0\t0,000\r\n"
                             "05.03.17\t14:40\t26,0\t59,0\t-0,100\r\n"));
    // The arguments are left, top, right and bottom, counted from 0 with both ends included:
    // columns 2 to 3 of rows 1 to 2. Row 0 is the header, so it is not in this selection. The last
    // row ends with a line break too, even for a single cell.
    EXPECT_EQ(SelectionClipboardText(2, 1, 3, 2, cell), QStringLiteral("25,0\t60,0\r\n26,0\t59,0\r\n"));
    EXPECT_EQ(SelectionClipboardText(4, 2, 4, 2, cell), QStringLiteral("-0,100\r\n"));
}

TEST(ChartClipboard, MessagesInTheFourLanguages)
{
    EXPECT_EQ(ChartMsgText(ChartMsg::NoDataToCopy, 0), QStringLiteral("Нет данных для копирования"));
    EXPECT_EQ(ChartMsgText(ChartMsg::GraphCopied, 1), QStringLiteral("The Chart is copied to the Clipboard"));
    EXPECT_EQ(ChartMsgText(ChartMsg::NoSelection, 2), QStringLiteral("Keine Daten ausgewahlt"));
    EXPECT_EQ(ChartMsgText(ChartMsg::GraphPrinted, 3), QStringLiteral("Graphique forme du processus d'inscription"));
    // Language 7 has no texts of its own and falls back to the Russian ones, as for index 0.
    EXPECT_EQ(ChartMsgText(ChartMsg::DataCopied, 7), QStringLiteral("Данные скопированы в буфер обмена"));
}
