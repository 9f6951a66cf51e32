// The PNG picture's pixels: the image store, reading and writing image data (filters, Adam7),
// pixel access, resizing, transparency and drawing.
#include "report/preview/PNGImage.h"

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Colors.h"
#include "platform/graphics/GraphicsObjects.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The largest image store: beyond it a file is refused rather than allocated.
constexpr qint64 MaxStorePixels = qint64(1) << 28;

// The seven Adam7 passes, indexed from 0 and shared by the reading and writing loops. Pass 1, for
// example, takes columns 4, 12, 20 of rows 0, 8, 16. The last pass has a column start of 0 and an
// increment of 1, so it covers whole rows, which the packed converters rely on when they copy
// bytes directly.
const int RowStart[7] = {0, 0, 4, 0, 2, 0, 1};
const int ColumnStart[7] = {0, 4, 0, 2, 0, 1, 0};
const int RowIncrement[7] = {8, 8, 8, 4, 4, 2, 2};
const int ColumnIncrement[7] = {8, 8, 4, 4, 2, 2, 1};

// Whether the codec has row converters for a colour type at a bit depth.
bool Supported(int colorType, int bitDepth)
{
    switch (colorType) {
    case COLOR_GRAYSCALE:
        return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
    case COLOR_PALETTE:
        return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    case COLOR_RGB:
    case COLOR_GRAYSCALEALPHA:
    case COLOR_RGBALPHA:
        return bitDepth == 8 || bitDepth == 16;
    default:
        return false;
    }
}

// Bits one pixel takes in ImageData, which can differ from the file's depth. Alpha and the low
// bytes of 16-bit samples live in planes of their own, so RGB takes 24 bits with or without alpha,
// and 16-bit grey takes 8. Depth 2 is widened to 4, so the store holds only 1, 4, 8 or 24 bits per
// pixel.
int StoreBits(int colorType, int bitDepth)
{
    switch (colorType) {
    case COLOR_RGB:
    case COLOR_RGBALPHA:
        return 24;
    case COLOR_GRAYSCALEALPHA:
        return 8;
    default:
        return bitDepth == 2 ? 4 : bitDepth == 16 ? 8 : bitDepth;
    }
}

// Fills v with n copies of value and turns a failed allocation into the PNG out-of-memory error,
// so callers meet one family of exceptions. The old contents of v are replaced, not extended.
template <class T> void Allocate(std::vector<T>& v, size_t n, T value)
{
    try {
        v.assign(n, value);
    } catch (const std::bad_alloc&) {
        TPNGObject::RaiseError<EPNGOutMemory>(PngText::OutMemory);
    }
}

// Packs a colour with red in the lowest byte, so (255, 128, 0) gives 0x0080FF. QRgb keeps red in
// the third byte instead; going from one to the other has to pass through GetR, GetG and GetB or
// the qRed family, never a plain cast.
quint32 ToColor(int r, int g, int b)
{
    return quint32(r) | (quint32(g) << 8) | (quint32(b) << 16);
}

int GetR(quint32 c) { return int(c & 0xFF); }
int GetG(quint32 c) { return int((c >> 8) & 0xFF); }
int GetB(quint32 c) { return int((c >> 16) & 0xFF); }

// A packed sample: index k of depth d, most significant bits first.
int PackedSample(const quint8* row, int k, int d)
{
    // Sample 5 at depth 2 starts at bit 10, which is byte 1, bit 2. The shift is 8 - 2 - 2 = 4,
    // and the mask 3 leaves the two wanted bits. Depths of 1, 2, 4 and 8 divide a byte evenly, so
    // a sample never straddles two bytes.
    const int bit = k * d;
    return (row[bit / 8] >> (8 - d - bit % 8)) & ((1 << d) - 1);
}

// Replaces one sample and leaves its neighbours in the same byte alone, so samples may be written
// in any order, as the interlaced passes do. Bits of value above the depth are masked off rather
// than spilling into the next sample.
void SetPackedSample(quint8* row, int k, int d, int value)
{
    const int bit = k * d;
    const int shift = 8 - d - bit % 8;
    const int mask = ((1 << d) - 1) << shift;
    row[bit / 8] = quint8((row[bit / 8] & ~mask) | ((value << shift) & mask));
}

// Predicts a byte from its left (a), upper (b) and upper-left (c) neighbours by picking the one
// nearest to a + b - c. With a = 10, b = 20, c = 15 the estimate is 15, the distances are 5, 5 and
// 0, and c is chosen. Ties go to a, then b; reading and writing must break them alike or the rows
// would not decode.
int Paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// Undoes the filter of a row: buffer[0] is its type, the data follows.
void FilterRow(quint8* row, const quint8* previous, int rowSize, int step)
{
    // The row is rebuilt in place from left to right, since d[i - step] has to be a finished byte
    // by the time it is used. Sums wrap modulo 256: a stored 100 over a neighbour of 200 becomes
    // 44. Here rowSize counts data bytes without the type byte, and previous must hold the row
    // above already unfiltered.
    quint8* d = row + 1;
    const quint8* up = previous + 1;
    switch (row[0]) {
    case pfSub:
        // The first step bytes have no left neighbour and stay as stored, so the loop starts after
        // them. The other filters start at 0 and put 0 in place of the missing neighbour.
        for (int i = step; i < rowSize; ++i)
            d[i] = quint8(d[i] + d[i - step]);
        break;
    case pfUp:
        for (int i = 0; i < rowSize; ++i)
            d[i] = quint8(d[i] + up[i]);
        break;
    case pfAverage:
        for (int i = 0; i < rowSize; ++i)
            d[i] = quint8(d[i] + ((i >= step ? d[i - step] : 0) + up[i]) / 2);
        break;
    case pfPaeth:
        for (int i = 0; i < rowSize; ++i)
            d[i] = quint8(d[i] + Paeth(i >= step ? d[i - step] : 0, up[i], i >= step ? up[i - step] : 0));
        break;
    default:  // none, and types the format does not know
        break;
    }
}

// Pulls the inflated image data out of a run of IDAT chunks.
class IdatReader
{
public:
    // Expects the stream just past the chunk's length and name, where its data begins. The CRC of
    // a chunk covers the name as well as the data, so the running value is seeded with the four
    // name bytes first. FEnd marks where the data stops and the stored CRC starts.
    IdatReader(TStream* stream, qint64 size, const QByteArray& name) : FStream(stream)
    {
        FCrc = update_crc(0xFFFFFFFFu, reinterpret_cast<const quint8*>(name.constData()), 4);
        FEnd = stream->Position() + size;
        FInput.resize(65535);
        if (inflateInit(&FZ) != Z_OK)
            TPNGObject::RaiseError<EPNGOutMemory>(PngText::OutMemory);
    }
    ~IdatReader() { inflateEnd(&FZ); }

    // Up to count bytes; fewer when the stream delivers no more.
    qint64 Read(quint8* out, qint64 count)
    {
        // Inflates straight into the caller's buffer. Unused input stays in FZ between calls, so a
        // row may begin or end in the middle of a block of compressed bytes, or even in a later
        // chunk.
        FZ.next_out = out;
        FZ.avail_out = uInt(count);
        while (FZ.avail_out > 0) {
            // The next chunk is opened only when the current one has been read in full and its
            // bytes have all been inflated. The compressed stream runs on across chunk borders, so
            // inflate itself is not restarted.
            if (FStream->Position() >= FEnd && FZ.avail_in == 0)
                NextChunk();
            if (FZ.avail_in == 0) {
                // A read stops at FEnd, so the chunk's CRC bytes are never fed to inflate. When
                // the stream yields nothing, the number of bytes already produced is returned and
                // the caller sees a short row.
                const qint64 want = std::min<qint64>(65535, FEnd - FStream->Position());
                const qint64 got = want > 0 ? FStream->Read(FInput.data(), want) : 0;
                if (got <= 0)
                    return count - FZ.avail_out;
                FCrc = update_crc(FCrc, FInput.data(), got);
                FZ.next_in = FInput.data();
                FZ.avail_in = uInt(got);
            }
            const uInt before = FZ.avail_in + FZ.avail_out;
            // The message is looked up at r + 6, which moves zlib's codes from -6 up to 2 onto 0
            // to 8. A data error, -3, therefore picks entry 3 and a needed dictionary, 2, picks
            // entry 8.
            const int r = inflate(&FZ, Z_NO_FLUSH);
            // Failures, a preset dictionary, and a call that moves nothing all end the image data.
            if (r < 0 || r == Z_NEED_DICT || (r == Z_OK && FZ.avail_in + FZ.avail_out == before))
                throw EPNGZLIBError(QString::fromUtf8(PngText::ZLIBError)
                                    + QString::fromUtf8(PngText::ZLIBErrors[std::clamp(r + 6, 0, 8)]));
            // The compressed data ended before the image did.
            if (r == Z_STREAM_END && FZ.avail_out > 0)
                TPNGObject::RaiseError<EPNGMissingMultipleIDAT>(PngText::MissingMultipleIDAT);
        }
        return count;
    }

