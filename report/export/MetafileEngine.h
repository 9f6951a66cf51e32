#pragma once

// What the EMF and WMF writers share: a paint engine that keeps the painter's state (pen, brush,
// transform, the pieces of the clip) for a writer to turn into records, the 96-dpi paint device
// that replays a picture into it, and the little-endian record bytes.

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPicture>
#include <QtEndian>
#include <cstring>
#include <vector>

// Little-endian record data.
class RecordBytes
{
public:
    RecordBytes& U32(quint32 v) { return Put(v); }
    RecordBytes& I32(qint32 v) { return Put(v); }
    RecordBytes& U16(quint16 v) { return Put(v); }
    RecordBytes& I16(qint16 v) { return Put(v); }
    RecordBytes& U8(quint8 v)
    {
        data.append(char(v));
        return *this;
    }
    RecordBytes& F32(float v)
    {
        quint32 bits;
        std::memcpy(&bits, &v, 4);
        return U32(bits);
    }
    RecordBytes& Raw(const QByteArray& b)
    {
        data.append(b);
        return *this;
    }
    QByteArray data;

private:
    template <class T> RecordBytes& Put(T v)
    {
        char b[sizeof(T)];
        qToLittleEndian(v, b);
        data.append(b, sizeof(T));
        return *this;
    }
};

class MetafileEngine : public QPaintEngine
{
public:
    // Only what the writers render themselves is declared: QPainter turns the rest (gradients,
    // alpha brushes and pens, opacity, composition modes) into images.
    MetafileEngine()
        : QPaintEngine(PrimitiveTransform | PatternBrush | PixmapTransform | PainterPaths | Antialiasing)
    {
    }
    Type type() const override { return QPaintEngine::User; }
    void updateState(const QPaintEngineState& state) override;
    void drawPath(const QPainterPath& path) final;
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) final;
    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) final;
    void drawTextItem(const QPointF& p, const QTextItem& ti) final;

    // A whole-pixel coordinate: Qt's pixel edges lie on whole numbers, lines through pixel
    // centres half a pixel in.
    static int Coord(qreal v);
    static QPoint Pt(const QPointF& p) { return QPoint(Coord(p.x()), Coord(p.y())); }
    // A colour reference: red in the low byte.
    static quint32 ColorRef(const QColor& c);
    // The GDI pen style: PS_SOLID to PS_DASHDOTDOT, PS_NULL, PS_USERSTYLE for a dash pattern of
    // its own; with ends, the end-cap and join bits of a geometric pen.
    static quint32 PenStyle(const QPen& pen, bool withEnds);
    // The GDI hatch index of a Qt pattern, -1 for a solid brush.
    static int HatchOf(Qt::BrushStyle style);
    static bool HasAlpha(const QImage& image);
    // Bottom-up device-independent rows: 24-bit padded to 4 bytes, or 32-bit premultiplied.
    static QByteArray DibBits(const QImage& image, bool alpha);
    // BITMAPINFOHEADER for those rows.
    static QByteArray DibHeader(const QImage& image, bool alpha, qint64 bitsSize);
    // The pixel size of a font, and the advances of its text in whole pixels.
    static int FontPixels(const QFont& font);
    static QList<int> Advances(const QFont& font, const QString& text);

protected:
    struct Clip {
        QTransform transform;
        QPainterPath path;
    };
    // A brush the formats have: solid or one of the six hatches. Others (textures, the dense
    // patterns) are painted here and written as an image.
    static bool Writable(const QBrush& brush);
    void FillAsImage(const QPainterPath& path);

    // The clip pieces changed: every piece in clips_ is in force, each under its transform.
    virtual void ClipsChanged() = 0;
    // A path to fill with the brush, outline with the pen, or both (one of them at least).
    virtual void WritePath(const QPainterPath& path, bool fill, bool stroke) = 0;
    // In the painter's coordinates: an open line in the pen; a closed shape in the brush and the pen.
    virtual void WritePolyline(const QPolygonF& polygon) = 0;
    virtual void WritePolygon(const QPolygonF& polygon, bool winding) = 0;
    // Text with its font, at its baseline's start.
    virtual void WriteText(const QPointF& p, const QTextItem& ti) = 0;

    QTransform transform_;
    QPen pen_;
    QBrush brush_;
    std::vector<Clip> clips_;
};

// A paint device of size pixels at 96 dots per inch for an engine.
class MetafileDevice : public QPaintDevice
{
public:
    MetafileDevice(MetafileEngine* engine, const QSize& size) : engine_(engine), size_(size) {}
    QPaintEngine* paintEngine() const override { return engine_; }
    // Plays the picture into the engine.
    void Play(const QPicture& picture);

protected:
    int metric(PaintDeviceMetric m) const override;

private:
    MetafileEngine* engine_;
    QSize size_;
};
