/*
 * Converts between BMP bytes and 32-bit QImages, and reduces an image to 8-bit indexed form.
 * ReadBmp checks the header fields, builds a palette or channel masks, and then decodes packed
 * rows itself or hands run-length data to DecodeRle; input it refuses ends in Damaged, which
 * throws EInvalidGraphic. WriteBmp settles the palette first, because its size fixes where the
 * pixels start, and then fills one buffer of the final size. PaletteOf gathers exact colours for
 * both WriteBmp and ToIndexed8, while Nearest maps pixels onto a palette that may lack their
 * colour.
 */
#include "platform/graphics/BmpCodec.h"

#include <QHash>
#include <QtEndian>

#include "platform/graphics/Graphic.h"

namespace {

// Being noreturn lets ReadBmp use it in a branch that leaves width, height and bpp unset.
[[noreturn]] void Damaged(const char* why)
{
    throw EInvalidGraphic(QStringLiteral("Bitmap image is not valid (%1)").arg(QLatin1String(why)));
}

class Reader
{
public:
    explicit Reader(const QByteArray& d) : d_(reinterpret_cast<const uchar*>(d.constData())), n_(d.size()) {}
    qint64 Size() const { return n_; }
    void Need(qint64 offset, qint64 count) const
    {
        // The sum is 64-bit, so offsets taken from 32-bit header fields cannot wrap round. A range
        // that ends exactly at the last byte passes: with 26 bytes, offset 22 and count 4 is
        // accepted.
        if (offset < 0 || count < 0 || offset + count > n_)
            Damaged("truncated");
    }
    quint16 U16(qint64 at) const
    {
        Need(at, 2);
        return qFromLittleEndian<quint16>(d_ + at);
    }
    quint32 U32(qint64 at) const
    {
        Need(at, 4);
        return qFromLittleEndian<quint32>(d_ + at);
    }
    qint32 I32(qint64 at) const { return qint32(U32(at)); }
    uchar U8(qint64 at) const
    {
        Need(at, 1);
        return d_[at];
    }
    const uchar* Ptr(qint64 at) const { return d_ + at; }

private:
    const uchar* d_;
    qint64 n_;
};

// A channel of a bit-field pixel: shift and width of the mask, the value scaled to 0..255.
struct Channel
{
    quint32 mask = 0;
    int shift = 0;
    int bits = 0;
    // Skips the low zero bits, then counts the ones: 0x03E0 gives shift 5 and bits 5. A zero mask
    // must return early, as the first loop would find no set bit to stop at.
    explicit Channel(quint32 m = 0) : mask(m)
    {
        if (!m)
            return;
        while (!((m >> shift) & 1))
            ++shift;
        while (shift + bits < 32 && ((m >> (shift + bits)) & 1))
            ++bits;
    }
    int Value(quint32 px) const
    {
        if (!mask)
            return 0;
        const quint32 v = (px & mask) >> shift;
        // Shifting a 32-bit 1 by 32 is undefined, hence the separate case for a full-width mask.
        const quint32 max = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
        // Adding half of max rounds to the nearest value: 16 in a 5-bit channel gives (4080 + 15)
        // / 31 = 132, and 31 gives 255. The product needs 64 bits for wide masks.
        return int((quint64(v) * 255 + max / 2) / max);
    }
};

// Walks pairs of bytes while x and y track the output position, with y counted from the first
// stored row. A non-zero first byte repeats the second; a zero makes the second a command: 0 ends
// the row, 1 ends the picture, 2 moves ahead, and a larger value announces that many literal
// pixels. Pixels that are skipped or not reached keep what the caller filled in.
void DecodeRle(const Reader& r, qint64 at, qint64 end, int bpp, int width, int height, bool topDown,
               QImage& img, const QList<QRgb>& palette)
{
    int x = 0, y = 0;
    auto put = [&](int index) {
        // A pixel outside the picture is dropped but still advances x, so an overlong run neither
        // wraps into the next row nor writes past this one.
        if (x < width && y < height) {
            const int row = topDown ? y : height - 1 - y;
            const QRgb c = index < palette.size() ? palette[index] : qRgb(0, 0, 0);
            reinterpret_cast<QRgb*>(img.scanLine(row))[x] = c;
        }
        ++x;
    };
    // Data that stops without an end command simply ends the loop; a move or literal block cut
    // short raises through the reader.
    while (at + 1 < end) {
        const int count = r.U8(at), value = r.U8(at + 1);
        at += 2;
        if (count > 0) {
            // At 4 bits the two halves of the byte alternate, high half first: count 5 with value
            // 0x3A puts 3, 10, 3, 10, 3.
            for (int i = 0; i < count; ++i)
                put(bpp == 8 ? value : (i & 1) ? (value & 0x0F) : (value >> 4));
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return;
        } else if (value == 2) {
            x += r.U8(at);
            y += r.U8(at + 1);
            at += 2;
        } else {
            const int bytes = bpp == 8 ? value : (value + 1) / 2;
            r.Need(at, bytes);
            for (int i = 0; i < value; ++i) {
                const int b = r.U8(at + (bpp == 8 ? i : i / 2));
                put(bpp == 8 ? b : (i & 1) ? (b & 0x0F) : (b >> 4));
            }
            // Literal blocks are padded to an even length: 5 pixels at 4 bits take 3 bytes, and at
            // moves on by 4.
            at += bytes + (bytes & 1);
        }
        if (y >= height)
            return;
    }
}

}  // namespace

