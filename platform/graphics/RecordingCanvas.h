#pragma once

// A canvas without pixels: every drawing call becomes a record (the call, its integer arguments
// and the pen, brush and font it used), printed as one stable line of text, so that drawings are
// compared as text. Text records keep the text, the font, the advances and the bounding rectangle.

#include "platform/graphics/Canvas.h"

struct TCanvasRecord
{
    QString Call;
    QList<int> Args;
    QString Pen;    // "" when the call draws no line
    QString Brush;  // "" when the call fills nothing
    QString Font;   // text calls only
    QString Text;
    QList<int> Advances;
    QRect Bounds;   // text: the cells covered (unrotated)
    int Flags = 0;
    QString Line() const;
};

class RecordingCanvas : public TCanvas
{
    KILNAR_CLASS(RecordingCanvas, TCanvas)
public:
    // Poses as the given kind (a printer of that resolution, a metafile ...).
    explicit RecordingCanvas(TCanvasKind kind = ckRecording, int dpi = 96, QSize deviceSize = QSize(0, 0));

    TCanvasKind Kind() const override { return kind_; }
    const QList<TCanvasRecord>& Records() const { return records_; }
    // Every record's line, each ended by a line feed.
    QString Text() const;
    void Clear() { records_.clear(); }

    void DrawImage(const QRect& r, const QImage& image, bool smooth) override;
    void DrawPicture(const QRect& r, const QPicture& picture, const QSize& logicalSize) override;

protected:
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
    void ClipChanged() override;

private:
    TCanvasRecord& Add(const QString& call, const QList<int>& args, bool pen, bool brush);
    QString PenText() const;
    QString BrushText() const;
    QString FontText() const;

    TCanvasKind kind_;
    QSize deviceSize_;
    QList<TCanvasRecord> records_;
};
