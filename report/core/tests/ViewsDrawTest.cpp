// Drawing of the views on the recording canvas (calls compared as text) and, where the text
// cannot show it, pixels through the real canvas.

#include <gtest/gtest.h>

#include <QFile>

#include <functional>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/QtCanvas.h"
#include "platform/graphics/QtCanvas.h"
#include "platform/graphics/RecordingCanvas.h"
#include "report/core/Bands.h"
#include "report/core/CheckBoxView.h"
#include "report/core/ReportPages.h"
#include "report/core/Views.h"

namespace {

// A band at Top 100 holding the view under test.
struct Fixture
{
    Fixture() { band.SetTop(100); }
    // Bounds are relative to the band: a view at top 20 is drawn from 120 while the band stays at
    // 100.
    template <class V>
    V *Add(Extended left, Extended top, Extended width, Extended height)
    {
        auto *v = new V(nullptr);
        v->SetParent(&band);
        v->SetBounds(left, top, width, height);
        return v;
    }
    TfrxMasterData band{nullptr};
};

// Runs one Draw on a fresh recording canvas and returns the recorded calls as text.
QString Drawn(TfrxView *view, Extended scale = 1, Extended ox = 0, Extended oy = 0)
{
    RecordingCanvas canvas;
    view->Draw(&canvas, scale, scale, ox, oy);
    return canvas.Text();
}

}  // namespace

TEST(ViewsDraw, GeometryAtScaleAndShadow)
{
    Fixture f;
    auto *v = f.Add<TfrxShapeView>(10, 20, 100, 50);
    RecordingCanvas canvas;
    // Scale first, then offset: left is 10 * 2 + 5 = 25 and right 110 * 2 + 5 = 225. The band's
    // 100 is added before scaling, so top is (100 + 20) * 2 + 7 = 247 and bottom (100 + 70) * 2 +
    // 7 = 347.
    v->BeginDraw(&canvas, 2, 2, 5, 7);
    EXPECT_EQ(QList<int>({v->DrawLeft, v->DrawRight, v->DrawTop, v->DrawBottom, v->DrawWidth, v->DrawHeight}),
              QList<int>({25, 225, 247, 347, 200, 100}));
    v->Frame()->SetDropShadow(true);
    // The shadow takes its width out of the rectangle: right is 110 - 4 = 106 and bottom 170 - 4 =
    // 166.
    v->BeginDraw(&canvas, 1, 1, 0, 0);
    EXPECT_EQ(QList<int>({v->DrawRight, v->DrawBottom}), QList<int>({106, 166}));
}

// One entry of the table: make builds the view on the fixture it is given, so nothing is created
// until the case is run.
struct DrawCase
{
    // Not owned. It must point to a literal or to a buffer that outlives the list of cases.
    const char *name;
    std::function<TfrxView *(Fixture &)> make;
    Extended scale;
};

