/*
 * Checks bitmap reading and writing against ImageMagick and against the bitmap's own round trip.
 * Pattern supplies small images with a known number of colours, and kDepths lists for each depth
 * the tool's options and the pixel format expected. The first two tests walk that table in
 * opposite directions, one reading the tool's files and one having the tool compare ours. The
 * remaining tests cover alpha, row order, damaged input, and the canvas with its transparent
 * colour.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QtEndian>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/QtCanvas.h"
#include "platform/testmain/TestTools.h"
#include "platform/testmain/TestFiles.h"

namespace {

// A picture with the given number of distinct opaque colours (at most 9 × 7).
QImage Pattern(int colours, bool alpha = false)
{
    QImage image(9, 7, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            // Colours repeat in reading order. Blue alone, 255 - 3i, differs for each i up to 62,
            // so the colours are distinct: i = 10 gives (114, 142, 225).
            const int i = (y * 9 + x) % colours;
            QRgb c = colours == 2 ? (i ? qRgb(255, 255, 255) : qRgb(0, 0, 0)) : qRgb(i * 37 % 256, i * 91 % 256, 255 - i * 3);
            if (alpha)
                c = qRgba(qRed(c), qGreen(c), qBlue(c), (x * 28) % 256);
            image.setPixel(x, y, c);
        }
    return image;
}

// What ImageMagick reads from a file, as RGBA bytes.
QByteArray MagickRgba(const QString& path)
{
    // The tool writes the raw bytes to its standard output, eight bits per channel, in the same
    // order as Rgba below.
    return RunTool(Tool("convert"), {path, "-depth", "8", "rgba:-"});
}

QByteArray Rgba(const QImage& image)
{
    QByteArray out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            out.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c))).append(char(qAlpha(c)));
        }
    return out;
}

struct Depth
{
    // Compared with the bit count the file's header states at offset 28.
    int bits;
    int colours;
    // The last option is the format prefix, which the reading test joins to the output path.
    QStringList options;
    TPixelFormat format;
    int compression = 0;  // of ImageMagick's file
};

const Depth kDepths[] = {
    {1, 2, {"-type", "Bilevel", "BMP3:"}, pf1bit},
    {4, 5, {"-type", "Palette", "BMP3:"}, pf4bit},
    {8, 40, {"-type", "Palette", "-compress", "None", "BMP3:"}, pf8bit},
    {8, 40, {"-type", "Palette", "-compress", "RLE", "BMP3:"}, pf8bit, 1},
    {24, 63, {"-type", "TrueColor", "BMP3:"}, pf24bit},
    {32, 63, {"-type", "TrueColorAlpha", "BMP:"}, pf32bit, 3},
};

}  // namespace

TEST(Bitmap, ReadsTheDepthsImageMagickWrites)
{
    QTemporaryDir dir;
    int n = 0;
    for (const Depth& d : kDepths) {
        SCOPED_TRACE(d.options.join(' ').toStdString());
        const QString png = dir.filePath(QStringLiteral("src%1.png").arg(n));
        const QString bmp = dir.filePath(QStringLiteral("im%1.bmp").arg(n++));
        // Only the 32-bit row gets an alpha channel in its source.
        ASSERT_TRUE(Pattern(d.colours, d.bits == 32).save(png));
        QStringList args = {png};
        args += d.options.mid(0, d.options.size() - 1);
        args.append(d.options.last() + bmp);
        RunTool(Tool("convert"), args);
        const QByteArray bytes = ReadFileBytes(bmp);
        // Makes sure the tool really wrote the depth and compression this row is about; otherwise
        // the test could pass on another kind of file.
        ASSERT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 28), d.bits);
        ASSERT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 30), quint32(d.compression));

        TBitmap bitmap;
        bitmap.LoadFromFile(bmp);
        EXPECT_EQ(bitmap.PixelFormat(), d.format);
        EXPECT_EQ(bitmap.Width(), 9);
        EXPECT_EQ(bitmap.Height(), 7);
        QImage ours = bitmap.Image();
        // Makes the alpha of an opaque image 255 explicitly, to match the tool's RGBA output.
        if (!ours.hasAlphaChannel())
            ours = ours.convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(Rgba(ours), MagickRgba(bmp));
    }
}

TEST(Bitmap, WritesFilesImageMagickReadsPixelForPixel)
{
    QTemporaryDir dir;
    int n = 0;
    for (const Depth& d : kDepths) {
        SCOPED_TRACE(d.bits);
        // The colour counts fit the depths (2, 5 and 40 for 1, 4 and 8 bits), so a palette can
        // hold them all and an exact match can be asked for.
        const QImage source = Pattern(d.colours);
        const QString png = dir.filePath(QStringLiteral("ref%1.png").arg(n));
        const QString ours = dir.filePath(QStringLiteral("ours%1.bmp").arg(n++));
        ASSERT_TRUE(source.save(png));
        TBitmap bitmap;
        bitmap.SetImage(source);
        bitmap.SetPixelFormat(d.format);
        bitmap.SaveToFile(ours);
        const QByteArray bytes = ReadFileBytes(ours);
        ASSERT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 28), d.bits);
        // The AE metric counts differing pixels and prints the number on standard error; null:
        // discards the difference image.
        const ToolRun r = RunToolCaptured(Tool("compare"), {"-metric", "AE", ours, png, "null:"});
        EXPECT_EQ(r.err.trimmed(), "0");

        TBitmap back;
        back.LoadFromFile(ours);
        EXPECT_EQ(back.Image(), source.convertToFormat(QImage::Format_RGB32));
    }
}

TEST(Bitmap, ThirtyTwoBitsKeepAlpha)
{
    QTemporaryDir dir;
    const QImage source = Pattern(63, true);
    const QString png = dir.filePath("alpha.png");
    const QString ours = dir.filePath("alpha.bmp");
    ASSERT_TRUE(source.save(png));
    TBitmap bitmap;
    bitmap.SetImage(source);
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SaveToFile(ours);
    EXPECT_EQ(RunToolCaptured(Tool("compare"), {"-metric", "AE", ours, png, "null:"}).err.trimmed(), "0");
    TBitmap back;
    back.LoadFromFile(ours);
    // Equality of ARGB32 images includes alpha, so a file that lost it would fail here.
    EXPECT_EQ(back.Image(), source);
}

TEST(Bitmap, TopDownRowsAndDamagedFiles)
{
    TBitmap bitmap;
    bitmap.SetImage(Pattern(63));
    bitmap.SetPixelFormat(pf24bit);
    TMemoryStream stream;
    bitmap.SaveToStream(&stream);
    const QByteArray bottomUp = stream.Bytes();

    // The same rows stored top-down, as a negative height says.
    QByteArray topDown = bottomUp;
    const int offset = qFromLittleEndian<quint32>(bottomUp.constData() + 10);
    // Rows are padded to four bytes: 9 pixels of 3 bytes are 27, stored as 28.
    const int stride = (9 * 3 + 3) / 4 * 4;
    qToLittleEndian<qint32>(-7, topDown.data() + 22);
    // Row 0 takes the stored row 6, and so on, so both files describe the same picture.
    for (int row = 0; row < 7; ++row)
        topDown.replace(offset + row * stride, stride, bottomUp.mid(offset + (6 - row) * stride, stride));
    EXPECT_EQ(ReadBmp(topDown), bitmap.Image());

    // Each damaged copy breaks one thing: a size of 10^10 pixels, 70 rows claimed where 7 are
    // stored, a depth of 7 bits. Truncated and empty inputs join them in the loop.
    QByteArray huge = bottomUp;
    qToLittleEndian<qint32>(100000, huge.data() + 18);
    qToLittleEndian<qint32>(100000, huge.data() + 22);
    QByteArray claimsMore = bottomUp;
    qToLittleEndian<qint32>(70, claimsMore.data() + 22);
    QByteArray badDepth = bottomUp;
    qToLittleEndian<quint16>(7, badDepth.data() + 28);
    for (const QByteArray& bad : {huge, claimsMore, badDepth, bottomUp.left(60), QByteArray("BM"), QByteArray()}) {
        TMemoryStream in;
        in.WriteBuffer(bad);
        in.SetPosition(0);
        TBitmap target;
        EXPECT_THROW(target.LoadFromStream(&in), EInvalidGraphic) << bad.size();
        // A failed load must leave the bitmap empty, not partly filled.
        EXPECT_TRUE(target.Empty());
    }
}

TEST(Bitmap, CanvasTransparencyAndSize)
{
    TBitmap bitmap;
    int changes = 0;
    bitmap.OnChange = [&](TObject*) { ++changes; };
    bitmap.SetSize(20, 10);
    // The last pixel shows that the new area is white up to its edge.
    EXPECT_EQ(bitmap.Canvas()->Pixels(19, 9), clWhite);
    bitmap.Canvas()->Brush()->SetColor(clRed);
    // Fills rows 5 to 9, so the top half stays white and the bottom-left pixel turns red.
    bitmap.Canvas()->FillRect(QRect(0, 5, 20, 5));
    // At least one change for the new size and one for the fill; more are allowed.
    EXPECT_GE(changes, 2);
    EXPECT_TRUE(bitmap.Modified());
    EXPECT_EQ(bitmap.TransparentMode(), tmAuto);
    EXPECT_EQ(bitmap.TransparentColor(), clRed);  // the bottom-left pixel
    bitmap.SetTransparentColor(clWhite);
    EXPECT_EQ(bitmap.TransparentMode(), tmFixed);
    EXPECT_EQ(bitmap.TransparentColor(), clWhite);
    bitmap.SetMonochrome(true);
    EXPECT_EQ(bitmap.PixelFormat(), pf1bit);
    // A size that is refused must leave the old one in place, as the width below shows.
    EXPECT_THROW(bitmap.SetSize(100000, 100000), EInvalidGraphic);
    EXPECT_EQ(bitmap.Width(), 20);

    // A transparent bitmap leaves its transparent colour out when drawn.
    bitmap.SetMonochrome(false);
    bitmap.SetTransparent(true);
    QImage target(20, 10, QImage::Format_RGB32);
    target.fill(Qt::black);
    {
        // The block ends the canvas and its painter before the target's pixels are read.
        QtCanvas canvas(&target, ckImage);
        canvas.Draw(0, 0, &bitmap);
    }
    // White is the transparent colour set above, so the black target shows through at the top,
    // while the red half is drawn.
    EXPECT_EQ(target.pixel(0, 0) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(target.pixel(0, 9) & 0xFFFFFF, 0xFF0000u);
}
