#include "platform/graphics/PictureCheck.h"

#include <QBuffer>
#include <QDataStream>
#include <QImageReader>
#include <QPainter>
#include <QtEndian>

#include <cmath>
#include <cstring>

#include "platform/graphics/Graphic.h"

// The layouts below are those of QDataStream version Qt_6_0 (what Qt 6.0 to 6.5 write); a later
// version adds fields (fonts gained features in 6.6), so a newer Qt needs them checked again.
static_assert(QDataStream::Qt_DefaultCompiledVersion == QDataStream::Qt_6_0,
              "check the picture record layouts in PictureCheck.cpp against this Qt's QDataStream version");

namespace {

// Qt's record numbers (the values its picture reader and writer use).
enum Command : quint8 {
    cmdNop = 0,
    cmdDrawEllipse = 7,
    cmdDrawPolyline = 12,
    cmdDrawPolygon = 13,
    cmdDrawPixmap = 17,
    cmdDrawImage = 18,
    cmdDrawTextItem = 21,
    cmdDrawTiledPixmap = 24,
    cmdDrawPath = 25,
    cmdBegin = 30,
    cmdEnd = 31,
    cmdSave = 32,
    cmdRestore = 33,
    cmdSetBrushOrigin = 43,
    cmdSetFont = 45,
    cmdSetPen = 46,
    cmdSetBrush = 47,
    cmdSetWMatrix = 55,
    cmdSetClipRegion = 61,
    cmdSetClipPath = 62,
    cmdSetRenderHint = 63,
    cmdSetCompositionMode = 64,
    cmdSetClipEnabled = 65,
    cmdSetOpacity = 66,
};

// Records Qt's reader interprets (the others it skips by their length). Those of them not handled
// in Walker::Record are refused: Qt 6 never writes them.
bool ReaderKnows(int c)
{
    return (c <= 22 && c != 2 && c != 3) || c == 24 || c == 25 || (c >= 30 && c <= 33) || (c >= 40 && c <= 43)
        || (c >= 45 && c <= 47) || (c >= 51 && c <= 55) || (c >= 60 && c <= 66);
}

constexpr int kMaxNesting = 16;
constexpr int kPointSize = 16;   // QPointF: two doubles
constexpr int kRectSize = 32;    // QRectF: four doubles
constexpr int kColorSize = 11;   // QColor: spec byte and five 16-bit values
constexpr int kTransformSize = 72;  // QTransform: nine doubles
constexpr int kPathElementSize = 20;  // type and two doubles
constexpr quint32 kNull = 0xFFFFFFFF;  // the length of a null string or byte array

// Reads big-endian values, as QDataStream writes them, from data[at, end).
class Cursor
{
public:
    Cursor(const QByteArray& data, qsizetype at, qsizetype end) : data_(data), at_(at), end_(end) {}

    qsizetype At() const { return at_; }
    qsizetype Left() const { return end_ - at_; }
    bool AtEnd() const { return at_ == end_; }

    bool Skip(qint64 n)
    {
        if (n < 0 || n > Left())
            return false;
        at_ += n;
        return true;
    }

    template <typename T>
    bool Read(T& v)
    {
        if (Left() < qsizetype(sizeof(T)))
            return false;
        v = qFromBigEndian<T>(data_.constData() + at_);
        at_ += sizeof(T);
        return true;
    }

    bool Real(double& v)
    {
        quint64 bits;
        if (!Read(bits))
            return false;
        std::memcpy(&v, &bits, sizeof v);
        return true;
    }

    bool FiniteReal(double& v) { return Real(v) && std::isfinite(v); }

    // A container's count whose elements take at least elementSize bytes each.
    bool Count(int elementSize, quint32& n)
    {
        return Read(n) && n <= quint64(Left()) / quint64(elementSize);
    }

    bool Bytes(bool utf16 = false)
    {
        quint32 n;
        if (!Read(n))
            return false;
        if (n == kNull)
            return true;
        // Qt gives up on a string of an odd byte count without reading it.
        return !(utf16 && (n & 1)) && Skip(n);
    }

    bool String() { return Bytes(true); }

    bool Color()
    {
        qint8 spec;
        return Read(spec) && spec >= QColor::Invalid && spec <= QColor::ExtendedRgb && Skip(kColorSize - 1);
    }

