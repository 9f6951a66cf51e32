/*
 * Pins down which pixels a QtCanvas touches, so that drawing keeps the device conventions callers
 * rely on, such as exclusive right and bottom edges. Most tests draw through the TCanvas interface
 * on a small in-memory image and then compare the set of inked pixels with one worked out by hand.
 * Others check text placement, raster modes and the resolution reported for each kind of device. A
 * PDF page is rendered by external tools and inspected, and random lines are drawn both directly
 * and through a recording, which must agree exactly.
 */
#include <gtest/gtest.h>

#include <QPdfWriter>
#include <QPicture>
#include <QTemporaryDir>
#include <QPainter>
#include <array>
#include <functional>
#include <random>

#include "platform/graphics/tests/CanvasFixture.h"
#include "platform/testmain/TestTools.h"

namespace {

// Clears the brush as well, so shapes drawn afterwards show only their outline. A probe that also
// wants a filled shape has to set a solid brush again.
void BlackPen(TCanvas& c, int width, TPenStyle style = psSolid)
{
    c.Pen()->SetColor(clBlack);
    c.Pen()->SetWidth(width);
    c.Pen()->SetStyle(style);
    c.Brush()->SetStyle(bsClear);
}

// Returns the rows in ascending order, which lets callers compare them with a list or take the
// differences between neighbours.
QList<int> InkRowsAt(ImageCanvas& ic, int x)
{
    QList<int> rows;
    for (int y = 0; y < ic.image.height(); ++y)
        if (ic.Ink().contains({x, y}))
            rows.append(y);
    return rows;
}

// Lengths of the alternating ink and gap runs along a row, from the first ink pixel.
QList<int> Runs(ImageCanvas& ic, int y, int fromX, int toX)
{
    const auto ink = ic.Ink();
    QList<int> runs;
    // Counting starts in the ink state, so fromX should be an ink pixel; otherwise the first entry
    // is 0. Two ink pixels, one gap and one ink pixel give {2, 1, 1}.
    bool on = true;
    int length = 0;
    for (int x = fromX; x < toX; ++x) {
        const bool isInk = ink.contains({x, y});
        if (isInk == on) {
            ++length;
        } else {
            runs.append(length);
            on = isInk;
            length = 1;
        }
    }
    // The run still open at toX is added as it stands, so the last entry may be a dash that was
    // cut short.
    runs.append(length);
    return runs;
}

// One row of the table below: draw runs first on a new canvas, then check looks at the resulting
// pixels. The name only labels failures.
struct Probe
{
    const char* name;
    std::function<void(TCanvas&)> draw;
    std::function<void(ImageCanvas&)> check;
};

}  // namespace