    // After the last row: the rest of the current chunk and its CRC.
    void Finish()
    {
        // Compressed bytes can remain after the last row has been produced, such as the stream's
        // closing checksum. They are read and added to the CRC without being inflated; otherwise
        // the comparison would fail and the stream would not stand at the end of the chunk.
        std::vector<quint8> rest(4096);
        while (FStream->Position() < FEnd) {
            const qint64 got = FStream->Read(rest.data(), std::min<qint64>(qint64(rest.size()), FEnd - FStream->Position()));
            if (got <= 0)
                break;
            FCrc = update_crc(FCrc, rest.data(), got);
        }
        CheckCrc();
    }

private:
    // Reads the four big-endian CRC bytes that follow the data, so the stream must stand at FEnd.
    // FCrc is kept in its unfinished form while running and gets its final inversion only for this
    // comparison.
    void CheckCrc()
    {
        quint8 b[4];
        const bool read = FStream->Read(b, 4) == 4;
        const quint32 stored = (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | b[3];
        if (!read || stored != (FCrc ^ 0xFFFFFFFFu))
            TPNGObject::RaiseError<EPngInvalidCRC>(PngText::InvalidCRC);
    }

    void NextChunk()
    {
        // The finished chunk is checked first, which also moves the stream past its CRC to the
        // next chunk's length and name. Anything but another IDAT there means the image data has
        // broken off, because the chunks of one image must follow each other directly.
        CheckCrc();
        quint8 head[8];
        if (FStream->Read(head, 8) != 8 || std::memcmp(head + 4, "IDAT", 4) != 0)
            TPNGObject::RaiseError<EPNGMissingMultipleIDAT>(PngText::MissingMultipleIDAT);
        // The length is a big-endian number whose top bit must be clear. The four added bytes
        // demand room for the CRC too, so a chunk that claims more than the stream still holds is
        // refused before any of it is read.
        const quint32 length = (quint32(head[0]) << 24) | (quint32(head[1]) << 16) | (quint32(head[2]) << 8) | head[3];
        if (length > 0x7FFFFFFFu || qint64(length) + 4 > FStream->Size() - FStream->Position())
            TPNGObject::RaiseError<EPngUnexpectedEnd>(PngText::UnexpectedEnd);
        FCrc = update_crc(0xFFFFFFFFu, head + 4, 4);
        FEnd = FStream->Position() + length;
    }

    TStream* FStream;
    qint64 FEnd = 0;
    quint32 FCrc = 0;
    z_stream FZ{};
    std::vector<quint8> FInput;
};

// Feeds the filtered rows to deflate and writes IDAT chunks of maxSize bytes.
class IdatWriter
{
public:
    IdatWriter(TStream* stream, int level, int maxSize) : FStream(stream)
    {
        // The buffer size is also the largest data size of a chunk, since Flush writes out one
        // buffer as one chunk. maxSize must be above 0, or deflate would have no room to work in.
        FOutput.resize(size_t(maxSize));
        if (deflateInit(&FZ, level) != Z_OK)
            TPNGObject::RaiseError<EPNGOutMemory>(PngText::OutMemory);
        FZ.next_out = FOutput.data();
        FZ.avail_out = uInt(FOutput.size());
    }
    ~IdatWriter() { deflateEnd(&FZ); }

    // Returns only when deflate has taken in all the input, so the caller may reuse its row buffer
    // at once. Compressed output may stay behind in zlib or in FOutput until a later call. A full
    // buffer is flushed immediately, which means each deflate call starts with some free room.
    void Write(const quint8* bytes, qint64 count)
    {
        FZ.next_in = const_cast<quint8*>(bytes);
        FZ.avail_in = uInt(count);
        while (FZ.avail_in > 0) {
            deflate(&FZ, Z_NO_FLUSH);
            if (FZ.avail_out == 0)
                Flush();
        }
    }

    // Has to follow the last Write, as it is what makes deflate give up the data it still holds.
    // The loop empties the buffer as often as it fills. The part-filled remainder becomes the last
    // chunk, and an untouched buffer writes none, so no empty IDAT appears.
    void Finish()
    {
        for (;;) {
            const int r = deflate(&FZ, Z_FINISH);
            if (r == Z_STREAM_END)
                break;
            if (r < 0)
                TPNGObject::RaiseError<EPNGOutMemory>(PngText::OutMemory);
            if (FZ.avail_out == 0)
                Flush();
        }
        if (FZ.avail_out < FOutput.size())
            Flush();
    }

private:
    void Flush()
    {
        // A chunk is the length, the name, the data and the CRC, hence n + 12 bytes. The length
        // counts the data alone, while the CRC covers name and data, so it starts 4 bytes into the
        // block. The output pointers are then reset to let deflate fill the same buffer again.
        const qint64 n = qint64(FOutput.size() - FZ.avail_out);
        QByteArray out;
        out.reserve(n + 12);
        for (int s : {24, 16, 8, 0})
            out.append(char(quint32(n) >> s));
        out.append("IDAT", 4);
        out.append(reinterpret_cast<const char*>(FOutput.data()), n);
        const quint32 crc = update_crc(0xFFFFFFFFu, reinterpret_cast<const quint8*>(out.constData()) + 4, n + 4) ^ 0xFFFFFFFFu;
        for (int s : {24, 16, 8, 0})
            out.append(char(crc >> s));
        FStream->WriteBuffer(out);
        FZ.next_out = FOutput.data();
        FZ.avail_out = uInt(FOutput.size());
    }

    TStream* FStream;
    z_stream FZ{};
    std::vector<quint8> FOutput;
};

}  // namespace

QVector<QRgb> HalftonePalette()
{
    // Six levels per channel in steps of 51 give 216 colours, from 0 up to 5 * 51 = 255. The 40
    // places left are filled with greys from 1 * 255 / 41 = 6 to 40 * 255 / 41 = 248; black and
    // white are already among the first 216.
    QVector<QRgb> p;
    p.reserve(256);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                p.append(qRgb(r * 51, g * 51, b * 51));
    for (int i = 1; p.size() < 256; ++i)
        p.append(qRgb(i * 255 / 41, i * 255 / 41, i * 255 / 41));
    return p;
}

// ---- the header and the store ------------------------------------------------------------------

void TChunkIHDR::FreeImageData()
{
    // An empty plane is how the rest of the code knows that there is no alpha or no low bytes, so
    // the planes must be emptied and not merely ignored. shrink_to_fit asks for the memory back,
    // which clear alone does not do.
    ImageData.clear();
    ImageData.shrink_to_fit();
    AlphaPlane.clear();
    AlphaPlane.shrink_to_fit();
    LowBytePlane.clear();
    LowBytePlane.shrink_to_fit();
    ColorTable.clear();
    FBitsPerPixel = 0;
    FRowStride = 0;
}

// Builds an all-zero store from HeaderData, so the header fields must be set before the call, and
// earlier pixels are lost. The side planes exist only for the kinds that need them: one alpha byte
// per pixel, and low bytes laid out like the image rows.
void TChunkIHDR::PrepareImageData()
{
    FreeImageData();
    const int type = HeaderData.ColorType, depth = HeaderData.BitDepth;
    const qint64 w = HeaderData.Width, h = HeaderData.Height;
    // Each side may reach 65535, and the product of two such sides is far beyond the limit, so the
    // sides alone do not bound the store. The product is taken in 64 bits and cannot overflow
    // here.
    if (w * h > MaxStorePixels)
        TPNGObject::RaiseError<EPNGOutMemory>(PngText::OutMemory);
    FBitsPerPixel = StoreBits(type, depth);
    // Rows are padded to a multiple of 4 bytes. Five pixels of 24 bits are 120 bits, and (120 +
    // 31) / 32 * 4 gives 16 bytes, of which 15 are used. Stepping from row to row therefore needs
    // the stride, not the width.
    FRowStride = (FBitsPerPixel * w + 31) / 32 * 4;
    Allocate(ImageData, size_t(FRowStride * h), quint8(0));
    if (type == COLOR_GRAYSCALEALPHA || type == COLOR_RGBALPHA)
        Allocate(AlphaPlane, size_t(w * h), quint8(0));
    if (depth == 16)
        Allocate(LowBytePlane, size_t(FRowStride * h), quint8(0));
    if (UsesPalette()) {
        QVector<QRgb> palette;
        if (type == COLOR_PALETTE) {
            palette = HalftonePalette();
        } else {
            // Spreads the grey levels evenly over 0 to 255 and sends them through the gamma map.
            // Depth 2 gives 0, 85, 170 and 255. The table is then padded with black to the number
            // of values a stored pixel can take, which for that depth is 16.
            const int n = depth == 16 ? 256 : 1 << depth;
            for (int i = 0; i < n; ++i) {
                const int v = FOwner->GammaMap[size_t(MulDiv(i, 255, n - 1))];
                palette.append(qRgb(v, v, v));
            }
        }
        palette.resize(1 << FBitsPerPixel, qRgb(0, 0, 0));
        ColorTable = palette;
    }
}

void TChunkIHDR::Assign(const TChunk& source)
{
    const auto* h = dynamic_cast<const TChunkIHDR*>(&source);
    if (!h)
        TPNGObject::RaiseError<EPngError>(PngText::CannotAssignChunk);
    FName = h->FName;
    HeaderData = h->HeaderData;
    // Run before the copies because it also derives the bits per pixel and the row stride from the
    // new header. The vectors copied afterwards have to agree with those two values, or the
    // scanline methods would point at the wrong bytes.
    PrepareImageData();
    ImageData = h->ImageData;
    AlphaPlane = h->AlphaPlane;
    ColorTable = h->ColorTable;
}

