/*
 * Checks the chart through its public methods: mapping between values and pixels, axis ranges,
 * labels, series data, legend, mouse events and the drawing targets. Each test gets a fresh chart
 * of 1000x600 and mostly fills it through MakeProcessChart, then reads back geometry, label texts
 * or the pixels of a drawn image. Two tests compare with stored pictures, one loosely by counting
 * colours and one pixel by pixel; an environment variable makes them write those pictures first.
 * The number format settings are shared by the whole program, so the fixture sets them before and
 * after each test.
 */
#include "platform/chart/Chart.h"
#include "platform/chart/tests/ChartFixture.h"
#include "platform/testmain/QtPrinters.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A Sunday at 14:32, which is about 0.6056 of a day. It lies on none of the label steps longer
// than a minute, so the first label comes later than the axis start: 14:35 with five-minute
// labels, and the next day with labels on Mondays.
const TDateTime Start = EncodeDate(2017, 3, 5) + (14 + 32 / 60.0) / 24;

class ChartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FormatSettings = TFormatSettings::English();
        // The layout follows from the widget's size, so geometry can be asked for without showing
        // the window.
        chart.resize(1000, 600);
    }
    // One test changes the decimal separator, and this runs even when an ASSERT ends a test early,
    // so the next test does not inherit the comma.
    void TearDown() override { FormatSettings = TFormatSettings::English(); }
    TChart chart;
};

// Counts with a tolerance, because the smoothed edges of text blend with the background. Pure red
// counts; the dark red (128, 0, 0) does not, as its red part is not above 150.
int CountReddish(const QImage& image, const QRect& area)
{
    int n = 0;
    // Clipping to the image keeps the pixel reads in range; an area wholly outside gives 0.
    QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            QRgb c = image.pixel(x, y);
            n += qRed(c) > 150 && qGreen(c) < 100 && qBlue(c) < 100;
        }
    return n;
}

// Counts exact matches only, so blended edge pixels are left out. The mask drops the alpha byte,
// which lets images with and without alpha be compared.
int CountColor(const QImage& image, const QRect& area, QRgb color)
{
    int n = 0;
    QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF);
    return n;
}

// ---- the reference picture ------------------------------------------------------------------

TEST_F(ChartTest, ProcessLooksLikeTheReferencePicture)
{
    // 600 samples ten minutes apart, a little over four days.
    ProcessChart pc = MakeProcessChart(chart, 600, 10, Start);
    for (TChartSeries* s : pc.Lines)
        s->Pointer()->SetVisible(true);
    // Sits exactly on the first curve, at its sample 300.
    pc.Markers[0]->AddXY(pc.Lines[0]->XValues()->Value(300), pc.Lines[0]->YValues()->Value(300), Qt::red);
    // The picture is laid out for its own size, not for the widget's 1000x600.
    QImage image = chart.ToImage(QSize(800, 400));
    QString path = QStringLiteral(KILNAR_TEST_DIR "/data/process-800x400.png");
    // With the variable set the picture is written and then read back below, so the comparison is
    // with itself; only the corner checks and the minimum of 100 pixels still test anything.
    if (qEnvironmentVariableIsSet("KILNAR_UPDATE_REFERENCE")) {
        ASSERT_TRUE(image.save(path));
    }
    QImage reference(path);
    // A file that can't be read gives a null image, and comparing with that would only produce
    // misleading counts.
    ASSERT_FALSE(reference.isNull()) << path.toStdString();
    reference = reference.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(reference.size(), image.size());
    // Loosely: corners white, and each curve's colour in about the same amount.
    for (QPoint p : {QPoint(0, 0), QPoint(799, 0), QPoint(0, 399), QPoint(799, 399)})
        EXPECT_EQ(image.pixel(p) & 0xFFFFFF, 0xFFFFFFu);
    // Black is missing here because label text is black as well as the shrinkage curve; it is
    // compared on its own below.
    for (QRgb c : {qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 64, 128), qRgb(128, 0, 0)}) {
        int mine = CountColor(image, image.rect(), c), ref = CountColor(reference, reference.rect(), c);
        EXPECT_GT(mine, 100);
        // A fifth of the reference plus 20 pixels: with 500 reference pixels, 380 to 620 pass. The
        // constant keeps a thinly drawn curve from failing over a few pixels.
        EXPECT_NEAR(mine, ref, ref / 5 + 20) << std::hex << c;
    }
    int black = CountColor(image, image.rect(), qRgb(0, 0, 0));
    EXPECT_NEAR(black, CountColor(reference, reference.rect(), qRgb(0, 0, 0)), black / 5);
}


// ---- value and pixel ------------------------------------------------------------------------