TEST(QtCanvas, DeviceConventionsOnPixels)
{
    const Probe probes[] = {
        {"FillRect leaves out right and bottom",
         [](TCanvas& c) {
             // A QRect made from two corner points includes both, so this one is 10 wide and 5
             // high.
             c.Brush()->SetColor(clBlack);
             c.FillRect(QRect(QPoint(10, 10), QPoint(19, 14)));
         },
         [](ImageCanvas& ic) { EXPECT_EQ(ic.Ink(), PixelsOf(QRect(10, 10, 10, 5))); }},
        {"one-pixel Rectangle outlines inside its box",
         [](TCanvas& c) {
             BlackPen(c, 1);
             c.Rectangle(10, 10, 20, 15);
         },
         [](ImageCanvas& ic) {
             // What remains is a ring one pixel thick: 50 pixels of the box less the 24 inside it.
             EXPECT_EQ(ic.Ink(), PixelsOf(QRect(10, 10, 10, 5)) - PixelsOf(QRect(11, 11, 8, 3)));
         }},
        {"LineTo leaves out its end pixel",
         [](TCanvas& c) {
             BlackPen(c, 1);
             c.MoveTo(0, 5);
             c.LineTo(10, 5);
             c.MoveTo(30, 40);
             c.LineTo(30, 30);  // upward: 40 .. 31
             c.MoveTo(50, 10);
             c.LineTo(40, 20);  // diagonal right to left: (50,10) .. (41,19)
         },
         [](ImageCanvas& ic) {
             // The end points (10, 5), (30, 30) and (40, 20) are missing from the expected set.
             auto expected = PixelsOf(QRect(0, 5, 10, 1)) + PixelsOf(QRect(30, 31, 1, 10));
             for (int i = 0; i < 10; ++i)
                 expected.insert({50 - i, 10 + i});
             EXPECT_EQ(ic.Ink(), expected);
         }},
        {"width 0 draws one pixel",
         [](TCanvas& c) {
             BlackPen(c, 0);
             c.MoveTo(0, 5);
             c.LineTo(10, 5);
         },
         [](ImageCanvas& ic) { EXPECT_EQ(ic.Ink(), PixelsOf(QRect(0, 5, 10, 1))); }},
        {"psInsideFrame keeps a wide pen inside the box",
         [](TCanvas& c) {
             BlackPen(c, 3, psInsideFrame);
             c.Rectangle(10, 10, 30, 30);
         },
         [](ImageCanvas& ic) {
             // The 3 pixels of the pen are taken from the inside on both sides, leaving 20 - 2 * 3
             // = 14.
             EXPECT_EQ(ic.Ink(), PixelsOf(QRect(10, 10, 20, 20)) - PixelsOf(QRect(13, 13, 14, 14)));
         }},
        {"a wide solid Rectangle is centred on its outline",
         [](TCanvas& c) {
             BlackPen(c, 2);
             c.Rectangle(10, 10, 30, 30);
         },
         [](ImageCanvas& ic) {
             // Outline pixels 10 and 29, width 2 covering -1 .. 0 around each.
             EXPECT_EQ(ic.Ink(), PixelsOf(QRect(9, 9, 21, 21)) - PixelsOf(QRect(11, 11, 17, 17)));
         }},
        {"Ellipse never reaches its right and bottom edge",
         [](TCanvas& c) {
             BlackPen(c, 1);
             c.Ellipse(0, 0, 10, 10);
             // BlackPen cleared the brush, so it has to be made solid again for the second
             // ellipse, which is filled without any outline.
             c.Brush()->SetStyle(bsSolid);
             c.Brush()->SetColor(clBlack);
             c.Pen()->SetStyle(psClear);
             c.Ellipse(20, 0, 30, 10);
         },
         [](ImageCanvas& ic) {
             // The two boxes end at the exclusive edges x 10 and x 30, so the last inked columns
             // are 9 and 29 and the last row is 9.
             EXPECT_EQ(ic.InkBounds(), QRect(QPoint(0, 0), QPoint(29, 9)));
             EXPECT_FALSE(ic.Ink().contains({10, 5}));
             EXPECT_TRUE(ic.Ink().contains({0, 5}));
             EXPECT_TRUE(ic.Ink().contains({9, 5}));
             EXPECT_TRUE(ic.Ink().contains({29, 5}));
         }},
        {"dash runs 18 and 6",
         [](TCanvas& c) {
             BlackPen(c, 1, psDash);
             c.MoveTo(0, 5);
             c.LineTo(64, 5);
             c.Pen()->SetStyle(psDashDot);
             c.MoveTo(0, 9);
             c.LineTo(64, 9);
         },
         [](ImageCanvas& ic) {
             // Both patterns repeat after 24 pixels: 18 + 6, and 9 + 6 + 3 + 6. Two repeats take
             // 48 of the 64 pixels, and the remaining 16 cut the pattern off in the middle.
             EXPECT_EQ(Runs(ic, 5, 0, 64), QList<int>({18, 6, 18, 6, 16}));
             EXPECT_EQ(Runs(ic, 9, 0, 64), QList<int>({9, 6, 3, 6, 9, 6, 3, 6, 9, 6, 1}));
         }},
        {"hatch rows 8 apart, hatch background transparent",
         [](TCanvas& c) {
             c.Brush()->SetColor(clBlack);
             c.Brush()->SetStyle(bsHorizontal);
             c.FillRect(QRect(0, 0, 64, 64));
         },
         [](ImageCanvas& ic) {
             const QList<int> rows = InkRowsAt(ic, 5);
             // Only the distance between the hatch rows is fixed, not the row on which the first
             // one falls.
             ASSERT_GE(rows.size(), 7);
             for (int i = 1; i < rows.size(); ++i)
                 EXPECT_EQ(rows[i] - rows[i - 1], 8);
             // Rows times the full width leaves no room for ink between the hatch lines.
             EXPECT_EQ(ic.Ink().size(), rows.size() * 64);
         }},
        {"polygons fill alternate",
         [](TCanvas& c) {
             c.Pen()->SetStyle(psClear);
             c.Brush()->SetColor(clBlack);
             // Two overlapping squares in one outline: the overlap stays empty.
             c.Polygon({{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}, {10, 10}, {30, 10}, {30, 30}, {10, 30}, {10, 10}});
         },
         [](ImageCanvas& ic) {
             // A point in one square is enclosed once and is filled, while (15, 15) is enclosed
             // twice and stays empty. The edge joining the two squares is walked out and back, so
             // it encloses nothing.
             EXPECT_TRUE(ic.Ink().contains({5, 5}));
             EXPECT_FALSE(ic.Ink().contains({15, 15}));
             EXPECT_TRUE(ic.Ink().contains({25, 25}));
         }},
        {"a clip intersected and restored",
         [](TCanvas& c) {
             c.Brush()->SetColor(clBlack);
             // The clip has to be saved before it is narrowed, since RestoreClip is expected to
             // bring back the whole 64 by 64 surface. The two rectangles share only columns and
             // rows 5 to 9.
             c.SaveClip();
             c.IntersectClip(QRect(0, 0, 10, 10));
             c.IntersectClip(QRect(5, 5, 20, 20));
             EXPECT_EQ(c.ClipRect(), QRect(5, 5, 5, 5));
             EXPECT_FALSE(c.RectVisible(QRect(20, 20, 5, 5)));
             c.FillRect(QRect(0, 0, 30, 30));
             c.RestoreClip();
             EXPECT_EQ(c.ClipRect(), QRect(0, 0, 64, 64));
             c.FillRect(QRect(40, 40, 2, 2));
         },
         [](ImageCanvas& ic) { EXPECT_EQ(ic.Ink(), PixelsOf(QRect(5, 5, 5, 5)) + PixelsOf(QRect(40, 40, 2, 2))); }},
        {"clNone paints nothing",
         [](TCanvas& c) {
             c.Pen()->SetColor(clNone);
             c.Brush()->SetColor(clNone);
             c.Rectangle(0, 0, 20, 20);
             c.FillRect(QRect(0, 0, 20, 20));
             c.Font()->SetColor(clNone);
             c.Brush()->SetStyle(bsClear);
             c.TextOut(0, 30, "HHH");
         },
         [](ImageCanvas& ic) { EXPECT_TRUE(ic.Ink().isEmpty()); }},
    };
    for (const Probe& probe : probes) {
        SCOPED_TRACE(probe.name);
        // Each probe gets a new canvas, so pen, brush and clip settings cannot leak from one into
        // the next.
        ImageCanvas ic;
        probe.draw(*ic.canvas);
        probe.check(ic);
    }
}

