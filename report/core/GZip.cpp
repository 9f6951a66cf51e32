/*
 * Writes and reads gzip streams by way of the zlib format. Compressing lets the deflater write its
 * own header and checksum into the output and then overwrites them with gzip's fields;
 * decompressing goes the other way and rebuilds a zlib stream in memory. The destination of a
 * compression must therefore allow seeking and reading back, and the source of a decompression
 * must know its size.
 */
#include "report/core/GZip.h"

#include <zlib.h>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Streams.h"
#include "report/core/Utils.h"

namespace {

constexpr quint8 FlagText = 0x01;
constexpr quint8 FlagName = 0x08;

[[noreturn]] void Corrupt()
{
    throw EZDecompressionError(ZLibErrorText(Z_DATA_ERROR));
}

void ReadExactly(TStream *source, void *buffer, qint64 count)
{
    if (source->Read(buffer, count) != count)
        Corrupt();
}

// Low byte first on any machine: 0x01020304 is stored as 04 03 02 01.
void PutLE32(char *at, quint32 value)
{
    for (int k = 0; k < 4; ++k)
        at[k] = char(value >> (8 * k));
}

} // namespace

void frxDeflateStream(TStream *source, TStream *dest, TfrxCompressionLevel level)
{
    TZCompressionStream compressor(dest, TZCompressionLevel(level));
    compressor.CopyFrom(source, 0);
    compressor.Finish();
}

void frxInflateStream(TStream *source, TStream *dest)
{
    source->SetPosition(0);
    TZDecompressionStream inflater(source);
    QByteArray buffer(65536, '\0');
    for (;;) {
        const qint64 n = inflater.Read(buffer.data(), buffer.size());
        if (n <= 0)
            break;
        dest->WriteBuffer(buffer.constData(), n);
    }
    // The loop also stops when the input runs out early, so whatever was inflated until then is
    // already in dest when this raises.
    if (!inflater.Ended())
        throw EZDecompressionError(ZLibErrorText(Z_BUF_ERROR));
}

void frxCompressStream(TStream *source, TStream *dest, TfrxCompressionLevel level,
                       const QString &fileName)
{
    const quint32 crc = frxStreamCRC32(source);
    const qint64 size = source->Size();
    QByteArray name = UnicodeToAnsi(fileName.isEmpty() ? QStringLiteral("1") : fileName);
    name.append('\0');

    // The zlib stream's two header bytes land on the last two name bytes and its Adler-32 on the
    // time field; both are put right afterwards.
    const qint64 base = dest->Position();
    QByteArray header("\x1F\x8B\x08\x08\0\0\0\0\0\0", 10);
    header.append(name);
    dest->WriteBuffer(header);
    // With the name "1.fp3" the header is 16 bytes long, so the zlib stream starts at offset 14
    // and its deflate data at 16, right behind the name.
    dest->SetPosition(base + header.size() - 2);
    frxDeflateStream(source, dest, level);

    const qint64 end = dest->Position();
    char adler[4];
    dest->SetPosition(end - 4);
    dest->ReadBuffer(adler, 4);
    dest->SetPosition(base + 4);
    dest->TStream::WriteBuffer(adler, 4);
    dest->SetPosition(base + 10);
    dest->WriteBuffer(name);

    char trailer[8];
    PutLE32(trailer, crc);
    PutLE32(trailer + 4, quint32(size));
    // The CRC-32 replaces the Adler-32 at the end, and the size lengthens the stream by four
    // bytes.
    dest->SetPosition(end - 4);
    dest->TStream::WriteBuffer(trailer, 8);
}

QString frxDecompressStream(TStream *source, TStream *dest)
{
    unsigned char head[10];
    ReadExactly(source, head, 10);
    if (head[0] != 0x1F || head[1] != 0x8B || head[2] != 0x08)
        Corrupt();
    const quint8 flags = head[3];
    // Header checksum, extra field and comment are not read; the data would start elsewhere.
    if (flags & ~(FlagText | FlagName))
        Corrupt();

    QByteArray name;
    if (flags & FlagName) {
        char c;
        for (;;) {
            ReadExactly(source, &c, 1);
            if (c == '\0')
                break;
            name.append(c);
        }
    }

    // The deflate data is taken to run up to eight bytes before the end of the source, so nothing
    // may follow the gzip stream there.
    const qint64 rest = source->Size() - source->Position();
    if (rest < 8)
        Corrupt();
    // A zlib stream: header, the deflate data, and the Adler-32 kept in the time field.
    QByteArray zlib("\x78\xDA", 2);
    zlib.resize(2 + rest - 8);
    ReadExactly(source, zlib.data() + 2, rest - 8);
    zlib.append(reinterpret_cast<const char *>(head + 4), 4);
    char trailer[8];
    ReadExactly(source, trailer, 8);

    dest->WriteBuffer(ZDecompress(zlib));
    return AnsiToUnicode(name);
}
