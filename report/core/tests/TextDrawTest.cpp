/*
 * Draws text through TfrxDrawText onto a recording canvas and checks the records it leaves: start
 * point, clip rectangle, flags, advances and font of each piece of text. Fake measures keep the
 * numbers simple enough to work out by hand: a letter is 60 units wide, a blank 30, and 6.25 units
 * make a pixel. Font, options, gaps and dimensions are set before SetLines, because that call
 * already wraps the text, and drawing comes last.
 */
#include <gtest/gtest.h>

#include "platform/graphics/RecordingCanvas.h"
#include "report/core/tests/TextLayoutFixture.h"

namespace {

// Added up, the advances of a record give the width in pixels that its text takes on the canvas.
int Sum(const QList<int>& values)
{
    int sum = 0;
    for (int v : values)
        sum += v;
    return sum;
}

// Each call uses a canvas of its own, so the result holds the records of this one drawing and
// outlives the canvas.
QList<TCanvasRecord> Draw(TfrxDrawText& dt, int hAlign, int vAlign = vaTop, TCanvasKind kind = ckRecording,
                          int dpi = 96)
{
    RecordingCanvas canvas(kind, dpi);
    dt.DrawText(&canvas, hAlign, vAlign);
    return canvas.Records();
}

struct AlignCase
{
    const char* name;
    int align;
    TFontStyles style;
    int x;
};

TEST(TextDraw, HorizontalAlignment)
{
    // "abcde" is 300 units, 48 pixels, on a line 200 long.
    const AlignCase cases[] = {
        {"left", haLeft, {}, 0},
        {"right", haRight, {}, 152},
        {"right, bold", haRight, {fsBold}, 151},
        {"right, italic", haRight, {fsItalic}, 151},
        {"centre", haCenter, {}, 76},
        {"justified one-line paragraph", haBlock, {}, 0},
    };
    // Right alignment starts at 200 - 48 = 152 and centring at 152 / 2 = 76; bold and italic text
    // starts one pixel further left, at 151. A one-line paragraph is its own last line, which is
    // not stretched, so haBlock starts at 0 and keeps 48 pixels.
    for (const AlignCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLayout layout(200, 100);
        layout.dt.SetFont(MakeFont(QStringLiteral("Arial"), 10, c.style).get());
        layout.dt.SetOptions(true, true, false, false, true, true, 0);
        SetLines(layout.dt, {"abcde"});
        const QList<TCanvasRecord> records = Draw(layout.dt, c.align);
        ASSERT_EQ(records.size(), 1);
        const TCanvasRecord& r = records[0];
        EXPECT_EQ(r.Text, QStringLiteral("abcde"));
        // Args holds the start point x, y and then the clip rectangle as left, top, right, bottom.
        EXPECT_EQ(r.Args, (QList<int>{c.x, 0, 0, 0, 200, 100}));
        EXPECT_EQ(r.Flags, ETO_CLIPPED);
        EXPECT_EQ(Sum(r.Advances), 48);
        EXPECT_FALSE(r.Font.contains(QStringLiteral("esc")));
    }
}

TEST(TextDraw, JustifiedLines)
{
    // 96 pixels are 600 units, so ten letters fit exactly. "aaaa bbbb" takes 8 x 60 + 30 = 510
    // units, and a third word no longer fits.
    FakeLayout layout(96, 100);
    SetLines(layout.dt, {"aaaa bbbb cccc dddd", "abcdefghijklm"});
    ASSERT_EQ(WrappedLines(layout.dt), (QStringList{"aaaa bbbb", "cccc dddd", "abcdefghij", "klm"}));
    QList<TCanvasRecord> records = Draw(layout.dt, haBlock);
    ASSERT_EQ(records.size(), 4);
    // Stretched to the whole line, all of it at the blank.
    EXPECT_EQ(Sum(records[0].Advances), 96);
    // Index 4 is the blank after the first four letters. It takes up the slack of about 96 - 82 =
    // 14 pixels, while the same blank in the last line keeps its natural width.
    const int blank = records[0].Advances[4];
    EXPECT_GT(blank, records[1].Advances[4] + 5);
    // The last line of the paragraph keeps its own width (510 units), at the left.
    EXPECT_EQ(records[1].Args[0], 0);
    // 510 / 6.25 = 81.6, rounded to 82.
    EXPECT_EQ(Sum(records[1].Advances), 82);
    // A line without blanks is not stretched.
    layout.Size(100, 100);
    SetLines(layout.dt, {"abcdefghijklm", "x"});
    records = Draw(layout.dt, haBlock);
    // This is not the last line of its paragraph and would be stretched, but without a blank it
    // keeps the natural 600 units, 96 pixels, although 100 are available.
    EXPECT_EQ(Sum(records[0].Advances), 96);

    // Right to left: the last line goes to the right, the output flag is set.
    layout.Size(96, 100);
    layout.Options(false, true, 0, true);
    SetLines(layout.dt, {"aaaa bbbb cccc dddd"});
    records = Draw(layout.dt, haBlock);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].Flags, ETO_RTLREADING);
    EXPECT_EQ(Sum(records[0].Advances), 96);
    EXPECT_EQ(records[1].Args[0], 96 - 82);
}

