/*
 * Runs the device-independent half of drawing: calls that cover nothing return early, corners are
 * put in order, and the rest goes to virtual Do... methods that a device class overrides.
 * Changing() comes before each of those calls that draws, so a subclass is told before its surface
 * is altered. Text takes its measurements from one cached font instance, which both the size
 * queries and the default advances use. The clip is an optional rectangle with a stack of saved
 * values, and ClipChanged() follows each change to it. The Do... bodies at the end raise, which
 * leaves this class itself usable for measuring.
 */
#include "platform/graphics/Canvas.h"

#include "platform/graphics/Graphic.h"

QRect NormalizedBox(int x1, int y1, int x2, int y2)
{
    if (x2 < x1)
        std::swap(x1, x2);
    if (y2 < y1)
        std::swap(y1, y2);
    // QRect's corner constructor takes an inclusive bottom right, hence the minus one. Corners
    // (10, 5) and (2, 9) become x 2..9 and y 5..8, a box 8 wide and 4 high. Equal coordinates
    // would give an empty box, so the shape methods return before calling this.
    return QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1));
}

TCanvas::TCanvas(int dpiX, int dpiY)
    : font_(new TFont), pen_(new TPen), brush_(new TBrush), dpiX_(dpiX > 0 ? dpiX : 96), dpiY_(dpiY > 0 ? dpiY : 96)
{
    // Uses the stored value, after a zero or negative resolution has been replaced by 96.
    font_->SetPixelsPerInch(dpiY_);
    font_->SetSize(8);
}

void TCanvas::SetResolution(int dpiX, int dpiY)
{
    dpiX_ = dpiX > 0 ? dpiX : 96;
    dpiY_ = dpiY > 0 ? dpiY : 96;
}

TCanvas::~TCanvas()
{
    delete font_;
    delete pen_;
    delete brush_;
}

void TCanvas::PublishProperties(TPublisher<TCanvas>& p)
{
    p.Object("Brush", &TCanvas::Brush, &TCanvas::SetBrush);
    p.Object("Font", &TCanvas::Font, &TCanvas::SetFont);
    p.Object("Pen", &TCanvas::Pen, &TCanvas::SetPen);
}

void TCanvas::MoveTo(int x, int y)
{
    penPos_ = QPoint(x, y);
}

void TCanvas::LineTo(int x, int y)
{
    Changing();
    DoLine({penPos_, QPoint(x, y)}, false);
    // Moved only after DoLine returns, so a drawing call that raises leaves the pen where it was.
    penPos_ = QPoint(x, y);
}

void TCanvas::Polyline(const QList<QPoint>& points)
{
    if (points.size() < 2)
        return;
    Changing();
    DoLine(points, false);
}

void TCanvas::Polygon(const QList<QPoint>& points)
{
    if (points.size() < 2)
        return;
    Changing();
    DoPolygon(points);
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2)
{
    if (x1 == x2 || y1 == y2)
        return;
    Changing();
    DoRectangle(NormalizedBox(x1, y1, x2, y2));
}

void TCanvas::RoundRect(int x1, int y1, int x2, int y2, int x3, int y3)
{
    if (x1 == x2 || y1 == y2)
        return;
    Changing();
    // Corner sizes may be given with either sign; only their magnitude reaches the device.
    DoRoundRect(NormalizedBox(x1, y1, x2, y2), std::abs(x3), std::abs(y3));
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2)
{
    if (x1 == x2 || y1 == y2)
        return;
    Changing();
    DoEllipse(NormalizedBox(x1, y1, x2, y2));
}

void TCanvas::FillRect(const QRect& r)
{
    if (r.isEmpty())
        return;
    Changing();
    DoFillRect(r);
}

void TCanvas::FrameRect(const QRect& r)
{
    if (r.isEmpty())
        return;
    Changing();
    DoFrameRect(r);
}

void TCanvas::TextOut(int x, int y, const QString& text)
{
    ExtTextOut(x, y, 0, nullptr, text);
    // The pen ends at the right edge of the text, on the same y, so a following TextOut at
    // PenPos() continues the line.
    MoveTo(x + TextWidth(text), y);
}

void TCanvas::TextRect(const QRect& r, int x, int y, const QString& text)
{
    int flags = ETO_CLIPPED;
    if (brush_->Style() != bsClear)
        flags |= ETO_OPAQUE;
    ExtTextOut(x, y, flags, &r, text);
}

void TCanvas::ExtTextOut(int x, int y, int flags, const QRect* rect, const QString& text, const int* dx)
{
    QList<int> advances;
    // dx must point to at least text.size() values, one per UTF-16 code unit; they are copied
    // before drawing starts.
    if (dx)
        advances = QList<int>(dx, dx + text.size());
    else
        advances = CurrentFont().Advances(text);
    Changing();
    DoText(x, y, flags, rect, text, advances);
}