bool TChunkIHDR::LoadFromStream(TStream* stream, const QByteArray& chunkName, qint64 size)
{
    const bool ok = TChunk::LoadFromStream(stream, chunkName, size);
    if (!ok)
        return false;
    // A longer header is accepted and its extra bytes are ignored; a shorter one would make the
    // fixed offsets below run past the data. The numbers are big-endian: bytes 0, 0, 1, 44 make a
    // width of 300.
    if (size < 13)
        TPNGObject::RaiseError<EPngInvalidIHDR>(PngText::InvalidIHDR);
    const auto* b = reinterpret_cast<const quint8*>(FData.constData());
    HeaderData.Width = (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | b[3];
    HeaderData.Height = (quint32(b[4]) << 24) | (quint32(b[5]) << 16) | (quint32(b[6]) << 8) | b[7];
    HeaderData.BitDepth = b[8];
    HeaderData.ColorType = b[9];
    HeaderData.CompressionMethod = b[10];
    HeaderData.FilterMethod = b[11];
    HeaderData.InterlaceMethod = b[12];
    if (HeaderData.Width > 65535 || HeaderData.Height > 65535)
        TPNGObject::RaiseError<EPNGSizeExceeds>(PngText::SizeExceeds);
    if (HeaderData.CompressionMethod != 0)
        TPNGObject::RaiseError<EPNGUnknownCompression>(PngText::UnknownCompression);
    if (HeaderData.InterlaceMethod > 1)
        TPNGObject::RaiseError<EPNGUnknownInterlace>(PngText::UnknownInterlace);
    // An empty image and kinds without row converters cannot be decoded.
    if (HeaderData.Width == 0 || HeaderData.Height == 0 || !Supported(HeaderData.ColorType, HeaderData.BitDepth))
        TPNGObject::RaiseError<EPngInvalidIHDR>(PngText::InvalidIHDR);
    // Reading, writing and saving the header go by the owner's interlace setting from here on, not
    // by the header field. Setting a different method on the owner is thus enough to change how
    // the picture is saved.
    FOwner->InterlaceMethod = TInterlaceMethod(HeaderData.InterlaceMethod);
    PrepareImageData();
    return true;
}

bool TChunkIHDR::SaveToStream(TStream* stream)
{
    // Two-bit samples are already stored in 4-bit positions and are written out that way, so the
    // header has to announce 4. The row sizes for the image data are computed from this same
    // field, so the change must come before the IDAT is saved.
    if (HeaderData.BitDepth == 2)
        HeaderData.BitDepth = 4;
    FData.clear();
    for (quint32 v : {HeaderData.Width, HeaderData.Height})
        for (int s : {24, 16, 8, 0})
            FData.append(char(v >> s));
    FData.append(char(HeaderData.BitDepth));
    FData.append(char(HeaderData.ColorType));
    FData.append(char(HeaderData.CompressionMethod));
    FData.append(char(HeaderData.FilterMethod));
    FData.append(char(FOwner->InterlaceMethod));
    return SaveData(stream);
}

// ---- row geometry ------------------------------------------------------------------------------

int TPNGObject::RowBytesFor(int width) const
{
    const TIHDRData& h = GetHeader()->HeaderData;
    // Bytes of one unfiltered row without its type byte. Kinds of less than 8 bits round up to a
    // whole byte: 10 pixels at depth 1 take (10 + 7) / 8 = 2. Interlaced passes call it with their
    // own, smaller width.
    const qint64 n = width, d = h.BitDepth;
    switch (h.ColorType) {
    case COLOR_RGB:
        return int(n * d * 3 / 8);
    case COLOR_GRAYSCALEALPHA:
        return int(n * d * 2 / 8);
    case COLOR_RGBALPHA:
        return int(n * d * 4 / 8);
    default:
        return int((n * d + 7) / 8);
    }
}

// pixelStep is the distance in bytes to the matching byte of the pixel to the left, which the
// filters need: 6 for 16-bit RGB, 4 for 16-bit grey with alpha, 8 for 16-bit RGB with alpha. Where
// several pixels share a byte it is 1, so the filter looks at the byte before.
void TPNGObject::GetPixelInfo(int& rowSize, int& pixelStep) const
{
    const TIHDRData& h = GetHeader()->HeaderData;
    rowSize = RowBytesFor(int(h.Width));
    switch (h.ColorType) {
    case COLOR_RGB:
        pixelStep = h.BitDepth * 3 / 8;
        break;
    case COLOR_GRAYSCALEALPHA:
        pixelStep = h.BitDepth / 4;
        break;
    case COLOR_RGBALPHA:
        pixelStep = h.BitDepth / 2;
        break;
    default:
        pixelStep = h.ColorType == COLOR_GRAYSCALE && h.BitDepth == 16 ? 2 : 1;
        break;
    }
}

// Rows run from the top, with row 0 first. The row number is not checked, so callers keep it below
// the height. The pointer goes stale once the store is prepared again or resized.
quint8* TPNGObject::GetScanline(int row) const
{
    TChunkIHDR* h = GetHeader();
    return h->ImageData.data() + h->RowStride() * row;
}

// The alpha plane has one byte per pixel and no row padding, so its rows are the width apart and
// not the stride. Null means that the picture has no such plane, and callers for the other colour
// types must be ready for it.
quint8* TPNGObject::GetAlphaScanline(int row) const
{
    TChunkIHDR* h = GetHeader();
    if (h->AlphaPlane.empty())
        return nullptr;
    return h->AlphaPlane.data() + qint64(h->HeaderData.Width) * row;
}

quint8* TPNGObject::GetExtraScanline(int row) const
{
    TChunkIHDR* h = GetHeader();
    if (h->LowBytePlane.empty())
        return nullptr;
    return h->LowBytePlane.data() + h->RowStride() * row;
}

// ---- reading image data ------------------------------------------------------------------------

namespace {

// Puts one decoded row's samples at columns start, start + step, ... of image row y.
using RowConverter = void (*)(TPNGObject& png, const quint8* src, int count, int start, int step, int y);

void ReadPacked(TPNGObject& png, const quint8* src, int count, int start, int step, int y)
{
    const TIHDRData& h = png.GetHeader()->HeaderData;
    quint8* row = png.GetScanline(y);
    const int d = h.BitDepth, b = png.GetHeader()->PixelBits();
    // Equal depths and whole rows allow a plain byte copy. The copy takes no notice of start,
    // which is sound because a step of 1 occurs only with a start of 0: in plain images and in the
    // last Adam7 pass.
    if (step == 1 && d == b) {
        std::memcpy(row, src, size_t((qint64(count) * d + 7) / 8));
        return;
    }
    // 2-bit samples sit in 4-bit positions; grey ones on the 16-entry ramp's levels 0, 5, 10, 15.
    const int scale = d == 2 && h.ColorType == COLOR_GRAYSCALE ? 5 : 1;
    for (int k = 0; k < count; ++k)
        SetPackedSample(row, start + k * step, b, PackedSample(src, k, d) * scale);
}

// Splits each big-endian sample: the high byte goes into the 8-bit image row, where drawing finds
// it, and the low byte into the extra plane. No gamma is applied here, since grey levels get it
// through the colour table.
void ReadGray16(TPNGObject& png, const quint8* src, int count, int start, int step, int y)
{
    quint8* row = png.GetScanline(y);
    quint8* low = png.GetExtraScanline(y);
    for (int k = 0; k < count; ++k) {
        const int x = start + k * step;
        row[x] = src[2 * k];
        low[x] = src[2 * k + 1];
    }
}

template <bool Alpha, bool Wide>
void ReadRGB(TPNGObject& png, const quint8* src, int count, int start, int step, int y)
{
    quint8* row = png.GetScanline(y);
    quint8* low = Wide ? png.GetExtraScanline(y) : nullptr;
    quint8* alpha = Alpha ? png.GetAlphaScanline(y) : nullptr;
    const auto& g = png.GammaMap;
    const int bytes = Wide ? 2 : 1, pixel = bytes * (Alpha ? 4 : 3);
    for (int k = 0; k < count; ++k) {
        const int x = start + k * step;
        const quint8* s = src + k * pixel;
        for (int c = 0; c < 3; ++c) {
            // The file has red first and the store has blue first, so channel c lands at 3 * x + 2
            // - c; the red of pixel 2 goes to byte 8. Gamma is applied while loading, so later
            // readers take the stored bytes as they are, and WriteRGB goes back through the
            // inverse map.
            row[3 * x + 2 - c] = g[s[c * bytes]];
            if (Wide)
                low[3 * x + 2 - c] = g[s[c * bytes + 1]];
        }
        // Alpha is not a colour level and skips the gamma map. At 16 bits only its high byte is
        // kept, as the alpha plane holds one byte per pixel.
        if (Alpha)
            alpha[x] = s[3 * bytes];
    }
}

template <bool Wide>
void ReadGrayAlpha(TPNGObject& png, const quint8* src, int count, int start, int step, int y)
{
    quint8* row = png.GetScanline(y);
    quint8* low = Wide ? png.GetExtraScanline(y) : nullptr;
    quint8* alpha = png.GetAlphaScanline(y);
    const int bytes = Wide ? 2 : 1;
    for (int k = 0; k < count; ++k) {
        const int x = start + k * step;
        // A 16-bit pixel is four bytes: grey high, grey low, alpha high, alpha low. With bytes = 2
        // the alpha is therefore taken from s[2]; at 8 bits it is s[1].
        const quint8* s = src + k * 2 * bytes;
        row[x] = s[0];
        if (Wide)
            low[x] = s[1];
        alpha[x] = s[bytes];
    }
}

RowConverter ReaderFor(int type, int depth)
{
    switch (type) {
    case COLOR_GRAYSCALE:
        return depth == 16 ? ReadGray16 : ReadPacked;
    case COLOR_PALETTE:
        return ReadPacked;
    case COLOR_RGB:
        return depth == 16 ? ReadRGB<false, true> : ReadRGB<false, false>;
    case COLOR_RGBALPHA:
        return depth == 16 ? ReadRGB<true, true> : ReadRGB<true, false>;
    default:
        return depth == 16 ? ReadGrayAlpha<true> : ReadGrayAlpha<false>;
    }
}

}  // namespace

bool TChunkIDAT::LoadFromStream(TStream* stream, const QByteArray& chunkName, qint64 size)
{
    FName = chunkName;
    TChunkIHDR* header = GetHeader();
    const TIHDRData& h = header->HeaderData;
    // Rebuilds the grey ramp with what GammaMap holds now, at the moment the pixels arrive. It has
    // one entry for each stored value, so a 2-bit image gets 16 levels, and ReadPacked's factor of
    // 5 puts its samples on entries 0, 5, 10 and 15: levels 0, 85, 170 and 255.
    if (header->UsesPalette() && (h.ColorType == COLOR_GRAYSCALE || h.ColorType == COLOR_GRAYSCALEALPHA)) {
        const int n = 1 << header->PixelBits();
        QVector<QRgb> ramp(n);
        for (int i = 0; i < n; ++i) {
            const int v = FOwner->GammaMap[size_t(i * 255 / (n - 1))];
            ramp[i] = qRgb(v, v, v);
        }
        FOwner->SetPalette(ramp);
    }
    int rowSize = 0, step = 0;
    FOwner->GetPixelInfo(rowSize, step);
    IdatReader reader(stream, size, chunkName);
    // Two row buffers take turns as the current row and the one above, each with an extra byte in
    // front for the filter type. Both start at zero because the filters treat the row above the
    // first as all zeros. Swapping pointers after each row avoids a copy.
    std::vector<quint8> a(size_t(rowSize) + 1, 0), b(size_t(rowSize) + 1, 0);
    quint8* previous = a.data();
    quint8* current = b.data();
    const RowConverter convert = ReaderFor(h.ColorType, h.BitDepth);
    const int width = int(h.Width), height = int(h.Height);
    if (FOwner->InterlaceMethod == imNone) {
        for (int y = 0; y < height; ++y) {
            const qint64 got = reader.Read(current, rowSize + 1);
            if (got <= 0)
                break;
            // The order matters: the filter is undone first, the samples go to the store next, and
            // only then does the finished row become the one above. A row that came up short is
            // still stored before the loop ends.
            FilterRow(current, previous, rowSize, step);
            convert(*FOwner, current + 1, width, 0, 1, y);
            std::swap(current, previous);
            if (got < rowSize + 1)
                break;
        }
    } else {
        bool ended = false;
        for (int pass = 0; pass < 7 && !ended; ++pass) {
            // Rounds up the number of columns the pass touches. In the second pass, starting at
            // column 4, a width of 5 gives (5 - 4 + 7) / 8 = 1 and a width of 4 gives 0. A pass
            // without columns has no bytes in the file, not even filter types, so nothing may be
            // read for it.
            const int passWidth = (width - ColumnStart[pass] + ColumnIncrement[pass] - 1) / ColumnIncrement[pass];
            const int passRow = passWidth > 0 ? FOwner->RowBytesFor(passWidth) : 0;
            // Each pass is filtered as an image of its own, so its first row must see zeros above
            // it and not the last row of the pass before.
            std::fill(previous, previous + rowSize + 1, 0);
            if (passRow == 0)
                continue;
            for (int y = RowStart[pass]; y < height; y += RowIncrement[pass]) {
                const qint64 got = reader.Read(current, passRow + 1);
                if (got <= 0) {
                    ended = true;
                    break;
                }
                FilterRow(current, previous, passRow, step);
                convert(*FOwner, current + 1, passWidth, ColumnStart[pass], ColumnIncrement[pass], y);
                std::swap(current, previous);
                if (got < passRow + 1) {
                    ended = true;
                    break;
                }
            }
        }
    }
    reader.Finish();
    return true;
}

// ---- writing image data ------------------------------------------------------------------------

namespace {

// Fills a raw row from the samples at columns start, start + step, ... of image row y.
using RowEncoder = void (*)(const TPNGObject& png, quint8* dst, int count, int start, int step, int y);

void WritePacked(const TPNGObject& png, quint8* dst, int count, int start, int step, int y)
{
    const quint8* row = png.GetScanline(y);
    const int b = png.GetHeader()->PixelBits();
    // As in ReadPacked, a step of 1 means whole rows from column 0, so the stored bytes are copied
    // as they are. Other passes gather their scattered samples into a row cleared beforehand,
    // which leaves the unused bits of the last byte at zero.
    if (step == 1) {
        std::memcpy(dst, row, size_t((qint64(count) * b + 7) / 8));
        return;
    }
    std::memset(dst, 0, size_t((qint64(count) * b + 7) / 8));
    for (int k = 0; k < count; ++k)
        SetPackedSample(dst, k, b, PackedSample(row, start + k * step, b));
}

// Writes the 8-bit stored level as the high byte and 0 as the low one. A stored 0x12 is saved as
// 0x1200, whatever the extra plane holds.
void WriteGray16(const TPNGObject& png, quint8* dst, int count, int start, int step, int y)
{
    const quint8* row = png.GetScanline(y);
    for (int k = 0; k < count; ++k) {
        dst[2 * k] = row[start + k * step];
        dst[2 * k + 1] = 0;
    }
}

template <bool Alpha, bool Wide>
void WriteRGB(const TPNGObject& png, quint8* dst, int count, int start, int step, int y)
{
    const quint8* row = png.GetScanline(y);
    const quint8* alpha = Alpha ? png.GetAlphaScanline(y) : nullptr;
    const auto& inv = png.InverseGammaMap;
    const int bytes = Wide ? 2 : 1, pixel = bytes * (Alpha ? 4 : 3);
    for (int k = 0; k < count; ++k) {
        const int x = start + k * step;
        quint8* d = dst + k * pixel;
        for (int c = 0; c < 3; ++c) {
            // Undoes what ReadRGB did: the channels go back to red first, and the inverse map
            // takes out the gamma put in at loading. Alpha was never mapped and is copied
            // directly.
            d[c * bytes] = inv[row[3 * x + 2 - c]];
            if (Wide)
                d[c * bytes + 1] = 0;
        }
        if (Alpha) {
            d[3 * bytes] = alpha[x];
            if (Wide)
                d[3 * bytes + 1] = 0;
        }
    }
}

template <bool Wide>
void WriteGrayAlpha(const TPNGObject& png, quint8* dst, int count, int start, int step, int y)
{
    const quint8* row = png.GetScanline(y);
    const quint8* alpha = png.GetAlphaScanline(y);
    const int bytes = Wide ? 2 : 1;
    for (int k = 0; k < count; ++k) {
        const int x = start + k * step;
        quint8* d = dst + k * 2 * bytes;
        d[0] = row[x];
        d[bytes] = alpha[x];
        if (Wide)
            d[1] = d[3] = 0;
    }
}

// 8-bit RGB rows of a picture whose gamma leaves every sample as it is: the channels swapped
// alone, in a loop the compiler can widen.
void WritePlainRGB(const TPNGObject& png, quint8* dst, int count, int start, int step, int y)
{
    // Interlaced passes other than the last skip columns, which the tight loop below cannot do, so
    // they go to the general encoder. The results agree, because this function is chosen only when
    // the inverse gamma map changes nothing.
    if (step != 1) {
        WriteRGB<false, false>(png, dst, count, start, step, y);
        return;
    }
    const quint8* row = png.GetScanline(y) + 3 * start;
    for (int k = 0; k < 3 * count; k += 3) {
        dst[k] = row[k + 2];
        dst[k + 1] = row[k + 1];
        dst[k + 2] = row[k];
    }
}

// Looks at all 256 entries once per save, before any row is encoded, so that no row has to ask
// again. EncoderFor calls it only for 8-bit RGB, the one kind with a faster encoder.
bool IdentityGamma(const TPNGObject& png)
{
    for (int i = 0; i < 256; ++i)
        if (png.InverseGammaMap[size_t(i)] != i)
            return false;
    return true;
}

RowEncoder EncoderFor(const TPNGObject& png, int type, int depth)
{
    if (type == COLOR_RGB && depth == 8 && IdentityGamma(png))
        return WritePlainRGB;
    switch (type) {
    case COLOR_GRAYSCALE:
        return depth == 16 ? WriteGray16 : WritePacked;
    case COLOR_PALETTE:
        return WritePacked;
    case COLOR_RGB:
        return depth == 16 ? WriteRGB<false, true> : WriteRGB<false, false>;
    case COLOR_RGBALPHA:
        return depth == 16 ? WriteRGB<true, true> : WriteRGB<true, false>;
    default:
        return depth == 16 ? WriteGrayAlpha<true> : WriteGrayAlpha<false>;
    }
}

// Filters a raw row for writing and answers the filter chosen. Output(filter) is the row as
// written: the filter's type byte, then the filtered bytes.
class RowFilter
{
public:
    RowFilter(TFilters filters, int maxRow) : FFilters(filters), FPrevious(size_t(maxRow), 0)
    {
        // A set of one filter (the usual case) uses it on every row without comparing.
        if (FFilters == 0)
            FOnly = pfNone;
        // FOnly has to be settled before the next loop, because Wanted reads it for pfNone. It
        // stays at -1 when the set holds several filters, which is the sign for Filter to compare
        // them.
        for (int f = pfNone; f <= pfPaeth; ++f)
            if (FFilters == FilterBit(TFilter(f)))
                FOnly = f;
        // Each row buffer gets its filter's number in byte 0 once, here. Filter writes from byte 1
        // on, so the type byte stays right for every row without being set again.
        for (int f = pfNone; f <= pfPaeth; ++f)
            if (Wanted(TFilter(f)))
                FOut[f].assign(size_t(maxRow) + 1, quint8(f));
    }
    // Makes the row above all zeros, as the first row of each Adam7 pass requires. Without it the
    // pass would be filtered against a row of another pass, while the reader starts from zeros.
    void Reset() { std::fill(FPrevious.begin(), FPrevious.end(), 0); }

    int Filter(const quint8* raw, int rowSize, int step)
    {
        // The predictions use raw bytes of the row above, never filtered ones, since a reader too
        // has only restored bytes to predict from. FPrevious may be replaced by the current row
        // only after all the filters have run.
        const quint8* up = FPrevious.data();
        auto left = [&](const quint8* r, int i) { return i >= step ? int(r[i - step]) : 0; };
        if (FFilters & FilterBit(pfSub)) {
            quint8* o = FOut[pfSub].data() + 1;
            const int head = std::min(step, rowSize);
            std::copy(raw, raw + head, o);
            for (int i = head; i < rowSize; ++i)
                o[i] = quint8(raw[i] - raw[i - step]);
        }
        if (FFilters & FilterBit(pfUp)) {
            quint8* o = FOut[pfUp].data() + 1;
            for (int i = 0; i < rowSize; ++i)
                o[i] = quint8(raw[i] - up[i]);
        }
        if (FFilters & FilterBit(pfAverage)) {
            quint8* o = FOut[pfAverage].data() + 1;
            for (int i = 0; i < rowSize; ++i)
                o[i] = quint8(raw[i] - (left(raw, i) + up[i]) / 2);
        }
        if (FFilters & FilterBit(pfPaeth)) {
            quint8* o = FOut[pfPaeth].data() + 1;
            for (int i = 0; i < rowSize; ++i)
                o[i] = quint8(raw[i] - Paeth(left(raw, i), up[i], left(up, i)));
        }
        // Only the filters that look at the row above need it kept.
        if (FFilters & (FilterBit(pfUp) | FilterBit(pfAverage) | FilterBit(pfPaeth)))
            std::copy(raw, raw + rowSize, FPrevious.begin());
        if (Wanted(pfNone))
            std::copy(raw, raw + rowSize, FOut[pfNone].begin() + 1);
        if (FOnly >= 0)
            return FOnly;
        // Counts the bytes that equal one of the two before them, as a cheap guess at how well
        // deflate will do. The bytes 5, 5, 5, 7, 5 score 2: the third and the last. Only a higher
        // score replaces the leader, so ties go to the lower filter number, and rows under three
        // bytes or without repeats are written unfiltered.
        int best = pfNone, longest = 0;
        for (int f = pfNone; f <= pfPaeth; ++f) {
            if (!(FFilters & FilterBit(TFilter(f))))
                continue;
            const quint8* o = FOut[size_t(f)].data() + 1;
            int run = 0;
            for (int i = 2; i < rowSize; ++i)
                run += o[i] == o[i - 1] || o[i] == o[i - 2];
            if (run > longest) {
                best = f;
                longest = run;
            }
        }
        return best;
    }
    const quint8* Output(int filter) const { return FOut[size_t(filter)].data(); }

private:
    // Whether rows are made with the filter: the set's filters, and no filter unless another
    // one is the set's only filter (a set whose rows all compare alike chooses no filter).
    bool Wanted(TFilter f) const
    {
        if (f == pfNone)
            return FOnly < 0 || FOnly == pfNone;
        return (FFilters & FilterBit(f)) != 0;
    }

    TFilters FFilters;
    int FOnly = -1;
    std::vector<quint8> FPrevious;
    std::vector<quint8> FOut[5];
};

}  // namespace

bool TChunkIDAT::SaveToStream(TStream* stream)
{
    const TIHDRData& h = GetHeader()->HeaderData;
    int rowSize = 0, step = 0;
    FOwner->GetPixelInfo(rowSize, step);
    std::vector<quint8> raw(size_t(rowSize) + 1, 0);
    RowFilter filter(FOwner->Filters, rowSize);
    IdatWriter writer(stream, FOwner->CompressionLevel, FOwner->MaxIdatSize());
    const RowEncoder encode = EncoderFor(*FOwner, h.ColorType, h.BitDepth);
    const int width = int(h.Width), height = int(h.Height);
    // Filters the raw row and sends the chosen version to deflate. The size grows by one for the
    // type byte, which Output returns ahead of the data.
    auto putRow = [&](int size) { writer.Write(filter.Output(filter.Filter(raw.data(), size, step)), size + 1); };
    if (FOwner->InterlaceMethod == imNone) {
        for (int y = 0; y < height; ++y) {
            encode(*FOwner, raw.data(), width, 0, 1, y);
            putRow(rowSize);
        }
    } else {
        for (int pass = 0; pass < 7; ++pass) {
            const int passWidth = (width - ColumnStart[pass] + ColumnIncrement[pass] - 1) / ColumnIncrement[pass];
            const int passRow = passWidth > 0 ? FOwner->RowBytesFor(passWidth) : 0;
            // The reset comes before the test for an empty pass, and the pass width is worked out
            // just as in loading. Both sides have to skip the same passes, or the rows would be
            // taken for those of another pass.
            filter.Reset();
            if (passRow == 0)
                continue;
            for (int y = RowStart[pass]; y < height; y += RowIncrement[pass]) {
                encode(*FOwner, raw.data(), passWidth, ColumnStart[pass], ColumnIncrement[pass], y);
                putRow(passRow);
            }
        }
    }
    writer.Finish();
    return true;
}

// ---- building, pixels, size --------------------------------------------------------------------

TPNGObject::TPNGObject(int colorType, int bitDepth, int width, int height) : TPNGObject()
{
    // Kinds without row converters, and images without pixels, cannot be built.
    if (!Supported(colorType, bitDepth) || width < 1 || height < 1 || width > 65535 || height > 65535)
        RaiseError<EPNGInvalidSpec>(PngText::InvalidSpec);
    // The store keeps 2-bit samples as 4-bit ones in any case, so the header says 4 from the
    // start. The number of palette entries below follows the raised depth: 16, not 4.
    if (bitDepth == 2)
        bitDepth = 4;
    // Has to precede PrepareImageData, which reads GammaMap to build the colour table of grey
    // pictures.
    InitializeGamma();
    BuildingImage = true;
    FChunkList.Add<TChunkIEND>();
    TChunkIHDR* header = FChunkList.Add<TChunkIHDR>();
    header->HeaderData.Width = quint32(width);
    header->HeaderData.Height = quint32(height);
    header->HeaderData.BitDepth = quint8(bitDepth);
    header->HeaderData.ColorType = quint8(colorType);
    header->PrepareImageData();
    if (colorType == COLOR_PALETTE)
        FChunkList.Add<TChunkPLTE>()->EntryCount = 1 << bitDepth;
    FChunkList.Add<TChunkIDAT>();
    BuildingImage = false;
}

// Answers the colour as it is shown, with red in the low byte. Points outside the picture and a
// picture without a header give 0, which cannot be told from black. A palette sample with no entry
// raises an error instead.
quint32 TPNGObject::GetPixels(int x, int y) const
{
    if (!HeaderPresent() || x < 0 || y < 0 || x >= Width() || y >= Height())
        return 0;
    const TChunkIHDR* h = GetHeader();
    const quint8* row = GetScanline(y);
    switch (h->HeaderData.ColorType) {
    case COLOR_GRAYSCALE:
    case COLOR_PALETTE: {
        const int b = h->PixelBits();
        const int sample = PackedSample(row, x, b);
        if (h->HeaderData.ColorType == COLOR_PALETTE) {
            const TChunkPLTE* plte = FChunkList.ItemFromClass<TChunkPLTE>();
            const int entries = plte ? plte->EntryCount : int(h->ColorTable.size());
            if (sample >= entries || sample >= h->ColorTable.size())
                RaiseError<EPngError>(PngText::UnknownPalEntry);
            // The colour table holds the palette already through the gamma map: once is enough.
            const QRgb c = h->ColorTable[sample];
            return ToColor(qRed(c), qGreen(c), qBlue(c));
        }
        // Scales a sample to 0 to 255: 9 at 4 bits gives 9 * 17 = 153. At 8 bits the factor is
        // 257, and modulo 256 that returns the sample itself. One bit needs its own case, as the
        // factor would be 3 and white would come out as 3.
        const int level = b == 1 ? sample * 255 : (sample * ((1 << b) + 1)) % 256;
        const int v = GammaMap[size_t(level)];
        return ToColor(v, v, v);
    }
    case COLOR_GRAYSCALEALPHA:
        return ToColor(row[x], row[x], row[x]);
    default:
        return ToColor(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    }
}

void TPNGObject::SetPixels(int x, int y, quint32 color)
{
    if (!HeaderPresent() || x < 0 || y < 0 || x >= Width() || y >= Height())
        return;
    TChunkIHDR* h = GetHeader();
    quint8* row = GetScanline(y);
    switch (h->HeaderData.ColorType) {
    case COLOR_GRAYSCALE:
    case COLOR_PALETTE: {
        // Takes the table entry with the smallest squared distance over the three channels. On a
        // tie the lower index wins, and an empty table gives index 0. The colour is approximated,
        // so reading the pixel back may give another one than was set.
        int best = 0;
        qint64 bestDistance = std::numeric_limits<qint64>::max();
        for (int i = 0; i < h->ColorTable.size(); ++i) {
            const QRgb c = h->ColorTable[i];
            const qint64 dr = qRed(c) - GetR(color), dg = qGreen(c) - GetG(color), db = qBlue(c) - GetB(color);
            const qint64 distance = dr * dr + dg * dg + db * db;
            if (distance < bestDistance) {
                best = i;
                bestDistance = distance;
            }
        }
        SetPackedSample(row, x, h->PixelBits(), best);
        break;
    }
    // Grey with alpha has one level per pixel and takes it from red alone, so callers should pass
    // equal channels. The alpha plane is left as it was, here and for colour pictures.
    case COLOR_GRAYSCALEALPHA:
        row[x] = quint8(GetR(color));
        break;
    default:
        row[3 * x] = quint8(GetB(color));
        row[3 * x + 1] = quint8(GetG(color));
        row[3 * x + 2] = quint8(GetR(color));
        break;
    }
}

// Keeps the pixels at the top left and crops or extends at the right and bottom; nothing is
// scaled. New pixels are zero, which is black in RGB and entry 0 in a palette, and they are opaque
// where there is an alpha plane.
void TPNGObject::Resize(int newWidth, int newHeight)
{
    if (newWidth < 1 || newHeight < 1)
        RaiseError<EPNGInvalidNewSize>(PngText::InvalidNewSize);
    TChunkIHDR* h = GetHeader();
    if (newWidth > 65535 || newHeight > 65535 || qint64(newWidth) * newHeight > MaxStorePixels)
        RaiseError<EPNGOutMemory>(PngText::OutMemory);
    const int oldWidth = Width(), oldHeight = Height();
    const qint64 oldStride = h->RowStride();
    const qint64 newStride = (h->PixelBits() * qint64(newWidth) + 31) / 32 * 4;
    const int rows = std::min(oldHeight, newHeight);
    std::vector<quint8> image;
    Allocate(image, size_t(newStride * newHeight), quint8(0));
    // Rows are copied one at a time because old and new rows lie at different distances: at 24
    // bits, going from width 5 to 3 changes the stride from 16 to 12. The smaller stride bounds
    // the copy on both sides.
    for (int r = 0; r < rows; ++r)
        std::memcpy(image.data() + newStride * r, h->ImageData.data() + oldStride * r, size_t(std::min(oldStride, newStride)));
    if (!h->AlphaPlane.empty()) {
        std::vector<quint8> alpha;
        Allocate(alpha, size_t(qint64(newWidth) * newHeight), quint8(255));
        for (int r = 0; r < rows; ++r)
            std::memcpy(alpha.data() + qint64(newWidth) * r, h->AlphaPlane.data() + qint64(oldWidth) * r,
                        size_t(std::min(oldWidth, newWidth)));
        h->AlphaPlane = std::move(alpha);
    }
    if (!h->LowBytePlane.empty()) {
        // Laid out like the rows, so that its rows are where GetExtraScanline says.
        std::vector<quint8> low;
        Allocate(low, size_t(newStride * newHeight), quint8(0));
        for (int r = 0; r < rows; ++r)
            std::memcpy(low.data() + newStride * r, h->LowBytePlane.data() + oldStride * r, size_t(std::min(oldStride, newStride)));
        h->LowBytePlane = std::move(low);
    }
    h->ImageData = std::move(image);
    h->FRowStride = newStride;
    h->HeaderData.Width = quint32(newWidth);
    h->HeaderData.Height = quint32(newHeight);
}

void TPNGObject::SetPalette(const QVector<QRgb>& palette)
{
    if (!HeaderPresent())
        return;
    TChunkIHDR* h = GetHeader();
    if (!h->UsesPalette())
        return;
    // Anything past 256 entries is cut off, since no stored sample can reach it. The table may
    // also be shorter than the sample range: GetPixels then raises an error for a missing entry,
    // and drawing shows black. Kinds without a colour table ignore the call.
    h->ColorTable = palette.mid(0, 256);
}

// ---- transparency ------------------------------------------------------------------------------

TPNGTransparencyMode TPNGObject::TransparencyMode() const
{
    if (!HeaderPresent())
        return ptmNone;
    const TChunktRNS* trns = FChunkList.ItemFromClass<TChunktRNS>();
    switch (GetHeader()->HeaderData.ColorType) {
    case COLOR_GRAYSCALE:
    case COLOR_RGB:
        return trns ? ptmBit : ptmNone;
    case COLOR_PALETTE:
        return !trns ? ptmNone : trns->KeyTransparency ? ptmBit : ptmPartial;
    default:
        return ptmPartial;
    }
}

quint32 TChunktRNS::TransparentColor() const
{
    const TChunkIHDR* h = GetHeader();
    switch (h->HeaderData.ColorType) {
    case COLOR_GRAYSCALE: {
        const int index = AlphaValues[1];
        const QRgb c = index < h->ColorTable.size() ? h->ColorTable[index] : 0;
        return ToColor(qRed(c), qRed(c), qRed(c));
    }
    case COLOR_RGB: {
        // The stored RGB rows have been through the gamma map, so the key from the chunk goes
        // through it as well; otherwise it would not match the pixels it stands for.
        const auto& g = FOwner->GammaMap;
        return ToColor(g[AlphaValues[1]], g[AlphaValues[3]], g[AlphaValues[5]]);
    }
    case COLOR_PALETTE:
        // A palette has one alpha per entry, so the key is the first entry whose alpha is 0. The
        // search ends at the chunk's data, as entries past it have no alpha of their own. With no
        // such entry the answer is 0.
        for (int i = 0; i < FData.size() && i < h->ColorTable.size(); ++i)
            if (AlphaValues[size_t(i)] == 0) {
                const QRgb c = h->ColorTable[i];
                return ToColor(qRed(c), qGreen(c), qBlue(c));
            }
        return 0;
    default:
        return 0;
    }
}

void TChunktRNS::SetTransparentColor(quint32 color)
{
    TChunkIHDR* h = GetHeader();
    AlphaValues.fill(0);
    KeyTransparency = true;
    switch (h->HeaderData.ColorType) {
    case COLOR_GRAYSCALE:
        AlphaValues[1] = quint8(GetR(color));
        ResizeData(2);
        break;
    case COLOR_RGB:
        AlphaValues[1] = quint8(GetR(color));
        AlphaValues[3] = quint8(GetG(color));
        AlphaValues[5] = quint8(GetB(color));
        ResizeData(6);
        break;
    case COLOR_PALETTE: {
        const int count = int(h->ColorTable.size());
        int k = 0;
        // Looks for the exact colour. qRgb sets the top byte to 255, so table entries match only
        // if they are opaque QRgb values too. The owner tests that the colour is present before it
        // calls.
        while (k < count && h->ColorTable[k] != qRgb(GetR(color), GetG(color), GetB(color)))
            ++k;
        // Entries ahead of the key are opaque and the key keeps the 0 from the fill above. A key
        // at index 3 gives 255, 255, 255, 0 and four bytes of data. Later entries need none, since
        // PNG takes missing palette alphas as opaque.
        for (int i = 0; i < k; ++i)
            AlphaValues[size_t(i)] = 255;
        ResizeData(k + 1);
        break;
    }
    default:
        break;
    }
}

quint32 TPNGObject::GetTransparentColor() const
{
    if (!HeaderPresent())
        return 0;
    const TChunktRNS* trns = FChunkList.ItemFromClass<TChunktRNS>();
    return trns ? trns->TransparentColor() : 0;
}

void TPNGObject::SetTransparentColor(quint32 color)
{
    if (!HeaderPresent())
        return;
    const int type = GetHeader()->HeaderData.ColorType;
    // Pictures with an alpha plane refuse a key colour, because their transparency is already set
    // pixel by pixel. RemoveTransparency turns them into a kind that accepts one.
    if (type == COLOR_GRAYSCALEALPHA || type == COLOR_RGBALPHA)
        RaiseError<EPNGCannotChangeTransparent>(PngText::CannotChangeTransparent);
    TChunktRNS* trns = FChunkList.ItemFromClass<TChunktRNS>();
    if (!trns)
        trns = FChunkList.Add<TChunktRNS>();
    const QRgb wanted = qRgb(GetR(color), GetG(color), GetB(color));
    // A palette without the colour keeps no transparency: the image stays opaque.
    if (type == COLOR_PALETTE && !GetHeader()->ColorTable.contains(wanted)) {
        FChunkList.RemoveChunk(trns);
        TransparencyChanged();
        return;
    }
    trns->SetTransparentColor(color);
    TransparencyChanged();
}

void TPNGObject::RemoveTransparency()
{
    if (!HeaderPresent())
        return;
    TChunkIHDR* h = GetHeader();
    switch (h->HeaderData.ColorType) {
    case COLOR_PALETTE:
        if (TChunktRNS* trns = FChunkList.ItemFromClass<TChunktRNS>())
            FChunkList.RemoveChunk(trns);
        break;
    case COLOR_GRAYSCALEALPHA:
        // Only the type changes and the plane goes. The colour rows can stay, because StoreBits
        // gives grey and RGB the same layout with and without alpha at 8 and 16 bits.
        h->HeaderData.ColorType = COLOR_GRAYSCALE;
        h->AlphaPlane.clear();
        break;
    case COLOR_RGBALPHA:
        h->HeaderData.ColorType = COLOR_RGB;
        h->AlphaPlane.clear();
        break;
    default:
        break;
    }
    TransparencyChanged();
}

void TPNGObject::CreateAlpha()
{
    if (!HeaderPresent())
        return;
    TChunkIHDR* h = GetHeader();
    switch (h->HeaderData.ColorType) {
    case COLOR_GRAYSCALE:
    case COLOR_RGB:
        // Grey with alpha exists only at 8 and 16 bits.
        if (h->HeaderData.BitDepth < 8)
            RaiseError<EPNGInvalidSpec>(PngText::InvalidSpec);
        // The plane starts fully opaque, so the picture looks the same until alpha is changed. It
        // is allocated before the type is switched; a failed allocation thus never leaves an alpha
        // type without its plane.
        Allocate(h->AlphaPlane, size_t(qint64(h->HeaderData.Width) * h->HeaderData.Height), quint8(255));
        h->HeaderData.ColorType = h->HeaderData.ColorType == COLOR_RGB ? COLOR_RGBALPHA : COLOR_GRAYSCALEALPHA;
        break;
    case COLOR_PALETTE: {
        TChunktRNS* trns = FChunkList.ItemFromClass<TChunktRNS>();
        if (!trns)
            trns = FChunkList.Add<TChunktRNS>();
        // A palette picture gets alpha per entry instead of per pixel: all 255, one byte for each
        // value the depth allows, 16 at depth 4. Clearing KeyTransparency is what makes
        // TransparencyMode answer partial.
        trns->AlphaValues.fill(255);
        trns->ResizeData(qint64(1) << h->HeaderData.BitDepth);
        trns->KeyTransparency = false;
        break;
    }
    default:
        break;
    }
    TransparencyChanged();
}

// ---- pictures ----------------------------------------------------------------------------------

namespace {

// The colour and alpha of the pixel (x, y): for the whole image's look.
struct PixelReader {
    // The header, the mode, the key and the tRNS chunk are looked up once here, so that At need
    // not search the chunk list for every pixel. A reader is therefore valid only while the
    // picture and its chunks stay unchanged.
    const TPNGObject& png;
    const TChunkIHDR* h;
    TPNGTransparencyMode mode;
    QRgb key = 0;
    const TChunktRNS* trns;

    explicit PixelReader(const TPNGObject& p)
        : png(p), h(p.GetHeader()), mode(p.TransparencyMode()), trns(p.ChunkList().ItemFromClass<TChunktRNS>())
    {
        const quint32 k = p.GetTransparentColor();
        key = qRgb(GetR(k), GetG(k), GetB(k));
    }

    // Colour with alpha (not premultiplied).
    QRgb At(int x, int y) const
    {
        const quint8* row = png.GetScanline(y);
        QRgb c;
        int a = 255;
        switch (h->PixelBits()) {
        case 24:
            c = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
            break;
        default: {
            const int index = PackedSample(row, x, h->PixelBits());
            if (h->HeaderData.ColorType == COLOR_GRAYSCALEALPHA)
                c = qRgb(row[x], row[x], row[x]);
            else
                c = index < h->ColorTable.size() ? h->ColorTable[index] : qRgb(0, 0, 0);
            if (mode == ptmPartial && h->HeaderData.ColorType == COLOR_PALETTE && trns)
                a = trns->AlphaValues[size_t(index)];
            break;
        }
        }
        if (mode == ptmPartial && !h->AlphaPlane.empty())
            a = png.GetAlphaScanline(y)[x];
        // The key is compared by colour and not by palette index, so two entries of the same
        // colour both become transparent. The masks leave out the top byte, which is alpha in a
        // QRgb.
        if (mode == ptmBit && (c & 0xFFFFFF) == (key & 0xFFFFFF))
            a = 0;
        return qRgba(qRed(c), qGreen(c), qBlue(c), a);
    }
};

}  // namespace

QImage TPNGObject::ToImage() const
{
    if (!HeaderPresent())
        return {};
    const PixelReader reader(*this);
    const bool alpha = reader.mode != ptmNone;
    // Format_ARGB32 is the form without premultiplied colours, which is what the pixel reader
    // delivers. Pictures without transparency use RGB32, so nothing needs blending when they are
    // drawn.
    QImage image(Width(), Height(), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        RaiseError<EPNGOutMemory>(PngText::OutMemory);
    for (int y = 0; y < Height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < Width(); ++x)
            out[x] = reader.At(x, y);
    }
    return image;
}

void TPNGObject::DrawOnImage(QImage& target, const QRect& rectIn) const
{
    // Does nothing for an empty picture or rectangle. normalized turns a rectangle with swapped
    // corners the right way round, so the picture is never drawn mirrored.
    if (Empty() || !HeaderPresent())
        return;
    const QRect rect = rectIn.normalized();
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    const PixelReader reader(*this);
    if (reader.mode != ptmPartial) {
        QPainter p(&target);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(rect, ToImage());
        return;
    }
    // The blend reads the destination: each channel becomes (s × a + d × (255 − a) + 255) div 256.
    QImage work = target.convertToFormat(QImage::Format_RGB32);
    if (work.isNull())
        RaiseError<EPNGOutMemory>(PngText::OutMemory);
    const int w = rect.width(), h = rect.height();
    // The scale is target size over picture size, and dividing by it finds the nearest source
    // pixel: at double width, column 19 reads column 9. The min keeps a rounding error from
    // reading past the last row or column. Equal sizes skip the division.
    const double fx = double(w) / Width(), fy = double(h) / Height();
    const bool stretched = w != Width() || h != Height();
    for (int j = 0; j < h; ++j) {
        const int ty = rect.top() + j;
        if (ty < 0 || ty >= work.height())
            continue;
        auto* out = reinterpret_cast<QRgb*>(work.scanLine(ty));
        const int sy = stretched ? std::min(int(j / fy), Height() - 1) : j;
        for (int i = 0; i < w; ++i) {
            const int tx = rect.left() + i;
            if (tx < 0 || tx >= work.width())
                continue;
            const int sx = stretched ? std::min(int(i / fx), Width() - 1) : i;
            const QRgb s = reader.At(sx, sy);
            const int a = qAlpha(s);
            if (a == 0)
                continue;
            const QRgb d = out[tx];
            // With s = 200, d = 100 and a = 128 this is (25600 + 12700 + 255) / 256 = 150. The
            // added 255 makes up for dividing by 256: at full alpha a source of 255 stays 255,
            // where without it the result would be 254.
            auto blend = [a](int sc, int dc) { return (sc * a + dc * (255 - a) + 255) / 256; };
            out[tx] = qRgb(blend(qRed(s), qRed(d)), blend(qGreen(s), qGreen(d)), blend(qBlue(s), qBlue(d)));
        }
    }
    target = work.convertToFormat(target.format());
}

void TPNGObject::AssignImage(const QImage& source, int bitsPerPixel, bool transparent, quint32 transparentColor)
{
    ClearChunks();
    // Only a source with a colour table and fewer than 16 bits becomes a palette picture; the rest
    // becomes 8-bit RGB. The depth is rounded up to 1, 4 or 8. The old chunks are already gone
    // here, so an empty source raises its error on a cleared picture.
    const bool palette = bitsPerPixel < 16 && source.colorCount() > 0;
    const int depth = palette ? (bitsPerPixel <= 1 ? 1 : bitsPerPixel <= 4 ? 4 : 8) : 8;
    if (source.width() < 1 || source.height() < 1)
        RaiseError<EPNGInvalidSpec>(PngText::InvalidSpec);
    BuildingImage = true;
    auto header = std::make_unique<TChunkIHDR>(this);
    header->SetName("IHDR");
    header->HeaderData.Width = quint32(source.width());
    header->HeaderData.Height = quint32(source.height());
    header->HeaderData.BitDepth = quint8(depth);
    header->HeaderData.ColorType = quint8(palette ? COLOR_PALETTE : COLOR_RGB);
    header->PrepareImageData();
    // The plain pointer is taken before the move, which leaves header empty. The append has to
    // come before the pixel loops, as GetScanline finds the store through the picture's header.
    TChunkIHDR* h = header.get();
    FChunkList.Append(std::move(header));
    if (palette) {
        const QImage indexed = source.format() == QImage::Format_Indexed8 ? source : source.convertToFormat(QImage::Format_Indexed8);
        for (int y = 0; y < indexed.height(); ++y) {
            const uchar* src = indexed.constScanLine(y);
            quint8* row = GetScanline(y);
            // Indexed8 has a byte per pixel, while the store may pack several into one. Indexes
            // beyond the depth are held to the last entry, so 20 becomes 15 at 4 bits, instead of
            // losing their high bits and pointing to an unrelated colour.
            for (int x = 0; x < indexed.width(); ++x)
                SetPackedSample(row, x, depth, std::min<int>(src[x], (1 << depth) - 1));
        }
        QVector<QRgb> table = indexed.colorTable();
        table.resize(1 << depth, qRgb(0, 0, 0));
        h->ColorTable = table;
        auto plte = std::make_unique<TChunkPLTE>(this);
        plte->SetName("PLTE");
        plte->EntryCount = 1 << depth;
        FChunkList.Append(std::move(plte));
    } else {
        const QImage rgb = source.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < rgb.height(); ++y) {
            const auto* src = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            quint8* row = GetScanline(y);
            for (int x = 0; x < rgb.width(); ++x) {
                row[3 * x] = quint8(qBlue(src[x]));
                row[3 * x + 1] = quint8(qGreen(src[x]));
                row[3 * x + 2] = quint8(qRed(src[x]));
            }
        }
    }
    // The chunk is placed now because PNG wants tRNS after PLTE and before IDAT. Its colour is
    // filled in only at the end, when the colour table is in place to be searched. If the palette
    // lacks the colour, the chunk is taken out again.
    TChunktRNS* trns = nullptr;
    if (transparent) {
        auto t = std::make_unique<TChunktRNS>(this);
        t->SetName("tRNS");
        trns = t.get();
        FChunkList.Append(std::move(t));
    }
    auto idat = std::make_unique<TChunkIDAT>(this);
    idat->SetName("IDAT");
    FChunkList.Append(std::move(idat));
    auto iend = std::make_unique<TChunkIEND>(this);
    iend->SetName("IEND");
    FChunkList.Append(std::move(iend));
    BuildingImage = false;
    if (trns) {
        const QRgb wanted = qRgb(GetR(transparentColor), GetG(transparentColor), GetB(transparentColor));
        if (palette && !h->ColorTable.contains(wanted))
            FChunkList.RemoveChunk(trns);
        else
            trns->SetTransparentColor(transparentColor);
    }
    TransparencyChanged();
}

// Brings the graphic's Transparent flag into line with the picture's real mode after either has
// moved. When they already agree there is no flag to set, and Changed is called directly.
void TPNGObject::TransparencyChanged()
{
    if (Transparent() != (TransparencyMode() != ptmNone))
        SetTransparent(TransparencyMode() != ptmNone);
    else
        Changed();
}

// ---- as a graphic ------------------------------------------------------------------------------

void TPNGObject::Draw(TCanvas* canvas, const QRect& rectIn, bool)
{
    if (Empty() || !HeaderPresent())
        return;
    const QRect rect = rectIn.normalized();
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    // The top-left pixel serves as a probe: if it cannot be read, the canvas is taken as one that
    // gives no pixels back, and the picture with its alpha is handed over for the canvas to draw.
    if (TransparencyMode() != ptmPartial || canvas->Pixels(rect.left(), rect.top()) == CLR_INVALID) {
        // Plain and key-colour pictures, and blends onto devices whose pixels cannot be read.
        canvas->DrawImage(rect, ToImage(), false);
        return;
    }
    // On a picture the blend is exact: the destination is read, blended and put back.
    QImage work(rect.size(), QImage::Format_RGB32);
    if (work.isNull())
        RaiseError<EPNGOutMemory>(PngText::OutMemory);
    for (int y = 0; y < rect.height(); ++y)
        for (int x = 0; x < rect.width(); ++x) {
            const TColor c = canvas->Pixels(rect.left() + x, rect.top() + y);
            // Single pixels that cannot be read count as white. TColor has red in its low byte, so
            // the channels are taken apart and repacked for QRgb.
            work.setPixel(x, y, c == CLR_INVALID ? qRgb(255, 255, 255) : qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
        }
    DrawOnImage(work, QRect(QPoint(0, 0), rect.size()));
    canvas->DrawImage(rect, work, false);
}

void TPNGObject::DrawUsingPixelInformation(TCanvas* canvas, const QPoint& point)
{
    int w = Width(), h = Height();
    const TChunkpHYs* phys = FChunkList.ItemFromClass<TChunkpHYs>();
    // Only pixels per metre give a size; a unit of 0 or an unknown unit draws at the picture's own.
    if (phys && phys->UnitType == utMeter && phys->UnitsPerX > 0 && phys->UnitsPerY > 0) {
        // Dots per inch divided by 0.0254 metres per inch gives the canvas's pixels per metre. At
        // 96 DPI that is about 3780, so a 300-pixel picture stored at 2835 per metre is drawn 399
        // pixels wide: the physical size is kept and fractions are cut off.
        const double screenX = canvas->DpiX() / 0.0254, screenY = canvas->DpiY() / 0.0254;
        w = int(Width() / (phys->UnitsPerX / screenX));
        h = int(Height() / (phys->UnitsPerY / screenY));
    }
    Draw(canvas, QRect(point, QSize(w, h)), false);
}

// Accepts nothing, another PNG or a bitmap, and leaves other sources to TGraphic. A null source
// empties the picture and reports the change.
void TPNGObject::Assign(TPersistent* source)
{
    if (!source) {
        ClearChunks();
        Changed();
    } else if (auto* png = dynamic_cast<TPNGObject*>(source)) {
        AssignPNG(*png);
    } else if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
        int bits = 24;
        switch (bitmap->PixelFormat()) {
        case pf1bit:
            bits = 1;
            break;
        case pf4bit:
            bits = 4;
            break;
        case pf8bit:
            bits = 8;
            break;
        default:
            break;
        }
        QImage image = bitmap->Image();
        if (bits < 16) {
            // A bitmap of few colours keeps its own palette, and the pixels are converted against
            // it so that the indexes refer to its entries. Without a palette there is nothing to
            // index, and the bitmap is taken as 24-bit colour.
            QList<QRgb> palette = bitmap->Palette();
            if (palette.isEmpty())
                bits = 24;
            else
                image = image.convertToFormat(QImage::Format_Indexed8, palette);
        }
        const TColor key = ColorToRGB(bitmap->TransparentColor());
        AssignImage(image, bits, bitmap->Transparent(), quint32(key));
    } else {
        TGraphic::Assign(source);
    }
}

void TPNGObject::AssignTo(TPersistent* dest)
{
    if (auto* png = dynamic_cast<TPNGObject*>(dest)) {
        png->AssignPNG(*this);
    } else if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
        if (!HeaderPresent())
            return;
        const TIHDRData& h = GetHeader()->HeaderData;
        const TPNGTransparencyMode mode = TransparencyMode();
        // Blending can yield colours that no palette holds, so pictures with partial alpha always
        // go to 24 bits. Others get the smallest format that fits: depth 1, depths up to 4, then
        // 8-bit palettes. 8-bit grey and all RGB stay at 24.
        TPixelFormat format = pf24bit;
        if (mode != ptmPartial) {
            if (h.BitDepth == 1)
                format = pf1bit;
            else if (h.BitDepth <= 4)
                format = pf4bit;
            else if (h.ColorType == COLOR_PALETTE)
                format = pf8bit;
        }
        bitmap->SetPixelFormat(format);
        bitmap->SetSize(Width(), Height());
        Draw(bitmap->Canvas(), QRect(0, 0, Width(), Height()), false);
        // A key colour can be passed on as the bitmap's own transparent colour. Varying alpha
        // cannot, so in that case Draw has blended it into the pixels and no flag is set. A
        // picture without a header returned earlier and left the bitmap as it was.
        if (mode == ptmBit) {
            bitmap->SetTransparentColor(TColor(GetTransparentColor()));
            bitmap->SetTransparent(true);
        }
    } else {
        TGraphic::AssignTo(dest);
    }
}

void TPNGObject::LoadFromClipboard()
{
    // Without a picture on the clipboard Qt returns a null image, whose zero size makes
    // AssignImage raise its invalid-specification error. Asking for 24 bits always gives an RGB
    // picture without a key colour.
    const QImage image = QGuiApplication::clipboard()->image();
    AssignImage(image, 24, false, 0);
}

void TPNGObject::SaveToClipboard()
{
    // The clipboard gets a flat RGB image without alpha, so transparent parts show the white that
    // is painted first. The fill has to come before the drawing, because a new QImage starts with
    // undefined pixels.
    QImage image(Width(), Height(), QImage::Format_RGB32);
    image.fill(Qt::white);
    DrawOnImage(image, image.rect());
    QGuiApplication::clipboard()->setImage(image);
}
