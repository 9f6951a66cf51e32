#pragma once

// Windows bitmap files (".bmp"), read and written by our own code: 1, 4, 8 (palette), 16, 24 and
// 32 bits, bottom-up and top-down rows, the core, info and V2 to V5 headers, bit fields and the
// run-length forms. Untrusted data: every size is checked against the bytes present.

#include <QByteArray>
#include <QImage>
#include <QList>

// Bits per pixel of the file: 1, 4, 8, 16, 24, 32.
struct BmpInfo
{
    int BitsPerPixel = 24;
    QList<QRgb> Palette;  // for 1, 4 and 8 bits
};

// Raises EInvalidGraphic for damaged or unsupported data; a picture of more than MaxGraphicPixels
// pixels is refused. The image is QImage::Format_RGB32, or Format_ARGB32 when the file carries
// alpha. `used` (optional) receives the number of bytes the file occupies.
QImage ReadBmp(const QByteArray& data, BmpInfo* info = nullptr, qint64* used = nullptr);

// A file with an info header, bottom-up rows; 32 bits with alpha get bit fields and a version-4
// header that holds the alpha mask. For 1, 4 and 8 bits the palette is the given one
// (pixels take its nearest colour) or, when empty, one made of the image's colours.
QByteArray WriteBmp(const QImage& image, const BmpInfo& info);

// The picture at 8 bits per pixel (QImage::Format_Indexed8): its own colours as the palette, in
// order of first appearance, when it has at most 256; otherwise Qt's dithered reduction.
QImage ToIndexed8(const QImage& image);