TEST_F(ChartTest, ValueToPixelAndBackOnFixedAndAutomaticAxes)
{
    ProcessChart pc = MakeProcessChart(chart, 100, 10, Start);
    // The fixture fixes this axis at -9..1; automatic again, it gives the test an automatic
    // vertical axis beside the fixed left one.
    chart.RightAxis()->SetAutomatic(true);
    QRect plot = chart.ChartRect();
    ASSERT_GT(plot.width(), 500);
    ASSERT_GT(plot.height(), 300);
    TChartAxis* left = chart.LeftAxis();
    TChartAxis* right = chart.RightAxis();
    TChartAxis* bottom = chart.BottomAxis();
    EXPECT_EQ(left->IStartPos(), plot.top());
    EXPECT_EQ(left->IEndPos(), plot.bottom());
    EXPECT_EQ(bottom->IStartPos(), plot.left());
    EXPECT_EQ(bottom->IEndPos(), plot.right());
    // The automatic axes span the values exactly.
    EXPECT_DOUBLE_EQ(right->Minimum(), pc.Lines[2]->YValues()->MinValue());
    EXPECT_DOUBLE_EQ(right->Maximum(), pc.Lines[2]->YValues()->MaxValue());
    EXPECT_DOUBLE_EQ(bottom->Minimum(), Start);
    EXPECT_DOUBLE_EQ(bottom->Maximum(), pc.Lines[0]->XValues()->Value(99));

    // QRect's bottom() is top() + height() - 1, so the two ends of an axis are height - 1 steps
    // apart: a plot 401 pixels high has 400 steps, and 25 on the 0..100 axis lies 100 pixels above
    // the bottom.
    int h = plot.height() - 1, w = plot.width() - 1;
    const double pxTop = plot.top(), pxBottom = plot.bottom(), pxLeft = plot.left(), pxRight = plot.right();
    double rmin = right->Minimum(), rspan = right->Maximum() - rmin;
    double bspan = bottom->Maximum() - bottom->Minimum();
    struct Case
    {
        TChartAxis* axis;
        double value;
        double expected;  // pixel before rounding
    } cases[] = {
        {left, 0, pxBottom},
        {left, 100, pxTop},
        {left, 50, pxBottom - h * 0.5},
        {left, 25, pxBottom - h * 0.25},
        {left, -10, pxBottom + h * 0.1},  // outside the range: beyond the plot
        {left, 110, pxTop - h * 0.1},
        {right, rmin, pxBottom},
        {right, rmin + rspan, pxTop},
        {right, rmin + rspan * 0.3, pxBottom - h * 0.3},
        {bottom, Start, pxLeft},
        {bottom, Start + bspan, pxRight},
        {bottom, Start + bspan * 0.75, pxLeft + w * 0.75},
    };
    for (const Case& c : cases) {
        int px = c.axis->CalcPosValue(c.value);
        // Rounding to a whole pixel moves the position by half a pixel at most.
        EXPECT_NEAR(px, c.expected, 0.5 + 1e-9) << int(c.axis->Kind()) << " " << c.value;
        double span = c.axis->Maximum() - c.axis->Minimum();
        double perPixel = span / (c.axis->Horizontal() ? w : h);
        // The way back starts from the rounded pixel, so it may miss by half a pixel's worth: with
        // 0.25 units a pixel, by 0.125.
        EXPECT_NEAR(c.axis->CalcPosPoint(px), c.value, perPixel * 0.5 + 1e-9);
        // One pixel further changes the value by exactly one pixel's worth. The sign differs
        // because values grow to the right on the bottom axis but fall as y grows on the vertical
        // ones.
        EXPECT_NEAR(c.axis->CalcPosPoint(qRound(c.expected)) - c.axis->CalcPosPoint(qRound(c.expected) + 1),
                    c.axis->Horizontal() ? -perPixel : perPixel, perPixel * 1e-6);
    }
    // Series use their own vertical axis.
    EXPECT_EQ(pc.Lines[2]->CalcYPos(0), right->CalcPosValue(pc.Lines[2]->YValues()->Value(0)));
    // The automatic bottom axis begins at the first sample, so that sample lies on the plot's left
    // edge.
    EXPECT_EQ(pc.Lines[0]->CalcXPos(0), plot.left());
    // The same pixel row gives two different values, depending on the vertical axis of the series
    // asked.
    EXPECT_DOUBLE_EQ(pc.Lines[2]->YScreenToValue(plot.top()), right->Maximum());
    EXPECT_DOUBLE_EQ(pc.Lines[0]->YScreenToValue(plot.top()), 100);
    EXPECT_DOUBLE_EQ(pc.Lines[0]->XScreenToValue(plot.left()), Start);

    // A resize lays the chart out again.
    chart.resize(500, 300);
    EXPECT_LT(chart.ChartRect().width(), plot.width());
    // The range does not depend on the size, so the last time computed before the resize must
    // still fall on the right edge.
    EXPECT_EQ(bottom->CalcPosValue(Start + bspan), chart.ChartRect().right());
}

