// The picture object with the real graphic classes: loading by signature (the PNG codec
// registered), blob headers, file links, sizing and drawing on the recording canvas.

#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QtEndian>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/JpegImage.h"
#include "platform/graphics/Metafile.h"
#include "platform/graphics/QtCanvas.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/rtl/Streams.h"
#include "report/core/DataSets.h"
#include "report/core/Views.h"
#include "report/preview/PNGImage.h"

namespace {

// Answers an empty array when the fixture cannot be opened, so a missing file shows up in the
// caller's checks and not here.
QByteArray Sample(const char *name)
{
    QFile file(QStringLiteral(KILNAR_SOURCE_DIR "/report/core/tests/fixtures/pictures/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A placeable metafile of a 100 x 50 unit picture at 1440 units per inch: its header, the standard
// header and the end record.
QByteArray WmfHeader()
{
    // The three parts take 22, 18 and 6 bytes and so start at 0, 22 and 40. The zero fill supplies
    // each field not written below, among them the left and top of the bounds, which makes 100 and
    // 50 the width and height.
    QByteArray bytes(22 + 18 + 6, '\0');
    auto *p = reinterpret_cast<uchar *>(bytes.data());
    qToLittleEndian<quint32>(0x9AC6CDD7u, p);
    qToLittleEndian<qint16>(100, p + 10);
    qToLittleEndian<qint16>(50, p + 12);
    qToLittleEndian<quint16>(1440, p + 14);
    qToLittleEndian<quint16>(1, p + 22);
    qToLittleEndian<quint16>(9, p + 24);
    qToLittleEndian<quint16>(0x300, p + 26);
    // Lengths in the standard header count 16-bit words and leave out the 22 bytes before it: (18
    // + 6) / 2 = 12 for the whole, and 3 for the largest record, which is the end record.
    qToLittleEndian<quint32>(12, p + 28);
    qToLittleEndian<quint32>(3, p + 34);
    // The end record is its own length of 3 words, then function number 0 from the zero fill.
    qToLittleEndian<quint32>(3, p + 40);
    return bytes;
}

// The first 100 bytes of an enhanced metafile: the header record with its signature at 40.
QByteArray EmfHeader()
{
    QByteArray bytes(100, '\0');
    auto *p = reinterpret_cast<uchar *>(bytes.data());
    qToLittleEndian<quint32>(1, p);
    // The length of the record here and the length of the whole file at 48 are both 100, the size
    // of the array.
    qToLittleEndian<quint32>(100, p + 4);
    memcpy(p + 40, " EMF", 4);
    qToLittleEndian<quint32>(0x10000, p + 44);
    qToLittleEndian<quint32>(100, p + 48);
    return bytes;
}

// A metafile as the program stores its vector pictures (the chart's): QPicture data.
QByteArray VectorPicture()
{
    QPicture picture;
    QPainter painter(&picture);
    painter.drawLine(0, 0, 30, 20);
    // The painter has to end before the picture is used, as its data is complete only then.
    painter.end();
    TMetafile metafile;
    metafile.SetPicture(picture);
    TMemoryStream stream;
    metafile.SaveToStream(&stream);
    // The bytes are copied out because the stream and its memory go at the return.
    return QByteArray(static_cast<const char *>(stream.Memory()), int(stream.Size()));
}

// Fills the caller's stream and rewinds it, since writing leaves the position at the end. The
// stream stays the caller's and is answered only so that the call can stand as an argument. It
// should come in empty.
TMemoryStream *StreamOf(const QByteArray &bytes, TMemoryStream *stream)
{
    stream->WriteBuffer(bytes.constData(), bytes.size());
    stream->SetPosition(0);
    return stream;
}

// Eight little-endian bytes: the words 1 and 256, then the length of the picture data that
// follows. A test passes a false length to make the header invalid.
QByteArray BlobHeader(quint32 length)
{
    QByteArray header(8, '\0');
    auto *p = reinterpret_cast<uchar *>(header.data());
    qToLittleEndian<quint16>(1, p);
    qToLittleEndian<quint16>(256, p + 2);
    qToLittleEndian<quint32>(length, p + 4);
    return header;
}

// A dataset whose one field is a blob of the given bytes.
class BlobData : public TfrxUserDataSet
{
public:
    using TfrxUserDataSet::TfrxUserDataSet;
    bool IsBlobField(const QString &field) override { return field == u"Photo"; }
    void AssignBlobTo(const QString &, TObject *target) override
    {
        // The cast is unchecked, so the target must be a stream. The position is left behind the
        // last byte written, and whoever reads the blob has to go back first.
        static_cast<TStream *>(target)->WriteBuffer(Bytes.constData(), Bytes.size());
    }
    QByteArray Bytes;
};

class PictureView : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite. Each test then gets a new view without an
    // owner.
    static void SetUpTestSuite() { RegisterPNGGraphic(); }
    TfrxPictureView view{nullptr};
};

}  // namespace

TEST_F(PictureView, SignaturesChooseTheGraphicClass)
{
    struct Row { const char *name; QByteArray bytes; TClass cls; };
    const QList<Row> rows = {
        {"bmp", Sample("tiny.bmp"), TBitmap::StaticClass()},
        {"jpeg", Sample("tiny.jpg"), TJPEGImage::StaticClass()},
        {"png", Sample("tiny.png"), TPNGObject::StaticClass()},
        {"ico", Sample("tiny.ico"), TIcon::StaticClass()},
        {"wmf", WmfHeader(), TMetafile::StaticClass()},
        {"emf", EmfHeader(), TMetafile::StaticClass()},
        {"vector picture", VectorPicture(), TMetafile::StaticClass()},
    };
    // One view takes all the rows in turn, so each load also has to replace the graphic of the row
    // before.
    for (const Row &r : rows) {
        ASSERT_FALSE(r.bytes.isEmpty()) << r.name;
        TMemoryStream stream;
        EXPECT_EQ(view.LoadPictureFromStream(StreamOf(r.bytes, &stream)), 0) << r.name;
        ASSERT_NE(view.Picture()->Graphic(), nullptr) << r.name;
        EXPECT_EQ(view.Picture()->Graphic()->ClassType(), r.cls) << r.name;
    }

    TMemoryStream junk;
    // The view still holds the metafile of the last row here, so the null graphic below shows that
    // unknown data clears the picture as well as answering an error.
    EXPECT_EQ(view.LoadPictureFromStream(StreamOf(QByteArray("not a picture at all"), &junk)), E_INVALIDARG);
    EXPECT_EQ(view.Picture()->Graphic(), nullptr);

    // Forty bytes keep the JPEG signature, so the class is chosen and the failure comes from
    // reading the image: an exception, not an error code.
    QByteArray damaged = Sample("tiny.jpg").left(40);
    TMemoryStream bad;
    EXPECT_THROW(view.LoadPictureFromStream(StreamOf(damaged, &bad)), Exception);
}

TEST_F(PictureView, BlobHeaderIsSkippedOnlyWithTheRightLength)
{
    const QByteArray png = Sample("tiny.png");
    TMemoryStream right;
    EXPECT_EQ(view.LoadPictureFromStream(StreamOf(BlobHeader(png.size()) + png, &right)), 0);
    EXPECT_EQ(view.Picture()->Graphic()->ClassType(), TPNGObject::StaticClass());
    EXPECT_EQ(view.Picture()->Width(), 4);

    // With a wrong length the header is data: no known signature starts it.
    TMemoryStream wrong;
    // One byte too many in the length is enough. The PNG loaded above must be gone afterwards.
    EXPECT_EQ(view.LoadPictureFromStream(StreamOf(BlobHeader(png.size() + 1) + png, &wrong)), E_INVALIDARG);
    EXPECT_EQ(view.Picture()->Graphic(), nullptr);
}

TEST_F(PictureView, BlobFieldIsReadFromItsStart)
{
    BlobData data(nullptr);
    const QByteArray png = Sample("tiny.png");
    data.Bytes = BlobHeader(png.size()) + png;
    view.SetDataSet(&data);
    view.SetDataField(QStringLiteral("Photo"));
    view.GetData();
    ASSERT_NE(view.Picture()->Graphic(), nullptr);
    EXPECT_EQ(view.Picture()->Graphic()->ClassType(), TPNGObject::StaticClass());
    // The dataset is a local and is destroyed before the fixture's view, so the view lets go of it
    // first.
    view.SetDataSet(nullptr);
}

TEST_F(PictureView, FileLinkLoadsOrClears)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Sample("tiny.png"));
    // Closing flushes the data to disk before the view opens the same path.
    file.close();
    view.FileLink = path;
    view.GetData();
    ASSERT_NE(view.Picture()->Graphic(), nullptr);
    EXPECT_EQ(view.Picture()->Height(), 2);
    view.FileLink = dir.filePath(QStringLiteral("missing.png"));
    // A missing file raises nothing, but the picture loaded from the earlier link must not stay.
    view.GetData();
    EXPECT_EQ(view.Picture()->Graphic(), nullptr);
}