TEST(QtCanvas, LinesOfWidthOneToFourCoverTheEvenOddRule)
{
    for (int w = 1; w <= 4; ++w) {
        ImageCanvas ic;
        BlackPen(*ic.canvas, w);
        ic.canvas->MoveTo(10, 20);
        ic.canvas->LineTo(50, 20);
        QList<int> expected;
        // An even width puts its extra row above the line: width 2 covers rows 19 and 20, width 3
        // rows 19 to 21, and width 4 rows 18 to 21.
        for (int y = 20 - w / 2; y < 20 - w / 2 + w; ++y)
            expected.append(y);
        // Column 30 is the middle of the line, far from both ends, so the shape of the caps plays
        // no part.
        EXPECT_EQ(InkRowsAt(ic, 30), expected) << "width " << w;
    }
}

TEST(QtCanvas, TextStandsOnItsCellAndTurnsWithEscapement)
{
    ImageCanvas ic(120, 120);
    TCanvas& c = *ic.canvas;
    c.Font()->SetName("Arial");
    c.Font()->SetSize(10);
    c.Font()->SetColor(clBlack);
    c.Brush()->SetStyle(bsClear);
    const int ascent = c.TextMetrics().Ascent;
    c.TextOut(10, 20, "H");
    const QRect h = ic.InkBounds();
    // The y given to TextOut is the top of the text cell. The baseline lies one ascent below it,
    // and the H stands on the row just above the baseline.
    EXPECT_EQ(h.bottom(), 20 + ascent - 1);
    EXPECT_EQ(c.PenPos(), QPoint(10 + c.TextWidth("H"), 20));

    ImageCanvas turned(120, 120);
    TCanvas& t = *turned.canvas;
    t.Font()->Assign(c.Font());
    // The angle is in tenths of a degree, so 900 is a quarter turn anticlockwise.
    t.Font()->SetOrientation(900);
    t.Brush()->SetStyle(bsClear);
    t.TextOut(20, 100, "HHHH");
    const QRect up = turned.InkBounds();
    EXPECT_GT(up.height(), 2 * up.width());  // runs upward
    EXPECT_LE(up.bottom(), 100);
    EXPECT_GE(up.left(), 20);  // the cell's top lies toward +x once turned
}