// The steps run on one axis, and each starts from the range the step before left. From 0..10, a
// minimum of 20 pulls the maximum up to 20..20; a maximum of 5 then pulls the minimum down to
// 5..5; a minimum of -3 gives -3..5. A reversed pair is put in order. In the last step 30 gives
// 2..30 first and 25 then 25..30.
TEST_F(ChartTest, AxisEndsSetInAnyOrderNeverCross)
{
    TChartSeries* s = chart.AddLineSeries();
    TChartAxis* a = chart.LeftAxis();
    a->SetMinMax(0, 10);
    struct Step
    {
        const char* what;
        // A function, so that the action runs in the loop and not while the table is built.
        std::function<void()> act;
        double min, max;
    } steps[] = {
        {"minimum above maximum", [&] { a->SetMinimum(20); }, 20, 20},
        {"maximum below minimum", [&] { a->SetMaximum(5); }, 5, 5},
        {"then a proper range", [&] { a->SetMinimum(-3); }, -3, 5},
        {"reversed pair", [&] { a->SetMinMax(7, 2); }, 2, 7},
        {"maximum first", [&] { a->SetMaximum(30); a->SetMinimum(25); }, 25, 30},
    };
    for (const Step& st : steps) {
        st.act();
        EXPECT_EQ(a->Minimum(), st.min) << st.what;
        EXPECT_EQ(a->Maximum(), st.max) << st.what;
        EXPECT_FALSE(a->Automatic());
    }
    // An empty range maps every value to one pixel and back to its value.
    a->SetMinMax(4, 4);
    EXPECT_EQ(a->CalcPosValue(100), a->IEndPos());
    EXPECT_EQ(a->CalcPosPoint(a->IStartPos()), 4);
    // Drawing has to cope with the empty range too, where a scale of pixels by span would divide
    // by zero.
    EXPECT_FALSE(chart.ToImage().isNull());

    // Leaving automatic keeps the range shown; one end set keeps the other.
    s->AddXY(1, 40);
    s->AddXY(2, 60);
    a->SetAutomatic(true);
    EXPECT_EQ(a->Minimum(), 40);
    EXPECT_EQ(a->Maximum(), 60);
    // Setting one end leaves automatic, and the other end is frozen at the extreme it showed, here
    // 60.
    a->SetMinimum(45);
    EXPECT_EQ(a->Maximum(), 60);
    // A single value still gives the automatic axis a range.
    s->Clear();
    s->AddXY(1, 40);
    a->SetAutomatic(true);
    // Taken as they are, the extremes would give the empty range 40..40; the axis must widen it on
    // both sides. The bottom axis, automatic from the start, has a single x of 1 and must do the
    // same.
    EXPECT_LT(a->Minimum(), 40);
    EXPECT_GT(a->Maximum(), 40);
    EXPECT_LT(chart.BottomAxis()->Minimum(), 1);
}

// ---- labels ---------------------------------------------------------------------------------

QStringList LabelTexts(const TChartAxis* axis)
{
    // Asks the axis for its current layout, so the texts are those after the label event, with the
    // lines of a label still joined by a carriage return.
    QStringList list;
    for (int i = 0; i < axis->LabelCount(); ++i)
        list << axis->LabelText(i);
    return list;
}

