#include "report/export/EmfWriter.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>
#include <cstring>
#include <cmath>
#include <vector>

#include "platform/graphics/Graphic.h"
#include "platform/graphics/GraphicsObjects.h"

namespace {

// Record types.
enum : quint32 {
    EMR_HEADER = 1,
    EMR_POLYGON = 3,
    EMR_POLYLINE = 4,
    EMR_POLYBEZIERTO = 5,
    EMR_POLYLINETO = 6,
    EMR_EOF = 14,
    EMR_SETMAPMODE = 17,
    EMR_SETBKMODE = 18,
    EMR_SETPOLYFILLMODE = 19,
    EMR_MOVETOEX = 27,
    EMR_INTERSECTCLIPRECT = 30,
    EMR_SAVEDC = 33,
    EMR_RESTOREDC = 34,
    EMR_SETWORLDTRANSFORM = 35,
    EMR_SELECTOBJECT = 37,
    EMR_CREATEBRUSHINDIRECT = 39,
    EMR_DELETEOBJECT = 40,
    EMR_SETMITERLIMIT = 58,
    EMR_BEGINPATH = 59,
    EMR_ENDPATH = 60,
    EMR_CLOSEFIGURE = 61,
    EMR_FILLPATH = 62,
    EMR_STROKEANDFILLPATH = 63,
    EMR_STROKEPATH = 64,
    EMR_SELECTCLIPPATH = 67,
    EMR_STRETCHDIBITS = 81,
    EMR_EXTCREATEPEN = 95,
    EMR_ALPHABLEND = 114,
};

constexpr quint32 kNullBrush = 0x80000005;
constexpr quint32 kNullPen = 0x80000008;
constexpr quint32 kRgnAnd = 1;
// The reference device: 1920 × 1440 pixels on 508 × 381 mm, exactly 96 dots per inch.
constexpr int kRefWidthPx = 1920, kRefHeightPx = 1440, kRefWidthMM = 508, kRefHeightMM = 381;

// Little-endian record data.
class Bytes
{
public:
    Bytes& U32(quint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        data.append(b, 4);
        return *this;
    }
    Bytes& I32(qint32 v) { return U32(quint32(v)); }
    Bytes& U16(quint16 v)
    {
        char b[2];
        qToLittleEndian(v, b);
        data.append(b, 2);
        return *this;
    }
    Bytes& F32(float v)
    {
        quint32 bits;
        std::memcpy(&bits, &v, 4);
        return U32(bits);
    }
    Bytes& Raw(const QByteArray& b)
    {
        data.append(b);
        return *this;
    }
    QByteArray data;
};

qint32 Coord(qreal v)
{
    // Qt's pixel edges lie on whole numbers; lines through pixel centres lie half a pixel in.
    return qint32(std::floor(v + 1.0 / 64));
}

QPoint Pt(const QPointF& p)
{
    return QPoint(Coord(p.x()), Coord(p.y()));
}

// A 32-bit colour reference: red in the low byte.
quint32 ColorRef(const QColor& c)
{
    return quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16);
}

class EmfEngine : public QPaintEngine
{
public:
    explicit EmfEngine(const QSize& size)
        : QPaintEngine(PrimitiveTransform | PatternBrush | PixmapTransform | PainterPaths | Antialiasing),
          size_(size)
    {
    }

    bool begin(QPaintDevice*) override
    {
        Record(EMR_SETMAPMODE, Bytes().U32(1));  // MM_TEXT: logical units are pixels
        Record(EMR_SETBKMODE, Bytes().U32(1));   // transparent: hatches leave their gaps
        Record(EMR_SETMITERLIMIT, Bytes().U32(10));
        Record(EMR_SAVEDC, Bytes());             // what clip changes return to
        setActive(true);
        return true;
    }

