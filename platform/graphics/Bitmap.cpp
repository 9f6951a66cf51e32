/*
 * Keeps a picture as one 32-bit QImage, with a depth and palette that serve saving and a
 * transparent colour that serves drawing. A canvas made on first use paints straight into image_,
 * so methods that read or replace the pixels end its painting first. Pixels arrive through
 * SetImage, Assign, LoadFromStream or the canvas and leave through Image, Draw and SaveToStream,
 * with ReadBmp and WriteBmp handling the file bytes. Edits are announced with Changed(), which the
 * canvas's OnChanging calls too.
 */
#include "platform/graphics/Bitmap.h"

#include <QPainter>

#include "platform/graphics/JpegImage.h"
#include "platform/graphics/QtCanvas.h"

TBitmap::TBitmap() = default;

TBitmap::~TBitmap()
{
    // The canvas holds the address of image_, so it has to go while image_ still exists.
    canvas_.reset();
}

void TBitmap::EndPaint() const
{
    if (canvas_)
        canvas_->EndPaint();
}

const QImage& TBitmap::Image() const
{
    EndPaint();
    return image_;
}

void TBitmap::SetImage(const QImage& image)
{
    EndPaint();
    // Widening to 64 bits before multiplying keeps a huge size from overflowing past the limit.
    // The check runs before image_ is touched, so a refused image leaves the old one in place.
    if (qint64(image.width()) * image.height() > MaxGraphicPixels)
        throw EInvalidGraphic(QStringLiteral("Bitmap image is too large"));
    image_ = image.isNull() ? QImage()
                            : image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                            : QImage::Format_RGB32);
    emptySize_ = QSize();
    Changed();
}

void TBitmap::SetSize(int width, int height)
{
    // SetWidth passes on the height of a bitmap never sized, which is -1 from the default QSize;
    // the clamp makes it 0.
    width = std::max(0, width);
    height = std::max(0, height);
    if (width == Width() && height == Height())
        return;
    if (qint64(width) * height > MaxGraphicPixels)
        throw EInvalidGraphic(QStringLiteral("Bitmap image is too large"));
    EndPaint();
    if (width == 0 || height == 0) {
        image_ = QImage();
        emptySize_ = QSize(width, height);
    } else {
        QImage fresh(width, height, image_.isNull() ? QImage::Format_RGB32 : image_.format());
        if (fresh.isNull())
            throw EInvalidGraphic(QStringLiteral("Out of memory for a bitmap"));
        fresh.fill(Qt::white);
        if (!image_.isNull()) {
            QPainter p(&fresh);
            // Source mode copies alpha as it stands; the default mode would blend see-through
            // pixels with the white fill.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(0, 0, image_);
        }
        image_ = fresh;
    }
    Changed();
}

TCanvas* TBitmap::Canvas()
{
    if (!canvas_) {
        // The canvas gets the address of the member, so the pointer stays valid when image_ is
        // assigned a new picture.
        canvas_ = std::make_unique<QtCanvas>(&image_, ckImage, 96);
        canvas_->OnChanging = [this] { Changed(); };
    }
    return canvas_.get();
}

void TBitmap::SetPixelFormat(TPixelFormat format)
{
    if (format == pixelFormat_)
        return;
    pixelFormat_ = format;
    if (format == pf1bit && palette_.isEmpty())
        palette_ = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    Changed();
}

void TBitmap::SetMonochrome(bool monochrome)
{
    if (monochrome == Monochrome())
        return;
    SetPixelFormat(monochrome ? pf1bit : pfDevice);
}

void TBitmap::SetPalette(const QList<QRgb>& palette)
{
    palette_ = palette;
    Changed();
}

TColor TBitmap::TransparentColor() const
{
    // Fixed mode with clDefault has no colour of its own and falls through to the bottom-left
    // pixel.
    if (transparentMode_ == tmFixed && transparentColor_ != clDefault)
        return transparentColor_;
    if (image_.isNull())
        return clDefault;
    return QColorToColor(QColor::fromRgb(Image().pixel(0, image_.height() - 1) | 0xFF000000u));
}