TEST(ViewsDraw, Table)
{
    auto frame = [](Fixture &f, TfrxFrameStyle style, Extended width, TColor fill) {
        auto *v = f.Add<TfrxView>(0, 0, 20, 10);
        v->Frame()->SetTyp(TfrxFrameTypes{ftLeft, ftRight, ftTop, ftBottom});
        v->Frame()->SetStyle(style);
        v->Frame()->SetWidth(width);
        v->SetColor(fill);
        return v;
    };
    auto shape = [](Fixture &f, TfrxShapeKind kind, Extended w, Extended h) {
        auto *v = f.Add<TfrxShapeView>(0, 0, w, h);
        v->Shape = kind;
        return v;
    };
    // Diagonal is set for all the arrow cases; the plain line in the table is built without it, to
    // show what happens to its height of 0.5.
    auto line = [](Fixture &f, Extended w, Extended h, bool solid, bool start, bool end) {
        auto *v = f.Add<TfrxLineView>(0, 0, w, h);
        v->Diagonal = true;
        v->ArrowSolid = solid;
        v->ArrowStart = start;
        v->ArrowEnd = end;
        return v;
    };
    // The order here is the order of the sections in the expected text, so moving or inserting a
    // case changes that file as well. The lambdas copy the helpers they use by value.
    QList<DrawCase> cases = {
        {"shadow 4", [](Fixture &f) {
             auto *v = f.Add<TfrxView>(0, 0, 20, 10);
             v->Frame()->SetDropShadow(true);
             v->SetColor(clRed);
             return v; }, 1},
        {"left and top, width 3", [](Fixture &f) {
             auto *v = f.Add<TfrxView>(0, 0, 20, 10);
             v->Frame()->SetTyp(TfrxFrameTypes{ftLeft, ftTop});
             v->Frame()->SetWidth(3);
             return v; }, 1},
        {"hatch", [](Fixture &f) {
             auto *v = f.Add<TfrxView>(0, 0, 20, 10);
             v->SetBrushStyle(bsCross);
             v->SetColor(clYellow);
             return v; }, 1},
        {"round rectangle curve 0", [=](Fixture &f) { return shape(f, skRoundRectangle, 100, 40); }, 1},
        {"round rectangle curve 2", [=](Fixture &f) {
             auto *v = shape(f, skRoundRectangle, 100, 40);
             v->Curve = 2;
             return v; }, 1},
        {"ellipse filled hatched", [=](Fixture &f) {
             auto *v = shape(f, skEllipse, 30, 20);
             v->SetColor(clRed);
             v->SetBrushStyle(bsFDiagonal);
             return v; }, 1},
        {"rectangle dashed", [=](Fixture &f) {
             auto *v = shape(f, skRectangle, 30, 20);
             v->Frame()->SetStyle(fsDash);
             return v; }, 1},
        {"triangle", [=](Fixture &f) { return shape(f, skTriangle, 30, 20); }, 1},
        {"diamond", [=](Fixture &f) { return shape(f, skDiamond, 30, 20); }, 1},
        {"diagonal1 width 2", [=](Fixture &f) {
             auto *v = shape(f, skDiagonal1, 30, 20);
             v->Frame()->SetWidth(2);
             return v; }, 1},
        {"diagonal2", [=](Fixture &f) { return shape(f, skDiagonal2, 30, 20); }, 1},
        {"steep diagonal width 4", [=](Fixture &f) {
             auto *v = shape(f, skDiagonal2, 10, 30);
             v->Frame()->SetWidth(4);
             return v; }, 1},
        {"rectangle double", [=](Fixture &f) {
             auto *v = shape(f, skRectangle, 40, 30);
             v->Frame()->SetStyle(fsDouble);
             return v; }, 1},
        {"triangle double", [=](Fixture &f) {
             auto *v = shape(f, skTriangle, 40, 30);
             v->Frame()->SetStyle(fsDouble);
             return v; }, 1},
        {"diamond double", [=](Fixture &f) {
             auto *v = shape(f, skDiamond, 40, 30);
             v->Frame()->SetStyle(fsDouble);
             return v; }, 1},
        {"diagonal double", [=](Fixture &f) {
             auto *v = shape(f, skDiagonal2, 40, 30);
             v->Frame()->SetStyle(fsDouble);
             return v; }, 1},
        {"plain line becomes horizontal", [](Fixture &f) { return f.Add<TfrxLineView>(0, 0, 100, 0.5); }, 1},
        {"arrows slanted open", [=](Fixture &f) { return line(f, 60, 30, false, true, true); }, 1},
        {"arrow slanted solid", [=](Fixture &f) { return line(f, 60, 30, true, false, true); }, 1},
        {"arrow nearly vertical", [=](Fixture &f) { return line(f, 8, 60, false, true, true); }, 1},
        {"arrow longer than line", [=](Fixture &f) { return line(f, 12, 6, true, true, false); }, 1},
    };
    // Eight styles, two widths and two fills give 32 cases.
    const QList<TfrxFrameStyle> styles = {fsSolid, fsDash, fsDot, fsDashDot, fsDashDotDot, fsDouble, fsAltDot, fsSquare};
    for (TfrxFrameStyle style : styles)
        for (Extended width : {1.0, 3.0})
            for (TColor fill : {clTransparent, clWhite}) {
                // DrawCase keeps a bare pointer, so the name has to live past this pass of the
                // loop. When the list grows, the byte arrays move but their character buffers stay
                // where they are, and pointers taken earlier remain valid.
                static QList<QByteArray> names;
                names << QStringLiteral("frame %1 width %2 %3").arg(GetEnumName(FrameStyleType(), style)).arg(width)
                                .arg(fill == clTransparent ? "transparent" : "filled").toLatin1();
                // The capture must be by value: style, width and fill are gone by the time the
                // case is run.
                cases << DrawCase{names.last().constData(), [=](Fixture &f) { return frame(f, style, width, fill); }, 1};
            }
    for (TfrxCheckStyle style : {csCross, csCheck, csLineCross, csPlus})
        for (bool checked : {true, false}) {
            // Kept alive for the same reason as the frame names.
            static QList<QByteArray> names;
            names << QStringLiteral("check %1 %2").arg(GetEnumName(CheckStyleType(), style)).arg(checked).toLatin1();
            cases << DrawCase{names.last().constData(), [=](Fixture &f) {
                                  auto *v = f.Add<TfrxCheckBoxView>(0, 0, 20, 20);
                                  v->CheckStyle = style;
                                  // The cast takes the uncheck style with the same number as the
                                  // check style, so each pass sets both of them.
                                  v->UncheckStyle = TfrxUncheckStyle(style);
                                  v->Checked = checked;
                                  return v; }, 1};
        }
    QString text;
    for (const DrawCase &c : cases) {
        // A new fixture for each case keeps views of earlier cases off the band.
        Fixture f;
        TfrxView *v = c.make(f);
        text += QStringLiteral("== %1\n").arg(QLatin1String(c.name)) + Drawn(v, c.scale);
    }
    // The expected drawing was read through once, case by case; rewrite it only on purpose
    // (KILNAR_WRITE_GOLDEN=1) and read the difference.
    const QString path = QStringLiteral(KILNAR_TEST_DIR "/fixtures/views-draw.txt");
    // A run that writes the file goes on to read the same text back, so its comparison says
    // nothing about the drawing. The block also ends the life of the output file, which flushes
    // and closes it before it is opened for reading.
    if (qEnvironmentVariableIsSet("KILNAR_WRITE_GOLDEN")) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text.toUtf8());
    }
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(in.readAll()), text);
}