TEST(QtCanvas, TextBackgroundOpaqueOnlyWithASolidBrush)
{
    ImageCanvas ic;
    TCanvas& c = *ic.canvas;
    c.Font()->SetName("Arial");
    // White glyphs leave no ink of their own on the white image, so ink at the cell's corner can
    // only come from the background.
    c.Font()->SetColor(clWhite);
    c.Brush()->SetColor(clBlack);
    c.TextOut(0, 0, "ab");
    EXPECT_TRUE(ic.Ink().contains({0, 0}));  // the cell is filled, the glyphs are white
    c.Brush()->SetStyle(bsClear);
    c.TextOut(0, 30, "ab");
    EXPECT_FALSE(ic.Ink().contains({0, 30}));
}

TEST(QtCanvas, XorTwiceRestoresThePixels)
{
    ImageCanvas ic;
    TCanvas& c = *ic.canvas;
    c.Brush()->SetColor(clTeal);
    c.FillRect(QRect(0, 0, 32, 64));
    // The copy owns its pixels, so the drawing that follows cannot change the snapshot.
    const QImage before = ic.Pixels().copy();
    c.Pen()->SetMode(pmXor);
    c.Pen()->SetColor(clYellow);
    c.Pen()->SetWidth(3);
    c.Brush()->SetColor(clRed);
    // The second pass has to repeat the first exactly, as a pixel comes back only when the same
    // value is applied to it twice. Both wide and one-pixel lines are covered, and the shapes
    // cross teal as well as white ground.
    for (int i = 0; i < 2; ++i) {
        c.Rectangle(5, 5, 50, 40);
        c.MoveTo(0, 60);
        c.LineTo(60, 2);
        c.Pen()->SetWidth(1);
        c.MoveTo(0, 0);
        c.LineTo(60, 50);
        // Restores the width with which the pass began; otherwise the second rectangle would be
        // thinner than the first and would not cancel it.
        c.Pen()->SetWidth(3);
    }
    const QImage after = ic.Pixels();
    EXPECT_EQ(after, before);
    c.Pen()->SetMode(pmNot);
    c.MoveTo(0, 62);
    c.LineTo(50, 62);
    // The line crosses both grounds, teal up to column 31 and white from column 32 on. Inverting
    // teal, 0x008080, gives 0xFF7F7F.
    EXPECT_EQ(ic.Pixels().pixel(40, 62) & 0xFFFFFF, 0x000000u);  // white inverted
    EXPECT_EQ(ic.Pixels().pixel(2, 62) & 0xFFFFFF, 0xFF7F7Fu);   // teal inverted
}

TEST(QtCanvas, ScreenImageAndPictureReportNinetySixDpi)
{
    QImage image(10, 10, QImage::Format_RGB32);
    // This is 254 dots per inch, which the canvas must disregard for an image.
    image.setDotsPerMeterX(10000);
    QtCanvas c(&image, ckImage);
    EXPECT_EQ(c.DpiX(), 96);
    EXPECT_EQ(c.Font()->PixelsPerInch(), 96);
    EXPECT_EQ(c.Font()->Size(), 8);
    QPicture picture;
    QtCanvas pc(&picture, ckMetafile);
    EXPECT_EQ(pc.DpiY(), 96);
    EXPECT_EQ(pc.Kind(), ckMetafile);
}