    bool end() override
    {
        Record(EMR_RESTOREDC, Bytes().I32(-1));
        SelectStock(kNullPen, pen_);
        SelectStock(kNullBrush, brush_);
        Record(EMR_EOF, Bytes().U32(0).U32(16).U32(16));  // no palette entries
        return true;
    }

    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState& state) override
    {
        const auto flags = state.state();
        if (flags & DirtyTransform)
            transform_ = state.transform();
        if (flags & DirtyPen)
            penWanted_ = state.pen();
        if (flags & DirtyBrush)
            brushWanted_ = state.brush();
        if (flags & DirtyBrushOrigin)
            brushOrigin_ = state.brushOrigin();
        bool clipChanged = false;
        if (flags & (DirtyClipPath | DirtyClipRegion)) {
            const Qt::ClipOperation op = state.clipOperation();
            if (op == Qt::NoClip || op == Qt::ReplaceClip)
                clips_.clear();
            if (op != Qt::NoClip) {
                QPainterPath path;
                if (flags & DirtyClipPath) {
                    path = state.clipPath();
                } else {
                    path.addRegion(state.clipRegion());
                }
                clips_.push_back({transform_, path});
            }
            clipChanged = true;
        }
        if ((flags & DirtyClipEnabled) && !state.isClipEnabled()) {
            clips_.clear();
            clipChanged = true;
        }
        if (clipChanged)
            ApplyClips();
    }

    void drawPath(const QPainterPath& path) override
    {
        const bool fill = brushWanted_.style() != Qt::NoBrush;
        const bool stroke = penWanted_.style() != Qt::NoPen;
        if (!fill && !stroke)
            return;
        Prepare(path.fillRule() == Qt::WindingFill ? 2 : 1);
        Record(EMR_BEGINPATH, Bytes());
        WritePath(path, stroke && !fill);
        Record(EMR_ENDPATH, Bytes());
        Bytes bounds = Bounds(path.boundingRect());
        Record(fill && stroke ? EMR_STROKEANDFILLPATH : fill ? EMR_FILLPATH : EMR_STROKEPATH, bounds);
    }

    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        if (count <= 0)
            return;
        QPolygonF polygon(count);
        std::copy(points, points + count, polygon.begin());
        if (mode == PolylineMode) {
            if (penWanted_.style() == Qt::NoPen)
                return;
            const QBrush keep = brushWanted_;
            brushWanted_ = Qt::NoBrush;
            Prepare(fillMode_ ? fillMode_ : 1);
            brushWanted_ = keep;
            Record(EMR_POLYLINE, Points(Bounds(polygon.boundingRect()), polygon));
            return;
        }
        if (brushWanted_.style() == Qt::NoBrush && penWanted_.style() == Qt::NoPen)
            return;
        Prepare(mode == WindingMode ? 2 : 1);
        Record(EMR_POLYGON, Points(Bounds(polygon.boundingRect()), polygon));
    }

    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override
    {
        drawImage(r, pm.toImage(), sr, Qt::AutoColor);
    }

    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags) override
    {
        const QImage part = image.copy(sr.toAlignedRect());
        if (part.isNull() || r.isEmpty())
            return;
        const QRect dest(QPoint(Coord(r.left()), Coord(r.top())), QPoint(Coord(r.right()), Coord(r.bottom())));
        const int w = std::max(1, dest.width() - 1), h = std::max(1, dest.height() - 1);
        SyncTransform();
        const bool alpha = HasAlpha(part);
        const QByteArray bits = DibBits(part, alpha);
        Bytes info;
        info.U32(40).I32(part.width()).I32(part.height()).U16(1).U16(alpha ? 32 : 24).U32(0).U32(quint32(bits.size()))
            .U32(0).U32(0).U32(0).U32(0);
        Bytes rec = Bounds(r);
        if (alpha) {
            rec.I32(dest.left()).I32(dest.top()).I32(w).I32(h);
            rec.U32(0x01FF0000);  // AC_SRC_OVER, constant alpha 255, AC_SRC_ALPHA
            rec.I32(0).I32(0);
            rec.F32(1).F32(0).F32(0).F32(1).F32(0).F32(0);  // source transform
            rec.U32(0).U32(0);                              // background, DIB_RGB_COLORS
            const quint32 offBmi = 8 + 100 + 8;
            rec.U32(offBmi).U32(40).U32(offBmi + 40).U32(quint32(bits.size()));
            rec.I32(part.width()).I32(part.height());
            rec.Raw(info.data).Raw(bits);
            Record(EMR_ALPHABLEND, rec);
        } else {
            rec.I32(dest.left()).I32(dest.top()).I32(0).I32(0).I32(part.width()).I32(part.height());
            const quint32 offBmi = 80;
            rec.U32(offBmi).U32(40).U32(offBmi + 40).U32(quint32(bits.size()));
            rec.U32(0).U32(0x00CC0020);  // DIB_RGB_COLORS, SRCCOPY
            rec.I32(w).I32(h);
            rec.Raw(info.data).Raw(bits);
            Record(EMR_STRETCHDIBITS, rec);
        }
    }

    QByteArray Finish()
    {
        Bytes header;
        header.I32(0).I32(0).I32(size_.width() - 1).I32(size_.height() - 1);
        header.I32(0).I32(0).I32(MulDiv(size_.width(), 2540, 96)).I32(MulDiv(size_.height(), 2540, 96));
        header.U32(0x464D4520).U32(0x10000);
        const quint32 headerSize = 108;
        header.U32(headerSize + quint32(records_.size())).U32(quint32(count_ + 1));
        header.U16(quint16(handles_.size())).U16(0);
        header.U32(0).U32(0).U32(0);  // no description, no palette
        header.I32(kRefWidthPx).I32(kRefHeightPx).I32(kRefWidthMM).I32(kRefHeightMM);
        header.U32(0).U32(0).U32(0);  // no pixel format, no OpenGL
        header.I32(kRefWidthMM * 1000).I32(kRefHeightMM * 1000);
        Bytes out;
        out.U32(EMR_HEADER).U32(headerSize).Raw(header.data).Raw(records_);
        return out.data;
    }

