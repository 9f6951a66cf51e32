/*
 * Compares the JPEG reader and writer with independent command-line tools. Test pictures are
 * computed, passed to cjpeg as PPM, and the result is loaded by TJPEGImage; in the other direction
 * a bitmap is saved and inspected with djpeg and identify. Further tests require that a loaded
 * file keeps its bytes when saved and that damaged input raises EJPEG and leaves the image empty.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/JpegImage.h"
#include "platform/testmain/TestTools.h"
#include "platform/testmain/TestFiles.h"

namespace {

QImage Gradient(int w = 40, int h = 30)
{
    QImage image(w, h, QImage::Format_RGB32);
    // Red and green rise smoothly, while blue wraps at 256 and so adds sharp edges; a picture 40
    // wide ends at red 39 * 255 / 40 = 248.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x * y) % 256));
    return image;
}

QByteArray Ppm(const QImage& image)
{
    // A binary PPM is a short text header followed directly by three bytes per pixel, without row
    // padding.
    QByteArray out = QStringLiteral("P6\n%1 %2\n255\n").arg(image.width()).arg(image.height()).toLatin1();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            out.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
        }
    return out;
}

// djpeg's output (a binary PPM, or a PGM for a grey picture) as pixels.
QImage FromNetpbm(const QByteArray& file)
{
    int at = 0;
    // The header is taken to be three lines, type, size and maximum value, without comment lines;
    // at then points to the first pixel byte.
    for (int lines = 0; lines < 3; ++lines)
        at = file.indexOf('\n', at) + 1;
    const QList<QByteArray> size = file.split('\n').value(1).split(' ');
    const int w = size.value(0).toInt(), h = size.value(1).toInt();
    const bool grey = file.startsWith("P5");
    QImage image(w, h, QImage::Format_RGB32);
    const auto* p = reinterpret_cast<const uchar*>(file.constData()) + at;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uchar* c = p + (qint64(y) * w + x) * (grey ? 1 : 3);
            // Grey is spread over all three channels so that the result is RGB32 in both cases.
            image.setPixel(x, y, grey ? qRgb(c[0], c[0], c[0]) : qRgb(c[0], c[1], c[2]));
        }
    return image;
}

QByteArray CJpeg(const QImage& image, const QStringList& options = {"-quality", "85"})
{
    return RunTool(Tool("cjpeg"), options, Ppm(image));
}

}  // namespace

TEST(Jpeg, DecodesExactlyWhatDjpegDecodes)
{
    for (const QStringList& options : {QStringList{"-quality", "85"}, QStringList{"-quality", "60", "-progressive"},
                                       QStringList{"-grayscale"}}) {
        SCOPED_TRACE(options.join(' ').toStdString());
        const QByteArray file = CJpeg(Gradient(), options);
        TJPEGImage jpeg;
        TMemoryStream in;
        in.WriteBuffer(file);
        // Writing leaves the position at the end, so the stream is rewound before loading.
        in.SetPosition(0);
        jpeg.LoadFromStream(&in);
        EXPECT_EQ(jpeg.Width(), 40);
        EXPECT_EQ(jpeg.Height(), 30);
        // The comparison is exact, and QImage equality includes the pixel format, so the grey file
        // has to decode to RGB32 as well.
        EXPECT_EQ(jpeg.Image(), FromNetpbm(RunTool(Tool("djpeg"), {"-ppm"}, file)));
    }
}

TEST(Jpeg, OursFromABitmapReadsElsewhere)
{
    QTemporaryDir dir;
    struct Case
    {
        bool grayscale;
        bool progressive;
        int quality;
        QString identify;
    } cases[] = {
        {false, false, 90, "40 30 sRGB 90"},
        {true, false, 75, "40 30 Gray 75"},
        {false, true, 50, "40 30 sRGB 50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identify.toStdString());
        TBitmap bitmap;
        bitmap.SetImage(Gradient());
        TJPEGImage jpeg;
        EXPECT_EQ(jpeg.CompressionQuality(), 90);
        jpeg.Assign(&bitmap);
        // The options are set after Assign and must still shape the file that is saved.
        jpeg.SetCompressionQuality(c.quality);
        jpeg.SetGrayscale(c.grayscale);
        jpeg.SetProgressiveEncoding(c.progressive);
        const QString path = dir.filePath("ours.jpg");
        jpeg.SaveToFile(path);
        const QByteArray bytes = ReadFileBytes(path);
        // Inside the coded data an FF byte is followed by a zero or a restart marker, so this pair
        // does not turn up there by chance.
        EXPECT_EQ(bytes.contains(QByteArray("\xFF\xC2", 2)), c.progressive);  // progressive frame marker
        RunTool(Tool("djpeg"), {"-ppm", path});
        const QByteArray id = RunTool(Tool("identify"), {"-format", "%w %h %[colorspace] %Q", path});
        EXPECT_EQ(QString::fromUtf8(id).trimmed(), c.identify);
    }
}

TEST(Jpeg, ALoadedFileSavesByteIdenticalUntilChanged)
{
    QTemporaryDir dir;
    const QString original = dir.filePath("in.jpg");
    const QString copy = dir.filePath("out.jpg");
    WriteFileBytes(original, CJpeg(Gradient(), {"-quality", "77", "-optimize"}));
    TJPEGImage jpeg;
    jpeg.LoadFromFile(original);
    // The source has quality 77 and optimized tables, so encoding it again at the quality of 20
    // set below would show up in the byte comparison.
    jpeg.SetScale(jsHalf);  // decoding options do not touch the bytes
    EXPECT_EQ(jpeg.Width(), 20);
    EXPECT_EQ(jpeg.Image().width(), 20);
    jpeg.SetCompressionQuality(20);
    jpeg.SaveToFile(copy);
    RunTool(Tool("cmp"), {original, copy});  // exit 0: the same bytes

    TBitmap bitmap;
    bitmap.Assign(&jpeg);
    // The bitmap receives the picture as decoded at half scale, 20 pixels wide, not the 40 of the
    // file.
    EXPECT_EQ(bitmap.Width(), 20);
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
}

TEST(Jpeg, DamagedFilesRaiseAndTheProcessGoesOn)
{
    const QByteArray good = CJpeg(Gradient(64, 64));
    QByteArray corrupted = good;
    const int dht = corrupted.indexOf(QByteArray("\xFF\xC4", 2));
    ASSERT_GT(dht, 0);
    // The marker, a two-byte length and a table number take five bytes, and the 16 code counts
    // follow. Sixteen times 255 is 4080 codes, where a table can have 256 at most.
    corrupted.replace(dht + 5, 16, QByteArray(16, '\xFF'));  // impossible Huffman code counts
    QByteArray badScan = good;
    const int sos = badScan.indexOf(QByteArray("\xFF\xDA", 2));
    // The scan header of a three-component file takes 14 bytes, so an offset of 20 lies in the
    // coded data. The stray FF bytes look like markers there, and the last 40 bytes stay intact so
    // that the file still ends properly.
    for (int i = sos + 20; i < badScan.size() - 40; i += 7)
        badScan[i] = char(0xFF);
    const QByteArray bad[] = {good.left(good.size() / 2), good.left(300), corrupted, badScan,
                              QByteArray("\xFF\xD8\xFF", 3), QByteArray()};
    for (const QByteArray& bytes : bad) {
        TJPEGImage jpeg;
        TMemoryStream in;
        in.WriteBuffer(bytes);
        in.SetPosition(0);
        EXPECT_THROW(jpeg.LoadFromStream(&in), EJPEG) << bytes.size();
        EXPECT_TRUE(jpeg.Empty());
    }
    // After all those failures a sound file must still decode in the same process.
    EXPECT_NO_THROW(DecodeJpeg(good));
}
