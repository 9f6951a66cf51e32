#pragma once

// Image lists cut from a strip of equal pictures.

#include <QImage>
#include <QList>

// Cuts w x h pictures from the strip left to right, row after row while a row lies within the
// strip. Each picture's transparent colour (its bottom-left pixel) becomes transparent. Pictures
// go to first; with a second list they alternate: first, second, first, ...
void frxAssignImages(const QImage &strip, int w, int h, QList<QImage> &first, QList<QImage> *second = nullptr);
