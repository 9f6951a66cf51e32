#pragma once

// The drawing surface every part of the program draws on. Coordinates are integer device pixels;
// a rectangle (x1, y1, x2, y2) covers x1..x2-1 and y1..y2-1. The measuring functions are the same
// on every kind of canvas: they come from the resolved font file at the font's ppem.

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <mutex>
#include <optional>

#include "platform/graphics/FontEngine.h"
#include "platform/graphics/GraphicsObjects.h"

class QPicture;
class TGraphic;

enum TCanvasKind { ckScreen, ckImage, ckPrinter, ckMetafile, ckRecording };

// Flags of text output with advances.
constexpr int ETO_OPAQUE = 0x0002;
constexpr int ETO_CLIPPED = 0x0004;
constexpr int ETO_RTLREADING = 0x0080;

// Drawing on a canvas that has no device.
KILNAR_EXCEPTION_CLASS(EInvalidOperation, Exception)

// Colour answered for a pixel a canvas cannot read.
constexpr TColor CLR_INVALID = TColor(0xFFFFFFFFu);

// A canvas of this class itself has no device: it measures text, and every drawing call raises
// EInvalidOperation. Its subclasses draw.
class TCanvas : public TPersistent
{
    KILNAR_CLASS(TCanvas, TPersistent)
public:
    // The font starts at the canvas's resolution.
    explicit TCanvas(int dpiX = 96, int dpiY = 96);
    ~TCanvas() override;
    static void PublishProperties(TPublisher<TCanvas>& p);

    TFont* Font() const { return font_; }
    TPen* Pen() const { return pen_; }
    TBrush* Brush() const { return brush_; }
    void SetFont(TFont* font) { font_->Assign(font); }
    void SetPen(TPen* pen) { pen_->Assign(pen); }
    void SetBrush(TBrush* brush) { brush_->Assign(brush); }

    virtual TCanvasKind Kind() const { return ckScreen; }
    int DpiX() const { return dpiX_; }
    int DpiY() const { return dpiY_; }

    QPoint PenPos() const { return penPos_; }
    void MoveTo(int x, int y);
    // From the pen position to (x, y), the end pixel left out; the pen position becomes (x, y).
    void LineTo(int x, int y);
    void Polyline(const QList<QPoint>& points);
    // Closed, filled with the brush by the alternate rule.
    void Polygon(const QList<QPoint>& points);
    void Rectangle(int x1, int y1, int x2, int y2);
    void Rectangle(const QRect& r) { Rectangle(r.left(), r.top(), r.right() + 1, r.bottom() + 1); }
    void RoundRect(int x1, int y1, int x2, int y2, int x3, int y3);
    void Ellipse(int x1, int y1, int x2, int y2);
    // Brush only.
    void FillRect(const QRect& r);
    // A one-pixel frame in the brush colour.
    void FrameRect(const QRect& r);

    void TextOut(int x, int y, const QString& text);
    // Text clipped to the rectangle (filled first when the brush is solid).
    void TextRect(const QRect& r, int x, int y, const QString& text);
    // Text with explicit advances (dx: one per UTF-16 code unit, nullptr for the font's own),
    // an optional rectangle that ETO_OPAQUE fills and ETO_CLIPPED clips to, ETO_RTLREADING for
    // right-to-left order. The font's Orientation rotates it about (x, y).
    void ExtTextOut(int x, int y, int flags, const QRect* rect, const QString& text, const int* dx = nullptr);

    QSize TextExtent(const QString& text);
    int TextWidth(const QString& text) { return TextExtent(text).width(); }
    int TextHeight(const QString& text) { return TextExtent(text).height(); }
    // Running sums of the advances, one per UTF-16 code unit.
    QList<int> TextExtents(const QString& text);
    TTextMetric TextMetrics();
    // The font as it is measured and drawn now.
    const FontInstance& CurrentFont();

    void Draw(int x, int y, TGraphic* graphic);
    void StretchDraw(const QRect& r, TGraphic* graphic, bool smooth = false);
    // What graphics draw with: an image or a picture scaled into a rectangle.
    virtual void DrawImage(const QRect& r, const QImage& image, bool smooth);
    // The picture's logical size maps onto r.
    virtual void DrawPicture(const QRect& r, const QPicture& picture, const QSize& logicalSize);

    TColor Pixels(int x, int y);
    void SetPixels(int x, int y, TColor color);

    // The clip rectangle (the whole device when none is set).
    QRect ClipRect() const;
    void SaveClip();
    void IntersectClip(const QRect& r);
    // Back to the clip of the matching SaveClip; without one, no clip.
    void RestoreClip();
    bool RectVisible(const QRect& r) const;

    // Serialises drawing from several threads (recursive).
    void Lock();
    void Unlock();
    bool TryLock();
    int LockCount() const { return lockCount_; }

protected:
    // A canvas whose device changes (a printer) takes the new device's resolution; the font
    // keeps its own until the canvas changes it.
    void SetResolution(int dpiX, int dpiY);
    // The device's size, for ClipRect without a clip.
    virtual QRect DeviceRect() const { return QRect(); }

    // Each raises EInvalidOperation here.
    virtual void DoLine(const QList<QPoint>& points, bool closed);
    virtual void DoPolygon(const QList<QPoint>& points);
    virtual void DoRectangle(const QRect& box);
    virtual void DoRoundRect(const QRect& box, int ellipseWidth, int ellipseHeight);
    virtual void DoEllipse(const QRect& box);
    virtual void DoFillRect(const QRect& r);
    virtual void DoFrameRect(const QRect& r);
    // Text with every advance given, at (x, y) the top left of its cell.
    virtual void DoText(int x, int y, int flags, const QRect* rect, const QString& text, const QList<int>& advances);
    virtual TColor DoGetPixel(int x, int y);
    virtual void DoSetPixel(int x, int y, TColor color);
    virtual void ClipChanged() {}
    virtual void Changing() {}

    const std::optional<QRect>& Clip() const { return clip_; }

private:
    TFont* font_;
    TPen* pen_;
    TBrush* brush_;
    int dpiX_;
    int dpiY_;
    QPoint penPos_;
    std::optional<QRect> clip_;
    QList<std::optional<QRect>> clipStack_;
    std::optional<FontInstance> fontInstance_;
    QString lastFontName_;
    int lastFontHeight_ = 0;
    TFontStyles lastFontStyle_;
    int lastFontPpi_ = 0;
    std::recursive_mutex mutex_;
    int lockCount_ = 0;
};

// Bounding box of a rectangle given by two corners in either order, right and bottom excluded.
QRect NormalizedBox(int x1, int y1, int x2, int y2);