// Works from header to palette to pixels, checking sizes before the image is allocated. Both info
// and used may be null, and they are filled only once decoding has succeeded.
QImage ReadBmp(const QByteArray& data, BmpInfo* info, qint64* used)
{
    Reader r(data);
    if (r.Size() < 14 + 12 || r.U8(0) != 'B' || r.U8(1) != 'M')
        Damaged("no bitmap header");
    const quint32 offBits = r.U32(10);
    const quint32 headerSize = r.U32(14);
    qint64 width, height;
    int bpp, compression = 0;
    quint32 clrUsed = 0;
    int paletteEntry = 4;
    quint32 masks[4] = {0, 0, 0, 0};
    // The 12-byte header has 16-bit sizes, no compression or colour count, and palette entries of
    // 3 bytes instead of 4.
    if (headerSize == 12) {
        width = r.U16(18);
        height = qint16(r.U16(20));
        bpp = r.U16(24);
        paletteEntry = 3;
    } else if (headerSize >= 40 && headerSize <= 124) {
        width = r.I32(18);
        height = r.I32(22);
        bpp = r.U16(28);
        compression = int(r.U32(30));
        clrUsed = r.U32(46);
        // Both branches read from offset 54. In a header of 52 bytes or more the masks are part of
        // it; after a 40-byte header they follow directly. The fourth, for alpha, is read only if
        // the header reaches 56 bytes or compression is 6; otherwise it stays 0.
        if (headerSize >= 52)
            for (int i = 0; i < (headerSize >= 56 ? 4 : 3); ++i)
                masks[i] = r.U32(54 + 4 * i);
        else if (compression == 3 || compression == 6)
            for (int i = 0; i < (compression == 6 ? 4 : 3); ++i)
                masks[i] = r.U32(14 + 40 + 4 * i);
    } else {
        Damaged("unknown header");
    }
    // A negative height marks rows stored from the top, so the sign must be taken before abs
    // removes it. The 64-bit type also lets abs handle the lowest 32-bit value.
    const bool topDown = height < 0;
    height = std::abs(height);
    if (width <= 0 || height <= 0)
        Damaged("no pixels");
    if (width * height > MaxGraphicPixels)
        Damaged("too many pixels");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        Damaged("unsupported depth");
    const bool rle = compression == 1 || compression == 2;
    if (compression == 1 && bpp != 8)
        Damaged("bad compression");
    if (compression == 2 && bpp != 4)
        Damaged("bad compression");
    if (compression != 0 && !rle && compression != 3 && compression != 6)
        Damaged("unsupported compression");
    if ((compression == 3 || compression == 6) && bpp != 16 && bpp != 32)
        Damaged("bad compression");
    if (topDown && rle)
        Damaged("bad compression");

    QList<QRgb> palette;
    if (bpp <= 8) {
        const qint64 max = qint64(1) << bpp;
        // A count of 0 stands for the full table, 16 entries at 4 bits. A larger count is cut to
        // what an index of bpp bits can reach.
        qint64 count = clrUsed ? qint64(clrUsed) : max;
        if (count > max)
            count = max;
        qint64 at = 14 + headerSize;
        if (headerSize == 40 && (compression == 3 || compression == 6))
            at += compression == 6 ? 16 : 12;
        r.Need(at, count * paletteEntry);
        for (qint64 i = 0; i < count; ++i) {
            const uchar* p = r.Ptr(at + i * paletteEntry);
            // Entries are stored blue, green, red.
            palette.append(qRgb(p[2], p[1], p[0]));
        }
    }

    // Each row is padded to a multiple of 4 bytes: 5 pixels at 24 bits are 120 bits, and (120 +
    // 31) / 32 * 4 gives 16 bytes.
    const qint64 stride = ((width * bpp + 31) / 32) * 4;
    // The row loop below uses the unchecked Ptr, so the whole pixel block is checked here.
    // Run-length data has no length known in advance; DecodeRle checks it while reading.
    if (!rle)
        r.Need(offBits, stride * height);
    else
        r.Need(offBits, 2);

    bool alpha = false;
    // Alpha counts only when a mask names it. A plain 32-bit file with a 40-byte header has
    // masks[3] at 0, so its fourth byte is ignored and the image is opaque.
    if (bpp == 32 && masks[3] && (compression == 3 || compression == 6 || headerSize >= 56))
        alpha = true;
    QImage img(int(width), int(height), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (img.isNull())
        Damaged("too many pixels");
    img.fill(qRgb(0, 0, 0));

    if (rle) {
        // Top-down run-length data was refused above, so the row order is fixed here.
        DecodeRle(r, offBits, r.Size(), bpp, int(width), int(height), false, img, palette);
    } else {
        Channel red, green, blue, alphaChannel;
        if (bpp == 16) {
            if (compression == 3 || compression == 6) {
                red = Channel(masks[0]), green = Channel(masks[1]), blue = Channel(masks[2]);
            } else {
                // Without masks, 16-bit pixels hold 5 bits per channel with red highest and the
                // top bit unused; WriteBmp packs them the same way.
                red = Channel(0x7C00), green = Channel(0x03E0), blue = Channel(0x001F);
            }
        } else if (bpp == 32 && (compression == 3 || compression == 6)) {
            red = Channel(masks[0]), green = Channel(masks[1]), blue = Channel(masks[2]);
        }
        if (alpha)
            alphaChannel = Channel(masks[3]);
        const bool fields32 = bpp == 32 && (compression == 3 || compression == 6);
        for (qint64 row = 0; row < height; ++row) {
            const uchar* src = r.Ptr(offBits + row * stride);
            QRgb* dst = reinterpret_cast<QRgb*>(img.scanLine(int(topDown ? row : height - 1 - row)));
            for (qint64 x = 0; x < width; ++x) {
                QRgb c;
                switch (bpp) {
                case 1:
                case 4:
                case 8: {
                    const qint64 bit = x * bpp;
                    // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 starts at bit
                    // 12, so it is byte 1 shifted by 8 - 4 - 4 = 0, the low half.
                    const int index = (src[bit / 8] >> (8 - bpp - int(bit % 8))) & ((1 << bpp) - 1);
                    c = index < palette.size() ? palette[index] : qRgb(0, 0, 0);
                    break;
                }
                case 16: {
                    const quint32 px = qFromLittleEndian<quint16>(src + x * 2);
                    c = qRgb(red.Value(px), green.Value(px), blue.Value(px));
                    break;
                }
                case 24:
                    c = qRgb(src[x * 3 + 2], src[x * 3 + 1], src[x * 3]);
                    break;
                default: {
                    const quint32 px = qFromLittleEndian<quint32>(src + x * 4);
                    if (fields32)
                        c = qRgba(red.Value(px), green.Value(px), blue.Value(px), alpha ? alphaChannel.Value(px) : 255);
                    else
                        c = qRgba(src[x * 4 + 2], src[x * 4 + 1], src[x * 4], alpha ? alphaChannel.Value(px) : 255);
                    break;
                }
                }
                dst[x] = c;
            }
        }
    }
    if (info) {
        info->BitsPerPixel = bpp;
        info->Palette = palette;
    }
    if (used) {
        // The size field is used only if it covers the pixels and stays within the data. With
        // pixels ending at 70 and 100 bytes at hand, a field of 80 gives 80, while 0 or 200 gives
        // 70. Run-length files claim all the data.
        const quint32 fileSize = r.U32(2);
        *used = rle || fileSize < offBits + stride * height || fileSize > quint64(r.Size())
                    ? (rle ? r.Size() : offBits + stride * height)
                    : fileSize;
    }
    return img;
}

namespace {

// Lists the distinct colours in order of first appearance, with alpha forced opaque. It stops with
// an empty list at the first colour beyond 2 to the power bpp, so callers must treat empty as no
// exact palette.
QList<QRgb> PaletteOf(const QImage& image, int bpp)
{
    const int max = 1 << bpp;
    QList<QRgb> palette;
    QHash<QRgb, int> seen;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = line[x] | 0xFF000000u;
            if (!seen.contains(c)) {
                if (palette.size() == max)
                    return {};  // too many colours: the caller quantises
                seen.insert(c, int(palette.size()));
                palette.append(c);
            }
        }
    }
    if (bpp == 1 && palette.size() <= 2) {
        // Black first, as a monochrome bitmap has it.
        QList<QRgb> mono = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
        bool fits = true;
        // An all-white picture also gets both entries, while a red and blue one keeps its own two
        // colours.
        for (QRgb c : palette)
            fits = fits && mono.contains(c);
        if (fits)
            return mono;
    }
    return palette;
}