// Each case sets the automatic bottom axis by two points and checks the step and the first label.
// Steps are counted from whole units, not from the axis start: from 14:32, half-hour labels begin
// at 15:00, two-hour ones at 16:00 and six-hour ones at 18:00. The same ten hours take 30 minutes
// on a chart 1000 pixels wide but 120 on one of 400.
TEST_F(ChartTest, DateTimeAxisTakesWholeStepsAsLabelSpacingAllows)
{
    TChartSeries* s = chart.AddLineSeries();
    TChartAxis* b = chart.BottomAxis();
    b->SetDateTime(true);
    b->SetLabelsSeparation(20);
    struct Case
    {
        const char* format;
        TDateTime from;
        double days;
        int width;
        double step;  // minutes
        QString first;
    } cases[] = {
        {"hh:nn", Start, 1.0 / 24, 1000, 5, "14:35"},
        {"hh:nn", Start, 10.0 / 24, 1000, 30, "15:00"},
        {"hh:nn", Start, 10.0 / 24, 400, 120, "16:00"},
        {"hh:nn", Start, 2, 1000, 120, "16:00"},
        {"dd.mm.yyyy\r hh:nn\r", Start, 10.0 / 24, 1000, 60, "05.03.2017\r 15:00\r"},
        {"dd.mm.yyyy\r hh:nn\r", Start, 3, 1000, 360, "05.03.2017\r 18:00\r"},
        {"dd.mm.yyyy\r hh:nn\r", Start, 15, 1000, 2 * 1440, "06.03.2017\r 00:00\r"},
        {"dd.mm.yyyy\r hh:nn\r", Start, 40, 1000, 3 * 1440, "07.03.2017\r 00:00\r"},
        {"dd.mm.yyyy\r hh:nn\r", Start, 60, 1000, 7 * 1440, "06.03.2017\r 00:00\r"},  // Mondays
    };
    for (const Case& c : cases) {
        chart.resize(c.width, 400);
        // Without this the points of the previous case would still stretch the automatic range.
        s->Clear();
        s->AddXY(c.from, 1);
        s->AddXY(c.from + c.days, 2);
        b->SetDateTimeFormat(QString::fromUtf8(c.format));
        QStringList texts = LabelTexts(b);
        // Two labels are needed for a step to exist; the checks below rely on it.
        ASSERT_GE(b->LabelCount(), 2) << c.format << " " << c.days;
        EXPECT_EQ(texts.first(), c.first) << c.format << " " << c.days;
        for (int i = 1; i < b->LabelCount(); ++i)
            EXPECT_NEAR((b->LabelValue(i) - b->LabelValue(i - 1)) * 1440, c.step, 1e-6) << c.format << " " << c.days;
        // The step is the first whole unit that keeps labels 20 % of their width apart.
        QFont font(QStringLiteral("Arial"));
        // The widths below are measured in this font, so the check holds only while the chart
        // draws its labels at the same width.
        font.setPixelSize(11);
        QFontMetricsF fm(font);
        double widest = 0;
        // A label is as wide as its widest line. The date format splits into the date, the time
        // and an empty last part of width 0.
        for (const QString& t : texts)
            for (const QString& line : t.split('\r'))
                widest = std::max(widest, fm.horizontalAdvance(line));
        double pxPerMinute = (b->IEndPos() - b->IStartPos()) / (c.days * 1440);
        // The steps an axis may take, in minutes, up to the week of 10080. Each step of the cases
        // must be in this list, or the search below runs past its end.
        const double units[] = {1, 5, 10, 15, 30, 60, 120, 360, 720, 1440, 2880, 4320, 10080};
        int k = 0;
        while (units[k] < c.step)
            ++k;
        // A separation of 20 percent means 1.2 times the widest label, give or take 3 pixels for
        // rounding. On a plot 900 pixels wide, ten hours are 1.5 pixels a minute, so 30-minute
        // labels stand 45 pixels apart.
        EXPECT_GE(c.step * pxPerMinute, widest * 1.2 - 3) << c.format << " " << c.days;
        if (k > 0) {
            // The next shorter unit must be too tight, or the axis has skipped a step that fits.
            // In the same example 15 minutes would leave only 22.5 pixels.
            EXPECT_LT(units[k - 1] * pxPerMinute, widest * 1.2 + 3) << c.format << " " << c.days;
        }
        EXPECT_GE(b->LabelValue(0), c.from);
        EXPECT_LE(b->LabelValue(b->LabelCount() - 1), c.from + c.days);
    }
    // Months: the first of each month, from a minute up to a month being the steps there are.
    chart.resize(1000, 400);
    s->Clear();
    // The range starts after the first of January, so the first label is the first of February.
    // Months differ in length, which is why the dates are compared and not a constant step.
    s->AddXY(EncodeDate(2017, 1, 20), 1);
    s->AddXY(EncodeDate(2017, 12, 20), 2);
    b->SetDateTimeFormat(QStringLiteral("dd.mm.yyyy"));
    EXPECT_EQ(LabelTexts(b), QStringList({"01.02.2017", "01.03.2017", "01.04.2017", "01.05.2017", "01.06.2017",
                                          "01.07.2017", "01.08.2017", "01.09.2017", "01.10.2017", "01.11.2017",
                                          "01.12.2017"}));
    // With more than twice the width there is room for half months, labelled on the 1st and the
    // 15th.
    chart.resize(2200, 400);
    QStringList half = LabelTexts(b);
    ASSERT_GE(half.size(), 3);
    EXPECT_EQ(half[0], "01.02.2017");
    EXPECT_EQ(half[1], "15.02.2017");
    EXPECT_EQ(half[2], "01.03.2017");
}

