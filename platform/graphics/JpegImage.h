#pragma once

// JPEG pictures through libjpeg. The loaded bytes are kept and saved unchanged until the picture
// changes; pixels are decoded on demand with the decoding options. From a bitmap the picture is
// compressed with CompressionQuality, Grayscale and ProgressiveEncoding. Every libjpeg error (and
// every warning but stray bytes between markers) raises EJPEG; the process goes on.

#include <QImage>

#include "platform/graphics/Graphic.h"

KILNAR_EXCEPTION_CLASS(EJPEG, EInvalidGraphic)

enum TJPEGScale { jsFullSize, jsHalf, jsQuarter, jsEighth };
enum TJPEGPerformance { jpBestQuality, jpBestSpeed };
using TJPEGQualityRange = int;  // 1..100

class TJPEGImage : public TGraphic
{
    KILNAR_CLASS(TJPEGImage, TGraphic)
public:
    TJPEGImage() = default;

    int Width() const override;
    int Height() const override;
    bool Empty() const override { return data_.isEmpty() && source_.isNull(); }

    TJPEGQualityRange CompressionQuality() const { return quality_; }
    void SetCompressionQuality(TJPEGQualityRange quality);
    bool Grayscale() const { return grayscale_; }
    void SetGrayscale(bool grayscale);
    bool ProgressiveEncoding() const { return progressive_; }
    void SetProgressiveEncoding(bool progressive);
    TJPEGPerformance Performance() const { return performance_; }
    void SetPerformance(TJPEGPerformance performance);
    TJPEGScale Scale() const { return scale_; }
    void SetScale(TJPEGScale scale);
    bool Smoothing() const { return smoothing_; }
    void SetSmoothing(bool smoothing);

    // The compressed bytes (compressing a bitmap source first).
    const QByteArray& Data();
    // The decoded pixels at the current scale (Format_RGB32).
    const QImage& Image();
    void Compress();
    void DIBNeeded() { Image(); }

    void Assign(TPersistent* source) override;
    void AssignTo(TPersistent* dest) override;
    void Draw(TCanvas* canvas, const QRect& r, bool smooth) override;
    void LoadFromStream(TStream* stream) override;
    void SaveToStream(TStream* stream) override;

private:
    void PixelsChanged();
    void EncodingChanged();

    QByteArray data_;     // the compressed form; empty while only a bitmap source exists
    QImage source_;       // the bitmap to compress, when assigned from one
    QImage decoded_;
    bool decodedValid_ = false;
    int width_ = 0;       // full-size dimensions from the header
    int height_ = 0;
    TJPEGQualityRange quality_ = 90;
    bool grayscale_ = false;
    bool progressive_ = false;
    TJPEGPerformance performance_ = jpBestQuality;
    TJPEGScale scale_ = jsFullSize;
    bool smoothing_ = true;
};

// Decoding and encoding without the object (also what the fuzz target calls).
QImage DecodeJpeg(const QByteArray& data, int scaleDenominator = 1, bool grayscale = false, bool fast = false,
                  bool smoothing = true);
QByteArray EncodeJpeg(const QImage& image, int quality, bool grayscale, bool progressive);
// Width and height from the header; raises EJPEG for data that has none.
QSize JpegSize(const QByteArray& data);
