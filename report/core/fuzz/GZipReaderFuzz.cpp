// libFuzzer target: the gzip and zlib readers on arbitrary bytes, a round trip of the same bytes,
// and the text scanners of the utilities. Built with clang and the address and undefined-behaviour
// sanitizers.

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "platform/testmain/FuzzCheck.h"
#include "report/core/GZip.h"
#include "report/core/Utils.h"

#include <cstdint>

namespace {

void Source(TMemoryStream &stream, const QByteArray &bytes)
{
    stream.WriteBuffer(bytes);
    stream.SetPosition(0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // The readers either answer or raise their error.
    try {
        TMemoryStream source, dest;
        Source(source, bytes);
        frxDecompressStream(&source, &dest);
    } catch (const EZDecompressionError &) {
    }
    // The same bytes as the gzip data behind a valid header.
    try {
        TMemoryStream source, dest;
        Source(source, QByteArray("\x1F\x8B\x08\x00\x00\x00\x00\x01\x00\x00", 10) + bytes);
        frxDecompressStream(&source, &dest);
    } catch (const EZDecompressionError &) {
    }
    try {
        TMemoryStream source, dest;
        Source(source, bytes);
        frxInflateStream(&source, &dest);
        CHECK(ZDecompress(bytes) == dest.Bytes());
    } catch (const EZDecompressionError &) {
    }
    try {
        TMemoryStream source;
        Source(source, bytes);
        TZDecompressionStream z(&source);
        char piece[100];
        z.Read(piece, sizeof piece);
        z.Seek(50, soCurrent);
        z.Seek(0, soBeginning);
        z.Seek(0, soEnd);
        CHECK(source.Position() <= source.Size());
    } catch (const EZDecompressionError &) {
    }

    // What we write, we read back.
    const TfrxCompressionLevel level = TfrxCompressionLevel(size % 4);
    {
        TMemoryStream source, packed, unpacked;
        Source(source, bytes);
        frxCompressStream(&source, &packed, level, QStringLiteral("f.fp3"));
        packed.SetPosition(0);
        CHECK(frxDecompressStream(&packed, &unpacked) == QStringLiteral("f.fp3"));
        CHECK(unpacked.Bytes() == bytes);
    }

    // The scanners on the bytes as text.
    const QString text = QString::fromUtf8(bytes);
    for (int start = 0; start <= text.size() + 1 && start < 64; ++start) {
        int i = start;
        int j = 0;
        const QString inner = frxGetBrackedVariableW(text, QStringLiteral("["), QStringLiteral("]"), i, j);
        CHECK(inner.size() <= text.size());
        i = start;
        frxGetBrackedVariableW(text, QStringLiteral("<%"), QStringLiteral("%>"), i, j);
    }
    TStringList pages;
    try {
        frxParsePageNumbers(text, &pages, 50);
        CHECK(pages.Count() <= text.size() * 50 + 1);
    } catch (const EConvertError &) {
    }
    frxSetCommaText(text, &pages, u',');
    return 0;
}
