#pragma once

// Placeable Windows metafiles (WMF) from a vector picture, through a paint engine of our own like
// the EMF writer's. The format has 16-bit coordinates, no paths, no world transform, rectangular
// clips only, no alpha and 8-bit text: curves are flattened, transforms applied here, images
// composited on white, and text written in the system ANSI code page.

#include <QByteArray>
#include <QPicture>
#include <QSize>

// The file for a picture of size pixels at 96 units per inch. Raises EInvalidGraphic for an empty
// size or coordinates that do not fit in 16 bits.
QByteArray WriteWmf(const QPicture& picture, const QSize& size);