namespace {

// The view drawn on a white image through the real canvas.
QImage Painted(TfrxView *view, QSize size = QSize(160, 200), Extended scale = 1)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner block destroys the canvas before the image is returned.
        QtCanvas canvas(&image, ckImage);
        view->Draw(&canvas, scale, scale, 0, 0);
    }
    return image;
}

// Pure black only. The mask drops the top byte, which holds no colour in this format, and a grey
// pixel left by smoothing does not count.
bool Black(const QImage &image, int x, int y)
{
    return (image.pixel(x, y) & 0xFFFFFF) == 0;
}

}  // namespace

TEST(ViewsPixels, OnePixelFrameCoversExactlyItsEdges)
{
    Fixture f;
    // With the band at 0 the view's coordinates are the image's coordinates. The fixture's 100
    // would shift everything down.
    f.band.SetTop(0);
    auto *v = f.Add<TfrxView>(10, 20, 100, 50);
    v->Frame()->SetTyp(TfrxFrameTypes{ftLeft, ftRight, ftTop, ftBottom});
    const QImage image = Painted(v);
    int wrong = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Both end pixels belong to the frame: a width of 100 from x = 10 has its sides at 10
            // and 110, so the top edge is 101 pixels long.
            const bool edge = ((x == 10 || x == 110) && y >= 20 && y <= 70) ||
                              ((y == 20 || y == 70) && x >= 10 && x <= 110);
            // Counts missing and stray pixels alike. One total is checked at the end, so a bad
            // frame gives one failure and not thousands.
            wrong += Black(image, x, y) != edge;
        }
    EXPECT_EQ(wrong, 0);
}

