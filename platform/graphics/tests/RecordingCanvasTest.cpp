/*
 * Checks the text that a recording canvas keeps of its drawing calls, and the measurements a
 * canvas gives without a device. One helper plays a fixed sequence of calls: one test compares the
 * resulting text word for word, another plays it twice with one argument changed and counts the
 * differing lines. The other tests cover a canvas posing as a 600 dpi printer and a bare TCanvas,
 * which measures and moves its pen but throws when asked to draw.
 */
#include <gtest/gtest.h>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/RecordingCanvas.h"

namespace {

void Drawing(TCanvas& c, int lineEnd)
{
    c.Pen()->SetWidth(2);
    c.MoveTo(0, 5);
    c.LineTo(lineEnd, 5);
    c.Brush()->SetColor(clYellow);
    c.Rectangle(10, 10, 20, 15);
    c.Brush()->SetStyle(bsDiagCross);
    c.FillRect(QRect(0, 0, 8, 8));
    c.Font()->SetName("Arial");
    c.Font()->SetSize(10);
    c.Font()->SetStyle({fsBold});
    c.Brush()->SetStyle(bsClear);
    c.TextOut(10, 20, "Hé");
    c.Pen()->SetGeometric(3, pecFlat, {3, 3});
    c.Ellipse(0, 0, 10, 10);
}

}  // namespace

TEST(RecordingCanvas, StableTextOfEveryCall)
{
    RecordingCanvas c;
    Drawing(c, 10);
    EXPECT_EQ(c.Text().toStdString(),
              "Line 0 5 10 5 pen=clBlack/2/psSolid/pmCopy\n"
              "Rectangle 10 10 20 15 pen=clBlack/2/psSolid/pmCopy brush=clYellow/bsSolid\n"
              "FillRect 0 0 8 8 brush=clYellow/bsDiagCross\n"
              "Text 10 20 \"Hé\" brush=clYellow/bsClear font=Arial/-13/clWindowText/[fsBold] adv=9,7 "
              "bounds=10,20,26,35\n"
              "Ellipse 0 0 10 10 pen=clBlack/3/psSolid/pmCopy/geometric:flat:3,3 brush=clYellow/bsClear\n");
    const TCanvasRecord& text = c.Records()[3];
    EXPECT_EQ(text.Text, "Hé");
    EXPECT_EQ(text.Advances, QList<int>({9, 7}));
    // QRect takes a position and a size while the text shows edges: 10 + 16 = 26 and 20 + 15 = 35.
    // The 16 is the sum of the advances 9 and 7.
    EXPECT_EQ(text.Bounds, QRect(10, 20, 16, 15));
}

TEST(RecordingCanvas, DrawingsDifferingInOneArgumentDifferInOneLine)
{
    RecordingCanvas a, b;
    Drawing(a, 10);
    Drawing(b, 11);
    const QStringList la = a.Text().split('\n'), lb = b.Text().split('\n');
    // Ends the test on a mismatch, since the loop below indexes both lists by the size of the
    // first.
    ASSERT_EQ(la.size(), lb.size());
    int differing = 0;
    for (int i = 0; i < la.size(); ++i)
        differing += la[i] != lb[i];
    EXPECT_EQ(differing, 1);
}

TEST(RecordingCanvas, PosesAsAPrinterAndRecordsClipsAndPictures)
{
    RecordingCanvas c(ckPrinter, 600, QSize(4961, 7016));
    EXPECT_EQ(c.Kind(), ckPrinter);
    EXPECT_EQ(c.DpiY(), 600);
    c.Font()->SetName("Arial");
    c.Font()->SetSize(10);
    // 10 points at 600 dots per inch are 10 * 600 / 72, about 83 pixels.
    EXPECT_EQ(c.Font()->Height(), -83);
    EXPECT_EQ(c.TextWidth("a"), 46);
    EXPECT_EQ(c.TextHeight("a"), 93);
    // The extents add up: 46 after the first letter, 92 after the second.
    EXPECT_EQ(c.TextExtents("aa"), QList<int>({46, 92}));
    c.SaveClip();
    c.IntersectClip(QRect(0, 0, 100, 50));
    TBitmap bitmap;
    bitmap.SetSize(4, 2);
    c.StretchDraw(QRect(0, 0, 40, 20), &bitmap, true);
    c.RestoreClip();
    EXPECT_EQ(c.Pixels(1, 1), CLR_INVALID);
    // Font changes, measuring and SaveClip leave no line.
    EXPECT_EQ(c.Text().toStdString(), "Clip 0 0 100 50\nStretchImageSmooth 0 0 40 20 4 2\nNoClip\n");
}

TEST(Canvas, ACanvasWithoutDeviceMeasuresButDoesNotDraw)
{
    TObject* object = TCanvas::StaticClass()->Create();  // as a script's TCanvas.Create makes it
    std::unique_ptr<TCanvas> canvas(static_cast<TCanvas*>(object));
    canvas->Font()->SetName("Arial");
    canvas->Font()->SetSize(10);
    EXPECT_EQ(canvas->TextWidth("a"), 7);
    EXPECT_THROW(canvas->Rectangle(0, 0, 10, 10), EInvalidOperation);
    EXPECT_THROW(canvas->TextOut(0, 0, "a"), EInvalidOperation);
    EXPECT_THROW(canvas->Pixels(0, 0), EInvalidOperation);
    canvas->MoveTo(3, 4);  // moving draws nothing
    EXPECT_EQ(canvas->PenPos(), QPoint(3, 4));
}