// Callers can change the font through Font() without the canvas being told, so the properties are
// compared on each call. Colour is not among them and causes no new lookup. The returned reference
// is good only until a later call resolves another font, because emplace destroys the old
// instance.
const FontInstance& TCanvas::CurrentFont()
{
    const FontInstance* current = fontInstance_ ? &*fontInstance_ : nullptr;
    // Re-resolved only when something that measures differently changed.
    if (!current || font_->Name() != lastFontName_ || font_->Height() != lastFontHeight_
        || font_->Style() != lastFontStyle_ || font_->PixelsPerInch() != lastFontPpi_) {
        // The remembered values are written after this succeeds. If construction throws, the
        // optional is left empty and the next call tries again.
        fontInstance_.emplace(*font_);
        lastFontName_ = font_->Name();
        lastFontHeight_ = font_->Height();
        lastFontStyle_ = font_->Style();
        lastFontPpi_ = font_->PixelsPerInch();
    }
    return *fontInstance_;
}

QSize TCanvas::TextExtent(const QString& text)
{
    const FontInstance& f = CurrentFont();
    return QSize(f.Width(text), f.Height());
}

QList<int> TCanvas::TextExtents(const QString& text)
{
    QList<int> out(text.size());
    CurrentFont().CumulativeExtents(text, out.data());
    return out;
}

TTextMetric TCanvas::TextMetrics()
{
    return CurrentFont().Metrics();
}

void TCanvas::Draw(int x, int y, TGraphic* graphic)
{
    if (!graphic || graphic->Empty())
        return;
    StretchDraw(QRect(x, y, graphic->Width(), graphic->Height()), graphic);
}

void TCanvas::StretchDraw(const QRect& r, TGraphic* graphic, bool smooth)
{
    if (!graphic || graphic->Empty() || r.isEmpty())
        return;
    Changing();
    // Control passes to the graphic, which gets this canvas to draw itself on.
    graphic->Draw(this, r, smooth);
}

TColor TCanvas::Pixels(int x, int y)
{
    // A pixel outside the clip is answered here without asking the device.
    if (clip_ && !clip_->contains(x, y))
        return CLR_INVALID;
    return DoGetPixel(x, y);
}

void TCanvas::SetPixels(int x, int y, TColor color)
{
    if (clip_ && !clip_->contains(x, y))
        return;
    Changing();
    DoSetPixel(x, y, color);
}

QRect TCanvas::ClipRect() const
{
    return clip_ ? *clip_ : DeviceRect();
}

void TCanvas::SaveClip()
{
    // Saves "no clip" as well as a rectangle, so the matching RestoreClip can bring back either.
    clipStack_.append(clip_);
}

void TCanvas::IntersectClip(const QRect& r)
{
    // A clip can only shrink until it is restored. The first one is cut to the device: on a 100 by
    // 100 device, QRect(50, 50, 100, 100) becomes QRect(50, 50, 50, 50). With an empty
    // DeviceRect() there is nothing to cut to, and r is taken whole. An empty result is still a
    // set clip, not the absence of one.
    clip_ = clip_ ? clip_->intersected(r) : DeviceRect().isEmpty() ? r : r.intersected(DeviceRect());
    ClipChanged();
}

void TCanvas::RestoreClip()
{
    clip_ = clipStack_.isEmpty() ? std::nullopt : clipStack_.takeLast();
    ClipChanged();
}

bool TCanvas::RectVisible(const QRect& r) const
{
    return ClipRect().intersects(r.normalized());
}

void TCanvas::Lock()
{
    mutex_.lock();
    ++lockCount_;
}

void TCanvas::Unlock()
{
    // The count changes only while the mutex is held, so it must drop before the release.
    --lockCount_;
    mutex_.unlock();
}

bool TCanvas::TryLock()
{
    if (!mutex_.try_lock())
        return false;
    ++lockCount_;
    return true;
}

// ---- a canvas without a device ------------------------------------------------------------

namespace {
// Marked noreturn so that DoGetPixel needs no return value.
[[noreturn]] void NoDrawing()
{
    throw EInvalidOperation(QStringLiteral("Canvas does not allow drawing"));
}
}  // namespace

void TCanvas::DrawImage(const QRect&, const QImage&, bool)
{
    NoDrawing();
}

void TCanvas::DrawPicture(const QRect&, const QPicture&, const QSize&)
{
    NoDrawing();
}

void TCanvas::DoLine(const QList<QPoint>&, bool)
{
    NoDrawing();
}

void TCanvas::DoPolygon(const QList<QPoint>&)
{
    NoDrawing();
}

void TCanvas::DoRectangle(const QRect&)
{
    NoDrawing();
}

void TCanvas::DoRoundRect(const QRect&, int, int)
{
    NoDrawing();
}

void TCanvas::DoEllipse(const QRect&)
{
    NoDrawing();
}

void TCanvas::DoFillRect(const QRect&)
{
    NoDrawing();
}

void TCanvas::DoFrameRect(const QRect&)
{
    NoDrawing();
}

void TCanvas::DoText(int, int, int, const QRect*, const QString&, const QList<int>&)
{
    NoDrawing();
}

TColor TCanvas::DoGetPixel(int, int)
{
    NoDrawing();
}

void TCanvas::DoSetPixel(int, int, TColor)
{
    NoDrawing();
}