TEST(QtCanvas, PixelsReadAndWrite)
{
    ImageCanvas ic;
    TCanvas& c = *ic.canvas;
    c.SetPixels(3, 4, clRed);
    EXPECT_EQ(c.Pixels(3, 4), clRed);
    EXPECT_EQ(c.Pixels(0, 0), clWhite);
    // Column 100 lies outside the 64-pixel image.
    EXPECT_EQ(c.Pixels(100, 0), CLR_INVALID);
}

TEST(QtCanvas, TextWithAdvancesClipOpaqueAndRightToLeft)
{
    // Ink columns of each 20-pixel cell: "H" is wider than "I".
    auto cellWidths = [](ImageCanvas& ic, int y0, int y1) {
        QList<int> widths;
        for (int cell = 0; cell < 2; ++cell) {
            // The cells span columns 10 to 29 and 30 to 49. A cell without ink yields a large
            // negative width, which fails the comparisons instead of passing for a narrow glyph.
            int left = INT_MAX, right = -1;
            for (const auto& p : ic.Ink())
                if (p.second >= y0 && p.second < y1 && p.first >= 10 + cell * 20 && p.first < 30 + cell * 20) {
                    left = std::min(left, p.first);
                    right = std::max(right, p.first);
                }
            widths.append(right - left + 1);
        }
        return widths;
    };
    ImageCanvas ic(80, 80);
    TCanvas& c = *ic.canvas;
    c.Font()->SetName("Arial");
    c.Font()->SetSize(10);
    c.Font()->SetColor(clBlack);
    c.Brush()->SetStyle(bsClear);
    // Equal advances keep the two cells in place when the reading order is reversed, so only the
    // glyphs change places and their widths can be compared crosswise.
    const int dx[] = {20, 20};
    c.ExtTextOut(10, 0, 0, nullptr, "HI", dx);
    c.ExtTextOut(10, 20, ETO_RTLREADING, nullptr, "HI", dx);
    const QList<int> ltr = cellWidths(ic, 0, 20), rtl = cellWidths(ic, 20, 40);
    EXPECT_GT(ltr[0], ltr[1]);
    EXPECT_EQ(rtl[0], ltr[1]);
    EXPECT_EQ(rtl[1], ltr[0]);

    // ETO_OPAQUE fills the rectangle in the brush colour, ETO_CLIPPED keeps the glyphs inside it.
    c.Brush()->SetStyle(bsSolid);
    c.Brush()->SetColor(clGray);
    const QRect box(10, 50, 8, 20);
    c.ExtTextOut(10, 50, ETO_OPAQUE | ETO_CLIPPED, &box, "HHHH", nullptr);
    const QImage& im = ic.Pixels();
    EXPECT_EQ(im.pixel(10, 69) & 0xFFFFFF, 0x808080u);
    // Column 18 is the first one to the right of the box, and four H's would reach well past it
    // without the clip.
    for (int y = 45; y < 75; ++y)
        EXPECT_EQ(im.pixel(18, y) & 0xFFFFFF, 0xFFFFFFu) << y;
}

TEST(QtCanvas, APrinterLikeDeviceKeepsItsResolution)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("page.pdf");
    {
        // The inner block destroys the canvas first and then the writer, which completes the file
        // before the tools open it.
        QPdfWriter writer(path);
        writer.setResolution(600);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QtCanvas c(&writer, ckPrinter);
        EXPECT_EQ(c.DpiX(), 600);
        c.Font()->SetName("Arial");
        c.Font()->SetSize(10);
        // Ten points at 600 dpi are 10 * 600 / 72 = 83.3 pixels; the sign marks a character height
        // rather than a cell height.
        EXPECT_EQ(c.Font()->Height(), -83);
        EXPECT_EQ(c.TextWidth("a"), 46);
        c.Brush()->SetStyle(bsClear);
        c.TextOut(600, 600, "Kiln 1");
        c.Pen()->SetWidth(20);
        c.Rectangle(500, 500, 2000, 800);
    }
    const QByteArray info = RunTool(Tool("pdfinfo"), {path});
    EXPECT_TRUE(QString::fromUtf8(info).simplified().contains("Pages: 1")) << info.toStdString();
    // Rendered at 60 dpi, a tenth of the canvas's pixels: the text's ink and the frame's lines.
    RunTool(Tool("pdftoppm"), {"-r", "60", "-gray", "-png", "-singlefile", path, dir.filePath("page")});
    const QImage page(dir.filePath("page.png"));
    ASSERT_FALSE(page.isNull());
    // Counts the pixels darker than mid-grey; the rectangle must lie within the page.
    auto inkIn = [&](const QRect& r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += qGray(page.pixel(x, y)) < 128;
        return n;
    };
    EXPECT_GT(inkIn(QRect(60, 60, 25, 10)), 10);  // "Kiln 1"
    // The frame's 20-pixel pen is about 2 pixels wide here, centred near x 50. Over 20 rows that
    // comes to around 40 dark pixels, well above the limit.
    EXPECT_GT(inkIn(QRect(48, 55, 4, 20)), 20);   // the left side at x 500
    EXPECT_EQ(inkIn(QRect(0, 0, 45, 45)), 0);
}