TEST_F(PictureView, AutoSizeTransparentAndDirty)
{
    TMemoryStream stream;
    view.SetAutoSize(true);
    // Reset first, so that only the load can have set it when it is checked.
    view.PictureDirty = false;
    view.LoadPictureFromStream(StreamOf(Sample("tiny.png"), &stream));
    EXPECT_TRUE(view.PictureDirty);
    EXPECT_EQ(view.Width(), 4);
    EXPECT_EQ(view.Height(), 2);
    EXPECT_EQ(view.Color(), clWhite);
    // Transparency shows in the colour: on gives clTransparent, and off brings back clWhite.
    view.SetTransparent(true);
    EXPECT_EQ(view.Color(), clTransparent);
    view.SetTransparent(false);
    EXPECT_EQ(view.Color(), clWhite);
}

TEST_F(PictureView, Drawing)
{
    // Scale 1 and offset 0 make the recorded coordinates those of the object itself. A new canvas
    // for each call keeps earlier drawing out of the text.
    auto drawn = [&](TfrxPictureView &v) {
        RecordingCanvas canvas;
        v.Draw(&canvas, 1, 1, 0, 0);
        return canvas.Text();
    };
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::red);
    TBitmap bitmap;
    bitmap.SetImage(image);
    view.Picture()->SetGraphic(&bitmap);
    view.SetBounds(0, 0, 100, 100);
    view.SetTransparent(true);
    // 200 x 100 kept in proportion in 100 x 100: 100 x 50, and 25 lower when centred.
    EXPECT_EQ(drawn(view), QStringLiteral("StretchImage 0 0 100 50 200 100\n"));
    view.Center = true;
    // The free height is 100 - 50, half of it above: top 25, bottom 25 + 50 = 75.
    EXPECT_EQ(drawn(view), QStringLiteral("StretchImage 0 25 100 75 200 100\n"));
    // Unstretched: its own size, centred, clipped to the object, the clip given back.
    view.Stretched = false;
    // Centring gives a left edge of (100 - 200) / 2 = -50 and a right edge of 150. The height of
    // 100 fits exactly, so only the width sticks out.
    EXPECT_EQ(drawn(view), QStringLiteral("Clip 0 0 100 100\nStretchImage -50 0 150 100 200 100\nNoClip\n"));

    // A graphic of no pixel size is drawn as none (a metafile for a sub-pixel object).
    QPicture picture;
    QPainter painter(&picture);
    painter.drawLine(0, 0, 1, 1);
    painter.end();
    TMetafile metafile;
    metafile.SetPicture(picture);
    // Only the width goes to 0 and the drawing stays. The check that the graphic is not empty
    // proves that the blank result comes from the size.
    metafile.SetWidth(0);
    TfrxPictureView tiny(nullptr);
    tiny.SetBounds(0, 0, 10, 10);
    tiny.SetTransparent(true);
    tiny.Picture()->SetGraphic(&metafile);
    ASSERT_FALSE(tiny.Picture()->Graphic()->Empty());
    EXPECT_EQ(drawn(tiny), QString());
}

