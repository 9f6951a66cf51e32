/*
 * Checks which recorded Qt pictures IsPlayablePicture and TMetafile accept. The helpers either let
 * Qt record a drawing or assemble a picture byte by byte from records, so that a single field can
 * be made wrong while the rest stays valid. Accepted pictures must be saved unchanged and draw the
 * same pixels as when Qt plays them; damaged ones must be refused by the check and make loading
 * raise EInvalidGraphic. The hand-made bytes follow the stream format of the Qt version the test
 * is built with, so the offsets depend on that format.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDataStream>
#include <QPainterPath>
#include <QtEndian>

#include <functional>

#include "platform/graphics/Metafile.h"
#include "platform/graphics/PictureCheck.h"
#include "platform/graphics/tests/CanvasFixture.h"

namespace {

// Record numbers as Qt's picture format has them.
enum : quint8 {
    kEllipse = 7,
    kPolyline = 12,
    kImage = 18,
    kPath = 25,
    kBegin = 30,
    kEnd = 31,
    kFont = 45,
    kPen = 46,
    kBrush = 47,
    kClipRegion = 61,
};

// Values written as a picture writes them.
template <typename... T>
QByteArray Stream(const T&... values)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    // The version fixes how pens, fonts and brushes are laid out, and Picture writes the same
    // number into the header. QDataStream is big-endian by default, which is why the patches below
    // are too.
    s.setVersion(QDataStream::Qt_DefaultCompiledVersion);
    (s << ... << values);
    return bytes;
}

// Builds a record from a command byte, a length and the payload. A negative length means the
// payload's true size; passing another one makes a record that misstates its own size.
QByteArray Record(quint8 command, const QByteArray& payload, qint64 length = -1)
{
    if (length < 0)
        length = payload.size();
    QByteArray r = Stream(command);
    // Lengths below 255 take one byte; longer ones are written as 255 and then four bytes, so 300
    // becomes FF 00 00 01 2C.
    r += length < 255 ? Stream(quint8(length)) : Stream(quint8(255), quint32(length));
    return r + payload;
}

// A picture of the records (and the end record), with the checksum Qt computes.
QByteArray Picture(const QByteArray& records, quint32 count, bool end = true)
{
    // The checksum stands at bytes 4 and 5, the version at 6 and 7, and the bounds are 40 by 30,
    // the size Played paints on. The count takes in the end record, so callers pass the number of
    // their own top-level records.
    QByteArray data = "QPIC" + Stream(quint16(0), quint16(QDataStream::Qt_DefaultCompiledVersion), quint16(0),
                                      quint8(kBegin), quint8(4), qint32(0), qint32(0), qint32(40), qint32(30),
                                      quint32(count + (end ? 1 : 0)))
                     + records + (end ? Record(kEnd, {}) : QByteArray());
    // The sum covers everything after the checksum itself and so has to be computed last, once the
    // records are in place.
    qToBigEndian<quint16>(qChecksum(QByteArrayView(data).sliced(6)), data.data() + 4);
    return data;
}

// Overwrites bytes at an offset in a copy of the data, leaving the caller's bytes as they were.
// The value's type decides the width: an int literal replaces four bytes, Patched<quint16> two.
// The offset plus that width must lie within the data.
template <typename T = quint32>
QByteArray Patched(QByteArray bytes, qsizetype at, T value)
{
    qToBigEndian<T>(value, bytes.data() + at);
    return bytes;
}

QImage Tile()
{
    // Two opposite corners are coloured and the other two transparent, so a shifted, mirrored or
    // opaque copy gives different pixels.
    QImage image(6, 4, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.fillRect(0, 0, 3, 2, Qt::red);
    p.fillRect(3, 2, 3, 2, Qt::blue);
    return image;
}

QByteArray Painted(const std::function<void(QPainter&)>& paint)
{
    QPicture picture;
    {
        // The inner block ends the painter before the data is read, because Qt completes the
        // picture's header only when painting ends.
        QPainter p(&picture);
        paint(p);
    }
    return QByteArray(picture.data(), picture.size());
}

// Plays a picture with Qt alone, on a white 40 by 30 image, as the reference for what the metafile
// draws.
QImage Played(const QByteArray& data)
{
    QPicture picture;
    picture.setData(data.constData(), uint(data.size()));
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.drawPicture(0, 0, picture);
    return image;
}

// Loads the bytes through a stream, as a saved metafile would be; exceptions pass to the caller,
// which the tests rely on.
void Load(TMetafile& metafile, const QByteArray& data)
{
    TMemoryStream stream;
    stream.WriteBuffer(data);
    stream.SetPosition(0);
    metafile.LoadFromStream(&stream);
}

}  // namespace

TEST(PictureCheck, PicturesQtPaintsAreAcceptedAndDrawAsBefore)
{
    QFont font(QStringLiteral("DejaVu Sans"), 9);
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Serif")});
    font.setBold(true);
    font.setUnderline(true);
    QLinearGradient linear(0, 0, 40, 30);
    linear.setColorAt(0, Qt::red);
    linear.setColorAt(0.5, Qt::green);
    linear.setColorAt(1, Qt::blue);
    QRadialGradient radial(20, 15, 15, 18, 12, 2);
    radial.setColorAt(0, Qt::yellow);
    radial.setColorAt(1, Qt::darkCyan);
    radial.setSpread(QGradient::ReflectSpread);
    QConicalGradient conical(20, 15, 30);
    conical.setColorAt(0, Qt::magenta);
    conical.setColorAt(1, Qt::black);
    conical.setCoordinateMode(QGradient::ObjectMode);
    QPainterPath ellipse;
    ellipse.addEllipse(2, 2, 30, 22);
    QPainterPath curve;
    curve.moveTo(1, 28);
    curve.cubicTo(10, 0, 30, 30, 38, 2);
    const QImage tile = Tile();
    const QPixmap pixmap = QPixmap::fromImage(tile);

    // The drawings are grouped by the kind of data their records hold, so a failure under one name
    // points to the fonts, pens, brushes, images or clips in the picture.
    const std::vector<std::pair<const char*, std::function<void(QPainter&)>>> drawings = {
        {"text", [&](QPainter& p) {
             p.setFont(font);
             p.drawText(QPointF(2, 14), QStringLiteral("Ab"));
             p.drawText(QRectF(0, 14, 40, 16), Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("x y"));
         }},
        {"dashed pens", [&](QPainter& p) {
             QPen pen(Qt::darkRed, 2, Qt::DashDotLine, Qt::RoundCap, Qt::BevelJoin);
             p.setPen(pen);
             p.drawLine(2, 2, 38, 28);
             // A custom pattern writes its dash list into the pen, the part whose count the damage
             // test below blows up.
             pen.setDashPattern({1, 2, 3, 4});
             pen.setDashOffset(1.5);
             p.setPen(pen);
             p.drawPolyline(QPolygonF({{2, 28}, {20, 4}, {38, 28}}));
             QPen cosmetic(Qt::blue, 0);
             cosmetic.setCosmetic(true);
             p.setPen(cosmetic);
             p.drawEllipse(QRectF(5, 5, 10, 8));
         }},
        {"gradients", [&](QPainter& p) {
             p.setPen(QPen(QBrush(linear), 3));
             p.setBrush(radial);
             p.drawRect(2, 2, 20, 14);
             p.setBrush(conical);
             p.drawPolygon(QPolygonF({{20, 16}, {38, 16}, {30, 28}}), Qt::WindingFill);
             p.setBrush(linear);
             p.drawPath(curve);
         }},
        {"textures and images", [&](QPainter& p) {
             p.setPen(QPen(QBrush(pixmap), 3));
             p.setBrush(QBrush(tile));
             p.drawRect(1, 1, 16, 12);
             p.setBrush(QBrush(pixmap));
             p.setBrushOrigin(2, 3);
             p.drawRect(20, 1, 16, 12);
             p.drawImage(QRectF(1, 16, 12, 8), tile);
             p.drawPixmap(QRectF(14, 16, 6, 4), pixmap, QRectF(1, 1, 4, 2));
             p.drawTiledPixmap(QRectF(22, 16, 16, 12), pixmap, QPointF(1, 1));
         }},
        {"clips and state", [&](QPainter& p) {
             p.setRenderHint(QPainter::Antialiasing);
             // Two separate rectangles make a region that holds a list, not just a single
             // rectangle.
             p.setClipRegion(QRegion(0, 0, 20, 30) + QRegion(25, 5, 10, 10));
             p.fillRect(0, 0, 40, 30, Qt::darkGreen);
             p.setClipPath(ellipse);
             p.setOpacity(0.5);
             p.setCompositionMode(QPainter::CompositionMode_Multiply);
             p.setTransform(QTransform().translate(2, 1).rotate(10));
             p.fillRect(0, 0, 40, 30, Qt::red);
             p.setClipping(false);
             p.setClipRegion(QRegion());
             p.drawPoint(3, 3);
         }},
    };
    for (const auto& [name, paint] : drawings) {
        SCOPED_TRACE(name);
        const QByteArray data = Painted(paint);
        EXPECT_TRUE(IsPlayablePicture(data));
        TMetafile metafile;
        ASSERT_NO_THROW(Load(metafile, data));
        TMemoryStream saved;
        metafile.SaveToStream(&saved);
        // Loading must keep the recorded bytes as they are; recording the drawing again could
        // change them.
        EXPECT_EQ(saved.Bytes(), data);
        ImageCanvas drawn(40, 30);
        drawn.canvas->StretchDraw(QRect(0, 0, metafile.Width(), metafile.Height()), &metafile);
        const QImage expected = Played(data);
        // The metafile's size follows the picture and may differ from 40 by 30, so both images are
        // cropped to it before they are compared.
        EXPECT_EQ(drawn.Pixels().copy(0, 0, metafile.Width(), metafile.Height()),
                  expected.copy(0, 0, metafile.Width(), metafile.Height()));
    }

    // The metafile canvas's own pictures.
    TMetafile drawn;
    {
        // The block destroys the canvas before the metafile is saved, so the recording is finished
        // by then.
        TMetafileCanvas canvas(&drawn, 0);
        canvas.Brush()->SetColor(clSkyBlue);
        canvas.Rectangle(2, 2, 38, 28);
        canvas.Pen()->SetStyle(psDash);
        canvas.MoveTo(4, 24);
        canvas.LineTo(36, 4);
        canvas.Font()->SetStyle({fsBold});
        canvas.TextOut(4, 4, QStringLiteral("Total"));
    }
    TMemoryStream saved;
    drawn.SaveToStream(&saved);
    EXPECT_TRUE(IsPlayablePicture(saved.Bytes()));
    TMetafile loaded;
    EXPECT_NO_THROW(Load(loaded, saved.Bytes()));
}

TEST(PictureCheck, DamagedPicturesAreRefusedBeforeQtReadsThem)
{
    const QByteArray ellipse = Record(kEllipse, Stream(QRectF(2, 2, 20, 10)));
    const QByteArray pen = Stream(QPen(QBrush(Qt::red), 2, Qt::CustomDashLine));
    QPen dashed(Qt::red, 2);
    dashed.setDashPattern({1, 2, 3, 4});
    const QByteArray dashedPen = Stream(dashed);
    QLinearGradient gradient(0, 0, 10, 10);
    gradient.setColorAt(0, Qt::red);
    gradient.setColorAt(1, Qt::blue);
    const QByteArray brush = Stream(QBrush(gradient));
    QFont font(QStringLiteral("DejaVu Sans"), 9);
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Serif")});
    const QByteArray fontBytes = Stream(font);
    QPainterPath path;
    path.moveTo(1, 1);
    path.lineTo(9, 9);
    const QByteArray pathBytes = Stream(path);
    const QByteArray polygon = Stream(QPolygonF({{1, 1}, {5, 9}, {9, 1}}));
    // A region as a byte array: the rectangle list's tag, count and rectangles.
    const QByteArray region = Stream(Stream(qint32(10), quint32(1), QRect(1, 1, 8, 8)), quint8(Qt::ReplaceClip));
    const QByteArray png = [] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        Tile().save(&buffer, "PNG");
        return bytes;
    }();
    // The payload is the target rectangle (32 bytes), a four-byte marker that an image follows,
    // the PNG itself, then the source rectangle and the flags.
    const QByteArray image = Stream(QRectF(0, 0, 6, 4), qint32(1)) + png + Stream(QRectF(0, 0, 6, 4), quint32(0));
    QByteArray nested;
    // Each begin record announces one record inside it, so every further one goes a level deeper;
    // a reader that recurses without a limit would use up its stack.
    for (int i = 0; i < 10000; ++i)
        nested += Record(kBegin, Stream(quint32(1)));
    nested += Record(kEnd, {});

    // Each damaged picture beside the sound one it was made from.
    struct Case
    {
        const char* name;
        QByteArray sound, damaged;
    };
    // These add up to 103. The brush's 84 bytes are a style byte, an 11-byte colour and a
    // transform of nine doubles; the four-byte number of dashes follows the miter limit.
    const qsizetype dashCount = 2 + 1 + 8 + 84 + 8;  // style, cosmetic, width, brush, miter limit
    // At offset 28 stands the number of gradient stops, which is 2 in the sound brush.
    const qsizetype stopsCount = 1 + 11 + 4 * 4;     // style, colour, type, spread, mode, interpolation
    // The font starts with its family name's length in bytes. "DejaVu Sans" has 11 characters and
    // so 22 bytes; 21 cannot be a whole number of UTF-16 units.
    const QByteArray oddString = Patched(fontBytes, 0, 21);
    // Damage inside a record is done before Picture computes the checksum, so the sum is right and
    // the refusal has to come from the contents. The families count is found from the end: two
    // names of 4 + 22 and 4 + 32 bytes follow it. In the region, offset 8 skips the array's length
    // and the tag. The image patch hits the data just before the last chunk's 12 bytes and the
    // preceding CRC's 4.
    const Case cases[] = {
        {"huge dash count", Picture(Record(kPen, dashedPen), 1),
         Picture(Record(kPen, Patched(dashedPen, dashCount, 0x3FFFFFFF)), 1)},
        {"huge path count", Picture(Record(kPath, pathBytes), 1),
         Picture(Record(kPath, Patched(pathBytes, 0, 0x7FFFFFFF)), 1)},
        {"huge polygon count", Picture(Record(kPolyline, polygon), 1),
         Picture(Record(kPolyline, Patched(polygon, 0, 0x10000000)), 1)},
        {"huge gradient stops", Picture(Record(kBrush, brush), 1),
         Picture(Record(kBrush, Patched(brush, stopsCount, 0x0FFFFFFF)), 1)},
        {"huge families count", Picture(Record(kFont, fontBytes), 1),
         Picture(Record(kFont, Patched(fontBytes, fontBytes.size() - 4 - 26 - 36, 0x40000000)), 1)},
        {"odd string length", Picture(Record(kFont, fontBytes), 1), Picture(Record(kFont, oddString), 1)},
        {"region with huge rectangle count", Picture(Record(kClipRegion, region), 1),
         Picture(Record(kClipRegion, Patched(region, 8, 0x0FFFFFFF)), 1)},
        {"pen of an unknown style", Picture(Record(kPen, pen), 1), Picture(Record(kPen, Patched<quint16>(pen, 0, 0x000F)), 1)},
        {"nesting 10000 deep", Picture(Record(kBegin, Stream(quint32(1))) + Record(kEnd, {}), 1),
         Picture(nested, 1)},
        {"record longer than its contents", Picture(ellipse, 1),
         Picture(Record(kEllipse, Stream(QRectF(2, 2, 20, 10)) + pen), 1)},
        {"record shorter than its contents", Picture(ellipse, 1),
         Picture(Record(kEllipse, Stream(QRectF(2, 2, 20, 10)), 16), 1)},
        {"record running past the end", Picture(ellipse, 1), Picture(Record(kEllipse, Stream(QRectF(2, 2, 20, 10)), 300), 1, false)},
        {"image that breaks off", Picture(Record(kImage, image), 1),
         Picture(Record(kImage, Patched(image, 32 + 4 + png.size() - 20, 0x12345678)), 1)},
        {"record Qt no longer writes", Picture(ellipse, 1), Picture(Record(15, Stream(QPoint(1, 1), QByteArray("x"))), 1)},
        {"wrong checksum", Picture(ellipse, 1), [&] {
             QByteArray wrong = Picture(ellipse, 1);
             // Byte 5 is the low half of the stored checksum; flipping one bit there leaves the
             // records themselves sound.
             wrong[5] = char(wrong[5] ^ 1);
             return wrong;
         }()},
        {"format of another Qt", Picture(ellipse, 1), [&] {
             QByteArray older = Picture(ellipse, 1);
             qToBigEndian<quint16>(QDataStream::Qt_5_15, older.data() + 6);
             // The checksum is computed again for the changed version, so the version is the one
             // thing left to object to.
             qToBigEndian<quint16>(qChecksum(QByteArrayView(older).sliced(6)), older.data() + 4);
             return older;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sound twin must pass first; otherwise a refusal of the damaged one could come from a
        // mistake in the hand-made bytes.
        EXPECT_TRUE(IsPlayablePicture(c.sound));
        TMetafile sound;
        EXPECT_NO_THROW(Load(sound, c.sound));
        EXPECT_FALSE(IsPlayablePicture(c.damaged));
        TMetafile damaged;
        EXPECT_THROW(Load(damaged, c.damaged), EInvalidGraphic);
    }

    // Records Qt does not know are skipped by their length, as Qt does.
    const QByteArray skipped = Picture(Record(200, QByteArray(300, '\x7F')) + ellipse, 2);
    EXPECT_TRUE(IsPlayablePicture(skipped));
    // The ellipse must come out as if the unknown record were not there, which shows that Qt skips
    // it in the same way.
    EXPECT_EQ(Played(skipped), Played(Picture(ellipse, 1)));
}
