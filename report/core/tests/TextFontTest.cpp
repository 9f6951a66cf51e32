/*
 * Runs the text layout on real fonts: metrics and advances on the measuring canvas, line widths on
 * several output devices, a sheet of samples saved as an image, and the lock shared by instances
 * on different threads. The layout measures at 600 dpi, and a screen pixel is 1/96 inch, so
 * measured widths are divided by 6.25 to get screen pixels and multiplied by the device's scale to
 * get output pixels. The expected metrics hold for Liberation Sans, which stands in for Arial.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <thread>

#include "platform/graphics/RecordingCanvas.h"
#include "platform/graphics/tests/CanvasFixture.h"
#include "platform/testmain/TestTools.h"
#include "report/core/tests/TextLayoutFixture.h"

// The layout engine on the real fonts the build installs.

namespace {

// Long enough to wrap into at least three lines at a width of 300 pixels, which the Wysiwyg test
// requires so that it has lines other than the last to check.
const QString kParagraph = QStringLiteral(
    "Печь нагревается до заданной температуры по программе обжига, после чего регистратор записывает "
    "показания трёх термопар каждые десять секунд до конца выдержки и остывания изделий.");

// The engine's own measuring of a text in its measuring font, as running sums.
QList<int> LayoutExtents(TfrxDrawText& dt, const QString& text)
{
    // Extents writes one sum for each character straight into this buffer, so it must have the
    // length of the text beforehand.
    QList<int> out(text.size());
    TfrxCanvasMeasurer(dt.MeasureCanvas()).Extents(*dt.MeasureCanvas()->Font(), text, out.data());
    return out;
}

TEST(TextFont, ArialTenPointOnTheMeasuringCanvas)
{
    TfrxDrawText dt;
    dt.SetFont(MakeFont().get());
    const FontInstance& font = dt.MeasureCanvas()->CurrentFont();
    EXPECT_EQ(font.Ref().Family, QStringLiteral("Liberation Sans"));
    // 10 pt at 600 dpi is 10 x 600 / 72 = 83.3 pixels, rounded to 83.
    EXPECT_EQ(font.Ppem(), 83);
    EXPECT_EQ(font.Advance(QStringLiteral("a"), 0), 46);
    EXPECT_EQ(font.Height(), 93);
    // The cell height is measured at 600 dpi but returned in screen pixels of 96 dpi, hence the
    // division by 600 / 96 = 6.25.
    EXPECT_DOUBLE_EQ(dt.TextHeight(), 93 / 6.25);
}

// The advances the layout measures, against fontTools reading the same font files.
TEST(TextFont, MeasuringAgreesWithTheFontFiles)
{
    const QStringList texts = {kParagraph.left(60), QStringLiteral("Kiln 1250 °C, ramp 150/h"), QStringLiteral("x2 y")};
    // The script runs once for all styles. Both lists grow in step, one line for each style and
    // text, so the order of the two must stay the same for the final comparison to hold.
    QByteArray input;
    QStringList ours;
    for (TFontStyles style : {TFontStyles(), TFontStyles({fsBold}), TFontStyles({fsItalic})}) {
        TfrxDrawText dt;
        dt.SetFont(MakeFont(QStringLiteral("Arial"), 10, style).get());
        const FontInstance& font = dt.MeasureCanvas()->CurrentFont();
        // With simulated bold there would be no bold font file whose advances the script could
        // read.
        ASSERT_FALSE(font.Ref().SimulateBold);
        for (const QString& text : texts) {
            QStringList sums;
            for (int s : LayoutExtents(dt, text))
                sums << QString::number(s);
            // Running sums joined by commas, a tab, then the cell height: the script's output is
            // compared with this as text, so the format must match exactly.
            ours << sums.join(',') + '\t' + QString::number(TfrxCanvasMeasurer(dt.MeasureCanvas()).CellHeight(*dt.MeasureCanvas()->Font()));
            // Tabs separate the fields and a line break ends the record, so the sample texts must
            // contain neither.
            input += (font.Ref().File + '\t' + QString::number(font.Ppem()) + '\t' + text + '\n').toUtf8();
        }
    }
    const QString python = QFileInfo("/usr/bin/python3").isExecutable() ? "/usr/bin/python3" : Tool("python3");
    const QByteArray out = RunTool(python, {KILNAR_SOURCE_DIR "/platform/graphics/tests/font_oracle.py"}, input);
    EXPECT_EQ(QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts), ours);
}

struct Device
{
    const char* name;
    TCanvasKind kind;
    int dpi;
    Extended scale;  // output pixels per screen pixel
};

// With Wysiwyg every left-aligned line spans its layout width at the output's scale, and every
// justified line the whole text area, at every zoom and on a printer.
TEST(TextFont, WysiwygLinesKeepTheirWidthOnEveryDevice)
{
    const Device devices[] = {
        {"zoom 1", ckRecording, 96, 1},
        {"zoom 1.5", ckRecording, 96, 1.5},
        {"zoom 2", ckRecording, 96, 2},
        {"printer 600 dpi", ckPrinter, 600, 6.25},
    };
    // The layout's measuring font built by hand, without TfrxDrawText, to get widths independent
    // of it. A negative height sets the em size, not the cell height, so this is the 83 pixel font
    // again.
    TFont measureFont;
    measureFont.SetName(QStringLiteral("Arial"));
    measureFont.SetPixelsPerInch(600);
    measureFont.SetHeight(-83);
    const FontInstance measure(measureFont);
    for (const Device& d : devices) {
        SCOPED_TRACE(d.name);
        TfrxDrawText dt;
        dt.SetFont(MakeFont().get());
        dt.SetOptions(true, true, false, true, false, true, 0);
        const int width = 300;
        const bool printer = d.kind == ckPrinter;
        const TfrxIntRect clip{0, 0, int(Round(width * d.scale)), int(Round(1000 * d.scale))};
        // A zoom is passed as the scale, whereas the printer gets scale 1 and its resolution comes
        // from the canvas. The clip rectangle is in output pixels in both cases; for the printer
        // it is 300 x 6.25 = 1875 wide.
        dt.SetDimensions(printer ? 1 : d.scale, printer ? 1 : d.scale, 1, TfrxIntRect{0, 0, width, 1000}, clip);
        for (int align : {haLeft, haBlock}) {
            TWideStrings text;
            text.Add(kParagraph);
            dt.SetText(&text);
            ASSERT_GE(dt.WrappedLines.Count(), 3);
            RecordingCanvas canvas(d.kind, d.dpi);
            dt.DrawText(&canvas, align, vaTop);
            // One record for each wrapped line, which lets the loop pair them by index.
            ASSERT_EQ(canvas.Records().size(), dt.WrappedLines.Count());
            for (int i = 0; i < dt.WrappedLines.Count(); ++i) {
                const TCanvasRecord& r = canvas.Records()[i];
                int drawn = 0;
                for (int a : r.Advances)
                    drawn += a;
                const bool last = i == dt.WrappedLines.Count() - 1;
                // A justified line has to fill the clip width to the pixel. The last line of the
                // paragraph and left-aligned lines keep their measured width, where rounding may
                // cost one pixel.
                if (align == haBlock && !last) {
                    EXPECT_EQ(drawn, clip.Right) << "line " << i;
                } else {
                    const Extended layoutWidth = measure.Width(r.Text) / 6.25;
                    EXPECT_NEAR(drawn, layoutWidth * d.scale, 1) << "line " << i;
                }
            }
        }
    }
}

// A sheet of alignments, angles, tags and sub- and superscripts for a person to look at:
// build/artefacts/report-core/text-sheet.png.
TEST(TextFont, Sheet)
{
    ImageCanvas ic(900, 640);
    TCanvas& c = *ic.canvas;
    // With a clear brush Rectangle draws only the outline and does not fill the block.
    c.Brush()->SetStyle(bsClear);
    c.Pen()->SetColor(clSilver);
    TfrxDrawText dt;
    // One TfrxDrawText serves all blocks, so each call sets font, options, gaps and dimensions
    // again; otherwise the angle or style of the block before would carry over.
    auto block = [&](const TfrxIntRect& r, const QStringList& lines, int h, int v, int rotation,
                     TFontStyles style = {}) {
        c.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
        TfrxDrawTextLock lock(&dt);
        dt.SetFont(MakeFont(QStringLiteral("Arial"), 10, style).get());
        dt.SetOptions(true, true, false, true, true, true, rotation);
        dt.SetGaps(0, 0, 0);
        // The layout rectangle starts at 0 and has only the size of the block; the clip rectangle
        // r gives its place on the sheet.
        dt.SetDimensions(1, 1, 1, TfrxIntRect{0, 0, r.Right - r.Left, r.Bottom - r.Top}, r);
        SetLines(dt, lines);
        dt.DrawText(&c, h, v);
    };
    const QStringList text = {kParagraph.left(120)};
    block({10, 10, 210, 110}, text, haLeft, vaTop, 0);
    block({220, 10, 420, 110}, text, haRight, vaCenter, 0);
    block({430, 10, 630, 110}, text, haCenter, vaBottom, 0);
    block({640, 10, 840, 110}, text, haBlock, vaTop, 0);
    block({10, 120, 210, 320}, {"Rotated 90 degrees", "second line"}, haLeft, vaTop, 90);
    block({220, 120, 420, 320}, {"Rotated 45 degrees", "second line"}, haLeft, vaTop, 45);
    block({430, 120, 630, 320}, {"Rotated 180 degrees", "second line"}, haCenter, vaCenter, 180);
    block({640, 120, 840, 320}, {"Rotated 270 degrees", "second line"}, haRight, vaBottom, 270);
    block({10, 330, 420, 430},
          {"<b>Bold</b>, <i>italic</i>, <u>underlined</u>, <strike>struck</strike>",
           "<font color=\"#FF0000\">red</font> and <font color=blue>blue</font> text",
           "H<sub>2</sub>O and E = mc<sup>2</sup>, <b>bold<sub>low</sub></b>"},
          haLeft, vaTop, 0);
    block({430, 330, 840, 430}, {"Bold right-aligned line", "and its second line"}, haRight, vaTop, 0, {fsBold});
    block({10, 440, 420, 630}, {"<nowrap>Kept together across the blanks</nowrap> " + kParagraph.left(90)}, haBlock,
          vaCenter, 0);
    block({430, 440, 840, 630}, {"Rotated 315 degrees", "second line", "third line"}, haLeft, vaTop, 315);

    const QImage& image = ic.Pixels();
    // Saving an image does not create folders, so the path has to exist first.
    QDir().mkpath(QStringLiteral(KILNAR_BIN_DIR "/../artefacts/report-core"));
    const QString path = QStringLiteral(KILNAR_BIN_DIR "/../artefacts/report-core/text-sheet.png");
    ASSERT_TRUE(image.save(path));
    // Every block got ink.
    const QSet<QPair<int, int>> ink = ic.Ink();
    // Three sample blocks, given as x, y, width and height, unlike the left, top, right and bottom
    // passed to block. Each is shrunk by 2 pixels a side, so that the frame does not count as ink.
    for (const QRect& r : {QRect(10, 10, 200, 100), QRect(640, 120, 200, 200), QRect(10, 330, 410, 100)}) {
        int inside = 0;
        for (const auto& p : ink)
            inside += r.adjusted(2, 2, -2, -2).contains(p.first, p.second);
        EXPECT_GT(inside, 50) << r.x() << "," << r.y();
    }
}

// Two instances on two threads hold the one lock in turn.
TEST(TextFont, InstancesOnTwoThreadsSerialise)
{
    // The number of threads between taking the lock and the end of a pass. fetch_add returns the
    // value before the addition, so anything but 0 means that another thread was inside as well.
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    auto work = [&](int seed) {
        TfrxDrawText dt;
        for (int i = 0; i < 200; ++i) {
            TfrxDrawTextLock lock(&dt);
            if (inside.fetch_add(1) != 0)
                overlaps.fetch_add(1);
            dt.SetFont(MakeFont(QStringLiteral("Arial"), 8 + (seed + i) % 5).get());
            dt.SetOptions(true, true, false, true, false, true, 0);
            dt.SetDimensions(1, 1, 1, TfrxIntRect{0, 0, 100, 100}, TfrxIntRect{0, 0, 100, 100});
            SetLines(dt, {kParagraph.left(40 + i % 50)});
            EXPECT_GT(dt.CalcHeight(), 0);
            // Invites the other thread to run while the lock is still held, which makes an overlap
            // more likely to show if the lock did not work.
            std::this_thread::yield();
            // Must come before the lock is released at the end of the pass, or the next holder
            // could still find 1 and count a false overlap.
            inside.fetch_sub(1);
        }
    };
    std::thread a(work, 0);
    std::thread b(work, 1);
    a.join();
    b.join();
    EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
