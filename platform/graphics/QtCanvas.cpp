#include "platform/graphics/QtCanvas.h"

#include <QGlyphRun>
#include <QHash>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPicture>
#include <QFontDatabase>
#include <QRawFont>
#include <QSet>

#include "platform/graphics/Sfnt.h"

namespace {

// Device dash patterns of one-pixel pens, in pixels: on, off, on, off ...
QList<int> DevicePattern(TPenStyle style)
{
    switch (style) {
    case psDash:
        return {18, 6};
    case psDot:
        return {3, 3};
    case psDashDot:
        return {9, 6, 3, 6};
    case psDashDotDot:
        return {9, 3, 3, 3, 3, 3};
    default:
        return {};
    }
}

QPainter::CompositionMode RasterOp(TPenMode mode)
{
    switch (mode) {
    case pmNot:
        return QPainter::RasterOp_NotDestination;
    case pmNotCopy:
        return QPainter::RasterOp_NotSource;
    case pmMergePenNot:
        return QPainter::RasterOp_SourceOrNotDestination;
    case pmMaskPenNot:
        return QPainter::RasterOp_SourceAndNotDestination;
    case pmMergeNotPen:
        return QPainter::RasterOp_NotSourceOrDestination;
    case pmMaskNotPen:
        return QPainter::RasterOp_NotSourceAndDestination;
    case pmMerge:
        return QPainter::RasterOp_SourceOrDestination;
    case pmNotMerge:
        return QPainter::RasterOp_NotSourceAndNotDestination;
    case pmMask:
        return QPainter::RasterOp_SourceAndDestination;
    case pmNotMask:
        return QPainter::RasterOp_NotSourceOrNotDestination;
    case pmXor:
        return QPainter::RasterOp_SourceXorDestination;
    case pmNotXor:
        return QPainter::RasterOp_NotSourceXorDestination;
    default:
        return QPainter::CompositionMode_SourceOver;
    }
}

Qt::BrushStyle QtBrushStyle(TBrushStyle style)
{
    switch (style) {
    case bsHorizontal:
        return Qt::HorPattern;
    case bsVertical:
        return Qt::VerPattern;
    case bsFDiagonal:
        return Qt::FDiagPattern;
    case bsBDiagonal:
        return Qt::BDiagPattern;
    case bsCross:
        return Qt::CrossPattern;
    case bsDiagCross:
        return Qt::DiagCrossPattern;
    case bsClear:
        return Qt::NoBrush;
    default:
        return Qt::SolidPattern;
    }
}

// Where the centre line of a pen of width w lies for a pixel coordinate: pixel c spans [c, c + 1),
// so an odd width is centred on c + 0.5 and an even width on c (covering c - w/2 .. c + w/2 - 1).
double CentreOffset(int w)
{
    return (w & 1) ? 0.5 : 0.0;
}

bool IsRasterDevice(const QPaintDevice* device)
{
    const int type = device ? device->devType() : 0;
    return type == QInternal::Image || type == QInternal::Pixmap || type == QInternal::Widget;
}

QRawFont RawFontFor(const FontSize* size)
{
    // Canvases on other threads (picture exports) draw text too.
    static std::mutex mutex;
    static QHash<const FontSize*, QRawFont> cache;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache.constFind(size);
    if (it != cache.constEnd())
        return *it;
    QRawFont raw(size->Face()->FileData(), size->Ppem(), QFont::PreferNoHinting);
    cache.insert(size, raw);
    return raw;
}

// The families the canvas registered with the font database: by face, and every name the
// database took (lower case). Used under DeviceFamilies().mutex.
struct DeviceFamilyTable
{
    std::mutex mutex;
    QHash<const FontFace*, QString> byFace;
    QSet<QString> names;
};

DeviceFamilyTable& DeviceFamilies()
{
    static DeviceFamilyTable table;
    return table;
}

// The face registered with the font database under a family name of its own, so that asking
// the database for that name gives this very file whatever other files of the face's family are
// installed. Empty when the database does not take it.
QString DeviceFamilyFor(const FontFace* face)
{
    DeviceFamilyTable& table = DeviceFamilies();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.byFace.constFind(face);
    if (it != table.byFace.constEnd())
        return *it;
    const QString family = QStringLiteral("Kilnar Device Face %1").arg(table.byFace.size() + 1);
    const QString postScriptName = face->Outline().PostScriptName;
    // The style is the face's own (weight, slope and width are read from its OS/2 table); the
    // PostScript name stays the file's, the name a document embedding the face gives it.
    QList<QPair<int, QString>> names{{1, family}, {2, QStringLiteral("Regular")}, {4, family}};
    if (!postScriptName.isEmpty())
        names.append({6, postScriptName});
    const QByteArray data = SfntFace(face->FileData(), face->FaceIndex(), {{"name", SfntNameTable(names)}});
    const int id = data.isEmpty() ? -1 : QFontDatabase::addApplicationFontFromData(data);
    const QStringList registered = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    for (const QString& name : registered)
        table.names.insert(name.toLower());
    return *table.byFace.insert(face, registered.contains(family) ? family : QString());
}

// The face as a font of the font database, for devices that write documents (PDF files, and the
// print jobs Qt writes as PDF): such a device embeds the font file of a font the database gave, so
// the printed text stays text that can be searched and copied; glyphs of a font made from bytes
// would reach it as outlines. Falls back to the font from bytes when the database does not take
// the face.
QRawFont DeviceRawFontFor(const FontSize* size)
{
    static std::mutex mutex;
    static QHash<const FontSize*, QRawFont> cache;
    const QRawFont fromData = RawFontFor(size);
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache.constFind(size);
    if (it != cache.constEnd())
        return *it;
    QRawFont result = fromData;
    const QString family = DeviceFamilyFor(size->Face());
    if (!family.isEmpty()) {
        QFont qfont(family);
        qfont.setWeight(QFont::Weight(fromData.weight()));
        qfont.setStyle(fromData.style());
        qfont.setPixelSize(size->Ppem());
        qfont.setHintingPreference(QFont::PreferNoHinting);
        qfont.setStyleStrategy(QFont::NoFontMerging);
        const QRawFont named = QRawFont::fromFont(qfont);
        if (named.isValid() && named.familyName() == family && named.fontTable("cmap") == fromData.fontTable("cmap")
            && named.fontTable("maxp") == fromData.fontTable("maxp"))
            result = named;
    }
    cache.insert(size, result);
    return result;
}

// The painter writes a document (a PDF file or a print job).
bool WritesDocument(QPainter& p)
{
    const QPaintEngine* engine = p.paintEngine();
    return engine && engine->type() == QPaintEngine::Pdf;
}

}  // namespace