TEST(ViewsPixels, ThreePixelSideAndHatch)
{
    Fixture f;
    f.band.SetTop(0);
    auto *v = f.Add<TfrxView>(10, 20, 100, 50);
    v->Frame()->SetTyp(TfrxFrameTypes{ftLeft});
    v->Frame()->SetWidth(3);
    const QImage side = Painted(v);
    // Three pixels wide about x = 10. Without top and bottom neighbours the line is 1 pixel short
    // at each end, which its square caps make up: it covers the rows 20..70 as the rectangle does.
    EXPECT_TRUE(Black(side, 9, 45) && Black(side, 10, 45) && Black(side, 11, 45));
    // The neighbours on both sides must stay clear, otherwise a line wider than three pixels would
    // pass as well.
    EXPECT_FALSE(Black(side, 8, 45) || Black(side, 12, 45));
    EXPECT_TRUE(Black(side, 10, 20) && Black(side, 10, 70));
    EXPECT_FALSE(Black(side, 10, 19) || Black(side, 10, 71));

    // It hangs on the same band, but Painted draws just the view it is given on a new image, so
    // the thick side above does not show.
    auto *h = f.Add<TfrxView>(10, 100, 40, 40);
    // No frame sides are set, so black pixels in the column read below come from the hatch.
    h->SetBrushStyle(bsHorizontal);
    const QImage hatch = Painted(h);
    int rows = 0;
    for (int y = 100; y <= 140; ++y)
        rows += Black(hatch, 30, y) ? 1 : 0;
    // Horizontal hatch lines every 8 pixels, nothing outside the rectangle plus one pixel.
    EXPECT_GE(rows, 4);
    // 41 rows at a spacing of 8 hold five or six lines. The range leaves room for where the
    // pattern starts.
    EXPECT_LE(rows, 6);
    EXPECT_FALSE(Black(hatch, 30, 99) || Black(hatch, 30, 142) || Black(hatch, 52, 110));
}

TEST(ViewsPixels, AltDotSideShowsRoundDots)
{
    // Dots of the dotted pattern are dashes of no length that only their round caps draw.
    Fixture f;
    f.band.SetTop(0);
    auto *v = f.Add<TfrxView>(10, 20, 100, 50);
    v->Frame()->SetTyp(TfrxFrameTypes{ftTop});
    v->Frame()->SetStyle(fsAltDot);
    v->Frame()->SetWidth(4);
    const QImage image = Painted(v);
    int black = 0, runs = 0;
    // Row 20 is the middle of the top side, read from its left end to its right end.
    for (int x = 10; x <= 110; ++x) {
        const bool b = Black(image, x, 20);
        black += b;
        // A run is counted at its first pixel, the one whose left neighbour is not black. At the
        // start that neighbour is x = 9, still inside the image.
        runs += b && !Black(image, x - 1, 20);
    }
    // Dots 4 pixels across, 8 apart: about a dozen separate runs.
    EXPECT_GE(runs, 10);
    // About a dozen dots of 4 pixels make some 50 black pixels, whereas a solid line would make at
    // least 101. The limit tells the two apart.
    EXPECT_LT(black, 80);
}

TEST(ViewsDraw, PageBackgroundOverThePrintableArea)
{
    TfrxReportPage page(nullptr);
    page.SetPaperSize(256);
    page.SetPaperWidth(100);
    page.SetPaperHeight(50);
    page.LeftMargin = 10;
    page.RightMargin = 10;
    page.TopMargin = 5;
    page.BottomMargin = 5;
    page.SetColor(clYellow);
    page.Frame()->SetTyp(TfrxFrameTypes{ftTop});
    RecordingCanvas canvas;
    // A millimetre is about 3.78 pixels, and the edges are rounded: 37.8 to 38, 18.9 to 19, 340.2
    // to 340 and 170.1 to 170. The fill comes first, so the top side lies over it.
    page.Draw(&canvas, 1, 1, 0, 0);
    // 80 x 40 mm from (10 mm, 5 mm): 37.8 .. 340.2 by 18.9 .. 170.1 pixels.
    EXPECT_EQ(canvas.Text(), QStringLiteral("FillRect 38 19 340 170 brush=clYellow/bsSolid\n"
                                            "Line 38 19 340 19 pen=clBlack/1/psSolid/pmCopy/geometric:square\n"));
    canvas.Clear();
    // Despite their names the two switches below also govern the fill and the frame.
    // BackPicturePrintable counts while a page is being printed, BackPictureVisible otherwise.
    page.SetPrintingPage(true);
    page.BackPicturePrintable = false;
    page.Draw(&canvas, 1, 1, 0, 0);
    // Printing is switched off again so that the second drawing depends on the other switch. The
    // single check at the end covers both drawings, since the canvas is not cleared between them.
    page.SetPrintingPage(false);
    page.BackPictureVisible = false;
    page.Draw(&canvas, 1, 1, 0, 0);
    EXPECT_EQ(canvas.Text(), QString());
}
