#pragma once

// Pictures for the drawing tests and samples: PNG files written by the picture output, with
// pixels drawn from a seed so that different seeds give different files.

#include <QByteArray>
#include <QImage>
#include <memory>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/GraphicsObjects.h"
#include "platform/graphics/Metafile.h"
#include "platform/rtl/Streams.h"
#include "report/excel/BiffWorkbook.h"
#include "report/export/PictureOutput.h"

// noisy: pixels from a generator, which PNG cannot squeeze (a 64 x 64 picture is above 8 KB);
// otherwise four plain quarters.
inline QImage TestImage(int width, int height, quint32 seed, bool noisy)
{
    QImage image(width, height, QImage::Format_RGB32);
    quint32 state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (noisy) {
                state = state * 1664525u + 1013904223u;
                image.setPixel(x, y, 0xFF000000u | (state >> 8));
            } else {
                const int quarter = (x * 2 / width) + 2 * (y * 2 / height);
                const quint32 colours[] = {0xFFCC3311u, 0xFF22AA44u, 0xFF3355DDu, 0xFFEEDD22u};
                image.setPixel(x, y, colours[quarter] ^ (seed & 0x00FFFFFFu));
            }
        }
    return image;
}

inline QByteArray TestPng(int width, int height, quint32 seed, bool noisy = false)
{
    TBitmap bitmap;
    bitmap.SetImage(TestImage(width, height, seed, noisy));
    TMemoryStream stream;
    SaveGraphicAs(&bitmap, &stream, gpPNG);
    return stream.Bytes();
}

// The PNG file's bytes added to the workbook's store; its index there.
inline int AddPng(TBiffWorkbook& workbook, const QByteArray& png)
{
    TMemoryStream stream;
    stream.WriteBuffer(png);
    return workbook.AddBitmap(ESCHER_BLIP_PNG, &stream);
}

inline std::unique_ptr<TMetafile> TestMetafile(int width, int height)
{
    auto metafile = std::make_unique<TMetafile>();
    metafile->SetWidth(width);
    metafile->SetHeight(height);
    TMetafileCanvas canvas(metafile.get(), 0);
    canvas.Pen()->SetColor(clBlack);
    canvas.Brush()->SetColor(clYellow);
    canvas.Rectangle(4, 4, width - 4, height - 4);
    canvas.MoveTo(4, 4);
    canvas.LineTo(width - 4, height - 4);
    return metafile;
}