// Palette indices already chosen; pictures are mostly runs of one colour, so the last one is
// checked before the table.
struct NearestCache
{
    QHash<QRgb, int> found;
    QRgb lastColour = 0;
    // -1 means nothing has been looked up yet, so the initial lastColour cannot pass for a match.
    int lastIndex = -1;
};

// Picks the entry with the smallest squared RGB distance, the lower index winning a tie. With
// black and white, grey 128 is 49152 from black and 48387 from white, so it becomes white. The
// cache is keyed by colour alone and therefore serves one palette only.
int Nearest(const QList<QRgb>& palette, QRgb c, NearestCache& cache)
{
    if (cache.lastIndex >= 0 && cache.lastColour == c)
        return cache.lastIndex;
    cache.lastColour = c;
    auto it = cache.found.constFind(c);
    if (it != cache.found.constEnd())
        return cache.lastIndex = *it;
    int best = 0;
    int bestDistance = INT_MAX;
    for (int i = 0; i < palette.size(); ++i) {
        const int dr = qRed(palette[i]) - qRed(c), dg = qGreen(palette[i]) - qGreen(c), db = qBlue(palette[i]) - qBlue(c);
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    cache.found.insert(c, best);
    return cache.lastIndex = best;
}

// Does no range check: the buffer must already reach past the offset, which is why WriteBmp sizes
// it before any Put call.
void PutU16(QByteArray& out, int at, quint16 v)
{
    qToLittleEndian(v, out.data() + at);
}

void PutU32(QByteArray& out, int at, quint32 v)
{
    qToLittleEndian(v, out.data() + at);
}

}  // namespace

