// Writing graphics as picture files: the types and extensions, the key colour of PNG and BMP,
// JPEG's settings, metafile bytes kept as they are, and the sizes that are refused.

#include <QFileInfo>
#include <map>
#include <thread>

#include "platform/rtl/Streams.h"
#include "platform/rtl/TypeInfo.h"
#include "report/export/PictureOutput.h"
#include "report/export/tests/PictureTestTools.h"

namespace {

class PictureOutputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsurePngRegistered();
        ASSERT_TRUE(dir.isValid());
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
    QByteArray Save(TGraphic* graphic, int type)
    {
        TMemoryStream stream;
        SaveGraphicAs(graphic, &stream, type);
        return stream.Bytes();
    }
    QTemporaryDir dir;
};

TEST_F(PictureOutputTest, ExtensionsAndPublishedTypeFollowTheOrdinals)
{
    const char* expected[] = {"png", "bmp", "emf", "wmf", "jpg", "gif"};
    const TTypeInfo* info = PictureTypeInfo();
    ASSERT_EQ(info->Kind, tkEnumeration);
    EXPECT_EQ(info->Name, QStringLiteral("TfrxPictureType"));
    EXPECT_EQ(TTypeInfo::Find(QStringLiteral("TfrxPictureType")), info);
    for (int t = gpPNG; t <= gpGIF; ++t)
        EXPECT_EQ(GetPicFileExtension(t), QString::fromLatin1(expected[t])) << t;
    EXPECT_EQ(GetPicFileExtension(gpJPG), QStringLiteral("jpg"));
    EXPECT_EQ(GetEnumName(info, gpJPG), QStringLiteral("gpJPG"));
    EXPECT_EQ(GetEnumValue(info, QStringLiteral("gpGIF")), int(gpGIF));
    for (int bad : {-1, 6, 1000})
        EXPECT_EQ(GetPicFileExtension(bad), QString()) << bad;
}

TEST_F(PictureOutputTest, PngMakesTheUnpaintedCornersTransparentThroughTheKeyColour)
{
    auto metafile = EllipseMetafile(60, 40);
    const QString file = Path(QStringLiteral("ellipse.png"));
    SaveGraphicAs(metafile.get(), file, gpPNG);

    // pngcheck: 8-bit RGB, and tRNS before the image data.
    const QString pngcheck = Tool("pngcheck");
    if (!pngcheck.isEmpty()) {
        const QString out = QString::fromUtf8(RunTool(pngcheck, {QStringLiteral("-v"), file}));
        EXPECT_TRUE(out.contains(QStringLiteral("60 x 40 image, 24-bit RGB, non-interlaced"))) << out.toStdString();
        const qsizetype trns = out.indexOf(QStringLiteral("chunk tRNS")), idat = out.indexOf(QStringLiteral("chunk IDAT"));
        EXPECT_GE(trns, 0);
        EXPECT_LT(trns, idat) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("No errors detected"))) << out.toStdString();
    }
    // The key's samples as the file holds them.
    const QByteArray samples = RunPython(R"PY(
import struct, sys
d = open(sys.argv[1], 'rb').read()
pos = 8
while pos < len(d):
    n, kind = struct.unpack_from('>I4s', d, pos)
    if kind == b'tRNS':
        print(*struct.unpack_from('>3H', d, pos + 8))
    pos += 12 + n
)PY", {file});
    EXPECT_EQ(samples.trimmed(), QByteArray("86 52 18"));

    // ImageMagick: alpha 0 in the corners, opaque in the middle; the colours are the drawing's on
    // a key-filled picture.
    const QImage decoded = MagickDecode(file, true);
    ASSERT_EQ(decoded.size(), QSize(60, 40));
    for (QPoint p : {QPoint(0, 0), QPoint(59, 0), QPoint(0, 39), QPoint(59, 39)})
        EXPECT_EQ(qAlpha(decoded.pixel(p)), 0) << p.x() << "," << p.y();
    EXPECT_EQ(qAlpha(decoded.pixel(30, 20)), 255);
    EXPECT_EQ(decoded.pixel(30, 20) & 0xFFFFFF, 0xFF0000u);
    QImage expected(60, 40, QImage::Format_RGB32);
    expected.fill(qRgb(86, 52, 18));
    {
        QPainter painter(&expected);
        painter.drawPicture(0, 0, metafile->Picture());
    }
    EXPECT_EQ(MagickDecode(file, false), expected);
}

