// The GIF writer: the bytes of a one-pixel file, readers of the format, the coder against a
// separate rendering of the same algorithm, colour reduction, and the sizes it refuses.

#include <QFileInfo>

#include "platform/graphics/BmpCodec.h"
#include "platform/rtl/Streams.h"
#include "report/export/GifWriter.h"
#include "report/export/PictureOutput.h"
#include "report/export/tests/PictureTestTools.h"

namespace {

// The coder as the format's classic writer words it: a 5003-slot hash with key prefix + c * 4096
// and slot (c * 16) xor prefix, probing down by 5003 - slot while a slot holds a key above 0,
// a clear code once 4096 codes are handed out, 254-byte sub-blocks. Reads the indices from stdin,
// prints the sub-blocks in hexadecimal and, on stderr, each table-full clear.
const char* PythonCoder = R"PY(
import sys
pixels = sys.stdin.buffer.read()
HSIZE, MAXCODE_LIMIT = 5003, 4096
out = bytearray(); block = bytearray()
acc = 0; nbits_acc = 0
n_bits = 9; maxcode = 511; clear_flag = False
free_ent = 258
htab = [-1] * HSIZE; codetab = [0] * HSIZE
clears = 0
def flush():
    global block
    if block:
        out.append(len(block)); out.extend(block); block = bytearray()
def put(b):
    block.append(b)
    if len(block) >= 254: flush()
def output(code):
    global acc, nbits_acc, n_bits, maxcode, clear_flag
    acc |= code << nbits_acc; nbits_acc += n_bits
    while nbits_acc >= 8:
        put(acc & 0xFF); acc >>= 8; nbits_acc -= 8
    if clear_flag:
        n_bits = 9; maxcode = 511; clear_flag = False
    elif free_ent > maxcode:
        n_bits += 1
        maxcode = 4096 if n_bits == 12 else (1 << n_bits) - 1
output(256)
ent = pixels[0]
for c in pixels[1:]:
    fcode = (c << 12) + ent
    i = (c << 4) ^ ent
    if htab[i] == fcode:
        ent = codetab[i]; continue
    if htab[i] >= 0:
        disp = 1 if i == 0 else HSIZE - i
        found = False
        while True:
            i -= disp
            if i < 0: i += HSIZE
            if htab[i] == fcode:
                found = True; break
            if not htab[i] > 0: break
        if found:
            ent = codetab[i]; continue
    output(ent)
    if free_ent < MAXCODE_LIMIT:
        codetab[i] = free_ent; free_ent += 1; htab[i] = fcode
    else:
        htab = [-1] * HSIZE; free_ent = 258; clear_flag = True; clears += 1
        print('clear at pixel', file=sys.stderr)
        output(256)
    ent = c
output(ent); output(257)
while nbits_acc > 0:
    put(acc & 0xFF); acc >>= 8; nbits_acc -= 8
flush()
print(out.hex())
print('clears', clears, file=sys.stderr)
)PY";

constexpr int kHeaderSize = 6 + 7 + 768 + 8 + 14 + 10 + 1;

QByteArray Gif(TBitmap* bitmap)
{
    TMemoryStream stream;
    GIFSaveToStream(&stream, bitmap);
    return stream.Bytes();
}

// The pixels of gifbuild's dump: with a table of 256 entries, one line of hexadecimal pairs a row.
QByteArray GifbuildPixels(const QString& dump)
{
    const QStringList lines = dump.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList words = lines[i].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() == 6 && words[0] == QStringLiteral("image") && words[1] == QStringLiteral("bits")
            && words[5] == QStringLiteral("hex")) {
            QByteArray pixels;
            for (int row = 0; row < words[4].toInt() && i + 1 + row < lines.size(); ++row)
                pixels += QByteArray::fromHex(lines[i + 1 + row].trimmed().toLatin1());
            return pixels;
        }
    }
    return {};
}

QByteArray Indices(const QImage& indexed)
{
    QByteArray bytes;
    for (int y = 0; y < indexed.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(indexed.constScanLine(y)), indexed.width());
    return bytes;
}

class GifWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsurePngRegistered();
        ASSERT_TRUE(dir.isValid());
    }
    QTemporaryDir dir;
};

TEST_F(GifWriterTest, OnePixelFileMatchesByteForByte)
{
    TBitmap bitmap;
    bitmap.SetSize(1, 1);
    bitmap.Canvas()->SetPixels(0, 0, TColor(0x123456));
    const QByteArray gif = Gif(&bitmap);
    ASSERT_EQ(gif.size(), 821);
    QByteArray expected("GIF89a");
    expected += QByteArray::fromHex("01000100e70000");
    expected += QByteArray::fromHex("563412");
    expected += QByteArray(255 * 3, '\0');
    expected += QByteArray::fromHex("21f90400000000 00");
    expected += QByteArray::fromHex("21fe0a") + "ZovaRizoza" + QByteArray(1, '\0');
    expected += QByteArray::fromHex("2c00000000010001 0000");
    expected += QByteArray::fromHex("08 0400010404 00 3b");
    EXPECT_EQ(gif.toHex().toStdString(), expected.toHex().toStdString());

    const QString file = dir.filePath(QStringLiteral("one.gif"));
    WriteFileBytes(file, gif);
    const QString giftext = Tool("giftext");
    if (giftext.isEmpty())
        GTEST_SKIP() << "giftext missing";
    // The screen, a table of 256 entries, the control extension without transparency, the comment
    // (whose text giftext does not show), one image and its codes, a clean end.
    const QString text = QString::fromUtf8(RunTool(giftext, {QStringLiteral("-c"), QStringLiteral("-e"), file}));
    for (const char* part : {"Screen Size - Width = 1, Height = 1.", "BitsPerPixel = 8", "Has Global Color Map.",
                             "  0: 56h 34h 12h", "255: 00h 00h 00h", "GIF89 graphics control", "Transparency on: no",
                             "GIF89 comment", "Image #1:", "Image Size - Left = 0, Top = 0, Width = 1, Height = 1.",
                             "Code Size = 8", "00000h:   00h 01h 04h 04h", "GIF file terminated normally."})
        EXPECT_TRUE(text.contains(QString::fromLatin1(part))) << part << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("256:")));
    EXPECT_FALSE(text.contains(QStringLiteral("Image #2")));
}