QtCanvas::QtCanvas(QPaintDevice* device, TCanvasKind kind, int dpi)
    : TCanvas(dpi > 0 ? dpi : (kind == ckPrinter && device ? device->logicalDpiX() : 96),
              dpi > 0 ? dpi : (kind == ckPrinter && device ? device->logicalDpiY() : 96)),
      device_(device), kind_(kind), rasterExact_(IsRasterDevice(device))
{
}

QtCanvas::QtCanvas(QPainter* painter, TCanvasKind kind, int dpi)
    : TCanvas(dpi, dpi), device_(painter->device()), painter_(painter), kind_(kind),
      rasterExact_(IsRasterDevice(painter->device()))
{
}

QtCanvas::~QtCanvas()
{
    EndPaint();
}

void QtCanvas::EndPaint()
{
    if (ownPainter_) {
        ownPainter_->end();
        ownPainter_.reset();
        painter_ = nullptr;
    }
}

QPainter* QtCanvas::Painter()
{
    return &Begin();
}

void QtCanvas::UsePainter(QPainter* painter)
{
    EndPaint();
    painter_ = painter;
    device_ = painter ? painter->device() : nullptr;
    rasterExact_ = IsRasterDevice(device_);
}

QPainter& QtCanvas::Begin()
{
    if (!painter_) {
        if (!device_)
            throw EInvalidOperation(QStringLiteral("Canvas does not allow drawing"));
        ownPainter_ = std::make_unique<QPainter>(device_);
        painter_ = ownPainter_.get();
    }
    return *painter_;
}

void QtCanvas::Changing()
{
    if (OnChanging)
        OnChanging();
}

QRect QtCanvas::DeviceRect() const
{
    if (device_ && device_->devType() != QInternal::Picture && device_->width() > 0)
        return QRect(0, 0, device_->width(), device_->height());
    return QRect(-0x3FFFFFF, -0x3FFFFFF, 0x7FFFFFE, 0x7FFFFFE);
}