struct RotationCase
{
    int rotation;
    QPoint top;
    QPoint bottom;
    QPoint centre;
};

TEST(TextDraw, StartPointsAndVerticalAlignmentByAngle)
{
    // One line, 16 pixels high, in the clip rectangle (10, 20)-(110, 220).
    const RotationCase cases[] = {
        {0, {10, 20}, {10, 204}, {10, 112}},
        {45, {10, 108}, {10, 209}, {10, 158}},
        {90, {10, 220}, {94, 220}, {52, 220}},
        {135, {98, 220}, {98, 120}, {98, 170}},
        {180, {110, 220}, {110, 36}, {110, 128}},
        {225, {110, 132}, {110, 31}, {110, 82}},
        {270, {110, 20}, {26, 20}, {68, 20}},
        {315, {21, 20}, {21, 120}, {21, 70}},
        {-90, {110, 20}, {26, 20}, {68, 20}},
    };
    // At 0 degrees the bottom line starts at 220 - 16 = 204 and the centred one halfway, at 112.
    // At 90 the text runs up from the lower edge, so the vertical alignment moves x instead: 10
    // for the top, 110 - 16 = 94 for the bottom. The angle -90 has to give the same points as 270.
    for (const RotationCase& c : cases) {
        SCOPED_TRACE(c.rotation);
        FakeLayout layout;
        layout.Options(false, true, c.rotation);
        layout.dt.SetDimensions(1, 1, 1, TfrxIntRect{0, 0, 100, 200}, TfrxIntRect{10, 20, 110, 220});
        const int valigns[] = {vaTop, vaBottom, vaCenter};
        const QPoint expected[] = {c.top, c.bottom, c.centre};
        for (int v = 0; v < 3; ++v) {
            SetLines(layout.dt, {"ab"});
            RecordingCanvas canvas;
            layout.dt.DrawText(&canvas, haLeft, valigns[v]);
            ASSERT_EQ(canvas.Records().size(), 1);
            const TCanvasRecord& r = canvas.Records()[0];
            EXPECT_EQ(QPoint(r.Args[0], r.Args[1]), expected[v]) << "vertical " << v;
            // The % operator keeps the sign of its left operand, so -90 needs the added 360 to
            // become 270. The font record gives the angle in tenths of a degree, here esc2700.
            const int normalised = ((c.rotation % 360) + 360) % 360;
            if (normalised) {
                EXPECT_TRUE(r.Font.endsWith(QStringLiteral("/esc%1").arg(normalised * 10))) << r.Font.toStdString();
            }
            // The canvas font is left unrotated.
            EXPECT_EQ(canvas.Font()->Orientation(), 0);
        }
    }
}

// The paragraph indent runs along the line at any angle: up the page at 90 degrees.
TEST(TextDraw, ParagraphIndentFollowsTheAngle)
{
    // Compared with the start points of the test above, the indent of 10 moves x from 10 to 20 at
    // 0 degrees, y from 220 to 210 at 90, and x from 110 to 100 at 180.
    for (auto [rotation, start] : {std::pair{0, QPoint(20, 20)}, {90, QPoint(10, 210)}, {180, QPoint(100, 220)}}) {
        FakeLayout layout;
        layout.Options(false, true, rotation);
        layout.dt.SetGaps(10, 0, 0);
        layout.dt.SetDimensions(1, 1, 1, TfrxIntRect{0, 0, 100, 200}, TfrxIntRect{10, 20, 110, 220});
        SetLines(layout.dt, {"ab"});
        const QList<TCanvasRecord> records = Draw(layout.dt, haLeft);
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(QPoint(records[0].Args[0], records[0].Args[1]), start) << rotation;
    }
}