// The handler changes axis colours while the labels are being made, which must neither start
// another layout nor lose the changes.
TEST_F(ChartTest, EveryLabelPassesTheLabelEventWhichMayRewriteItAndItsColour)
{
    ProcessChart pc = MakeProcessChart(chart, 100, 10, Start);
    (void)pc;
    int calls = 0;
    TChartAxis* b = chart.BottomAxis();
    chart.SetOnGetAxisLabel([&](TChartAxis* sender, TChartSeries* series, int index, QString& text) {
        ++calls;
        EXPECT_EQ(series, nullptr);
        EXPECT_EQ(index, -1);
        // Both colours are reset on each call before the bottom one is made red, so the handler
        // touches axes other than the sender as well.
        chart.BottomAxis()->SetLabelsFontColor(Qt::black);
        chart.LeftAxis()->SetLabelsFontColor(Qt::black);
        if (sender == chart.BottomAxis()) {
            sender->SetLabelsFontColor(QColor(255, 0, 0));
            text.replace(QStringLiteral(".03."), QString::fromUtf8(" марта  "));
        } else if (text == QStringLiteral("50")) {
            text = QStringLiteral("half");
        }
    });
    QStringList texts = LabelTexts(b);
    ASSERT_FALSE(texts.isEmpty());
    // The vertical axes ask for their labels too, so there are more calls than bottom labels.
    EXPECT_GT(calls, texts.size());
    for (const QString& t : texts)
        EXPECT_TRUE(t.contains(QString::fromUtf8(" марта  2017\r"))) << t.toStdString();
    EXPECT_TRUE(LabelTexts(chart.LeftAxis()).contains("half"));
    EXPECT_EQ(LabelTexts(chart.LeftAxis()).first(), "0");

    // Wider texts make the axis take a longer step.
    double before = b->LabelValue(1) - b->LabelValue(0);
    // Longer text has to count when the step is chosen, so the event must run before the labels
    // are measured, not just before they are drawn.
    chart.SetOnGetAxisLabel([](TChartAxis* sender, TChartSeries*, int, QString& text) {
        if (sender->Horizontal())
            text = QStringLiteral("a much wider label of a day ") + text;
    });
    // Storing a handler does not touch the layout kept for the widget; without this call the
    // labels made with the old handler would be returned.
    chart.Changed();
    ASSERT_GE(b->LabelCount(), 2);
    EXPECT_GT(b->LabelValue(1) - b->LabelValue(0), before);

    // The colour set by the event is the colour the label is drawn in.
    chart.SetOnGetAxisLabel([](TChartAxis* sender, TChartSeries*, int, QString&) {
        sender->SetLabelsFontColor(sender->Horizontal() ? QColor(255, 0, 0) : QColor(0, 0, 0));
    });
    chart.Changed();
    // Drawn at the widget's own size, so the label rectangles of the layout apply to the picture
    // unchanged.
    QImage image = chart.ToImage();
    EXPECT_GT(CountReddish(image, b->LabelsRect()), 20);
    EXPECT_EQ(CountReddish(image, chart.LeftAxis()->LabelsRect()), 0);

    // A repaint asks again, so a colour that depends on outside state follows it.
    QColor bottomColor(255, 0, 0);
    chart.SetOnGetAxisLabel([&](TChartAxis* sender, TChartSeries*, int, QString&) {
        if (sender->Horizontal())
            sender->SetLabelsFontColor(bottomColor);
    });
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    // The chart is not told of this change; only the next paint can pick it up by running the
    // event again.
    bottomColor = Qt::black;
    // Paints at once instead of queueing an update, so the new colour is in place before the
    // window is grabbed.
    chart.repaint();
    EXPECT_EQ(CountReddish(chart.grab().toImage(), b->LabelsRect()), 0);
}

// The left axis comes from the fixture with 0..100 and an increment of 10, which gives eleven
// labels when there is room.
TEST_F(ChartTest, ValueLabelsFollowIncrementAndNeverCrowd)
{
    ProcessChart pc = MakeProcessChart(chart, 10, 10, Start);
    (void)pc;
    EXPECT_EQ(LabelTexts(chart.LeftAxis()),
              QStringList({"0", "10", "20", "30", "40", "50", "60", "70", "80", "90", "100"}));
    EXPECT_EQ(LabelTexts(chart.RightAxis()).first(), "-9");
    chart.resize(1000, 150);  // no room for every tenth: a multiple of the increment
    QStringList low = LabelTexts(chart.LeftAxis());
    EXPECT_LT(low.size(), 11);
    EXPECT_EQ(low.first(), "0");
    // The longer step must still reach the top of the range: 20 or 50 does, while 30 would end at
    // 90.
    EXPECT_TRUE(low.contains("100"));
    // Set before the range and size change, so the labels made afterwards use the comma.
    FormatSettings.DecimalSeparator = QLatin1Char(',');
    chart.RightAxis()->SetMinMax(-0.25, 0.25);
    chart.resize(1000, 600);
    EXPECT_TRUE(LabelTexts(chart.RightAxis()).contains("-0,1")) << LabelTexts(chart.RightAxis()).join(' ').toStdString();
    // Zero must come out as a plain 0, without a minus sign or a tiny remainder from adding up
    // steps.
    EXPECT_TRUE(LabelTexts(chart.RightAxis()).contains("0"));
    // A huge range against a tiny increment stays bounded.
    chart.LeftAxis()->SetIncrement(1e-9);
    // Taken literally this asks for 1e21 labels, more than a 64-bit integer can count, so the step
    // has to be enlarged before anything is counted or stored.
    chart.LeftAxis()->SetMinMax(0, 1e12);
    EXPECT_LT(chart.LeftAxis()->LabelCount(), 100);
}

