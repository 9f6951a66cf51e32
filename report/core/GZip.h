#pragma once

// Zlib-format and gzip streams of the report library.

#include <QString>

#include "report/core/ZLibStreams.h"

class TStream;

// Mapped by ordinal to the zlib levels 0, 1, default and 9.
enum TfrxCompressionLevel { gzNone, gzFastest, gzDefault, gzMax };

// The whole source, from its start, deflated in the zlib format at the destination's position.
void frxDeflateStream(TStream *source, TStream *dest, TfrxCompressionLevel level);
// The whole source, from its start, read as a zlib-format stream and written inflated;
// EZDecompressionError when it is corrupt or ends early.
void frxInflateStream(TStream *source, TStream *dest);
// Gzip with the file name ("1" when empty) and the Adler-32 of the data in the time field, written
// at the destination's position.
void frxCompressStream(TStream *source, TStream *dest, TfrxCompressionLevel level,
                       const QString &fileName = QString());
// Reads what frxCompressStream wrote, from the source's position, writes the data to the
// destination and answers the stored file name. A gzip stream whose time field is a real time, a
// header that ends early, unsupported header fields or fewer than the eight trailing bytes raise
// EZDecompressionError.
QString frxDecompressStream(TStream *source, TStream *dest);
