/*
 * Cuts a strip of equal pictures into separate ARGB images, clears each picture's own key colour,
 * and deals the images to one list or alternately to two.
 */
#include "report/core/ImageStrip.h"

void frxAssignImages(const QImage &strip, int w, int h, QList<QImage> &first, QList<QImage> *second)
{
    if (w <= 0 || h <= 0 || strip.isNull())
        return;
    bool toSecond = false;
    for (int y = 0; y + h <= strip.height(); y += h) {
        for (int x = 0; x + w <= strip.width(); x += w) {
            QImage image = strip.copy(x, y, w, h).convertToFormat(QImage::Format_ARGB32);
            // The whole ARGB value is compared below, so a pixel of the same colour but another
            // alpha stays.
            const QRgb transparent = image.pixel(0, h - 1);
            for (int yy = 0; yy < h; ++yy) {
                auto *line = reinterpret_cast<QRgb *>(image.scanLine(yy));
                for (int xx = 0; xx < w; ++xx) {
                    if (line[xx] == transparent)
                        line[xx] = 0;
                }
            }
            if (second && toSecond)
                second->append(image);
            else
                first.append(image);
            if (second)
                toSecond = !toSecond;
        }
    }
}