TEST(TextDraw, LinePitchTakesTheRoundingCorrection)
{
    FakeLayout layout(200, 100);
    layout.Size(200, 100, 1.5);
    // One line: the correction has no gap to go to, and nothing divides by zero.
    SetLines(layout.dt, {"ab"});
    RecordingCanvas canvas;
    layout.dt.DrawText(&canvas, haLeft, vaTop);
    ASSERT_EQ(canvas.Records().size(), 1);
    const int h = canvas.TextMetrics().Height;
    ASSERT_NE(Round(16 * 1.5), h);  // the correction is not 0 here

    // Two lines span the layout height at the scale: 2 x 16 x 1.5.
    SetLines(layout.dt, {"ab", "cd"});
    canvas.Clear();
    layout.dt.DrawText(&canvas, haLeft, vaTop);
    ASSERT_EQ(canvas.Records().size(), 2);
    // Each line is due 24 pixels but drawn with a font of height h. The difference for both lines
    // goes into the single gap between them, so the second line starts at 48 - h and the block
    // ends exactly at 48.
    EXPECT_EQ(canvas.Records()[1].Args[1] + h, 48);
}

TEST(TextDraw, RunsChangeFontAndBaseline)
{
    FakeLayout layout(200, 100);
    SetLines(layout.dt, {"x<sub>2</sub><b>y</b>"});
    const QList<TCanvasRecord> records = Draw(layout.dt, haLeft);
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].Text, QStringLiteral("x"));
    EXPECT_EQ(records[1].Text, QStringLiteral("2"));
    EXPECT_EQ(records[2].Text, QStringLiteral("y"));
    // At 96 dpi, 10 pt is 13 pixels. The subscript has two thirds of 10 pt, rounded to 7, and 7 x
    // 96 / 72 gives 9 pixels.
    EXPECT_TRUE(records[0].Font.startsWith(QStringLiteral("Arial/-13/clBlack/[]")));
    EXPECT_TRUE(records[1].Font.startsWith(QStringLiteral("Arial/-9/clBlack/[]")));  // 7 pt
    EXPECT_TRUE(records[2].Font.startsWith(QStringLiteral("Arial/-13/clBlack/[fsBold]")));
    // The subscript 7 pixels lower; each run after the one before.
    EXPECT_EQ(records[0].Args[1], 0);
    EXPECT_EQ(records[1].Args[1], 7);
    EXPECT_EQ(records[2].Args[1], 0);
    // Each run starts where the whole-pixel advances of the one before end, so rounding leaves
    // neither gap nor overlap between runs.
    EXPECT_EQ(records[1].Args[0], records[0].Args[0] + Sum(records[0].Advances));
    EXPECT_EQ(records[2].Args[0], records[1].Args[0] + Sum(records[1].Advances));
    // 60 + 40 (two thirds) + 60 units: 26 pixels in all.
    EXPECT_EQ(Sum(records[0].Advances) + Sum(records[1].Advances) + Sum(records[2].Advances), 26);
}

TEST(TextDraw, NothingWithoutLines)
{
    FakeLayout layout;
    // A text without lines is a valid state: drawing leaves no record, and both measures are 0.
    SetLines(layout.dt, {});
    EXPECT_TRUE(Draw(layout.dt, haLeft).isEmpty());
    EXPECT_DOUBLE_EQ(layout.dt.CalcHeight(), 0);
    EXPECT_DOUBLE_EQ(layout.dt.CalcWidth(), 0);
}

struct IncCase
{
    int count;
    int unit;
    QList<int> result;
};

// IncArray adds the unit to as many elements as the count says, between two indices that both
// belong to the range, and spreads them out: 2 of 5 go to indices 0 and 2. A count of 7 for 5
// elements gives the same as 5.
TEST(TextDraw, IncArraySpreadsEvenly)
{
    const IncCase cases[] = {
        {0, 1, {0, 0, 0, 0, 0}},  {1, 1, {0, 1, 0, 0, 0}},   {2, 1, {1, 0, 1, 0, 0}},
        {3, 1, {1, 0, 1, 1, 0}},  {4, 1, {1, 1, 1, 1, 0}},   {5, 1, {1, 1, 1, 1, 1}},
        {2, -1, {-1, 0, -1, 0, 0}}, {7, 1, {1, 1, 1, 1, 1}},  // more than fits: once each
    };
    for (const IncCase& c : cases) {
        QList<int> values(5, 0);
        TfrxDrawText::IncArray(values.data(), 0, 4, c.unit, c.count);
        EXPECT_EQ(values, c.result) << c.count << " x " << c.unit;
    }
    // A range of one element, where first and last index are equal, has no distance to spread over
    // and must still get its increment.
    int one = 0;
    TfrxDrawText::IncArray(&one, 0, 0, 1, 1);
    EXPECT_EQ(one, 1);
}

}  // namespace