TEST_F(PictureOutputTest, BmpKeepsTheKeyColourOpaqueAt24Bits)
{
    auto metafile = EllipseMetafile(60, 40);
    const QString file = Path(QStringLiteral("ellipse.bmp"));
    SaveGraphicAs(metafile.get(), file, gpBMP);
    const QByteArray bits = RunPython(R"PY(
import struct, sys
d = open(sys.argv[1], 'rb').read()
assert d[:2] == b'BM' and struct.unpack_from('<I', d, 2)[0] == len(d)
print(struct.unpack_from('<H', d, 28)[0])
)PY", {file});
    EXPECT_EQ(bits.trimmed(), QByteArray("24"));
    const QByteArray corners = RunTool(QStringLiteral("/usr/bin/convert"),
        {file, QStringLiteral("-format"), QStringLiteral("%[pixel:p{0,0}] %[pixel:p{59,39}] %[pixel:p{30,20}] %[opaque]"), QStringLiteral("info:")});
    EXPECT_EQ(corners.toStdString(), "srgb(86,52,18) srgb(86,52,18) srgb(255,0,0) true");
}

TEST_F(PictureOutputTest, JpegIsBaselineQuality90WithSubsampledColour)
{
    auto bitmap = PlainBitmap(120, 80);
    const QString file = Path(QStringLiteral("plain.jpg"));
    SaveGraphicAs(bitmap.get(), file, gpJPG);
    EXPECT_EQ(RunTool(QStringLiteral("/usr/bin/identify"),
                      {QStringLiteral("-format"), QStringLiteral("%Q %[jpeg:sampling-factor] %[interlace]"), file}),
              QByteArray("90 2x2,1x1,1x1 None"));
    const QString djpeg = Tool("djpeg");
    if (djpeg.isEmpty())
        GTEST_SKIP() << "djpeg missing";
    const QByteArray ppm = RunTool(djpeg, {QStringLiteral("-pnm"), file});
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(ppm, "PPM"));
    const double rmse = Rmse(decoded, bitmap->Image());
    EXPECT_LT(rmse, 8.0);
    EXPECT_GT(rmse, 0.0);  // it is lossy: the comparison has teeth
}

TEST_F(PictureOutputTest, ForeignMetafileBytesAreKeptAsTheirOwnTypeAndDrawNothingAsAnother)
{
    // A small placeable WMF and an EMF as the graphics layer loads them.
    QByteArray wmf = QByteArray::fromHex("d7cdc69a000000000000640032006000000000007f61");
    wmf += QByteArray::fromHex("010009000003" "0c000000" "0000" "03000000" "0000");
    wmf += QByteArray::fromHex("030000000000");
    TMetafile foreign;
    {
        TMemoryStream in;
        in.WriteBuffer(wmf);
        in.SetPosition(0);
        foreign.LoadFromStream(&in);
    }
    ASSERT_FALSE(foreign.ForeignData().isEmpty());
    EXPECT_EQ(Save(&foreign, gpWMF), wmf);
    // An EMF of our own writer, loaded back, keeps its size and its bytes; as a WMF it is empty.
    auto ellipse = EllipseMetafile(60, 40);
    const QByteArray emf = Save(ellipse.get(), gpEMF);
    TMetafile loaded;
    {
        TMemoryStream emfIn;
        emfIn.WriteBuffer(emf);
        emfIn.SetPosition(0);
        loaded.LoadFromStream(&emfIn);
    }
    EXPECT_EQ(QSize(loaded.Width(), loaded.Height()), QSize(60, 40));
    EXPECT_EQ(Save(&loaded, gpEMF), emf);
    // Headers and the set-up records only.
    EXPECT_LE(Save(&loaded, gpWMF).size(), 22 + 18 + 64);
    // As a bitmap it is only the background.
    const QByteArray bmp = Save(&foreign, gpBMP);
    TBitmap back;
    TMemoryStream in;
    in.WriteBuffer(bmp);
    in.SetPosition(0);
    back.LoadFromStream(&in);
    ASSERT_EQ(back.Width(), foreign.Width());
    EXPECT_EQ(back.Image().pixel(back.Width() / 2, back.Height() / 2) & 0xFFFFFF, 0x563412u);
}