    const char* Data() const { return data_.constData(); }

private:
    const QByteArray& data_;
    qsizetype at_;
    qsizetype end_;
};

// A PNG image (the stream form of a QImage or QPixmap) at the cursor: walked chunk by chunk to
// IEND, then decoded by itself, which must read exactly those bytes. Qt decodes the same bytes the
// same way when it plays the record, so it cannot stop inside the image and read the rest of it
// as records.
bool Png(Cursor& c)
{
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    const qsizetype start = c.At();
    if (c.Left() < 8 || std::memcmp(c.Data() + start, signature, 8) != 0)
        return false;
    c.Skip(8);
    bool first = true;
    for (;;) {
        quint32 length;
        char type[4];
        if (!c.Read(length) || length > 0x7FFFFFFF || c.Left() < 4)
            return false;
        std::memcpy(type, c.Data() + c.At(), 4);
        c.Skip(4);
        if (first) {
            // The size before anything is decoded: no larger than any other picture we accept.
            quint32 width, height;
            Cursor header = c;
            if (std::memcmp(type, "IHDR", 4) != 0 || length < 8 || !header.Read(width) || !header.Read(height)
                || width == 0 || height == 0 || width > quint32(MaxGraphicPixels)
                || qint64(width) * height > MaxGraphicPixels)
                return false;
            first = false;
        }
        if (!c.Skip(qint64(length) + 4))  // the chunk's data and CRC
            return false;
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
    }
    QByteArray png = QByteArray::fromRawData(c.Data() + start, c.At() - start);
    QBuffer buffer(&png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    return !reader.read().isNull() && buffer.pos() == buffer.size();
}

// QImage and QPixmap: a 32-bit marker, then (if not zero) the PNG.
bool Image(Cursor& c)
{
    qint32 marker;
    if (!c.Read(marker) || (marker != 0 && marker != 1))
        return false;
    return marker == 0 || Png(c);
}

// A byte holding one of the first `count` values of an enumeration.
bool Below(Cursor& c, int count)
{
    quint8 v;
    return c.Read(v) && v < count;
}

bool Polygon(Cursor& c)
{
    quint32 n;
    return c.Count(kPointSize, n) && c.Skip(qint64(n) * kPointSize);
}

// A QPainterPath: elements (type, x, y), the start of the current subpath and the fill rule; an
// empty path is its count alone. The elements must form a path Qt could have built: curves are
// followed by their two control points, nothing else is, and the path begins with a move.
bool Path(Cursor& c)
{
    quint32 n;
    if (!c.Count(kPathElementSize, n))
        return false;
    if (n == 0)
        return true;
    if (n > quint32(INT_MAX))
        return false;
    int pendingData = 0;
    for (quint32 i = 0; i < n; ++i) {
        qint32 type;
        double x, y;
        if (!c.Read(type) || !c.Real(x) || !c.Real(y))
            return false;
        if (i == 0 && type != 0)
            return false;
        if (type == 3) {
            if (pendingData == 0)
                return false;
            --pendingData;
        } else {
            if (pendingData != 0 || type < 0 || type > 3)
                return false;
            if (type == 2)
                pendingData = 2;
        }
    }
    qint32 start, fillRule;
    return pendingData == 0 && c.Read(start) && c.Read(fillRule) && start >= 0 && quint32(start) < n
        && (fillRule == Qt::OddEvenFill || fillRule == Qt::WindingFill);
}

// A QRegion: a byte array holding nothing (no region) or the rectangle list Qt writes: the list's
// tag (10), the count and the rectangles.
bool Region(Cursor& c)
{
    quint32 size;
    if (!c.Read(size))
        return false;
    if (size == kNull || size == 0)
        return true;
    qint32 tag;
    quint32 n;
    if (size > quint64(c.Left()) || size < 8 || !c.Read(tag) || !c.Read(n) || tag != 10
        || quint64(n) * 16 != size - 8)
        return false;
    // Left, top, right and bottom, within what any device could have.
    constexpr qint32 limit = 1 << 24;
    for (quint32 i = 0; i < n * 4; ++i) {
        qint32 v;
        if (!c.Read(v) || v < -limit || v > limit)
            return false;
    }
    return true;
}

bool Brush(Cursor& c)
{
    quint8 style;
    if (!c.Read(style) || !c.Color())
        return false;
    if (style == Qt::TexturePattern) {
        if (!Image(c))  // always in the image form, whether the texture was a pixmap or an image
            return false;
    } else if (style >= Qt::LinearGradientPattern && style <= Qt::ConicalGradientPattern) {
        qint32 type, spread, mode, interpolation;
        quint32 stops;
        if (!c.Read(type) || !c.Read(spread) || !c.Read(mode) || !c.Read(interpolation))
            return false;
        if (type < QGradient::LinearGradient || type > QGradient::ConicalGradient || spread < QGradient::PadSpread
            || spread > QGradient::RepeatSpread || mode < QGradient::LogicalMode || mode > QGradient::ObjectMode
            || interpolation < QGradient::ColorInterpolation || interpolation > QGradient::ComponentInterpolation)
            return false;
        if (!c.Count(8 + kColorSize, stops))
            return false;
        for (quint32 i = 0; i < stops; ++i) {
            double at;
            if (!c.FiniteReal(at) || at < 0 || at > 1 || !c.Color())
                return false;
        }
        // Linear: two points; radial: centre, focal point, radius, focal radius; conical: centre, angle.
        const int geometry = type == QGradient::LinearGradient   ? 2 * kPointSize
                             : type == QGradient::RadialGradient ? 2 * kPointSize + 16
                                                                 : kPointSize + 8;
        if (!c.Skip(geometry))
            return false;
    } else if (style > Qt::ConicalGradientPattern) {
        return false;
    }
    return c.Skip(kTransformSize);
}

bool Pen(Cursor& c)
{
    quint16 style;
    quint8 cosmetic, defaultWidth;
    double width, miter, offset;
    quint32 dashes;
    if (!c.Read(style) || !c.Read(cosmetic) || !c.FiniteReal(width) || width < 0 || !Brush(c)
        || !c.FiniteReal(miter) || !c.Count(8, dashes))
        return false;
    const int pen = style & Qt::MPenStyle, cap = style & Qt::MPenCapStyle, join = style & Qt::MPenJoinStyle;
    if ((style & ~(int(Qt::MPenStyle) | Qt::MPenCapStyle | Qt::MPenJoinStyle)) || pen > Qt::CustomDashLine
        || cap > Qt::RoundCap || (join != Qt::MiterJoin && join != Qt::BevelJoin && join != Qt::RoundJoin
                                  && join != Qt::SvgMiterJoin))
        return false;
    for (quint32 i = 0; i < dashes; ++i) {
        double dash;
        if (!c.FiniteReal(dash) || dash < 0)
            return false;
    }
    return c.FiniteReal(offset) && c.Read(defaultWidth);
}

// A QFont: family, style name, point and pixel size, style hint and strategy, weight, flag bits,
// stretch, more flag bits, letter and word spacing, hinting, capitalisation and the family list.
bool Font(Cursor& c)
{
    double pointSize;
    qint32 pixelSize;
    quint32 families;
    if (!c.String() || !c.String() || !c.FiniteReal(pointSize) || !c.Read(pixelSize))
        return false;
    // Unset sizes are -1; anything far beyond a legible size is damage.
    if (pointSize < -1 || pointSize > 100000 || pixelSize < -1 || pixelSize > 100000)
        return false;
    if (!c.Skip(1 + 2 + 2 + 1 + 2 + 1 + 4 + 4 + 1 + 1) || !c.Count(4, families))
        return false;
    for (quint32 i = 0; i < families; ++i)
        if (!c.String())
            return false;
    return true;
}

class Walker
{
public:
    explicit Walker(const QByteArray& data) : data_(data) {}

    bool Picture();

private:
    bool Records(Cursor& c, quint32 count, int depth);
    bool Record(int command, Cursor& c);

    const QByteArray& data_;
};

bool Walker::Picture()
{
    // "QPIC", checksum, format version, then the opening record: bounding rectangle and count.
    constexpr int headerSize = 4 + 2 + 2 + 2 + 1 + 1 + 16 + 4;
    if (data_.size() < headerSize || !data_.startsWith("QPIC"))
        return false;
    Cursor c(data_, 4, data_.size());
    quint16 checksum = 0, major = 0, minor = 0;
    quint8 begin = 0, beginLength = 0;
    c.Read(checksum);
    c.Read(major);
    c.Read(minor);
    c.Read(begin);
    c.Read(beginLength);
    if (checksum != qChecksum(QByteArrayView(data_).sliced(6)) || major < QDataStream::Qt_6_0
        || major > QDataStream::Qt_DefaultCompiledVersion || minor != 0 || begin != cmdBegin || beginLength != 4)
        return false;
    quint32 count = 0;
    c.Skip(16);
    c.Read(count);
    return Records(c, count, 0);
}

// As Qt plays them: up to count records or the end of the data; the list succeeds when it ends
// with an end record as its last counted one.
bool Walker::Records(Cursor& c, quint32 count, int depth)
{
    while (count-- && !c.AtEnd()) {
        quint8 command, shortLength;
        quint32 length;
        if (!c.Read(command) || !c.Read(shortLength))
            return false;
        if (shortLength == 255) {
            if (!c.Read(length))
                return false;
        } else {
            length = shortLength;
        }
        if (length > quint64(c.Left()))
            return false;
        if (command == cmdBegin) {
            // A nested list: its count, then its records, which follow this one.
            quint32 nested;
            if (length != 4 || depth + 1 >= kMaxNesting || !c.Read(nested) || !Records(c, nested, depth + 1))
                return false;
            continue;
        }
        if (command == cmdEnd) {
            if (length != 0)
                return false;
            if (count == 0)
                return true;
            continue;
        }
        Cursor record(data_, c.At(), c.At() + length);
        if (!ReaderKnows(command)) {
            c.Skip(length);
            continue;
        }
        if (!Record(command, record) || !record.AtEnd())
            return false;
        c.Skip(length);
    }
    return false;
}

bool Walker::Record(int command, Cursor& c)
{
    switch (command) {
    case cmdNop:
    case cmdSave:
    case cmdRestore:
        return true;
    case cmdDrawEllipse:
        return c.Skip(kRectSize);
    case cmdDrawPolyline:
        return Polygon(c);
    case cmdDrawPolygon:
        return Polygon(c) && Below(c, 2);  // and the fill rule
    case cmdDrawPixmap:
        return c.Skip(kRectSize) && Image(c) && c.Skip(kRectSize);  // target, pixmap, source
    case cmdDrawImage:
        return c.Skip(kRectSize) && Image(c) && c.Skip(kRectSize + 4);  // target, image, source, flags
    case cmdDrawTiledPixmap:
        return c.Skip(kRectSize) && Image(c) && c.Skip(kPointSize);  // target, pixmap, offset
    case cmdDrawTextItem: {
        // Position, text, font, layout direction, the scale of the font's resolution, justification.
        double scale, justification;
        quint32 direction;
        if (!c.Skip(kPointSize) || !c.String() || !Font(c) || !c.Read(direction) || !c.FiniteReal(scale)
            || !c.FiniteReal(justification))
            return false;
        // Qt makes a resolution of scale * 96 dots per inch from it.
        return scale * 96 >= 1 && scale <= 1000;
    }
    case cmdDrawPath:
        return Path(c);
    case cmdSetBrushOrigin:
        return c.Skip(kPointSize);
    case cmdSetFont:
        return Font(c);
    case cmdSetPen:
        return Pen(c);
    case cmdSetBrush:
        return Brush(c);
    case cmdSetWMatrix:
        return c.Skip(kTransformSize + 1);  // and whether it combines
    case cmdSetClipRegion:
        return Region(c) && Below(c, 3);  // and the clip operation
    case cmdSetClipPath:
        return Path(c) && Below(c, 3);
    case cmdSetRenderHint:
        return c.Skip(4);
    case cmdSetCompositionMode: {
        quint32 mode;
        return c.Read(mode) && mode <= QPainter::RasterOp_NotDestination;
    }
    case cmdSetClipEnabled:
        return c.Skip(1);
    case cmdSetOpacity: {
        double opacity;
        return c.FiniteReal(opacity);
    }
    default:
        return false;
    }
}

}  // namespace

bool IsPlayablePicture(const QByteArray& data)
{
    return Walker(data).Picture();
}