void TBitmap::SetTransparentColor(TColor color)
{
    transparentColor_ = color;
    transparentMode_ = color == clDefault ? tmAuto : tmFixed;
    Changed();
}

void TBitmap::SetTransparentMode(TTransparentMode mode)
{
    if (mode == transparentMode_)
        return;
    transparentMode_ = mode;
    if (mode == tmAuto)
        transparentColor_ = clDefault;
    Changed();
}

void TBitmap::Assign(TPersistent* source)
{
    if (!source) {
        SetImage(QImage());
        return;
    }
    if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
        EndPaint();
        image_ = bitmap->Image();
        emptySize_ = bitmap->emptySize_;
        pixelFormat_ = bitmap->pixelFormat_;
        palette_ = bitmap->palette_;
        transparentColor_ = bitmap->transparentColor_;
        transparentMode_ = bitmap->transparentMode_;
        SetTransparent(bitmap->Transparent());
        Changed();
        return;
    }
    if (auto* jpeg = dynamic_cast<TJPEGImage*>(source)) {
        jpeg->AssignTo(this);
        return;
    }
    if (auto* graphic = dynamic_cast<TGraphic*>(source)) {
        // Any other graphic is drawn onto a white bitmap of its size.
        EndPaint();
        // Dropping the old pixels matters when the sizes match: for a 40 by 30 graphic and a 40 by
        // 30 bitmap, SetSize would return early and leave the old picture underneath.
        image_ = QImage();
        emptySize_ = QSize();
        SetSize(graphic->Width(), graphic->Height());
        if (!graphic->Empty())
            Canvas()->Draw(0, 0, graphic);
        EndPaint();
        Changed();
        return;
    }
    TGraphic::Assign(source);
}

void TBitmap::Draw(TCanvas* canvas, const QRect& r, bool smooth)
{
    const QImage& image = Image();
    if (!Transparent()) {
        canvas->DrawImage(r, image, smooth);
        return;
    }
    // The transparent colour becomes fully transparent.
    const QRgb key = ColorToQColor(TransparentColor()).rgb();
    // Writing through scanLine detaches this copy, so image_ keeps its pixels even if it was
    // ARGB32 already and the conversion shared its data.
    QImage masked = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < masked.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(masked.scanLine(y));
        for (int x = 0; x < masked.width(); ++x)
            if ((line[x] | 0xFF000000u) == key)
                line[x] = 0;
    }
    canvas->DrawImage(r, masked, smooth);
}

int TBitmap::BitsPerPixel() const
{
    switch (pixelFormat_) {
    case pf1bit:
        return 1;
    case pf4bit:
        return 4;
    case pf8bit:
        return 8;
    case pf15bit:
    case pf16bit:
        return 16;
    case pf32bit:
        return 32;
    default:
        return 24;
    }
}

void TBitmap::LoadFromStream(TStream* stream)
{
    const qint64 start = stream->Position();
    const QByteArray bytes = ReadRest(stream);
    BmpInfo info;
    qint64 used = 0;
    const QImage image = ReadBmp(bytes, &info, &used);
    // The bytes read may go on past the bitmap; used is the bitmap's own length, so the stream is
    // left just behind it. Bad data has made ReadBmp throw by now, before any member changed.
    stream->SetPosition(start + used);
    EndPaint();
    image_ = image;
    emptySize_ = QSize();
    palette_ = info.Palette;
    switch (info.BitsPerPixel) {
    case 1:
        pixelFormat_ = pf1bit;
        break;
    case 4:
        pixelFormat_ = pf4bit;
        break;
    case 8:
        pixelFormat_ = pf8bit;
        break;
    case 16:
        pixelFormat_ = pf16bit;
        break;
    case 32:
        pixelFormat_ = pf32bit;
        break;
    default:
        pixelFormat_ = pf24bit;
        break;
    }
    Changed();
}

void TBitmap::SaveToStream(TStream* stream)
{
    if (Empty())
        return;
    BmpInfo info;
    info.BitsPerPixel = BitsPerPixel();
    info.Palette = palette_;
    stream->WriteBuffer(WriteBmp(Image(), info));
}
