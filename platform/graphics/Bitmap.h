#pragma once

// A bitmap on a QImage. Every pixel format is held as 32 bits (so the canvas draws on any of
// them); the format and the palette are kept for saving, where pixels take the palette's nearest
// colour.

#include <QImage>
#include <memory>

#include "platform/graphics/BmpCodec.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Colors.h"
#include "platform/graphics/Graphic.h"

class QtCanvas;

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TTransparentMode { tmAuto, tmFixed };

class TBitmap : public TGraphic
{
    KILNAR_CLASS(TBitmap, TGraphic)
public:
    TBitmap();
    ~TBitmap() override;

    // An empty bitmap keeps a size with one side 0, so that setting Width and then Height works.
    int Width() const override { return image_.isNull() ? emptySize_.width() : image_.width(); }
    int Height() const override { return image_.isNull() ? emptySize_.height() : image_.height(); }
    void SetWidth(int width) override { SetSize(width, Height()); }
    void SetHeight(int height) override { SetSize(Width(), height); }
    // New pixels are white; existing ones keep their place. More than MaxGraphicPixels raises.
    void SetSize(int width, int height);
    bool Empty() const override { return image_.isNull(); }

    TCanvas* Canvas();
    TPixelFormat PixelFormat() const { return pixelFormat_; }
    void SetPixelFormat(TPixelFormat format);
    bool Monochrome() const { return pixelFormat_ == pf1bit; }
    void SetMonochrome(bool monochrome);
    const QList<QRgb>& Palette() const { return palette_; }
    void SetPalette(const QList<QRgb>& palette);

    // tmAuto: the bottom-left pixel; tmFixed: the colour set.
    TColor TransparentColor() const;
    void SetTransparentColor(TColor color);
    TTransparentMode TransparentMode() const { return transparentMode_; }
    void SetTransparentMode(TTransparentMode mode);

    // The pixels (Format_RGB32 or Format_ARGB32); reading ends the canvas's painting first.
    const QImage& Image() const;
    void SetImage(const QImage& image);

    void Assign(TPersistent* source) override;
    void Draw(TCanvas* canvas, const QRect& r, bool smooth) override;
    void LoadFromStream(TStream* stream) override;
    void SaveToStream(TStream* stream) override;

private:
    void EndPaint() const;
    int BitsPerPixel() const;

    QImage image_;
    QSize emptySize_;
    TPixelFormat pixelFormat_ = pfDevice;
    QList<QRgb> palette_;
    TColor transparentColor_ = clDefault;
    TTransparentMode transparentMode_ = tmAuto;
    std::unique_ptr<QtCanvas> canvas_;
};
