/*
 * Writes a picture as a single-frame GIF, compressing its pixels with LZW. The bitmap functions
 * lead to WriteGif, which emits the header, colour table and descriptors, then passes the 8-bit
 * pixels to the coder and adds the closing bytes. The coder packs codes into bytes and bytes into
 * length-prefixed blocks. Sizes are checked before any output, since the size fields hold 16 bits
 * and the coder reads the first pixel unconditionally.
 */
#include "report/export/GifWriter.h"

#include <array>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/BmpCodec.h"
#include "platform/rtl/SafeFiles.h"
#include "platform/rtl/Streams.h"

namespace {

constexpr int kHashSize = 5003;
constexpr int kHashShift = 4;
constexpr int kMaxBits = 12;
constexpr int kMaxMaxCode = 1 << kMaxBits;  // 4096: no code is handed out from here
constexpr int kInitBits = 9;
constexpr int kClearCode = 256;
constexpr int kEndCode = 257;
constexpr int kSubBlock = 254;

// One call's coder: the code table lives here and nowhere else.
class LzwCoder
{
public:
    LzwCoder(TStream* stream) : stream_(stream) {}

    void Encode(const QImage& image)
    {
        const int width = image.width();
        const int height = image.height();
        ClearHash();
        nBits_ = kInitBits;
        maxCode_ = (1 << nBits_) - 1;
        freeEnt_ = kClearCode + 2;
        Output(kClearCode);
        int ent = image.constScanLine(0)[0];
        int x = 1;
        for (int y = 0; y < height; ++y) {
            const uchar* row = image.constScanLine(y);
            for (; x < width; ++x) {
                const int c = row[x];
                // The key joins the next pixel to the current string's code, which is below 4096
                // and so fits the low 12 bits. For c = 65 and ent = 66 the key is 266306 and the
                // first slot 1106; that slot formula cannot exceed 4095.
                const qint32 fcode = (qint32(c) << kMaxBits) + ent;
                int i = (c << kHashShift) ^ ent;
                if (hash_[i] == fcode) {
                    ent = codes_[i];
                    continue;
                }
                if (hash_[i] >= 0) {
                    // Collisions step backwards by a fixed distance: from slot 4000 the step is
                    // 1003, giving 2997, 1994, 991, then -12 wrapped to 4991. The table size is
                    // prime, so the steps can reach every slot, and at most 3838 entries leave
                    // free ones to stop at.
                    const int disp = i == 0 ? 1 : kHashSize - i;
                    bool found = false;
                    do {
                        i -= disp;
                        if (i < 0)
                            i += kHashSize;
                        if (hash_[i] == fcode) {
                            found = true;
                            break;
                        }
                    } while (hash_[i] > 0);
                    if (found) {
                        ent = codes_[i];
                        continue;
                    }
                }
                Output(ent);
                if (freeEnt_ < kMaxMaxCode) {
                    codes_[i] = quint16(freeEnt_++);
                    hash_[i] = fcode;
                } else {
                    // The codes have run out, so the table starts afresh. The clear code still
                    // goes out at the old 12-bit width, which the decoder expects; clearFlag_
                    // makes Output drop to 9 bits right after it.
                    ClearHash();
                    freeEnt_ = kClearCode + 2;
                    clearFlag_ = true;
                    Output(kClearCode);
                }
                ent = c;
            }
            // Only the first row starts at 1, its first pixel having seeded ent; strings run on
            // across row ends.
            x = 0;
        }
        Output(ent);
        Output(kEndCode);
        while (bitCount_ > 0) {
            Put(uchar(accumulator_ & 0xFF));
            accumulator_ >>= 8;
            bitCount_ = std::max(0, bitCount_ - 8);
        }
        Flush();
    }

private:
    void ClearHash() { hash_.fill(-1); }