// One drawing call's painter state: saved, clipped, aliased; restored when it ends.
class PaintScope
{
public:
    PaintScope(QPainter& p, const std::optional<QRect>& clip) : p_(p)
    {
        p_.save();
        p_.setRenderHint(QPainter::Antialiasing, false);
        p_.setRenderHint(QPainter::TextAntialiasing, true);
        p_.setBrushOrigin(0, 0);
        if (clip)
            p_.setClipRect(*clip, p_.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    }
    ~PaintScope() { p_.restore(); }

private:
    QPainter& p_;
};

bool QtCanvas::ApplyMode(QPainter& p, TColor& color)
{
    const TPenMode mode = Pen()->Mode();
    switch (mode) {
    case pmNop:
        return false;
    case pmBlack:
        color = clBlack;
        return true;
    case pmWhite:
        color = clWhite;
        return true;
    case pmCopy:
        return true;
    case pmNot:
        color = clBlack;  // the destination alone counts; any valid colour does
        break;
    default:
        break;
    }
    // Raster operations exist on pixels only; other devices draw a copy.
    if (rasterExact_ && device_ && device_->devType() == QInternal::Image)
        p.setCompositionMode(RasterOp(mode));
    return true;
}

bool QtCanvas::PenVisible() const
{
    return Pen()->Style() != psClear && (!IsNoColor(Pen()->Color()) || Pen()->Mode() == pmNot);
}

void QtCanvas::FillBrush(QPainter& p, const QPainterPath& path)
{
    TColor color = Brush()->Color();
    if (Brush()->Style() == bsClear || IsNoColor(color))
        return;
    p.save();
    if (ApplyMode(p, color))
        p.fillPath(path, QBrush(ColorToQColor(color), QtBrushStyle(Brush()->Style())));
    p.restore();
}

QRectF QtCanvas::CentreBox(const QRect& box, int w) const
{
    if (Pen()->Style() == psInsideFrame)
        return QRectF(box.x() + w / 2.0, box.y() + w / 2.0, box.width() - w, box.height() - w);
    return QRectF(box.x() + CentreOffset(w), box.y() + CentreOffset(w), box.width() - 1, box.height() - 1);
}

void QtCanvas::StrokePath(QPainter& p, const QPainterPath& centreLine, bool closed)
{
    const TPen* pen = Pen();
    const int w = std::max(1, pen->Width());
    QPainterPathStroker stroker;
    stroker.setWidth(w);
    stroker.setJoinStyle(Qt::RoundJoin);
    if (pen->Geometric()) {
        stroker.setCapStyle(pen->EndCap() == pecSquare ? Qt::SquareCap
                            : pen->EndCap() == pecFlat ? Qt::FlatCap
                                                       : Qt::RoundCap);
        if (!pen->DashPattern().isEmpty()) {
            QList<qreal> pattern;
            for (int v : pen->DashPattern())
                pattern.append(qreal(v) / w);
            // A dash of length 0 is a dot made by the caps; the stroker drops empty dashes, so it
            // gets a length too small to see, taken from the gap after it.
            for (qsizetype i = 0; i + 1 < pattern.size(); i += 2)
                if (pattern[i] == 0 && pattern[i + 1] > 0) {
                    pattern[i] = 1e-3;
                    pattern[i + 1] -= 1e-3;
                }
            stroker.setDashPattern(pattern);
        }
    } else if (w == 1) {
        stroker.setCapStyle(Qt::FlatCap);
        QList<qreal> pattern;
        for (int v : DevicePattern(pen->Style()))
            pattern.append(v);
        if (!pattern.isEmpty())
            stroker.setDashPattern(pattern);
    } else {
        stroker.setCapStyle(closed ? Qt::FlatCap : Qt::RoundCap);
    }
    TColor color = pen->Color();
    if (!ApplyMode(p, color))
        return;
    // The stroke is filled as one region without its overlaps. The stroke of one level or
    // upright segment without dashes or round caps is a rectangle: on pixels it fills alike
    // unsimplified (the outlines the stroker makes of slanted segments and round caps do not: some
    // of their edges fall on other pixels). Other devices keep the simplified outline.
    bool plain = false;
    if (centreLine.elementCount() == 2 && !closed && stroker.dashPattern().isEmpty() &&
        stroker.capStyle() != Qt::RoundCap && rasterExact_ && device_ &&
        device_->devType() == QInternal::Image && p.transform().type() <= QTransform::TxScale) {
        const QPainterPath::Element a = centreLine.elementAt(0), b = centreLine.elementAt(1);
        plain = a.x == b.x || a.y == b.y;
    }
    QPainterPath stroke = stroker.createStroke(centreLine);
    if (!plain)
        stroke = stroke.simplified();
    p.fillPath(stroke, ColorToQColor(color));
}

void QtCanvas::PixelLine(QPainter& p, const QList<QPoint>& points, bool closed, TColor color)
{
    const QList<int> pattern = DevicePattern(Pen()->Style());
    int patternIndex = 0;
    int left = pattern.isEmpty() ? 0 : pattern[0];
    QList<QPoint> pixels;
    auto segment = [&](QPoint a, QPoint b) {
        const int dx = std::abs(b.x() - a.x()), dy = std::abs(b.y() - a.y());
        const int sx = a.x() < b.x() ? 1 : -1, sy = a.y() < b.y() ? 1 : -1;
        int err = dx - dy;
        int x = a.x(), y = a.y();
        while (x != b.x() || y != b.y()) {
            if (pattern.isEmpty() || (patternIndex & 1) == 0)
                pixels.append(QPoint(x, y));
            if (!pattern.isEmpty() && --left == 0) {
                patternIndex = (patternIndex + 1) % int(pattern.size());
                left = pattern[patternIndex];
            }
            const int e2 = 2 * err;
            if (e2 > -dy) {
                err -= dy;
                x += sx;
            }
            if (e2 < dx) {
                err += dx;
                y += sy;
            }
        }
    };
    for (qsizetype i = 1; i < points.size(); ++i)
        segment(points[i - 1], points[i]);
    if (closed)
        segment(points.last(), points.first());
    if (pixels.isEmpty())
        return;
    QPen pen(ColorToQColor(color), 0);
    p.setPen(pen);
    p.drawPoints(pixels.constData(), int(pixels.size()));
}

void QtCanvas::DoLine(const QList<QPoint>& points, bool closed)
{
    if (!PenVisible())
        return;
    QPainter& p = Begin();
    PaintScope scope(p, Clip());
    Outline(p, points, closed);
}

void QtCanvas::Outline(QPainter& p, const QList<QPoint>& points, bool closed)
{
    const TPen* pen = Pen();
    if (!pen->Geometric() && pen->Width() <= 1 && rasterExact_) {
        TColor color = pen->Color();
        if (ApplyMode(p, color))
            PixelLine(p, points, closed, color);
        return;
    }
    const double off = CentreOffset(std::max(1, pen->Width()));
    QPainterPath path;
    path.moveTo(points[0].x() + off, points[0].y() + off);
    for (qsizetype i = 1; i < points.size(); ++i)
        path.lineTo(points[i].x() + off, points[i].y() + off);
    if (closed)
        path.closeSubpath();
    StrokePath(p, path, closed);
}

void QtCanvas::DoPolygon(const QList<QPoint>& points)
{
    QPainter& p = Begin();
    {
        PaintScope scope(p, Clip());
        QPainterPath area;
        area.setFillRule(Qt::OddEvenFill);
        area.addPolygon(QPolygonF(QPolygon(points)));
        area.closeSubpath();
        FillBrush(p, area);
    }
    DoLine(points, true);
}

QPainterPath QtCanvas::BoxOutline(const QRect& box, int w) const
{
    QRect outer;
    if (Pen()->Style() == psInsideFrame)
        outer = box;
    else
        outer = QRect(QPoint(box.left() - w / 2, box.top() - w / 2),
                      QPoint(box.right() - w / 2 + w - 1, box.bottom() - w / 2 + w - 1));
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(QRectF(outer.x(), outer.y(), outer.width(), outer.height()));
    const QRect inner = outer.adjusted(w, w, -w, -w);
    if (inner.width() > 0 && inner.height() > 0)
        path.addRect(QRectF(inner.x(), inner.y(), inner.width(), inner.height()));
    return path;
}

void QtCanvas::DoRectangle(const QRect& box)
{
    QPainter& p = Begin();
    PaintScope scope(p, Clip());
    {
        QPainterPath area;
        area.addRect(QRectF(box.x(), box.y(), box.width(), box.height()));
        FillBrush(p, area);
    }
    if (!PenVisible())
        return;
    const TPen* pen = Pen();
    const int w = std::max(1, pen->Width());
    if (!pen->Geometric() && w > 1) {
        // A wide cosmetic pen: the frame as one area, so that raster operations touch each pixel once.
        TColor color = pen->Color();
        if (ApplyMode(p, color))
            p.fillPath(BoxOutline(box, w), ColorToQColor(color));
        return;
    }
    Outline(p, {box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()}, true);
}

void QtCanvas::DoRoundRect(const QRect& box, int ellipseWidth, int ellipseHeight)
{
    QPainter& p = Begin();
    PaintScope scope(p, Clip());
    QPainterPath area;
    area.addRoundedRect(QRectF(box.x(), box.y(), box.width(), box.height()), ellipseWidth / 2.0, ellipseHeight / 2.0);
    FillBrush(p, area);
    if (!PenVisible())
        return;
    QPainterPath path;
    path.addRoundedRect(CentreBox(box, std::max(1, Pen()->Width())), ellipseWidth / 2.0, ellipseHeight / 2.0);
    StrokePath(p, path, true);
}

void QtCanvas::DoEllipse(const QRect& box)
{
    QPainter& p = Begin();
    PaintScope scope(p, Clip());
    {
        QPainterPath area;
        area.addEllipse(QRectF(box.x(), box.y(), box.width(), box.height()));
        FillBrush(p, area);
    }
    if (!PenVisible())
        return;
    const TPen* pen = Pen();
    const int w = std::max(1, pen->Width());
    if (w == 1 && !pen->Geometric() && pen->Style() != psDash && pen->Style() != psDot
        && pen->Style() != psDashDot && pen->Style() != psDashDotDot) {
        // Qt's cosmetic ellipse passes through pixel centres: the box less its right and bottom edge.
        TColor color = pen->Color();
        if (!ApplyMode(p, color))
            return;
        p.setPen(QPen(ColorToQColor(color), 0));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(box.x(), box.y(), box.width() - 1, box.height() - 1));
        return;
    }
    QPainterPath path;
    path.addEllipse(CentreBox(box, w));
    StrokePath(p, path, true);
}

