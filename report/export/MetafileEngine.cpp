/*
 * Turns QPainter drawing into the shapes, images and texts of a Windows metafile. The painter's
 * state changes are kept as the current transform, pen, brush and clip list, which the drawing
 * calls after them rely on; shapes then go on to the Write functions, and fills a metafile brush
 * cannot express are painted into an image first. The remaining helpers convert Qt values into GDI
 * numbers and bitmap bytes, and the device replays a recorded QPicture through all this at 96 dpi.
 */
#include "report/export/MetafileEngine.h"

#include <QFontMetricsF>
#include <QTextItem>
#include <cmath>

#include "platform/graphics/GraphicsObjects.h"

void MetafileEngine::updateState(const QPaintEngineState& state)
{
    // Only the flagged parts are taken over; the rest keep their last values. The transform comes
    // first because a clip set in the same update is stored with it.
    const auto flags = state.state();
    if (flags & DirtyTransform)
        transform_ = state.transform();
    if (flags & DirtyPen)
        pen_ = state.pen();
    if (flags & DirtyBrush)
        brush_ = state.brush();
    bool clipChanged = false;
    if (flags & (DirtyClipPath | DirtyClipRegion)) {
        const Qt::ClipOperation op = state.clipOperation();
        // Replacing or removing a clip empties the list, while an intersecting clip is appended,
        // so the clip in force is the intersection of all entries.
        if (op == Qt::NoClip || op == Qt::ReplaceClip)
            clips_.clear();
        if (op != Qt::NoClip) {
            QPainterPath path;
            if (flags & DirtyClipPath)
                path = state.clipPath();
            else
                path.addRegion(state.clipRegion());
            // The path is in the coordinates valid when the clip was set. Its transform is kept
            // beside it so that later transform changes do not move the clip.
            clips_.push_back({transform_, path});
        }
        clipChanged = true;
    }
    if ((flags & DirtyClipEnabled) && !state.isClipEnabled()) {
        clips_.clear();
        clipChanged = true;
    }
    if (clipChanged)
        ClipsChanged();
}

void MetafileEngine::drawPath(const QPainterPath& path)
{
    bool fill = brush_.style() != Qt::NoBrush;
    const bool stroke = pen_.style() != Qt::NoPen;
    // The image goes out before the outline. In the other order it would cover the inner half of
    // the pen's line.
    if (fill && !Writable(brush_)) {
        FillAsImage(path);
        fill = false;
    }
    if (fill || stroke)
        WritePath(path, fill, stroke);
}

void MetafileEngine::drawPolygon(const QPointF* points, int count, PolygonDrawMode mode)
{
    if (count <= 0)
        return;
    const QPolygonF polygon(QList<QPointF>(points, points + count));
    // A polyline is open and gets no fill, whatever the brush.
    if (mode == PolylineMode) {
        if (pen_.style() != Qt::NoPen)
            WritePolyline(polygon);
        return;
    }
    // drawPath splits the fill from the outline. The subpath is closed because a polygon's last
    // edge is implied; without it the outline would lack that side. Modes other than winding fill
    // by the odd-even rule.
    if (brush_.style() != Qt::NoBrush && !Writable(brush_)) {
        QPainterPath path;
        path.addPolygon(polygon);
        path.closeSubpath();
        path.setFillRule(mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
        drawPath(path);
        return;
    }
    if (brush_.style() != Qt::NoBrush || pen_.style() != Qt::NoPen)
        WritePolygon(polygon, mode == WindingMode);
}

bool MetafileEngine::Writable(const QBrush& brush)
{
    // Solid and the six hatches pass; gradients, textures and dense patterns go through
    // FillAsImage.
    return brush.style() == Qt::SolidPattern || HatchOf(brush.style()) >= 0;
}

void MetafileEngine::FillAsImage(const QPainterPath& path)
{
    // Painted here in device pixels and placed untransformed.
    const QRect area = transform_.map(path).boundingRect().toAlignedRect();
    // The bounds were rounded outward to whole pixels: a shape from 10.2 to 20.7 gets columns 10
    // to 20, 11 in all.
    if (area.isEmpty())
        return;
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        // The transform is combined with this shift, not put in its place: points are mapped to
        // device pixels first and then moved, so that the area's corner lands on the image's 0,0.
        p.translate(-area.topLeft());
        p.setTransform(transform_, true);
        p.setBrushOrigin(0, 0);
        p.fillPath(path, brush_);
    }
    // The area is already in device pixels, so the image is placed with the identity; the current
    // transform would apply twice. It must be restored, since updateState renews it only when the
    // painter changes it.
    const QTransform keep = transform_;
    transform_ = QTransform();
    drawImage(QRectF(area), image, QRectF(image.rect()), Qt::AutoColor);
    transform_ = keep;
}

void MetafileEngine::drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr)
{
    drawImage(r, pm.toImage(), sr, Qt::AutoColor);
}

void MetafileEngine::drawTextItem(const QPointF& p, const QTextItem& ti)
{
    if (ti.text().isEmpty())
        QPaintEngine::drawTextItem(p, ti);  // glyphs only: their outlines, as paths
    else
        WriteText(p, ti);
}

int MetafileEngine::Coord(qreal v)
{
    // The 1/64 lifts values that arithmetic left just short of a whole number: 9.99 gives 10, but
    // 9.9 gives 9. Floor, unlike a cast alone, also rounds negatives down: -0.5 gives -1.
    return int(std::floor(v + 1.0 / 64));
}