    void Output(int code)
    {
        // Codes are packed lowest bit first: a 9-bit 256 on an empty accumulator puts out 0x00 and
        // leaves one set bit. At most 7 leftover bits plus 12 new ones fit in the 32.
        accumulator_ |= quint32(code) << bitCount_;
        bitCount_ += nBits_;
        while (bitCount_ >= 8) {
            Put(uchar(accumulator_ & 0xFF));
            accumulator_ >>= 8;
            bitCount_ -= 8;
        }
        if (clearFlag_) {
            nBits_ = kInitBits;
            maxCode_ = (1 << nBits_) - 1;
            clearFlag_ = false;
        } else if (freeEnt_ > maxCode_) {
            ++nBits_;
            // At 12 bits the limit becomes 4096, which freeEnt_ cannot exceed, so the width stops
            // growing there.
            maxCode_ = nBits_ == kMaxBits ? kMaxMaxCode : (1 << nBits_) - 1;
        }
    }

    void Put(uchar byte)
    {
        block_[++fill_] = byte;
        if (fill_ >= kSubBlock)
            Flush();
    }

    void Flush()
    {
        // A zero length byte would end the image data, so an empty block must not be written.
        if (fill_ == 0)
            return;
        block_[0] = uchar(fill_);
        stream_->WriteBuffer(block_.data(), fill_ + 1);
        fill_ = 0;
    }

    TStream* stream_;
    std::array<qint32, kHashSize> hash_;
    std::array<quint16, kHashSize> codes_{};
    int nBits_ = kInitBits;
    int maxCode_ = 0;
    int freeEnt_ = 0;
    bool clearFlag_ = false;
    quint32 accumulator_ = 0;
    int bitCount_ = 0;
    std::array<uchar, 256> block_{};  // the length byte, then up to 254 data bytes
    int fill_ = 0;
};

void CheckGifSize(int width, int height)
{
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
        throw EInvalidGraphic(QStringLiteral("A picture of %1 × %2 pixels cannot be written as GIF").arg(width).arg(height));
}

void PutU16(QByteArray& out, int value)
{
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

}  // namespace

void WriteGif(TStream* stream, const QImage& image)
{
    CheckGifSize(image.width(), image.height());
    const QImage indexed = image.format() == QImage::Format_Indexed8 ? image : ToIndexed8(image);
    QByteArray head("GIF89a");
    PutU16(head, indexed.width());
    PutU16(head, indexed.height());
    head.append(char(231));  // global table of 256 entries, colour resolution 6
    head.append('\0');       // background index
    head.append('\0');       // pixel aspect ratio
    const QList<QRgb> table = indexed.colorTable();
    // The header announces 256 entries, so a shorter table is filled up with black.
    for (int i = 0; i < 256; ++i) {
        const QRgb c = i < table.size() ? table[i] : 0;
        head.append(char(qRed(c)));
        head.append(char(qGreen(c)));
        head.append(char(qBlue(c)));
    }
    head.append(QByteArray("\x21\xF9\x04\x00\x00\x00\x00\x00", 8));  // control extension, no transparency
    head.append(QByteArray("\x21\xFE\x0A", 3));
    // The 0x0A before this text counts its 10 characters; the two must change together.
    head.append("ZovaRizoza");
    head.append('\0');
    head.append(char(0x2C));
    PutU16(head, 0);
    PutU16(head, 0);
    PutU16(head, indexed.width());
    PutU16(head, indexed.height());
    head.append('\0');  // no local table, not interlaced
    // The minimum code size: 8 bits puts the clear code at 256, the end code at 257 and the first
    // width at 9, matching the coder's constants.
    head.append(char(8));
    stream->WriteBuffer(head);
    LzwCoder(stream).Encode(indexed);
    stream->WriteBuffer(QByteArray("\x00\x3B", 2));
}

void GIFSaveToStream(TStream* stream, TBitmap* bitmap)
{
    const QImage& image = bitmap->Image();
    CheckGifSize(image.width(), image.height());
    WriteGif(stream, ToIndexed8(image));
}

void GIFSaveToFile(const QString& fileName, TBitmap* bitmap)
{
    // Refuses a bad size before SaveFileSafely is entered, so no file work starts for a picture
    // that cannot be written.
    CheckGifSize(bitmap->Width(), bitmap->Height());
    SaveFileSafely(fileName, [bitmap](TStream* stream) { GIFSaveToStream(stream, bitmap); });
}
