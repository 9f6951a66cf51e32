/*
 * Packs the work stream as gzip and unpacks gzip into it, creating that stream on first need and
 * choosing name and level by ReportFileMode.
 */
#include "report/core/GZipCompressor.h"

#include "platform/rtl/Streams.h"
#include "report/core/GZip.h"

TfrxGZipCompressor::TfrxGZipCompressor(TComponent *owner)
    : TfrxCustomCompressor(owner, StaticClass())
{
}

bool TfrxGZipCompressor::Decompress(TStream *source)
{
    if (!Stream())
        CreateStream();
    unsigned char magic[2] = {0, 0};
    const qint64 got = source->Read(magic, 2);
    // Goes back by the bytes really read, so a source with one byte left, or none, also returns to
    // where it stood.
    source->Seek(-got, soCurrent);
    const bool gzip = got == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
    if (gzip) {
        try {
            frxDecompressStream(source, Stream());
        } catch (...) {
            Stream()->SetPosition(0);
            throw;
        }
    }
    Stream()->SetPosition(0);
    return gzip;
}

void TfrxGZipCompressor::Compress(TStream *dest)
{
    if (!Stream())
        CreateStream();
    if (ReportFileMode)
        frxCompressStream(Stream(), dest, gzMax, QStringLiteral("1.fr3"));
    else
        frxCompressStream(Stream(), dest, gzDefault, QStringLiteral("1.fp3"));
}
