/*
 * Checks that pictures of several formats survive being drawn, saved, recognised by their leading
 * bytes and loaded again. Bytes or a recorded drawing go into a memory stream, a picture or
 * graphic reads them back, and the result is compared by pixels, by size or byte for byte. Damaged
 * or unknown input is expected to raise EInvalidGraphic, and some tests also pin down what the
 * picture holds afterwards. The helpers in the unnamed namespace supply one small drawing, a
 * tolerant pixel comparison and rewound streams.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>
#include <QtEndian>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/JpegImage.h"
#include "platform/graphics/Metafile.h"
#include "platform/graphics/tests/CanvasFixture.h"

namespace {

// Later expectations rest on these coordinates. Right and bottom are exclusive, so the rectangle
// covers columns 2 to 37 and rows 2 to 27, and the lines and the ellipse stay inside it. That
// gives the extent of 38 by 28, so a change here moves the sizes and ink bounds expected further
// down.
void Chart(TCanvas& c)
{
    c.Brush()->SetColor(clSkyBlue);
    c.Rectangle(2, 2, 38, 28);
    c.Pen()->SetColor(clRed);
    c.Pen()->SetWidth(2);
    c.MoveTo(4, 24);
    c.LineTo(14, 8);
    c.LineTo(24, 18);
    c.LineTo(36, 4);
    c.Brush()->SetColor(clGreen);
    c.Pen()->SetStyle(psClear);
    c.Ellipse(26, 20, 34, 26);
}

// Pixels that differ by more than a little in any channel.
int Differing(const QImage& a, const QImage& b)
{
    // The bounds come from a alone, so b must be at least as large. A channel difference of
    // exactly 40 still counts as equal.
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 40 || std::abs(qGreen(p) - qGreen(q)) > 40 || std::abs(qBlue(p) - qBlue(q)) > 40)
                ++n;
        }
    return n;
}

QImage Scaled(const QImage& image, int scale)
{
    // Without a mode argument Qt repeats pixels instead of blending them, so the enlarged image
    // holds no intermediate colours that would count as differences.
    return image.scaled(image.size() * scale);
}

// Wants a fresh stream that outlives the returned pointer, since the pointer is to the caller's
// own object. The rewind lets the reader start at the first byte.
TMemoryStream* StreamOf(const QByteArray& bytes, TMemoryStream& stream)
{
    stream.WriteBuffer(bytes);
    stream.SetPosition(0);
    return &stream;
}

}  // namespace

TEST(Metafile, ReplaysLikeTheDirectDrawingAtScalesOneAndTwo)
{
    TMetafile sized;
    {
        // The inner block ends the canvas before the metafile is measured; the other recordings
        // keep the same order.
        TMetafileCanvas canvas(&sized, 0);
        EXPECT_EQ(canvas.Kind(), ckMetafile);
        Chart(canvas);
    }
    EXPECT_EQ(sized.Width(), 38);  // without a size of its own: the drawing's extent
    EXPECT_EQ(sized.Height(), 28);

    TMetafile metafile;
    // A size of 40 by 30 makes the replay below map one to one. With the drawing's own extent, 38
    // columns would be stretched over 40 and the pixels would no longer line up.
    metafile.SetWidth(40);
    metafile.SetHeight(30);
    {
        TMetafileCanvas canvas(&metafile, 0);
        Chart(canvas);
    }

    ImageCanvas direct(40, 30);
    Chart(*direct.canvas);
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        ImageCanvas replay(40 * scale, 30 * scale);
        replay.canvas->StretchDraw(QRect(0, 0, 40 * scale, 30 * scale), &metafile);
        // The tolerance grows with the area: 40 of 1200 pixels at scale 1 and 160 of 4800 at scale
        // 2, one thirtieth both times.
        const QImage expected = Scaled(direct.Pixels(), scale);
        // Edges may fall a pixel apart when scaled; the drawing as a whole must agree.
        EXPECT_LT(Differing(replay.Pixels(), expected), 40 * scale * scale);
    }

    // A device of another resolution (a printer's) gets the picture in the rectangle all the same.
    ImageCanvas fine(200, 200);
    fine.image.setDotsPerMeterX(23622);  // 600 dpi
    fine.image.setDotsPerMeterY(23622);
    // The 40 by 30 picture is doubled into 80 by 60. The chart's left edge lands at 10 + 2 * 2 =
    // 14, and its 36 columns and 26 rows become 72 and 52.
    fine.canvas->StretchDraw(QRect(10, 10, 80, 60), &metafile);
    EXPECT_EQ(fine.InkBounds(), QRect(14, 14, 72, 52));  // the chart's rectangle 2..37 × 2..27, doubled

    // Saved, found again by its signature and loaded: the same picture.
    TPicture picture;
    picture.SetGraphic(&metafile);
    TMemoryStream data;
    metafile.SaveToStream(&data);
    ASSERT_TRUE(data.Bytes().startsWith("QPIC"));
    data.SetPosition(0);
    ASSERT_TRUE(picture.LoadFromStreamBySignature(&data));
    ASSERT_TRUE(picture.Graphic()->Is<TMetafile>());
    ImageCanvas again(40, 30);
    again.canvas->StretchDraw(QRect(0, 0, 40, 30), picture.Graphic());
    EXPECT_LT(Differing(again.Pixels(), direct.Pixels()), 40);
}

TEST(Metafile, ForeignFilesKeepTheirBytesAndDrawNothing)
{
    // A placeable WMF: key, handle, box 0,0 .. 1440,720 at 1440 units an inch, then a minimal
    // metafile (header of 9 words and the end record).
    QByteArray wmf(22 + 18 + 6, '\0');
    // Fields that are not written stay zero, among them the handle and the left and top of the box
    // at offsets 6 and 8.
    qToLittleEndian<quint32>(0x9AC6CDD7, wmf.data());
    qToLittleEndian<qint16>(1440, wmf.data() + 10);
    qToLittleEndian<qint16>(720, wmf.data() + 12);
    qToLittleEndian<quint16>(1440, wmf.data() + 14);
    qToLittleEndian<quint16>(1, wmf.data() + 22);
    qToLittleEndian<quint16>(9, wmf.data() + 24);
    qToLittleEndian<quint32>(12, wmf.data() + 28);  // size in words
    qToLittleEndian<quint32>(3, wmf.data() + 40);   // end record
    TMemoryStream in;
    TPicture picture;
    // The declared size of 12 words ends the metafile after 22 + 24 = 46 bytes. The text appended
    // here lies beyond that and must not turn up when the picture is saved.
    ASSERT_TRUE(picture.LoadFromStreamBySignature(StreamOf(wmf + "trailing", in)));
    auto* m = dynamic_cast<TMetafile*>(picture.Graphic());
    ASSERT_NE(m, nullptr);
    // The box is 1440 units wide at 1440 an inch, so one inch: 96 pixels, or 2540 hundredths of a
    // millimetre. Its height of 720 units is half an inch, 48 pixels.
    EXPECT_EQ(m->Width(), 96);
    EXPECT_EQ(m->Height(), 48);
    EXPECT_EQ(m->MMWidth(), 2540);
    EXPECT_FALSE(m->Enhanced());
    EXPECT_EQ(m->ForeignHeaderSize(), 22);
    TMemoryStream out;
    m->SaveToStream(&out);
    EXPECT_EQ(out.Bytes(), wmf);

    ImageCanvas ic;
    ic.canvas->StretchDraw(QRect(0, 0, 64, 64), m);
    EXPECT_TRUE(ic.Ink().isEmpty());

    QByteArray truncated = wmf;
    // Now 1000 words, or 2000 bytes, are declared where only 24 bytes follow the placeable header.
    qToLittleEndian<quint32>(1000, truncated.data() + 28);
    TMemoryStream bad;
    EXPECT_THROW(picture.LoadFromStreamBySignature(StreamOf(truncated, bad)), EInvalidGraphic);
}

TEST(Picture, DataFormRoundTripsBitmapJpegAndMetafile)
{
    QImage image(12, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    image.setPixel(3, 3, qRgb(250, 10, 10));

    TBitmap bitmap;
    bitmap.SetImage(image);
    bitmap.SetPixelFormat(pf24bit);
    TJPEGImage jpeg;
    jpeg.Assign(&bitmap);
    TMetafile metafile;
    {
        TMetafileCanvas canvas(&metafile, 0);
        Chart(canvas);
    }
    // The list type is spelled out because the three pointers have different types, from which no
    // common element type could be deduced.
    for (TGraphic* graphic : std::initializer_list<TGraphic*>{&bitmap, &jpeg, &metafile}) {
        SCOPED_TRACE(graphic->ClassName().toStdString());
        TPicture source;
        source.SetGraphic(graphic);
        TMemoryStream data;
        source.WriteData(&data);
        const QByteArray bytes = data.Bytes();
        const QByteArray name = graphic->ClassName().toLatin1();
        // The form is one byte for the length of the class name, the name, a little-endian 32-bit
        // data length and the data. For TBitmap the data therefore starts at 1 + 7 + 4 = 12.
        ASSERT_EQ(quint8(bytes[0]), name.size());
        EXPECT_EQ(bytes.mid(1, name.size()), name);
        const quint32 length = qFromLittleEndian<quint32>(bytes.constData() + 1 + name.size());
        EXPECT_EQ(qint64(length), bytes.size() - 1 - name.size() - 4);

        TPicture target;
        int changes = 0;
        target.OnChange = [&](TObject*) { ++changes; };
        data.SetPosition(0);
        target.ReadData(&data);
        // Reading a whole picture must notify once, not once for each step of the load.
        EXPECT_EQ(changes, 1);
        ASSERT_NE(target.Graphic(), nullptr);
        EXPECT_EQ(target.Graphic()->ClassType(), graphic->ClassType());
        EXPECT_EQ(target.Width(), graphic->Width());
        TMemoryStream again;
        target.WriteData(&again);
        EXPECT_EQ(again.Bytes(), bytes);
    }

    TPicture empty;
    TMemoryStream data;
    empty.WriteData(&data);
    // An empty picture is a name length of zero and nothing more, not even a data length.
    EXPECT_EQ(data.Bytes(), QByteArray(1, '\0'));

    // A class that is no registered graphic and a length beyond the data are refused.
    for (const QByteArray& bad : {QByteArray("\x07TObject\x00\x00\x00\x00", 12), QByteArray("\x07TBitmap\xFF\x00\x00\x00", 12)}) {
        // Both inputs are 12 bytes, passed with an explicit count because they contain zeros. The
        // TBitmap one announces 255 bytes of data and ends right there.
        TMemoryStream in;
        EXPECT_THROW(empty.ReadData(StreamOf(bad, in)), EInvalidGraphic);
    }
}

// Data that no graphic can take replaces the picture, is raised, and is written back byte for byte
// until the picture gets a graphic again.
TEST(Picture, DataNoGraphicCanTakeIsKeptAsItWas)
{
    // Builds the same form that WriteData produces. A TObject with "abcd" takes 1 + 7 + 4 + 4 = 16
    // bytes.
    const auto form = [](const QByteArray& className, const QByteArray& bytes) {
        QByteArray size(4, '\0');
        qToLittleEndian<quint32>(quint32(bytes.size()), size.data());
        return char(className.size()) + className + size + bytes;
    };
    // The header of a 20000 x 20000 JPEG: refused by the pixel limit before any pixel is read.
    const QByteArray huge = QByteArray::fromHex("FFD8FFC00011084E204E2003012200021101031101"
                                                "FFDA000C03010002110311003F00FFD9");
    const struct {
        const char* what;
        QByteArray data;
        // Left empty where only the exception type matters and not its text.
        QString message;
    } cases[] = {
        {"over the pixel limit", form("TJPEGImage", huge),
         QStringLiteral("JPEG error: picture of 20000x20000 pixels is too large")},
        {"damaged", form("TBitmap", "BM not a bitmap"), QString()},
        {"unknown class", form("TObject", "abcd"), QStringLiteral("Unknown picture class TObject")},
    };
    TBitmap bitmap;
    bitmap.SetSize(2, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TPicture picture;
        // The picture starts with a graphic, so the null check after the failed read proves that
        // the old one was dropped.
        picture.SetGraphic(&bitmap);
        TMemoryStream in;
        try {
            picture.ReadData(StreamOf(c.data, in));
            ADD_FAILURE() << "no error";
        } catch (const EInvalidGraphic& e) {
            if (!c.message.isEmpty()) {
                EXPECT_EQ(e.Message(), c.message);
            }
        }
        EXPECT_EQ(picture.Graphic(), nullptr);
        TMemoryStream out;
        picture.WriteData(&out);
        EXPECT_EQ(out.Bytes(), c.data);

        TPicture copy;
        // The kept bytes travel with an assignment although there is no graphic to copy.
        copy.Assign(&picture);
        TMemoryStream copied;
        copy.WriteData(&copied);
        EXPECT_EQ(copied.Bytes(), c.data);

        picture.SetGraphic(&bitmap);
        TMemoryStream replaced;
        picture.WriteData(&replaced);
        EXPECT_TRUE(replaced.Bytes().startsWith("\x07TBitmap"));
    }
}

TEST(Picture, FilesByExtensionAndOwnership)
{
    QTemporaryDir dir;
    TPicture picture;
    // The picture starts out empty, so asking for its bitmap has to create one that it then holds;
    // the width read from the picture shows this.
    TBitmap* bitmap = picture.Bitmap();
    bitmap->SetSize(5, 4);
    EXPECT_EQ(picture.Width(), 5);
    picture.SaveToFile(dir.filePath("a.bmp"));
    TPicture loaded;
    loaded.LoadFromFile(dir.filePath("a.bmp"));
    EXPECT_TRUE(loaded.Graphic()->Is<TBitmap>());
    EXPECT_EQ(loaded.Height(), 4);
    EXPECT_THROW(loaded.LoadFromFile(dir.filePath("a.xyz")), EInvalidGraphic);
    EXPECT_TRUE(loaded.Graphic()->Is<TBitmap>());  // a failed load keeps the picture

    TPicture copy;
    copy.Assign(&loaded);
    EXPECT_NE(copy.Graphic(), loaded.Graphic());
    copy.Assign(nullptr);
    EXPECT_EQ(copy.Graphic(), nullptr);
}

TEST(GraphicRegistry, ExtensionAndSignatureTables)
{
    EXPECT_EQ(GraphicExtensions(), QStringList({"bmp", "jpg", "jpeg", "emf", "wmf", "ico"}));
    // The lookup accepts a leading dot and ignores case.
    EXPECT_EQ(GraphicClassForExtension(".JPG"), TJPEGImage::StaticClass());
    EXPECT_EQ(GraphicClassForExtension("wmf"), TMetafile::StaticClass());
    EXPECT_EQ(GraphicClassForExtension("png"), nullptr);

    // An enhanced metafile is recognised by its first record type, 1, together with the mark at
    // offset 40.
    QByteArray emf(100, '\0');
    emf[0] = 1;
    emf.replace(40, 4, " EMF");
    struct Case
    {
        // A null class means that the bytes must not be recognised. The shortest accepted bitmap
        // head is 14 bytes, and the placeable metafile needs its key plus 18 bytes, 22 in all.
        QByteArray head;
        TClass expected;
    } cases[] = {
        {QByteArray("BM") + QByteArray(12, '\0'), TBitmap::StaticClass()},
        {QByteArray("BM") + QByteArray(11, '\0'), nullptr},  // too short for a bitmap
        {QByteArray("\xFF\xD8", 2), TJPEGImage::StaticClass()},
        {QByteArray("\xD7\xCD\xC6\x9A", 4) + QByteArray(18, '\0'), TMetafile::StaticClass()},
        {emf, TMetafile::StaticClass()},
        {QByteArray("QPIC") + QByteArray(4, '\0'), TMetafile::StaticClass()},
        {QByteArray("\0\0\1\0\1\0", 6), TIcon::StaticClass()},
        {QByteArray("\0\0\2\0\1\0", 6), nullptr},  // a cursor file's type word
        {QByteArray("\x89PNG\r\n\x1A\n", 8), nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GraphicClassForData(c.head), c.expected) << c.head.toHex().toStdString();
    // The PNG codec registers itself after the JPEG signature (its own tests show it).
    EXPECT_EQ(GraphicSignatures().size(), 6);
}

TEST(Icon, LoadsThroughQtAndKeepsItsBytes)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(qRgba(10, 200, 30, 255));
    QByteArray ico;
    {
        QBuffer buffer(&ico);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, "ico"));
    }
    TPicture picture;
    TMemoryStream in;
    ASSERT_TRUE(picture.LoadFromStreamBySignature(StreamOf(ico, in)));
    ASSERT_TRUE(picture.Graphic()->Is<TIcon>());
    EXPECT_EQ(picture.Width(), 16);
    TMemoryStream out;
    picture.Graphic()->SaveToStream(&out);
    EXPECT_EQ(out.Bytes(), ico);

    QByteArray lying = ico;
    // The directory header takes 6 bytes, and the first entry stores its data size 8 bytes in.
    qToLittleEndian<quint32>(0x7FFFFFFF, lying.data() + 6 + 8);  // an entry larger than the file
    TIcon icon;
    TMemoryStream bad;
    EXPECT_THROW(icon.LoadFromStream(StreamOf(lying, bad)), EInvalidGraphic);
    TMemoryStream shortStream;
    // Ten bytes end inside the first 16-byte directory entry, which would run to offset 22.
    EXPECT_THROW(icon.LoadFromStream(StreamOf(ico.left(10), shortStream)), EInvalidGraphic);
}