// BitsPerPixel has to be 1, 4, 8, 16, 24 or 32, as TBitmap supplies it. Alpha is stored only at 32
// bits.
QByteArray WriteBmp(const QImage& source, const BmpInfo& info)
{
    const QImage image = source.convertToFormat(source.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const int bpp = info.BitsPerPixel;
    const int width = image.width(), height = image.height();
    QList<QRgb> palette;
    if (bpp <= 8) {
        // The caller's palette comes first, then the picture's exact colours, then the start of a
        // quantised table. For 300 colours at 4 bits PaletteOf gives nothing, so the first 16
        // entries of the converted image's table are taken; its pixels are not used, as Nearest
        // matches the originals later.
        palette = info.Palette;
        if (palette.isEmpty())
            palette = PaletteOf(image, bpp);
        if (palette.isEmpty()) {
            const QImage indexed = image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
            palette = indexed.colorTable().mid(0, 1 << bpp);
        }
        if (palette.isEmpty())
            palette = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    }
    const qint64 stride = ((qint64(width) * bpp + 31) / 32) * 4;
    const int paletteBytes = int(palette.size()) * 4;
    // Alpha needs bit fields and a header that names the alpha mask (version 4).
    const bool alpha = bpp == 32 && image.hasAlphaChannel();
    const quint32 headerSize = alpha ? 108 : 40;
    const quint32 offBits = 14 + headerSize + paletteBytes;
    const qint64 total = offBits + stride * height;
    // The zero fill is relied on: header fields not set below, the fourth byte of palette entries
    // and the row padding stay 0, and the packed indices are ORed into the bytes.
    QByteArray out(total, '\0');
    out[0] = 'B';
    out[1] = 'M';
    PutU32(out, 2, quint32(total));
    PutU32(out, 10, offBits);
    PutU32(out, 14, headerSize);
    PutU32(out, 18, quint32(width));
    // A positive height declares bottom-up rows, which the pixel loop matches by starting at the
    // last image row.
    PutU32(out, 22, quint32(height));
    PutU16(out, 26, 1);
    PutU16(out, 28, quint16(bpp));
    PutU32(out, 30, alpha ? 3 : 0);
    PutU32(out, 34, quint32(stride * height));
    PutU32(out, 46, quint32(palette.size()));
    if (alpha) {
        // These masks must agree with the pixel loop, which writes blue, green, red, alpha bytes,
        // read back as one little-endian number.
        PutU32(out, 54, 0x00FF0000);
        PutU32(out, 58, 0x0000FF00);
        PutU32(out, 62, 0x000000FF);
        PutU32(out, 66, 0xFF000000);
        PutU32(out, 70, 0x73524742);  // colour space 'sRGB'
    }
    for (int i = 0; i < palette.size(); ++i) {
        uchar* p = reinterpret_cast<uchar*>(out.data()) + 14 + headerSize + 4 * i;
        p[0] = uchar(qBlue(palette[i]));
        p[1] = uchar(qGreen(palette[i]));
        p[2] = uchar(qRed(palette[i]));
    }
    NearestCache nearest;
    for (int row = 0; row < height; ++row) {
        const QRgb* src = reinterpret_cast<const QRgb*>(image.constScanLine(height - 1 - row));
        uchar* dst = reinterpret_cast<uchar*>(out.data()) + offBits + row * stride;
        for (int x = 0; x < width; ++x) {
            const QRgb c = src[x];
            switch (bpp) {
            case 1:
            case 4:
            case 8: {
                // Forcing alpha to opaque lets pixels that differ only in alpha share one cache
                // entry.
                const int index = Nearest(palette, c | 0xFF000000u, nearest);
                const int bit = x * bpp;
                dst[bit / 8] |= uchar(index << (8 - bpp - bit % 8));
                break;
            }
            case 16: {
                // Only the top 5 bits of a channel survive: 200 is stored as 25 and ReadBmp brings
                // it back as 206.
                const quint16 v = quint16(((qRed(c) >> 3) << 10) | ((qGreen(c) >> 3) << 5) | (qBlue(c) >> 3));
                qToLittleEndian(v, dst + x * 2);
                break;
            }
            case 24:
                dst[x * 3] = uchar(qBlue(c));
                dst[x * 3 + 1] = uchar(qGreen(c));
                dst[x * 3 + 2] = uchar(qRed(c));
                break;
            default:
                dst[x * 4] = uchar(qBlue(c));
                dst[x * 4 + 1] = uchar(qGreen(c));
                dst[x * 4 + 2] = uchar(qRed(c));
                dst[x * 4 + 3] = alpha ? uchar(qAlpha(c)) : 0;
                break;
            }
        }
    }
    return out;
}

// Keeps colours exact when there are at most 256 and dithers otherwise. Alpha is dropped by the
// RGB32 conversion, and a null image gives a null result.
QImage ToIndexed8(const QImage& source)
{
    if (source.isNull())
        return QImage();
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const QList<QRgb> palette = PaletteOf(image, 8);
    if (palette.isEmpty())
        return image.convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither);
    QHash<QRgb, int> index;
    for (int i = 0; i < palette.size(); ++i)
        index.insert(palette[i], i);
    QImage out(image.size(), QImage::Format_Indexed8);
    if (out.isNull())
        throw EInvalidGraphic(QStringLiteral("Out of memory for a bitmap"));
    out.setColorTable(palette);
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uchar* dst = out.scanLine(y);
        // PaletteOf saw these same pixels with the same opaque alpha, so each lookup finds its
        // entry and the default index is not needed.
        for (int x = 0; x < image.width(); ++x)
            dst[x] = uchar(index.value(src[x] | 0xFF000000u));
    }
    return out;
}