void QtCanvas::DoFillRect(const QRect& r)
{
    if (Brush()->Style() == bsClear || IsNoColor(Brush()->Color()))
        return;
    QPainter& p = Begin();
    PaintScope scope(p, Clip());
    p.fillRect(r, QBrush(ColorToQColor(Brush()->Color()), QtBrushStyle(Brush()->Style())));
}

void QtCanvas::DoFrameRect(const QRect& r)
{
    if (Brush()->Style() == bsClear || IsNoColor(Brush()->Color()))
        return;
    QPainter& p = Begin();
    PaintScope scope(p, Clip());
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(QRectF(r.x(), r.y(), r.width(), r.height()));
    if (r.width() > 2 && r.height() > 2)
        path.addRect(QRectF(r.x() + 1, r.y() + 1, r.width() - 2, r.height() - 2));
    p.fillPath(path, QBrush(ColorToQColor(Brush()->Color()), QtBrushStyle(Brush()->Style())));
}

void QtCanvas::DoText(int x, int y, int flags, const QRect* rect, const QString& text, const QList<int>& advances)
{
    const FontInstance& font = CurrentFont();
    if (!font.Size())
        return;
    const TTextMetric metrics = font.Metrics();
    QPainter& p = Begin();
    PaintScope scope(p, Clip());
    if (rect && (flags & ETO_OPAQUE) && !IsNoColor(Brush()->Color()))
        p.fillRect(*rect, ColorToQColor(Brush()->Color()));
    if (rect && (flags & ETO_CLIPPED))
        p.setClipRect(*rect, Qt::IntersectClip);
    if (text.isEmpty())
        return;

    // Glyphs and their pen positions along the baseline.
    const FontFace* face = font.Face();
    QList<quint32> glyphs;
    QList<QPointF> positions;
    int total = 0;
    for (int a : advances)
        total += a;
    const bool rtl = flags & ETO_RTLREADING;
    int pen = rtl ? total : 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const int advance = i < advances.size() ? advances[i] : 0;
        if (rtl)
            pen -= advance;
        char32_t cp = c;
        bool draw = true;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode()))
            cp = QChar::surrogateToUcs4(c, text.at(i + 1).unicode());
        else if (QChar::isLowSurrogate(c) && i > 0 && QChar::isHighSurrogate(text.at(i - 1).unicode()))
            draw = false;
        if (draw) {
            glyphs.append(face->GlyphIndex(cp));
            positions.append(QPointF(pen, metrics.Ascent));
        }
        if (!rtl)
            pen += advance;
    }

    p.translate(x, y);
    if (Font()->Orientation() != 0)
        p.rotate(-Font()->Orientation() / 10.0);
    // With an opaque background (solid brush) the cells are filled first.
    if (Brush()->Style() == bsSolid && !IsNoColor(Brush()->Color()))
        p.fillRect(QRect(0, 0, total, metrics.Height), ColorToQColor(Brush()->Color()));
    const TColor color = Font()->Color();
    if (IsNoColor(color))
        return;
    const QColor qcolor = ColorToQColor(color);

    QGlyphRun run;
    run.setRawFont(WritesDocument(p) ? DeviceRawFontFor(font.Size()) : RawFontFor(font.Size()));
    run.setGlyphIndexes(QList<quint32>(glyphs.begin(), glyphs.end()));
    run.setPositions(positions);
    p.setPen(qcolor);
    {
        p.save();
        if (font.Ref().SimulateItalic) {
            p.translate(0, metrics.Ascent);
            p.shear(-SimulatedItalicShear, 0);
            p.translate(0, -metrics.Ascent);
        }
        const int strokes = font.Ref().SimulateBold ? SimulatedBoldExtra(font.Ppem()) : 0;
        for (int dx = 0; dx <= strokes; ++dx) {
            p.drawGlyphRun(QPointF(dx, 0), run);
        }
        p.restore();
    }
    const FontSize* size = font.Size();
    const TOutlineMetric& o = face->Outline();
    if (Font()->Style().Contains(fsUnderline)) {
        const int thick = std::max(1, size->ScaleY(o.UnderlineThickness));
        const int top = metrics.Ascent - size->ScaleY(o.UnderlinePosition) - thick / 2;
        p.fillRect(QRect(0, top, total, thick), qcolor);
    }
    if (Font()->Style().Contains(fsStrikeOut)) {
        const int thick = std::max(1, size->ScaleY(o.StrikeoutSize));
        const int top = metrics.Ascent - size->ScaleY(o.StrikeoutPosition);
        p.fillRect(QRect(0, top, total, thick), qcolor);
    }
}