// ---- series, legend, title ------------------------------------------------------------------

TEST_F(ChartTest, SeriesKeepValuesExtremesAndPointColours)
{
    TChartSeries* s = chart.AddPointSeries();
    EXPECT_TRUE(s->Pointer()->Visible());
    EXPECT_EQ(s->Count(), 0);
    // The x values come in the order 3, 1, 2, so neither extreme can simply be read from the last
    // point. AddXY returns the index of the new point.
    EXPECT_EQ(s->AddXY(3, -1), 0);
    EXPECT_EQ(s->AddXY(1, 5, QColor(255, 0, 0)), 1);
    EXPECT_EQ(s->AddXY(2, 2), 2);
    EXPECT_EQ(s->Count(), 3);
    EXPECT_EQ(s->XValues()->Value(1), 1);
    EXPECT_EQ(s->YValues()->Value(2), 2);
    EXPECT_EQ(s->XValues()->MinValue(), 1);
    EXPECT_EQ(s->XValues()->MaxValue(), 3);
    EXPECT_EQ(s->YValues()->MinValue(), -1);
    EXPECT_EQ(s->YValues()->MaxValue(), 5);
    s->SetSeriesColor(Qt::blue);
    // Point 0 came without a colour before point 1 brought one. It must follow the series colour,
    // even when that is changed afterwards.
    EXPECT_EQ(s->ValueColor(0), QColor(Qt::blue));
    EXPECT_EQ(s->ValueColor(1), QColor(255, 0, 0));
    s->Clear();
    EXPECT_EQ(s->Count(), 0);
    // An empty list reports 0, and the next point must start the extremes afresh.
    EXPECT_EQ(s->YValues()->MaxValue(), 0);
    s->AddXY(1, 1);
    EXPECT_EQ(s->ValueColor(0), QColor(Qt::blue));
    // The first point of an empty series keeps its own colour too.
    s->Clear();
    s->AddXY(1, 1, QColor(Qt::red));
    s->AddXY(2, 1);
    EXPECT_EQ(s->ValueColor(0), QColor(Qt::red));
    // A point without a colour falls back to the series and does not take over the colour of the
    // point before.
    EXPECT_EQ(s->ValueColor(1), QColor(Qt::blue));
    EXPECT_FALSE(chart.AddLineSeries()->Pointer()->Visible());
}

TEST_F(ChartTest, LegendListsTheFirstLineSeriesAndTitleTakesOneLine)
{
    ProcessChart pc = MakeProcessChart(chart, 50, 10, Start);
    QRect plotWithAll = chart.ChartRect();
    QRect five = chart.Legend()->Rect();
    chart.Legend()->SetMaxRows(3);
    QRect three = chart.Legend()->Rect();
    EXPECT_FALSE(three.isNull());
    EXPECT_GT(five.height(), three.height());
    // The legend's height is its rows plus 6 pixels of margin; without the margin, five rows
    // against three must be exactly 5 / 3.
    EXPECT_NEAR(double(five.height() - 6) / (three.height() - 6), 5.0 / 3, 1e-9);
    chart.Legend()->SetMaxRows(0);  // all line series, none of the markers
    EXPECT_EQ(chart.Legend()->Rect().height(), five.height());
    chart.Legend()->SetVisible(false);
    EXPECT_TRUE(chart.Legend()->Rect().isNull());
    // Hiding the legend gives its width to the plot, as hiding the title below gives its height.
    EXPECT_GT(chart.ChartRect().width(), plotWithAll.width());
    int top = chart.ChartRect().top();
    chart.Title()->SetVisible(false);
    EXPECT_LT(chart.ChartRect().top(), top);
    // A leading line break in the bottom title leaves a blank line above its text.
    QRect title = chart.BottomAxis()->TitleRect();
    chart.BottomAxis()->SetTitle(QStringLiteral("Time"));
    // The fixture's title begins with a line break and so takes two lines; the new one takes one.
    EXPECT_LT(chart.BottomAxis()->TitleRect().height(), title.height());
    EXPECT_GT(chart.ChartRect().bottom(), chart.height() - title.height() - 80);

    // Emptied curves leave the legend; an empty chart has none.
    chart.Legend()->SetVisible(true);
    pc.Lines[1]->Clear();
    pc.Lines[3]->Clear();
    // Three of the five curves still hold points, so the legend is as high as it was with MaxRows
    // at 3, although MaxRows is 0 now.
    EXPECT_EQ(chart.Legend()->Rect().height(), three.height());
    for (TChartSeries* s : pc.Lines)
        s->Clear();
    EXPECT_TRUE(chart.Legend()->Rect().isNull());
}

// ---- mouse ----------------------------------------------------------------------------------