TEST_F(PictureView, TransparentColourIsLeftOut)
{
    // A green PNG with green as its transparent colour leaves the red below it.
    TMemoryStream stream;
    view.LoadPictureFromStream(StreamOf(Sample("tiny.png"), &stream));
    // The 4 x 2 picture is drawn at twice its size, which puts the pixel tested at 2, 2 well
    // inside it.
    view.SetBounds(0, 0, 8, 4);
    view.SetTransparent(true);
    view.TransparentColor = clGreen;
    QImage image(10, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    {
        // The inner scope destroys the canvas, and so ends its painting, before the pixels are
        // read.
        QtCanvas canvas(&image, ckImage);
        view.Draw(&canvas, 1, 1, 0, 0);
    }
    EXPECT_EQ(image.pixel(2, 2), qRgb(255, 0, 0));
    view.SetTransparent(false);
    {
        QtCanvas canvas(&image, ckImage);
        view.Draw(&canvas, 1, 1, 0, 0);
    }
    // The same image is painted again without transparency, and now the green covers the red.
    // clGreen is the half-bright 0, 128, 0, not Qt::green.
    EXPECT_EQ(image.pixel(2, 2), qRgb(0, 128, 0));
}

TEST(DrawTransparent, LeavesTheBitmapsTransparentColourOut)
{
    QImage source(4, 2, QImage::Format_RGB32);
    source.fill(Qt::white);
    // The one pixel that differs from the transparent white. Drawn at 2, 1 it lands on 2 + 1, 1 +
    // 0 = 3, 1.
    source.setPixel(1, 0, qRgb(0, 0, 255));
    TBitmap bitmap;
    bitmap.SetImage(source);
    bitmap.SetTransparentColor(clWhite);
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    {
        QtCanvas canvas(&image, ckImage);
        frxDrawTransparent(&canvas, 2, 1, &bitmap);
        // A null bitmap has to be accepted.
        frxDrawTransparent(&canvas, 0, 0, nullptr);
    }
    EXPECT_EQ(image.pixel(3, 1), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(2, 1), qRgb(255, 0, 0));
    // The far corner of the bitmap: its white pixel 3, 1 falls on 5, 2 and must leave the red
    // there.
    EXPECT_EQ(image.pixel(5, 2), qRgb(255, 0, 0));
}