private:
    struct Clip {
        QTransform transform;
        QPainterPath path;
    };

    void Record(quint32 type, const Bytes& body)
    {
        QByteArray data = body.data;
        while (data.size() % 4)
            data.append('\0');
        Bytes head;
        head.U32(type).U32(quint32(8 + data.size()));
        records_.append(head.data).append(data);
        ++count_;
    }

    // The record's bounds: the rectangle in device pixels, inclusive.
    Bytes Bounds(const QRectF& r) const
    {
        const QRectF d = transform_.mapRect(r);
        return Bytes().I32(Coord(d.left())).I32(Coord(d.top())).I32(Coord(d.right())).I32(Coord(d.bottom()));
    }

    static Bytes Points(Bytes rec, const QPolygonF& polygon)
    {
        rec.U32(quint32(polygon.size()));
        for (const QPointF& p : polygon)
            rec.I32(Pt(p).x()).I32(Pt(p).y());
        return rec;
    }

    // The lowest free slot of the object table (0 is the metafile's own).
    quint32 NewHandle()
    {
        for (size_t i = 1; i < handles_.size(); ++i)
            if (!handles_[i]) {
                handles_[i] = true;
                return quint32(i);
            }
        if (handles_.empty())
            handles_.push_back(true);
        handles_.push_back(true);
        return quint32(handles_.size() - 1);
    }

    void Delete(quint32 handle)
    {
        if (handle & 0x80000000u)
            return;
        Record(EMR_DELETEOBJECT, Bytes().U32(handle));
        handles_[handle] = false;
    }

    void SelectStock(quint32 stock, quint32& current)
    {
        if (current == stock)
            return;
        Record(EMR_SELECTOBJECT, Bytes().U32(stock));
        Delete(current);
        current = stock;
    }

    void SyncTransform()
    {
        if (transformWritten_ && written_ == transform_)
            return;
        const QTransform& t = transform_;
        Record(EMR_SETWORLDTRANSFORM,
               Bytes().F32(float(t.m11())).F32(float(t.m12())).F32(float(t.m21())).F32(float(t.m22())).F32(float(t.dx()))
                   .F32(float(t.dy())));
        written_ = transform_;
        transformWritten_ = true;
    }

    // Objects, fill mode and transform for the next drawing.
    void Prepare(quint32 fillMode)
    {
        SyncTransform();
        if (fillMode != fillMode_) {
            Record(EMR_SETPOLYFILLMODE, Bytes().U32(fillMode));
            fillMode_ = fillMode;
        }
        if (!penValid_ || penWritten_ != penWanted_) {
            SelectPen(penWanted_);
            penWritten_ = penWanted_;
            penValid_ = true;
        }
        if (!brushValid_ || brushWritten_ != brushWanted_) {
            SelectBrush(brushWanted_);
            brushWritten_ = brushWanted_;
            brushValid_ = true;
        }
    }

    void SelectPen(const QPen& pen)
    {
        if (pen.style() == Qt::NoPen) {
            SelectStock(kNullPen, pen_);
            return;
        }
        const bool cosmetic = pen.isCosmetic() || pen.widthF() <= 0;
        const quint32 width = cosmetic ? 1 : quint32(std::max<qint64>(1, qRound64(pen.widthF())));
        quint32 style = cosmetic ? 0 : 0x00010000;  // PS_COSMETIC or PS_GEOMETRIC
        QList<quint32> dashes;
        switch (pen.style()) {
        case Qt::SolidLine:
            break;
        case Qt::DashLine:
            style |= 1;
            break;
        case Qt::DotLine:
            style |= 2;
            break;
        case Qt::DashDotLine:
            style |= 3;
            break;
        case Qt::DashDotDotLine:
            style |= 4;
            break;
        default:
            // Custom dashes: lengths in pen widths become user-style lengths in logical units.
            style |= 7;
            for (qreal d : pen.dashPattern())
                dashes.append(quint32(std::max<qint64>(1, qRound64(d * (cosmetic ? 1 : pen.widthF())))));
            break;
        }
        if (!cosmetic) {
            switch (pen.capStyle()) {
            case Qt::SquareCap:
                style |= 0x100;
                break;
            case Qt::FlatCap:
                style |= 0x200;
                break;
            default:
                break;
            }
            switch (pen.joinStyle()) {
            case Qt::BevelJoin:
                style |= 0x1000;
                break;
            case Qt::MiterJoin:
            case Qt::SvgMiterJoin:
                style |= 0x2000;
                break;
            default:
                break;
            }
        }
        const quint32 handle = NewHandle();
        Bytes rec;
        rec.U32(handle).U32(0).U32(0).U32(0).U32(0);  // no bitmap for the brush
        rec.U32(style).U32(width).U32(0).U32(ColorRef(pen.color())).U32(0).U32(quint32(dashes.size()));
        for (quint32 d : dashes)
            rec.U32(d);
        Record(EMR_EXTCREATEPEN, rec);
        Record(EMR_SELECTOBJECT, Bytes().U32(handle));
        Delete(pen_);
        pen_ = handle;
    }

    void SelectBrush(const QBrush& brush)
    {
        quint32 style = 0, hatch = 0;
        switch (brush.style()) {
        case Qt::NoBrush:
            SelectStock(kNullBrush, brush_);
            return;
        case Qt::HorPattern:
            style = 2, hatch = 0;
            break;
        case Qt::VerPattern:
            style = 2, hatch = 1;
            break;
        case Qt::FDiagPattern:
            style = 2, hatch = 2;
            break;
        case Qt::BDiagPattern:
            style = 2, hatch = 3;
            break;
        case Qt::CrossPattern:
            style = 2, hatch = 4;
            break;
        case Qt::DiagCrossPattern:
            style = 2, hatch = 5;
            break;
        default:
            break;  // solid; the dense patterns have no hatch of their own
        }
        const quint32 handle = NewHandle();
        Record(EMR_CREATEBRUSHINDIRECT, Bytes().U32(handle).U32(style).U32(ColorRef(brush.color())).U32(hatch));
        Record(EMR_SELECTOBJECT, Bytes().U32(handle));
        Delete(brush_);
        brush_ = handle;
    }

    void WritePath(const QPainterPath& path, bool strokeOnly)
    {
        QPolygonF lines;
        QPointF start;
        QPointF last;
        auto flushLines = [&] {
            if (!lines.isEmpty())
                Record(EMR_POLYLINETO, Points(Bounds(lines.boundingRect()), lines));
            lines.clear();
        };
        auto closeIfNeeded = [&] {
            flushLines();
            if (Pt(last) == Pt(start) || !strokeOnly)
                Record(EMR_CLOSEFIGURE, Bytes());
        };
        bool open = false;
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            switch (e.type) {
            case QPainterPath::MoveToElement:
                if (open)
                    closeIfNeeded();
                Record(EMR_MOVETOEX, Bytes().I32(Pt(e).x()).I32(Pt(e).y()));
                start = last = e;
                open = true;
                break;
            case QPainterPath::LineToElement:
                lines.append(e);
                last = e;
                break;
            case QPainterPath::CurveToElement: {
                flushLines();
                QPolygonF curve;
                curve << QPointF(e);
                if (i + 2 < path.elementCount()) {
                    curve << QPointF(path.elementAt(i + 1)) << QPointF(path.elementAt(i + 2));
                    i += 2;
                }
                if (curve.size() == 3) {
                    Record(EMR_POLYBEZIERTO, Points(Bounds(curve.boundingRect()), curve));
                    last = curve.last();
                }
                break;
            }
            case QPainterPath::CurveToDataElement:
                break;
            }
        }
        if (open)
            closeIfNeeded();
    }

    // The clip is rebuilt from the saved state: every piece in the transform it was set under.
    void ApplyClips()
    {
        Record(EMR_RESTOREDC, Bytes().I32(-1));
        Record(EMR_SAVEDC, Bytes());
        // The restored state has the stock objects selected and the default fill mode and transform.
        if (pen_ != kNullPen)
            Record(EMR_SELECTOBJECT, Bytes().U32(pen_));
        if (brush_ != kNullBrush)
            Record(EMR_SELECTOBJECT, Bytes().U32(brush_));
        fillMode_ = 0;
        transformWritten_ = false;
        const QTransform current = transform_;
        for (const Clip& clip : clips_) {
            transform_ = clip.transform;
            SyncTransform();
            if (clip.transform.type() <= QTransform::TxScale && IsRect(clip.path)) {
                const QRectF r = clip.path.boundingRect();
                Record(EMR_INTERSECTCLIPRECT,
                       Bytes().I32(Coord(r.left())).I32(Coord(r.top())).I32(Coord(r.right())).I32(Coord(r.bottom())));
            } else {
                Record(EMR_BEGINPATH, Bytes());
                WritePath(clip.path, false);
                Record(EMR_ENDPATH, Bytes());
                Record(EMR_SELECTCLIPPATH, Bytes().U32(kRgnAnd));
            }
        }
        transform_ = current;
    }

    static bool IsRect(const QPainterPath& path)
    {
        for (int i = 0; i < path.elementCount(); ++i) {
            const auto t = path.elementAt(i).type;
            if (t != (i == 0 ? QPainterPath::MoveToElement : QPainterPath::LineToElement))
                return false;
        }
        const QRectF r = path.boundingRect();
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPointF p = path.elementAt(i);
            if ((p.x() != r.left() && p.x() != r.right()) || (p.y() != r.top() && p.y() != r.bottom()))
                return false;
        }
        return true;
    }

    static bool HasAlpha(const QImage& image)
    {
        if (!image.hasAlphaChannel())
            return false;
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < argb.height(); ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
            for (int x = 0; x < argb.width(); ++x)
                if (qAlpha(line[x]) != 255)
                    return true;
        }
        return false;
    }

    // Bottom-up rows: 24-bit padded to 4 bytes, or 32-bit premultiplied blue, green, red, alpha.
    static QByteArray DibBits(const QImage& image, bool alpha)
    {
        const QImage src = image.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        const int w = src.width(), h = src.height();
        const qint64 stride = alpha ? qint64(w) * 4 : (qint64(w) * 3 + 3) / 4 * 4;
        QByteArray out(stride * h, '\0');
        for (int y = 0; y < h; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(src.constScanLine(h - 1 - y));
            uchar* dst = reinterpret_cast<uchar*>(out.data()) + y * stride;
            for (int x = 0; x < w; ++x) {
                *dst++ = uchar(qBlue(line[x]));
                *dst++ = uchar(qGreen(line[x]));
                *dst++ = uchar(qRed(line[x]));
                if (alpha)
                    *dst++ = uchar(qAlpha(line[x]));
            }
        }
        return out;
    }

    QSize size_;
    QByteArray records_;
    int count_ = 0;
    std::vector<bool> handles_;
    QTransform transform_;
    QTransform written_;
    bool transformWritten_ = false;
    QPen penWanted_;
    QPen penWritten_;
    bool penValid_ = false;
    QBrush brushWanted_;
    QBrush brushWritten_;
    bool brushValid_ = false;
    QPointF brushOrigin_;
    quint32 pen_ = kNullPen;
    quint32 brush_ = kNullBrush;
    quint32 fillMode_ = 0;
    std::vector<Clip> clips_;
};

class EmfDevice : public QPaintDevice
{
public:
    explicit EmfDevice(const QSize& size) : engine_(size), size_(size) {}
    QPaintEngine* paintEngine() const override { return const_cast<EmfEngine*>(&engine_); }
    EmfEngine& Engine() { return engine_; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmWidthMM:
            return MulDiv(size_.width(), 254, 960);
        case PdmHeightMM:
            return MulDiv(size_.height(), 254, 960);
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    EmfEngine engine_;
    QSize size_;
};

}  // namespace

QByteArray WriteEmf(const QPicture& picture, const QSize& size)
{
    if (size.width() <= 0 || size.height() <= 0)
        throw EInvalidGraphic(QStringLiteral("An empty picture cannot be written as EMF"));
    EmfDevice device(size);
    {
        QPainter painter(&device);
        painter.drawPicture(0, 0, picture);
    }
    return device.Engine().Finish();
}
