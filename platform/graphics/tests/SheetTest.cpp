/*
 * Draws pens, hatches, shapes, turned text and a JPEG that has been through a stream onto one 640
 * by 480 picture and saves it as a PNG. The canvas keeps its pen, brush and font from call to
 * call, so each block sets what it needs and puts back what the next must not inherit. The test
 * itself asks only that the file is saved and that enough of the picture is inked.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/JpegImage.h"
#include "platform/graphics/tests/CanvasFixture.h"

// One sheet of everything the canvas draws, written for a person to look at:
// build/artefacts/graphics/sheet.png.
TEST(Sheet, PensHatchesShapesTextAndAStretchedJpeg)
{
    ImageCanvas ic(640, 480);
    TCanvas& c = *ic.canvas;
    c.Font()->SetName("Arial");
    c.Font()->SetSize(9);
    c.Font()->SetColor(clBlack);
    c.Brush()->SetStyle(bsClear);

    const TPenStyle styles[] = {psSolid, psDash, psDot, psDashDot, psDashDotDot};
    for (int i = 0; i < 5; ++i) {
        c.Pen()->SetStyle(styles[i]);
        c.MoveTo(10, 20 + i * 10);
        c.LineTo(150, 20 + i * 10);
    }
    c.Pen()->SetStyle(psSolid);
    for (int w = 1; w <= 6; ++w) {
        c.Pen()->SetWidth(w);
        c.MoveTo(10, 80 + w * 12);
        c.LineTo(150, 80 + w * 12);
    }
    const TPenEndCap caps[] = {pecRound, pecSquare, pecFlat};
    for (int i = 0; i < 3; ++i) {
        // Only the last line, the one with flat caps, gets a dash pattern.
        c.Pen()->SetGeometric(8, caps[i], i == 2 ? QList<int>{8, 8} : QList<int>{});
        c.MoveTo(20, 180 + i * 16);
        c.LineTo(140, 180 + i * 16);
    }
    c.Pen()->ClearGeometric();
    c.Pen()->SetWidth(1);

    const TBrushStyle hatches[] = {bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross};
    for (int i = 0; i < 6; ++i) {
        c.Brush()->SetStyle(hatches[i]);
        c.Brush()->SetColor(clNavy);
        c.Rectangle(170 + i * 45, 10, 210 + i * 45, 50);
    }

    c.Brush()->SetStyle(bsSolid);
    c.Brush()->SetColor(clYellow);
    c.Pen()->SetColor(clMaroon);
    c.Pen()->SetWidth(3);
    c.Rectangle(170, 70, 240, 120);
    c.RoundRect(250, 70, 320, 120, 20, 20);
    c.Ellipse(330, 70, 400, 120);
    c.Brush()->SetColor(clLime);
    // The five points are joined in star order, so the outline crosses itself and shows how the
    // middle is filled.
    c.Polygon({{410, 120}, {445, 70}, {480, 120}, {410, 85}, {480, 85}});
    c.Pen()->SetStyle(psInsideFrame);
    c.Pen()->SetWidth(5);
    c.Brush()->SetStyle(bsClear);
    c.Rectangle(490, 70, 560, 120);
    c.Pen()->SetStyle(psSolid);
    c.Pen()->SetWidth(1);
    c.Pen()->SetColor(clBlack);

    const QString faces[] = {"Arial", "Times New Roman", "Courier New"};
    for (int i = 0; i < 3; ++i) {
        c.Font()->SetName(faces[i]);
        c.Font()->SetSize(12);
        c.Font()->SetStyle(i == 1 ? TFontStyles({fsItalic, fsUnderline}) : i == 2 ? TFontStyles({fsBold, fsStrikeOut}) : TFontStyles());
        c.Font()->SetOrientation(0);
        c.Brush()->SetStyle(bsClear);
        c.TextOut(170, 140 + i * 24, faces[i] + QStringLiteral(": Печь 1234 — ÄÖÜ"));
        // The orientation counts tenths of a degree: 0, 450 and 900 are the 0, 45 and 90 of the
        // label.
        c.Font()->SetOrientation(i * 450);
        c.TextOut(200 + i * 60, 330, QStringLiteral("Angle %1").arg(i * 45));
    }
    c.Font()->SetOrientation(0);
    c.Font()->SetName("Arial");
    c.Font()->SetStyle({});
    c.Brush()->SetStyle(bsSolid);
    c.Brush()->SetColor(clInfoBk);
    const QRect clip(420, 220, 120, 20);
    c.TextRect(clip, 400, 222, QStringLiteral("clipped text that runs past its box"));
    c.Brush()->SetStyle(bsClear);
    // One pixel larger on each side, so that the frame surrounds the clipped box.
    c.FrameRect(clip.adjusted(-1, -1, 1, 1));

    // Red rises to 31 * 8 = 248 from left to right while blue falls from 255 to 7, and green rises
    // to 240 downwards, so a mirrored picture or swapped channels can be seen.
    QImage gradient(32, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            gradient.setPixel(x, y, qRgb(x * 8, y * 16, 255 - x * 8));
    TBitmap bitmap;
    bitmap.SetImage(gradient);
    TJPEGImage jpeg;
    jpeg.Assign(&bitmap);
    TMemoryStream data;
    jpeg.SaveToStream(&data);
    // Saving leaves the stream at its end, and loading reads from the current position.
    data.SetPosition(0);
    TJPEGImage loaded;
    loaded.LoadFromStream(&data);
    c.StretchDraw(QRect(10, 260, 160, 80), &loaded);
    c.StretchDraw(QRect(10, 350, 160, 80), &loaded, true);

    // QImage::save does not create a missing directory.
    QDir().mkpath(KILNAR_ARTEFACTS_DIR);
    const QString path = QStringLiteral(KILNAR_ARTEFACTS_DIR "/sheet.png");
    ASSERT_TRUE(ic.Pixels().save(path));
    EXPECT_GT(ic.Ink().size(), 5000);
}