TEST_F(PictureOutputTest, EmptyPicturesAndUnknownTypesWriteNothing)
{
    TBitmap empty;
    empty.SetSize(0, 5);
    for (int type = gpPNG; type <= gpGIF; ++type) {
        TMemoryStream stream;
        EXPECT_THROW(SaveGraphicAs(&empty, &stream, type), EInvalidGraphic) << type;
        EXPECT_EQ(stream.Size(), 0) << type;
        const QString file = Path(QStringLiteral("empty.") + GetPicFileExtension(type));
        EXPECT_THROW(SaveGraphicAs(&empty, file, type), EInvalidGraphic) << type;
        EXPECT_FALSE(QFileInfo::exists(file)) << type;
    }
    auto bitmap = PlainBitmap(4, 4);
    TMemoryStream stream;
    EXPECT_THROW(SaveGraphicAs(nullptr, &stream, gpPNG), EInvalidGraphic);
    SaveGraphicAs(bitmap.get(), &stream, 6);
    EXPECT_EQ(stream.Size(), 0);
    const QString file = Path(QStringLiteral("unknown.xyz"));
    SaveGraphicAs(bitmap.get(), file, -1);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// The workbook writer converts pictures on worker threads: the same picture gives the same bytes
// whichever thread writes it, while others write at the same time.
TEST_F(PictureOutputTest, ThreadsWritingAtOnceGiveTheSameBytes)
{
    auto sheet = SheetMetafile();
    std::map<int, QByteArray> expected;
    for (int type : {gpPNG, gpBMP, gpJPG, gpGIF, gpEMF, gpWMF})
        expected[type] = Save(sheet.get(), type);
    std::vector<std::thread> threads;
    std::vector<std::map<int, QByteArray>> results(4);
    for (size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            TMetafile own;
            own.Assign(sheet.get());
            for (int round = 0; round < 3; ++round)
                for (const auto& [type, bytes] : expected) {
                    TMemoryStream stream;
                    try {
                        SaveGraphicAs(&own, &stream, type);
                    } catch (const Exception&) {
                        results[t][type] = "raised";
                        continue;
                    }
                    if (stream.Bytes() != bytes)
                        results[t][type] = stream.Bytes();
                }
        });
    for (std::thread& t : threads)
        t.join();
    for (size_t t = 0; t < results.size(); ++t)
        for (const auto& [type, bytes] : results[t])
            ADD_FAILURE() << "thread " << t << " wrote other bytes as " << GetPicFileExtension(type).toStdString();
}

// Pictures made while an export goes on: the bytes SaveGraphicAs writes under their keys in the
// order added, more of them than are encoded at once, the graphics gone before the bytes are
// taken; an empty graphic raises when added, and a cleared list answers nothing.
TEST_F(PictureOutputTest, PictureJobsAnswerTheBytesSaveGraphicAsWrites)
{
    auto sheet = SheetMetafile();
    auto bitmap = PlainBitmap(7, 5);
    std::vector<std::pair<QByteArray, QByteArray>> expected;
    TfrxPictureJobs jobs;
    for (int round = 0; round < 3; ++round)
        for (int type : {int(gpPNG), int(gpBMP), int(gpJPG), int(gpGIF), int(gpEMF), int(gpWMF), 6}) {
            const QByteArray key = QByteArray::number(expected.size());
            expected.emplace_back(key, Save(sheet.get(), type));
            {
                TMetafile copy; // gone before its bytes are taken
                copy.Assign(sheet.get());
                jobs.Add(key, &copy, type);
            }
            expected.emplace_back(key + 'b', Save(bitmap.get(), type));
            jobs.Add(key + 'b', bitmap.get(), type);
        }
    EXPECT_EQ(jobs.TakeAll(), expected);
    EXPECT_TRUE(jobs.IsEmpty());

    TBitmap empty;
    empty.SetSize(0, 5);
    EXPECT_THROW(jobs.Add("empty", &empty, gpPNG), EInvalidGraphic);
    EXPECT_THROW(jobs.Add("none", nullptr, gpBMP), EInvalidGraphic);
    jobs.Add("dropped", sheet.get(), gpPNG);
    jobs.Clear();
    EXPECT_TRUE(jobs.TakeAll().empty());
}

}  // namespace