quint32 MetafileEngine::ColorRef(const QColor& c)
{
    // Red sits in the lowest byte, the reverse of QRgb, and alpha is dropped: red 255, green 128,
    // blue 0 gives 0x0080FF.
    return quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16);
}

quint32 MetafileEngine::PenStyle(const QPen& pen, bool withEnds)
{
    // The results are GDI's pen style numbers. A style without a counterpart, such as a custom
    // dash, becomes 7, the user-defined style.
    quint32 style = 0;
    switch (pen.style()) {
    case Qt::NoPen:
        return 5;
    case Qt::SolidLine:
        break;
    case Qt::DashLine:
        style = 1;
        break;
    case Qt::DotLine:
        style = 2;
        break;
    case Qt::DashDotLine:
        style = 3;
        break;
    case Qt::DashDotDotLine:
        style = 4;
        break;
    default:
        style = 7;
        break;
    }
    // Round caps and joins are zero bits in GDI and need no case. A dashed pen with flat caps and
    // mitred joins gives 0x2201.
    if (withEnds) {
        if (pen.capStyle() == Qt::SquareCap)
            style |= 0x100;
        else if (pen.capStyle() == Qt::FlatCap)
            style |= 0x200;
        if (pen.joinStyle() == Qt::BevelJoin)
            style |= 0x1000;
        else if (pen.joinStyle() == Qt::MiterJoin || pen.joinStyle() == Qt::SvgMiterJoin)
            style |= 0x2000;
    }
    return style;
}

int MetafileEngine::HatchOf(Qt::BrushStyle style)
{
    // GDI's hatch numbers. Solid also yields -1, which is why Writable tests for it separately.
    switch (style) {
    case Qt::HorPattern:
        return 0;
    case Qt::VerPattern:
        return 1;
    case Qt::FDiagPattern:
        return 2;
    case Qt::BDiagPattern:
        return 3;
    case Qt::CrossPattern:
        return 4;
    case Qt::DiagCrossPattern:
        return 5;
    default:
        return -1;  // solid; the dense patterns have no hatch of their own
    }
}

bool MetafileEngine::HasAlpha(const QImage& image)
{
    // An alpha channel alone is not enough: an image whose pixels are all opaque returns false.
    // The conversion lets each line be read as QRgb whatever the source format.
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

QByteArray MetafileEngine::DibBits(const QImage& image, bool alpha)
{
    const QImage src = image.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    const int w = src.width(), h = src.height();
    // Bitmap rows are padded to multiples of four bytes: 5 pixels at 3 bytes make 15, stored as
    // 16. Four-byte pixels need no padding. The buffer starts zeroed, so the padding stays zero.
    const qint64 stride = alpha ? qint64(w) * 4 : (qint64(w) * 3 + 3) / 4 * 4;
    QByteArray out(stride * h, '\0');
    for (int y = 0; y < h; ++y) {
        // Rows are stored bottom-up: the first one written is the image's last.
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

QByteArray MetafileEngine::DibHeader(const QImage& image, bool alpha, qint64 bitsSize)
{
    RecordBytes info;
    // The positive height declares bottom-up rows, matching DibBits. Both functions must get the
    // same alpha flag, or the bit depth here will not fit the bytes.
    info.U32(40).I32(image.width()).I32(image.height()).U16(1).U16(alpha ? 32 : 24).U32(0).U32(quint32(bitsSize));
    info.U32(3780).U32(3780).U32(0).U32(0);  // 96 dpi in pixels per metre; no colour table
    return info.data;
}

int MetafileEngine::FontPixels(const QFont& font)
{
    // A font set in points reports no pixel size and is converted at 96 dpi: 10 points give 13
    // pixels. The minimum of 1 matters because GDI reads height 0 as a default size.
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return std::max(1, int(std::lround(font.pointSizeF() * 96.0 / 72.0)));
}

QList<int> MetafileEngine::Advances(const QFont& font, const QString& text)
{
    // Running positions rounded, so that the sum of the advances does not drift.
    const QFontMetricsF metrics(font);
    // Three characters 6.4 wide end at 6, 13 and 19, so the advances are 6, 7 and 6; rounding each
    // alone would total 18. There is one entry per UTF-16 unit, so a surrogate pair takes two.
    QList<int> advances;
    qreal pos = 0;
    int placed = 0;
    for (QChar c : text) {
        pos += metrics.horizontalAdvance(c);
        const int next = int(std::lround(pos));
        advances.append(next - placed);
        placed = next;
    }
    return advances;
}

void MetafileDevice::Play(const QPicture& picture)
{
    // Copies share the read position that playing moves: this plays its own.
    QPicture own;
    own.setData(picture.data(), picture.size());
    QPainter painter(this);
    painter.drawPicture(0, 0, own);
}

int MetafileDevice::metric(PaintDeviceMetric m) const
{
    switch (m) {
    case PdmWidth:
        return size_.width();
    case PdmHeight:
        return size_.height();
    case PdmWidthMM:
        // 254/960 is 25.4 mm per inch over 96 dots: 960 pixels give 254 mm. This must agree with
        // the dpi reported below.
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
        // The same 96 dpi that FontPixels and DibHeader assume; changing one alone would make text
        // and picture sizes disagree.
        return 96;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        return int(devicePixelRatioFScale());
    default:
        return 0;
    }
}