TColor QtCanvas::DoGetPixel(int x, int y)
{
    if (!device_ || device_->devType() != QInternal::Image)
        return CLR_INVALID;
    const QImage* image = static_cast<const QImage*>(device_);
    if (!image->valid(x, y))
        return CLR_INVALID;
    return QColorToColor(QColor::fromRgb(image->pixel(x, y)));
}

void QtCanvas::DoSetPixel(int x, int y, TColor color)
{
    if (IsNoColor(color))
        return;
    QPainter& p = Begin();
    PaintScope scope(p, Clip());
    p.fillRect(QRect(x, y, 1, 1), ColorToQColor(color));
}

void QtCanvas::DrawImage(const QRect& r, const QImage& image, bool smooth)
{
    QPainter& p = Begin();
    PaintScope scope(p, Clip());
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    p.drawImage(QRectF(r), image);
}

void QtCanvas::DrawPicture(const QRect& r, const QPicture& picture, const QSize& logicalSize)
{
    if (logicalSize.isEmpty())
        return;
    QPainter& p = Begin();
    PaintScope scope(p, Clip());
    p.translate(r.x(), r.y());
    p.scale(double(r.width()) / logicalSize.width(), double(r.height()) / logicalSize.height());
    // Replaying scales by the device's resolution over the picture's own; the rectangle alone
    // says the size here.
    const QPaintDevice* device = p.device();
    if (device && device->logicalDpiX() > 0 && device->logicalDpiY() > 0)
        p.scale(double(picture.logicalDpiX()) / device->logicalDpiX(),
                double(picture.logicalDpiY()) / device->logicalDpiY());
    // Playing moves a read position that copies of a picture share, and another thread may be
    // playing the same data (pictures are written out on worker threads): this plays its own.
    QPicture own;
    own.setData(picture.data(), picture.size());
    p.drawPicture(0, 0, own);
}

bool IsCanvasOwnFamily(const QString& family)
{
    DeviceFamilyTable& table = DeviceFamilies();
    std::lock_guard<std::mutex> lock(table.mutex);
    return table.names.contains(family.toLower());
}