TEST_F(ChartTest, MouseEventsInOrderAndRightDragScrolls)
{
    ProcessChart pc = MakeProcessChart(chart, 100, 10, Start);
    (void)pc;
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    QStringList log;
    chart.SetOnMouseDown([&](Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
        log << QStringLiteral("down %1 %2,%3").arg(b == Qt::LeftButton ? "L" : "R").arg(x).arg(y);
    });
    chart.SetOnMouseUp([&](Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
        log << QStringLiteral("up %1 %2,%3").arg(b == Qt::LeftButton ? "L" : "R").arg(x).arg(y);
    });
    chart.SetOnMouseMove([&](Qt::KeyboardModifiers, int x, int y) { log << QStringLiteral("move %1,%2").arg(x).arg(y); });
    chart.SetOnDblClick([&] { log << "dbl"; });
    chart.SetOnScroll([&] { log << "scroll"; });

    // What a double-click delivers: press, release, double-click, release.
    QTest::mousePress(&chart, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseDClick(&chart, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, QPoint(100, 100));
    // The double-click event reports "dbl" first and then a "down" of its own, so each "up" has a
    // "down" before it.
    EXPECT_EQ(log, QStringList({"down L 100,100", "up L 100,100", "dbl", "down L 100,100", "up L 100,100"}));

    // A left drag only reports moves.
    log.clear();
    double bmin = chart.BottomAxis()->Minimum(), lmin = chart.LeftAxis()->Minimum();
    QTest::mousePress(&chart, Qt::LeftButton, {}, QPoint(300, 200));
    // Built by hand because the event has to say which button is held: a move has no button of its
    // own, only the held ones. sendEvent delivers it at once.
    QMouseEvent leftMove(QEvent::MouseMove, QPointF(340, 220), chart.mapToGlobal(QPointF(340, 220)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&chart, &leftMove);
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, QPoint(340, 220));
    EXPECT_EQ(log, QStringList({"down L 300,200", "move 340,220", "up L 340,220"}));
    EXPECT_EQ(chart.BottomAxis()->Minimum(), bmin);

    // A right drag moves every axis with the pointer.
    log.clear();
    int w = chart.ChartRect().width() - 1, h = chart.ChartRect().height() - 1;
    // Taken before the drag, since the expected shift is a part of the original range.
    double bspan = chart.BottomAxis()->Maximum() - bmin;
    QTest::mousePress(&chart, Qt::RightButton, {}, QPoint(300, 200));
    QMouseEvent small(QEvent::MouseMove, QPointF(301, 200), chart.mapToGlobal(QPointF(301, 200)), Qt::NoButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(&chart, &small);  // a jitter is no scroll
    QMouseEvent rightMove(QEvent::MouseMove, QPointF(340, 220), chart.mapToGlobal(QPointF(340, 220)), Qt::NoButton,
                          Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(&chart, &rightMove);
    QTest::mouseRelease(&chart, Qt::RightButton, {}, QPoint(340, 220));
    // The one-pixel move is reported but does not scroll. When the drag does scroll, the axes move
    // and "scroll" is raised before the move is reported, so a move handler already sees the new
    // ranges.
    EXPECT_EQ(log, QStringList({"down R 300,200", "move 301,200", "scroll", "move 340,220", "up R 340,220"}));
    EXPECT_FALSE(chart.BottomAxis()->Automatic());
    // The contents follow the pointer: 40 pixels to the right lower the minimum by 40 pixels'
    // worth, a twentieth of the span on a plot 800 pixels wide. The distance counts from the press
    // at 300, so the pixel of jitter is not lost. Here the divisor is the full width, hence w + 1.
    EXPECT_NEAR(chart.BottomAxis()->Minimum(), bmin - 40 * bspan / (w + 1), bspan * 1e-9);
    // Downwards the vertical range rises: 20 pixels down bring higher values into view, and the
    // span stays at 100.
    EXPECT_NEAR(chart.LeftAxis()->Minimum(), lmin + 20 * 100.0 / (h + 1), 1e-9);
    EXPECT_NEAR(chart.LeftAxis()->Maximum() - chart.LeftAxis()->Minimum(), 100, 1e-9);
    EXPECT_EQ(chart.cursor().shape(), Qt::CrossCursor);
}

// ---- targets --------------------------------------------------------------------------------

TEST_F(ChartTest, PictureImageClipboardAndPrinterShowTheSameChart)
{
    ProcessChart pc = MakeProcessChart(chart, 200, 10, Start);
    (void)pc;
    QSize size(699, 340);
    QImage direct = chart.ToImage(size);
    QPicture picture = chart.ToPicture(size);
    // The bounds are the size asked for, not just the part that has been drawn on.
    EXPECT_EQ(picture.boundingRect(), QRect(0, 0, 699, 340));
    // The picture survives being stored and replays like the image.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(picture.save(&buffer));
    }
    QPicture loaded;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        ASSERT_TRUE(loaded.load(&buffer));
    }
    // Filled with white like the image from ToImage, so that only the drawing can differ.
    QImage replay(size, QImage::Format_RGB32);
    replay.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are counted.
        QPainter p(&replay);
        loaded.play(&p);
    }
    for (QRgb c : {qRgb(255, 0, 0), qRgb(0, 0, 255)}) {
        int a = CountColor(direct, direct.rect(), c), b = CountColor(replay, replay.rect(), c);
        EXPECT_GT(a, 100);
        // A tenth may differ, since replaying can place or smooth a line slightly differently.
        EXPECT_NEAR(a, b, a / 10);
    }

    chart.CopyToClipboardBitmap();
    QImage copied = QApplication::clipboard()->image();
    EXPECT_EQ(copied.size(), chart.size());
    EXPECT_EQ(copied.pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);

    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    // Writing to a PDF file lets the test run without a real printer.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("chart.pdf"));
    chart.Print(printer);
    QFile pdf(dir.filePath("chart.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5).startsWith("%PDF"));
    // The size shows that the page has contents and not just a valid header.
    EXPECT_GT(pdf.size(), 2000);
    // Print turns the printer it is given to landscape, and the caller's object keeps that
    // setting.
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);

    // The preview opens modal and closes.
    bool shown = false;
    // PrintPreview does not return until its dialog closes, so the timer must be started first. It
    // fires inside the dialog's own event loop, notes that the dialog is visible and rejects it,
    // which lets the call below return.
    QTimer::singleShot(200, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) {
                shown = true;
                d->reject();
            }
    });
    chart.PrintPreview(nullptr);
    EXPECT_TRUE(shown);
}

}  // namespace

