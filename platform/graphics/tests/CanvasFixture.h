#pragma once

// An offscreen white image with a canvas on it, and the pixels that are no longer white.

#include <QImage>
#include <QSet>

#include "platform/graphics/QtCanvas.h"

struct ImageCanvas
{
    explicit ImageCanvas(int width = 64, int height = 64) : image(width, height, QImage::Format_RGB32)
    {
        image.fill(Qt::white);
        canvas = std::make_unique<QtCanvas>(&image, ckImage);
    }
    const QImage& Pixels()
    {
        canvas->EndPaint();
        return image;
    }
    // Pixels darker than mid-grey (text edges are smoothed).
    QSet<QPair<int, int>> Ink()
    {
        QSet<QPair<int, int>> ink;
        const QImage& im = Pixels();
        for (int y = 0; y < im.height(); ++y)
            for (int x = 0; x < im.width(); ++x)
                if (qGray(im.pixel(x, y)) < 128)
                    ink.insert({x, y});
        return ink;
    }
    QRect InkBounds()
    {
        QRect r;
        for (const auto& p : Ink())
            r |= QRect(p.first, p.second, 1, 1);
        return r;
    }

    QImage image;
    std::unique_ptr<QtCanvas> canvas;
};

inline QSet<QPair<int, int>> PixelsOf(const QRect& r)
{
    QSet<QPair<int, int>> s;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            s.insert({x, y});
    return s;
}
