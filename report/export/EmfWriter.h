#pragma once

// Enhanced metafiles (EMF) from a vector picture: the picture is replayed into a paint device of
// our own whose engine turns the painter's calls into records. Pens, brushes (solid, hatched),
// polygons, paths with curves, the world transform, clips and images are written as such;
// anything the engine does not declare (gradients, alpha brushes, composition modes) is turned
// into images by QPainter itself. Text arrives as glyph outlines (filled paths), or as text with
// its font where the picture holds plain text.

#include <QByteArray>
#include <QPicture>
#include <QSize>

// The file for a picture of size pixels at 96 dots per inch. Raises EInvalidGraphic for an empty size.
QByteArray WriteEmf(const QPicture& picture, const QSize& size);