// 200 × 200 random indices (clears the table several times) and a process chart.
TEST_F(GifWriterTest, LargerPicturesDecodeExactlyAndMatchTheClassicCoder)
{
    QImage random(200, 200, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < 256; ++i)
        table.append(qRgb(i, (i * 7) & 255, 255 - i));
    random.setColorTable(table);
    QRandomGenerator generator(65);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            random.scanLine(y)[x] = uchar(generator.bounded(256));
    TBitmap chartBitmap;
    chartBitmap.SetSize(640, 480);
    {
        auto chart = ChartMetafile();
        chartBitmap.Canvas()->Draw(0, 0, chart.get());
    }
    const QImage chartIndexed = ToIndexed8(chartBitmap.Image());
    struct Case {
        const char* name;
        QImage indexed;
        bool clears;
    } cases[] = {{"random", random, true}, {"chart", chartIndexed, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream stream;
        WriteGif(&stream, c.indexed);
        const QByteArray gif = stream.Bytes();
        const QString file = dir.filePath(QString::fromLatin1(c.name) + ".gif");
        WriteFileBytes(file, gif);

        // ImageMagick decodes the source's colours exactly.
        const QImage decoded = MagickDecode(file);
        EXPECT_EQ(decoded, c.indexed.convertToFormat(QImage::Format_RGB32));

        // The same bytes from the separate rendering of the coder; the random picture fills the
        // table more than once.
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(PythonCoder)});
        python.write(Indices(c.indexed));
        python.closeWriteChannel();
        ASSERT_TRUE(python.waitForFinished(30 * 60 * 1000));
        const QByteArray coded = QByteArray::fromHex(python.readAllStandardOutput().trimmed());
        const QByteArray log = python.readAllStandardError();
        EXPECT_EQ(gif.mid(kHeaderSize, gif.size() - kHeaderSize - 2), coded);
        const int clearLines = int(log.count("clear at pixel"));
        if (c.clears) {
            EXPECT_GE(clearLines, 3) << log.toStdString();
        }
        EXPECT_TRUE(gif.endsWith(QByteArray("\x00\x3B", 2)));

        // gifbuild lists the same pixels.
        const QString gifbuild = Tool("gifbuild");
        if (!gifbuild.isEmpty()) {
            const QString dump = QString::fromLatin1(RunTool(gifbuild, {QStringLiteral("-d"), file}));
            EXPECT_EQ(GifbuildPixels(dump), Indices(c.indexed));
        }
    }
}

TEST_F(GifWriterTest, ManyColoursAreReducedOnACopyOfTheCallersBitmap)
{
    // A 24-bit gradient of far more than 256 colours.
    QImage gradient(300, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 300; ++x)
            gradient.setPixel(x, y, qRgb(x * 255 / 299, y * 4, (x + y) & 255));
    TBitmap bitmap;
    bitmap.SetImage(gradient);
    bitmap.SetPixelFormat(pf24bit);
    const QString file = dir.filePath(QStringLiteral("gradient.gif"));
    GIFSaveToFile(file, &bitmap);
    EXPECT_EQ(bitmap.Image(), gradient);
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
    EXPECT_TRUE(bitmap.Palette().isEmpty());

    const QString colours = QString::fromLatin1(RunTool(QStringLiteral("/usr/bin/identify"),
                                                        {QStringLiteral("-format"), QStringLiteral("%k %w %h"), file}));
    const QStringList parts = colours.split(QLatin1Char(' '));
    ASSERT_EQ(parts.size(), 3);
    EXPECT_GT(parts[0].toInt(), 100);
    EXPECT_LE(parts[0].toInt(), 256);
    EXPECT_EQ(parts[1] + " " + parts[2], QStringLiteral("300 64"));
    // Dithered: pixel by pixel it is noisy, but averaged over small areas it is the source.
    const auto blur = [](const QImage& image) { return image.scaled(30, 8, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); };
    EXPECT_LT(Rmse(blur(MagickDecode(file)), blur(gradient)), 6.0);
}

TEST_F(GifWriterTest, SizesTheFormatCannotHoldRaiseAndLeaveNoFile)
{
    struct Case {
        int w, h;
    } cases[] = {{65536, 1}, {1, 65536}, {0, 5}, {5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        TBitmap bitmap;
        bitmap.SetSize(c.w, c.h);
        TMemoryStream stream;
        EXPECT_THROW(GIFSaveToStream(&stream, &bitmap), EInvalidGraphic);
        EXPECT_EQ(stream.Size(), 0);
        const QString file = dir.filePath(QStringLiteral("refused.gif"));
        EXPECT_THROW(GIFSaveToFile(file, &bitmap), EInvalidGraphic);
        EXPECT_FALSE(QFileInfo::exists(file));
    }
    // The largest side that fits is written.
    TBitmap wide;
    wide.SetSize(65535, 1);
    TMemoryStream stream;
    GIFSaveToStream(&stream, &wide);
    EXPECT_EQ(stream.Bytes().mid(6, 4), QByteArray::fromHex("ffff0100"));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

}  // namespace
