#pragma once

// A canvas that paints through QPainter on any paint device (QImage, QPicture, a widget, a
// printer). The device conventions of the drawing functions are made here once: aliased integer
// pixels, right and bottom edges excluded, LineTo without its end pixel, one-pixel outlines inside
// their box, wide pens centred (an even width w covering -w/2 .. w/2-1), the device dash patterns,
// 8-pixel hatches, alternate polygon fill, raster-operation pen modes, text by the top of its cell.

#include <QPainter>
#include <functional>
#include <memory>

#include "platform/graphics/Canvas.h"

class QtCanvas : public TCanvas
{
    KILNAR_CLASS(QtCanvas, TCanvas)
public:
    // Paints on the device with a painter of its own, begun on the first drawing call. dpi 0:
    // 96 for screen, image and metafile canvases, the device's own for a printer.
    QtCanvas(QPaintDevice* device, TCanvasKind kind, int dpi = 0);
    // Paints through a painter that is already active (a widget's paint event, the printer layer).
    QtCanvas(QPainter* painter, TCanvasKind kind, int dpi);
    ~QtCanvas() override;

    TCanvasKind Kind() const override { return kind_; }
    // Ends an own painter so that the device can be read or changed; the next call begins anew.
    void EndPaint();
    QPainter* Painter();
    // Called before every drawing call (a bitmap marks itself changed).
    std::function<void()> OnChanging;

    void DrawImage(const QRect& r, const QImage& image, bool smooth) override;
    void DrawPicture(const QRect& r, const QPicture& picture, const QSize& logicalSize) override;

protected:
    // Paints through painter from now on (nullptr: none, and without a device drawing raises
    // EInvalidOperation). An own painter is ended first.
    void UsePainter(QPainter* painter);
    QRect DeviceRect() const override;
    void DoLine(const QList<QPoint>& points, bool closed) override;
    void DoPolygon(const QList<QPoint>& points) override;
    void DoRectangle(const QRect& box) override;
    void DoRoundRect(const QRect& box, int ellipseWidth, int ellipseHeight) override;
    void DoEllipse(const QRect& box) override;
    void DoFillRect(const QRect& r) override;
    void DoFrameRect(const QRect& r) override;
    void DoText(int x, int y, int flags, const QRect* rect, const QString& text, const QList<int>& advances) override;
    TColor DoGetPixel(int x, int y) override;
    void DoSetPixel(int x, int y, TColor color) override;
    void Changing() override;

private:
    struct PenGeometry;
    QPainter& Begin();
    // Sets the composition for the pen mode; false when nothing is to be drawn (pmNop).
    bool ApplyMode(QPainter& p, TColor& color);
    // The brush over an area, in the pen mode's raster operation.
    void FillBrush(QPainter& p, const QPainterPath& path);
    // The centre line's box of a pen of width w around a shape's box.
    QRectF CentreBox(const QRect& box, int w) const;
    void StrokePath(QPainter& p, const QPainterPath& centreLine, bool closed);
    // A line through the points in the pen: pixel by pixel for one-pixel pens on pixels, else stroked.
    void Outline(QPainter& p, const QList<QPoint>& points, bool closed);
    void PixelLine(QPainter& p, const QList<QPoint>& points, bool closed, TColor color);
    bool PenVisible() const;
    QPainterPath BoxOutline(const QRect& box, int width) const;

    QPaintDevice* device_ = nullptr;
    QPainter* painter_ = nullptr;
    std::unique_ptr<QPainter> ownPainter_;
    TCanvasKind kind_;
    bool rasterExact_ = true;
};

// A family the canvas registered with the font database for its own drawing (a resolved font file
// under a name of its own, see DoText): not a face to offer anyone.
bool IsCanvasOwnFamily(const QString& family);