// A line drawn on pixels covers what the same line recorded as a picture covers once played back
// on pixels (the recording keeps each stroke as its simplified outline). Seeded: single segments
// level, upright, slanted and of no length, with every end cap, at several scales, and polylines,
// which overlap themselves.
TEST(QtCanvas, LinesOnPixelsMatchTheirRecordingPlayedBack)
{
    // The generator's sequence is fixed by the C++ standard, and taking a remainder avoids the
    // library's distributions, whose results may differ between implementations. A given line
    // number thus stands for the same case everywhere.
    std::mt19937 random(20261215);
    auto below = [&](int n) { return int(random() % unsigned(n)); };
    for (int i = 0; i < 2000; ++i) {
        const int width = 1 + below(7);
        const bool geometric = below(3) > 0 || width == 1; // a plain pen of 1 pixel draws by pixels
        const TPenEndCap cap = std::array{pecSquare, pecFlat, pecRound}[size_t(below(3))];
        // Listing 1.0 twice leaves about half of the lines unscaled.
        const double scale = std::array{1.0, 1.0, 1.5, 0.37}[size_t(below(4))];
        // Values inside braces are evaluated from left to right, so x is drawn from the generator
        // before y and the sequence stays reproducible.
        QList<QPoint> points{{below(64), below(64)}};
        switch (below(4)) {
        case 0: points.append({below(64), points[0].y()}); break;
        case 1: points.append({points[0].x(), below(64)}); break;
        case 2: points.append({below(64), below(64)}); break;
        default: points.append(points[0]); break;
        }
        if (below(4) == 0)
            points.append({below(64), below(64)});
        // The same steps run for both devices, with the scale set on the painter before the canvas
        // is attached. The recording already includes the scale, so it is played back without one.
        auto draw = [&](QPaintDevice* device, TCanvasKind kind) {
            QPainter p(device);
            p.scale(scale, scale);
            QtCanvas c(&p, kind, 96);
            c.Pen()->SetColor(clBlack);
            c.Pen()->SetStyle(psSolid);
            if (geometric)
                c.Pen()->SetGeometric(width, cap);
            else
                c.Pen()->SetWidth(width);
            c.MoveTo(points[0].x(), points[0].y());
            for (qsizetype k = 1; k < points.size(); ++k)
                c.LineTo(points[k].x(), points[k].y());
        };
        QImage direct(64, 64, QImage::Format_RGB32), played(64, 64, QImage::Format_RGB32);
        direct.fill(Qt::white);
        played.fill(Qt::white);
        draw(&direct, ckImage);
        QPicture picture;
        draw(&picture, ckMetafile);
        {
            QPainter p(&played);
            p.drawPicture(0, 0, picture);
        }
        // No tolerance is allowed here: a single differing pixel fails the test. Points beyond the
        // image, such as 63 * 1.5 = 94.5, are cut off alike on both sides.
        int differ = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                differ += direct.pixel(x, y) != played.pixel(x, y);
        SCOPED_TRACE(testing::Message() << "line " << i << ": width " << width << (geometric ? " geometric cap " : " plain ")
                                        << int(cap) << " scale " << scale << " through " << points.size()
                                        << " points from (" << points[0].x() << ", " << points[0].y() << ") to ("
                                        << points[1].x() << ", " << points[1].y() << ")");
        // Stops at the first line that differs, with the trace naming its pen, scale and first two
        // points.
        ASSERT_EQ(differ, 0);
    }
}
