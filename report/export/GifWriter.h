#pragma once

// GIF89a pictures: one image with a global table of 256 colours, written by the classic LZW coder
// (hashed code table, 12-bit codes, a clear code when the table is full).

#include <QImage>
#include <QString>

class TBitmap;
class TStream;

// Writes the bitmap as a GIF file from the stream's position. The bitmap itself is not changed: a
// copy is reduced to 8 bits per pixel. An empty bitmap or a side above 65535 raises
// EInvalidGraphic before anything is written.
void GIFSaveToStream(TStream* stream, TBitmap* bitmap);
// Through the safe-write routine: a failure leaves no file and an old one as it was.
void GIFSaveToFile(const QString& fileName, TBitmap* bitmap);

// The file for a picture: an 8-bit one (Format_Indexed8) as it stands, with its own colour table
// and indices; any other reduced as GIFSaveToStream reduces it.
void WriteGif(TStream* stream, const QImage& image);