// ---- the longest process, drawn fast ---------------------------------------------------------

// The longest process a recorder holds, every curve with its markers, at full range and at two
// zooms, must look exactly as the plain point-by-point drawing made it: the reference pictures were
// drawn that way. KILNAR_UPDATE_REFERENCE=1 writes them anew (only on purpose, with the difference
// looked at).
TEST_F(ChartTest, LongestProcessDrawsLikeThePlainDrawingAtEveryZoom)
{
    // One sample a minute, about 15 days in all.
    ProcessChart pc = MakeProcessChart(chart, 21706, 1, Start);
    for (TChartSeries* s : pc.Lines)
        s->Pointer()->SetVisible(true);
    // Sample 9000 lies at 9000 / 21705, about 0.4146 of the time range, so both zooms include its
    // time. In the closest zoom the first marker, at about 75, is above the left axis's 70, while
    // the one on the right axis stays in view.
    pc.Markers[0]->AddXY(pc.Lines[0]->XValues()->Value(9000), pc.Lines[0]->YValues()->Value(9000), Qt::red);
    pc.Markers[2]->AddXY(pc.Lines[2]->XValues()->Value(9000), pc.Lines[2]->YValues()->Value(9000), Qt::red);
    const double x0 = pc.Lines[0]->XValues()->MinValue(), x1 = pc.Lines[0]->XValues()->MaxValue();
    struct Zoom {
        const char* name;
        double from, to;  // parts of the time range
        double leftMin, leftMax;
    };
    // The full range puts more than 21 samples on each pixel column, the tenth about 2170 samples
    // across the plot and the closest about 130, so the curves are drawn both crowded and spread
    // out.
    const Zoom zooms[] = {{"full", 0, 1, 0, 100}, {"tenth", 0.40, 0.50, 0, 100}, {"close", 0.414, 0.420, 20, 70}};
    for (const Zoom& z : zooms) {
        // Computed from the ends of the data and not from the current range, so the zooms do not
        // build on each other.
        chart.BottomAxis()->SetMinMax(x0 + z.from * (x1 - x0), x0 + z.to * (x1 - x0));
        chart.LeftAxis()->SetMinMax(z.leftMin, z.leftMax);
        const QImage image = chart.ToImage(QSize(1000, 600)).convertToFormat(QImage::Format_RGB32);
        const QString path = QStringLiteral(KILNAR_TEST_DIR "/data/longest-%1.png").arg(QLatin1String(z.name));
        if (qEnvironmentVariableIsSet("KILNAR_UPDATE_REFERENCE"))
            ASSERT_TRUE(image.save(path));
        QImage reference(path);
        ASSERT_FALSE(reference.isNull()) << path.toStdString();
        reference = reference.convertToFormat(QImage::Format_RGB32);
        // Sizes must agree before the loop, which reads both images at the same coordinates.
        ASSERT_EQ(reference.size(), image.size());
        // No tolerance here, unlike the colour counts of the first test: a single differing pixel
        // fails. The rectangle grows to enclose the differences, so the message shows where to
        // look.
        int differing = 0;
        QRect where;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != reference.pixel(x, y)) {
                    ++differing;
                    where |= QRect(x, y, 1, 1);
                }
        EXPECT_EQ(differing, 0) << z.name << ": differences within " << where.x() << "," << where.y() << " "
                                << where.width() << "x" << where.height();
    }
}
