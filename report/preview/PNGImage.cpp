/*
 * Reads, keeps, edits and writes a PNG picture as an ordered list of chunk objects.
 * TPNGObject::LoadFromStream checks the signature, has ChunkForName make an object for each chunk
 * it keeps, appends it to the list and only then lets it load, because loaders reach the header
 * through their owner. The gamma maps in the picture are shared state: the gAMA loader fills them,
 * the palette loader applies them and the palette writer reverses them. Saving walks the list in
 * order, so the places that TPNGList::Place picks decide the layout of the file.
 */
#include "report/preview/PNGImage.h"

#include "platform/graphics/JpegImage.h"
#include "platform/rtl/SysUtils.h"

#include <QFile>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace PngText {
const char* const InvalidFileHeader =
    "The file being readed is not a valid \"Portable Network Graphics\" image because it contains an invalid "
    "header. This file may be corruped, try obtaining it again.";
const char* const UnexpectedEnd =
    "This \"Portable Network Graphics\" image is invalid because the decoder found an unexpected end of the file.";
const char* const IHDRNotFirst =
    "This \"Portable Network Graphics\" image is not supported or it might be invalid.\r\n(IHDR chunk is not the first)";
const char* const UnknownCriticalChunk =
    "This \"Portable Network Graphics\" image contains an unknown critical part which could not be decoded.";
const char* const NoImageData = "This \"Portable Network Graphics\" image contains no data.";
const char* const InvalidCRC =
    "This \"Portable Network Graphics\" image is not valid because it contains invalid pieces of data (crc error)";
const char* const InvalidIHDR =
    "The \"Portable Network Graphics\" image could not be loaded because one of its main piece of data (ihdr) might "
    "be corrupted";
const char* const SizeExceeds =
    "This \"Portable Network Graphics\" image is not supported because either it's width or height exceeds the "
    "maximum size, which is 65535 pixels length.";
const char* const UnknownCompression =
    "This \"Portable Network Graphics\" image is encoded with an unknown compression scheme which could not be "
    "decoded.";
const char* const UnknownInterlace =
    "This \"Portable Network Graphics\" image uses an unknown interlace scheme which could not be decoded.";
const char* const InvalidPalette = "The \"Portable Network Graphics\" image contains an invalid palette.";
const char* const MissingMultipleIDAT =
    "This \"Portable Network Graphics\" image is invalid because it has missing image parts.";
const char* const ZLIBError =
    "Could not decompress the image because it contains invalid compressed data.\r\n Description: ";
const char* const UnknownPalEntry = "There is no such palette entry.";
const char* const CannotAssignChunk = "The chunks must be compatible to be assigned.";
const char* const CannotAddChunk =
    "The program tried to add a existent critical chunk to the current image which is not allowed.";
const char* const CannotAddInvalidImage =
    "It's not allowed to add a new chunk because the current image is invalid.";
const char* const CouldNotLoadResource = "The png image could not be loaded from the resource ID.";
const char* const OutMemory =
    "Some operation could not be performed because the system is out of resources. Close some windows and try "
    "again.";
const char* const CannotChangeTransparent =
    "Setting bit transparency color is not allowed for png images containing alpha value for each pixel "
    "(COLOR_RGBALPHA and COLOR_GRAYSCALEALPHA)";
const char* const HeaderNotPresent =
    "This operation is not valid because the current image contains no valid header.";
const char* const InvalidNewSize = "The new size provided for image resizing is invalid.";
const char* const InvalidSpec =
    "The \"Portable Network Graphics\" could not be created because invalid image type parameters have being "
    "provided.";
// Indexed by the zlib result plus 6: -6 picks the first text, 0 the seventh, 2 the last.
const char* const ZLIBErrors[9] = {"incompatible version (-6)", "buffer error (-5)", "insufficient memory (-4)",
                                   "data error (-3)", "stream error (-2)", "file error (-1)", "(0)",
                                   "stream end (1)", "need dictionary (2)"};
}  // namespace PngText

namespace {

const quint8 Signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
// A compressed text never inflates beyond this.
constexpr qint64 MaxTextSize = 16 * 1024 * 1024;

// Going through quint8 keeps a byte above 127 from being sign-extended. The bytes 0, 1, 134, 160
// give 65536 + 34304 + 160 = 100000.
quint32 ReadBE32(const char* p)
{
    const auto* b = reinterpret_cast<const quint8*>(p);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

void AppendBE32(QByteArray& out, quint32 v)
{
    out.append(char(v >> 24));
    out.append(char(v >> 16));
    out.append(char(v >> 8));
    out.append(char(v));
}

// Each entry is the CRC-32 remainder of one byte value, worked out bit by bit with the reflected
// polynomial. The static is built on the first call and kept.
std::array<quint32, 256>& CrcTable()
{
    static std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

struct Registered {
    QByteArray name;
    TChunkFactory factory;
};

// The first entry with a matching name is the one ChunkForName uses, so a factory registered later
// under a built-in name is never reached.
std::vector<Registered>& Registry()
{
    static std::vector<Registered> registry = [] {
        std::vector<Registered> r;
        auto add = [&r](const QByteArray& name, TChunkFactory f) { r.push_back({name, std::move(f)}); };
        add("IEND", [](TPNGObject* o) { return std::make_unique<TChunkIEND>(o); });
        add("IHDR", [](TPNGObject* o) { return std::make_unique<TChunkIHDR>(o); });
        add("IDAT", [](TPNGObject* o) { return std::make_unique<TChunkIDAT>(o); });
        add("PLTE", [](TPNGObject* o) { return std::make_unique<TChunkPLTE>(o); });
        add("gAMA", [](TPNGObject* o) { return std::make_unique<TChunkgAMA>(o); });
        add("tRNS", [](TPNGObject* o) { return std::make_unique<TChunktRNS>(o); });
        add("pHYs", [](TPNGObject* o) { return std::make_unique<TChunkpHYs>(o); });
        add("tIME", [](TPNGObject* o) { return std::make_unique<TChunktIME>(o); });
        add("tEXt", [](TPNGObject* o) { return std::make_unique<TChunktEXt>(o); });
        add("zTXt", [](TPNGObject* o) { return std::make_unique<TChunkzTXt>(o); });
        return r;
    }();
    return registry;
}

// A chunk's length must fit PNG's own limit and the bytes the stream still holds (data and CRC).
void CheckChunkLength(TStream* stream, quint32 length)
{
    // Runs before a loader sizes its buffer, so a false length cannot ask for more memory than the
    // stream has bytes. A length of 100 with 103 bytes left fails, since 100 + 4 is above 103; the
    // sum is in 64 bits and cannot wrap.
    if (length > 0x7FFFFFFFu || qint64(length) + 4 > stream->Size() - stream->Position())
        TPNGObject::RaiseError<EPngUnexpectedEnd>(PngText::UnexpectedEnd);
}

}  // namespace

// Works on the raw running state, so a CRC can be fed in pieces: callers start with 0xFFFFFFFF,
// pass the name and then the data, and invert the bits at the end.
quint32 update_crc(quint32 crc, const quint8* bytes, qint64 count)
{
    const auto& table = CrcTable();
    for (qint64 i = 0; i < count; ++i)
        crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

// Inflates a zlib stream in steps of 256 bytes. On failure output is empty and errorText holds the
// reason; on success errorText is left alone.
bool InflateText(const QByteArray& input, QByteArray& output, QString& errorText, qint64 maxOutput)
{
    output.clear();
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        errorText = QString::fromLatin1(z.msg ? z.msg : "");
        return false;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    z.avail_in = uInt(input.size());
    char staging[256];
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(staging);
        z.avail_out = sizeof staging;
        const int r = inflate(&z, Z_NO_FLUSH);
        const qint64 produced = qint64(sizeof staging - z.avail_out);
        // Checked before appending, so output never passes the limit: with a maximum of 1000,
        // three rounds give 768 bytes and a full fourth would make 1024, which is refused.
        if (output.size() + produced > maxOutput) {
            errorText = QStringLiteral("text too long");
            inflateEnd(&z);
            output.clear();
            return false;
        }
        output.append(staging, produced);
        if (r == Z_STREAM_END)
            break;
        // A stream that can make no more progress is as broken as a failing one.
        if (r != Z_OK || (produced == 0 && z.avail_in == 0)) {
            // When zlib leaves no message the code picks one: an input that ends too early can
            // give -5, index 1, "buffer error". The clamp keeps an unlisted code inside the table.
            errorText = QString::fromLatin1(z.msg ? z.msg : PngText::ZLIBErrors[std::clamp(r + 6, 0, 8)]);
            inflateEnd(&z);
            output.clear();
            return false;
        }
    }
    inflateEnd(&z);
    return true;
}

bool DeflateText(const QByteArray& input, int level, QByteArray& output, QString& errorText)
{
    output.clear();
    z_stream z{};
    if (deflateInit(&z, level) != Z_OK) {
        errorText = QString::fromLatin1(z.msg ? z.msg : "");
        return false;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    z.avail_in = uInt(input.size());
    char staging[256];
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(staging);
        z.avail_out = sizeof staging;
        // All input is there from the start, so each call asks deflate to finish; Z_OK only means
        // that the 256 bytes were filled and another round is needed.
        const int r = deflate(&z, Z_FINISH);
        output.append(staging, qint64(sizeof staging - z.avail_out));
        if (r == Z_STREAM_END)
            break;
        if (r < 0) {
            errorText = QString::fromLatin1(z.msg ? z.msg : "");
            deflateEnd(&z);
            output.clear();
            return false;
        }
    }
    deflateEnd(&z);
    return true;
}

void RegisterChunk(const QByteArray& name, TChunkFactory factory)
{
    Registry().push_back({name, std::move(factory)});
}

// A name without a factory gets a plain TChunk, which keeps the bytes as read and writes them back
// unchanged.
std::unique_ptr<TChunk> ChunkForName(TPNGObject* image, const QByteArray& name)
{
    for (const Registered& r : Registry())
        if (r.name == name) {
            auto chunk = r.factory(image);
            chunk->SetName(name);
            return chunk;
        }
    auto chunk = std::make_unique<TChunk>(image);
    chunk->SetName(name);
    return chunk;
}

// ---- TChunk ------------------------------------------------------------------------------------

TChunk::TChunk(TPNGObject* owner) : FOwner(owner) {}

std::unique_ptr<TChunk> TChunk::CloneEmpty(TPNGObject* owner) const
{
    return std::make_unique<TChunk>(owner);
}

void TChunk::Assign(const TChunk& source)
{
    FName = source.FName;
    FData = source.FData;
}

void TChunk::ResizeData(qint64 size)
{
    FData.resize(size);
}

// Reads the data and the CRC behind it. The CRC covers the name and the data but not the length. A
// bad chunk raises an error rather than giving false; this base version returns true or does not
// return.
bool TChunk::LoadFromStream(TStream* stream, const QByteArray& chunkName, qint64 size)
{
    FName = chunkName;
    ResizeData(size);
    char crcBytes[4];
    if (stream->Read(FData.data(), size) != size || stream->Read(crcBytes, 4) != 4)
        TPNGObject::RaiseError<EPngUnexpectedEnd>(PngText::UnexpectedEnd);
    quint32 crc = update_crc(0xFFFFFFFFu, reinterpret_cast<const quint8*>(FName.constData()), 4);
    crc = update_crc(crc, reinterpret_cast<const quint8*>(FData.constData()), FData.size()) ^ 0xFFFFFFFFu;
    if (crc != ReadBE32(crcBytes))
        TPNGObject::RaiseError<EPngInvalidCRC>(PngText::InvalidCRC);
    return true;
}

// Writes length, name, data and CRC in one go: 4 + 4 + 4 bytes around the data, so an empty chunk
// takes 12.
bool TChunk::SaveData(TStream* stream)
{
    QByteArray out;
    out.reserve(FData.size() + 12);
    AppendBE32(out, quint32(FData.size()));
    // The name must fill exactly four bytes: a shorter one is padded with zeros, a longer one cut.
    out.append(FName.leftJustified(4, '\0', true));
    out.append(FData);
    const quint32 crc = update_crc(0xFFFFFFFFu, reinterpret_cast<const quint8*>(out.constData()) + 4,
                                   FData.size() + 4) ^ 0xFFFFFFFFu;
    AppendBE32(out, crc);
    stream->WriteBuffer(out);
    return true;
}

// Derived chunks rebuild FData from their fields here and then call SaveData; the base class has
// its bytes ready.
bool TChunk::SaveToStream(TStream* stream)
{
    return SaveData(stream);
}

int TChunk::GetIndex() const
{
    return FOwner ? FOwner->ChunkList().IndexOf(this) : -1;
}

TChunkIHDR* TChunk::GetHeader() const
{
    return FOwner->GetHeader();
}

// ---- PLTE --------------------------------------------------------------------------------------

void TChunkPLTE::Assign(const TChunk& source)
{
    const auto* p = dynamic_cast<const TChunkPLTE*>(&source);
    if (!p)
        TPNGObject::RaiseError<EPngError>(PngText::CannotAssignChunk);
    // Only the count is taken over: the colours are in the header's ColorTable, where SaveToStream
    // finds them.
    EntryCount = p->EntryCount;
}

bool TChunkPLTE::LoadFromStream(TStream* stream, const QByteArray& chunkName, qint64 size)
{
    const bool ok = TChunk::LoadFromStream(stream, chunkName, size);
    if (!ok)
        return false;
    // An entry is three bytes, so 768 bytes are the most, and 770 is refused because it leaves a
    // remainder of 2.
    if (size % 3 != 0 || size / 3 > 256)
        TPNGObject::RaiseError<EPNGInvalidPalette>(PngText::InvalidPalette);
    EntryCount = int(size / 3);
    QVector<QRgb> palette(EntryCount);
    const auto* b = reinterpret_cast<const quint8*>(FData.constData());
    // The map is the identity unless a gAMA chunk has been loaded before this one.
    const auto& g = FOwner->GammaMap;
    for (int i = 0; i < EntryCount; ++i)
        palette[i] = qRgb(g[b[3 * i]], g[b[3 * i + 1]], g[b[3 * i + 2]]);
    FOwner->SetPalette(palette);
    return true;
}

// Rebuilds the data from the header's ColorTable and takes the gamma correction back out through
// InverseGammaMap. A count of 0 means the size of the table; entries beyond the table are written
// black.
bool TChunkPLTE::SaveToStream(TStream* stream)
{
    TChunkIHDR* header = GetHeader();
    if (EntryCount == 0)
        EntryCount = int(header->ColorTable.size());
    ResizeData(qint64(EntryCount) * 3);
    const auto& inv = FOwner->InverseGammaMap;
    for (int i = 0; i < EntryCount; ++i) {
        const QRgb c = i < header->ColorTable.size() ? header->ColorTable[i] : qRgb(0, 0, 0);
        FData[3 * i] = char(inv[qRed(c)]);
        FData[3 * i + 1] = char(inv[qGreen(c)]);
        FData[3 * i + 2] = char(inv[qBlue(c)]);
    }
    return SaveData(stream);
}

// ---- gAMA --------------------------------------------------------------------------------------

TChunkgAMA::TChunkgAMA(TPNGObject* owner) : TChunkOf(owner)
{
    SetGamma(1);
}

void TChunkgAMA::Assign(const TChunk& source)
{
    auto* g = dynamic_cast<const TChunkgAMA*>(&source);
    if (!g)
        TPNGObject::RaiseError<EPngError>(PngText::CannotAssignChunk);
    SetGamma(const_cast<TChunkgAMA*>(g)->Gamma());
}

// Returns the integer as stored in the file, the gamma times 100000. Data of any length but 4 is
// first replaced by the value 1, so this getter can change the chunk, and Assign needs its
// const_cast.
quint32 TChunkgAMA::Gamma()
{
    if (FData.size() != 4) {
        ResizeData(4);
        SetGamma(1);
    }
    return ReadBE32(FData.constData());
}

void TChunkgAMA::SetGamma(quint32 value)
{
    FData.clear();
    AppendBE32(FData, value);
}

bool TChunkgAMA::LoadFromStream(TStream* stream, const QByteArray& chunkName, qint64 size)
{
    const bool ok = TChunk::LoadFromStream(stream, chunkName, size);
    if (!ok)
        return false;
    const quint32 value = Gamma();
    // A gamma of 0 would divide by zero, so the maps stay as they are.
    if (value != 0) {
        // A stored 45455 (1/2.2) makes the exponent about 1 and leaves colours alone. With 100000
        // it is 1/2.2: value 64 becomes pow(0.251, 0.4545) * 255, rounded 136, so GammaMap[64] is
        // 136 and InverseGammaMap[136] is 64.
        const double exponent = 1.0 / (double(value) / 100000.0 * 2.2);
        for (int i = 0; i < 256; ++i) {
            const double base = i / 255.0;
            const double p = exponent == 0 ? 1.0 : base == 0 ? 0.0 : std::pow(base, exponent);
            const int v = std::clamp(int(Round(p * 255)), 0, 255);
            FOwner->GammaMap[size_t(i)] = quint8(v);
            // Where several inputs land on one output the largest wins. Outputs no input reaches
            // keep what the map held: with 100000, input 1 already gives 21, so entries 1 to 20
            // are not written.
            FOwner->InverseGammaMap[size_t(v)] = quint8(i);
        }
    }
    return true;
}

// ---- tRNS --------------------------------------------------------------------------------------

TChunktRNS::TChunktRNS(TPNGObject* owner) : TChunkOf(owner)
{
    AlphaValues.fill(255);
}

void TChunktRNS::Assign(const TChunk& source)
{
    TChunk::Assign(source);
    if (auto* t = dynamic_cast<const TChunktRNS*>(&source)) {
        AlphaValues = t->AlphaValues;
        KeyTransparency = t->KeyTransparency;
    }
}

bool TChunktRNS::LoadFromStream(TStream* stream, const QByteArray& chunkName, qint64 size)
{
    const bool ok = TChunk::LoadFromStream(stream, chunkName, size);
    if (!ok)
        return false;
    if (size > 256)
        TPNGObject::RaiseError<EPNGInvalidPalette>(PngText::InvalidPalette);
    AlphaValues.fill(255);
    std::copy(FData.constBegin(), FData.constEnd(), AlphaValues.begin());
    switch (GetHeader()->HeaderData.ColorType) {
    case COLOR_GRAYSCALE:
    case COLOR_RGB:
        KeyTransparency = true;
        break;
    case COLOR_PALETTE:
        // A palette counts as having one transparent colour when exactly one entry is not 255:
        // 255, 0, 255 does, 0, 128 does not.
        KeyTransparency = std::count_if(FData.constBegin(), FData.constEnd(), [](char c) { return quint8(c) != 255; }) == 1;
        break;
    default:
        break;
    }
    return true;
}

bool TChunktRNS::SaveToStream(TStream* stream)
{
    // The alpha values go back over the loaded bytes; the length stays, so entries past it are not
    // stored.
    if (FData.size() <= 256)
        std::copy(AlphaValues.begin(), AlphaValues.begin() + FData.size(), FData.begin());
    return SaveData(stream);
}

// ---- pHYs, tIME --------------------------------------------------------------------------------

void TChunkpHYs::Assign(const TChunk& source)
{
    TChunk::Assign(source);
    if (auto* p = dynamic_cast<const TChunkpHYs*>(&source)) {
        UnitsPerX = p->UnitsPerX;
        UnitsPerY = p->UnitsPerY;
        UnitType = p->UnitType;
    }
}

bool TChunkpHYs::LoadFromStream(TStream* stream, const QByteArray& chunkName, qint64 size)
{
    const bool ok = TChunk::LoadFromStream(stream, chunkName, size);
    // Two numbers of 4 bytes and a unit byte make 9. With another length the chunk stays in the
    // list and the fields keep their values.
    if (ok && size == 9) {
        UnitsPerX = ReadBE32(FData.constData());
        UnitsPerY = ReadBE32(FData.constData() + 4);
        UnitType = TUnitType(quint8(FData[8]));
    }
    return ok;
}

bool TChunkpHYs::SaveToStream(TStream* stream)
{
    FData.clear();
    AppendBE32(FData, UnitsPerX);
    AppendBE32(FData, UnitsPerY);
    FData.append(char(UnitType));
    return SaveData(stream);
}

void TChunktIME::Assign(const TChunk& source)
{
    TChunk::Assign(source);
    if (auto* t = dynamic_cast<const TChunktIME*>(&source)) {
        Year = t->Year;
        Month = t->Month;
        Day = t->Day;
        Hour = t->Hour;
        Minute = t->Minute;
        Second = t->Second;
    }
}

bool TChunktIME::LoadFromStream(TStream* stream, const QByteArray& chunkName, qint64 size)
{
    const bool ok = TChunk::LoadFromStream(stream, chunkName, size);
    if (ok && size == 7) {
        const auto* b = reinterpret_cast<const quint8*>(FData.constData());
        // High byte first: 7 and 208 give 7 * 256 + 208 = 2000.
        Year = quint16((b[0] << 8) | b[1]);
        Month = b[2];
        Day = b[3];
        Hour = b[4];
        Minute = b[5];
        Second = b[6];
    }
    return ok;
}

bool TChunktIME::SaveToStream(TStream* stream)
{
    FData.clear();
    FData.append(char(Year >> 8));
    FData.append(char(Year));
    for (quint8 v : {Month, Day, Hour, Minute, Second})
        FData.append(char(v));
    return SaveData(stream);
}

// ---- tEXt, zTXt --------------------------------------------------------------------------------

void TChunktEXt::Assign(const TChunk& source)
{
    TChunk::Assign(source);
    if (auto* t = dynamic_cast<const TChunktEXt*>(&source)) {
        Keyword = t->Keyword;
        Text = t->Text;
    }
}

bool TChunktEXt::LoadFromStream(TStream* stream, const QByteArray& chunkName, qint64 size)
{
    const bool ok = TChunk::LoadFromStream(stream, chunkName, size);
    if (ok && size > 2) {
        // Keyword and text are parted by the first zero byte: "Title", 0, "Hello". Without a zero
        // all of the data is the keyword.
        const qsizetype zero = FData.indexOf('\0');
        Keyword = zero < 0 ? FData : FData.left(zero);
        Text = zero < 0 ? QByteArray() : FData.mid(zero + 1);
    }
    return ok;
}

bool TChunktEXt::SaveToStream(TStream* stream)
{
    FData = Keyword + QByteArray(1, '\0') + Text;
    return SaveData(stream);
}

bool TChunkzTXt::LoadFromStream(TStream* stream, const QByteArray& chunkName, qint64 size)
{
    // The inherited loader also puts the compressed bytes into Text, which is why Text is cleared
    // below before inflating.
    const bool ok = TChunktEXt::LoadFromStream(stream, chunkName, size);
    if (ok && size > 3) {
        const qsizetype zero = FData.indexOf('\0');
        Keyword = zero < 0 ? FData : FData.left(zero);
        Text.clear();
        if (zero >= 0) {
            QByteArray inflated;
            QString error;
            // A compression method byte follows the zero, so the compressed text starts two bytes
            // after it. If inflating fails or passes MaxTextSize, Text stays empty and the picture
            // still loads.
            if (InflateText(FData.mid(zero + 2), inflated, error, MaxTextSize))
                Text = inflated;
        }
    }
    return ok;
}

bool TChunkzTXt::SaveToStream(TStream* stream)
{
    // This also changes Text itself: after saving, an empty text is one space.
    if (Text.isEmpty())
        Text = " ";
    QByteArray deflated;
    QString error;
    if (!DeflateText(Text, FOwner->CompressionLevel, deflated, error))
        return true;  // the chunk is left out of the file
    // The first zero ends the keyword, the second is the method byte, 0 for deflate.
    FData = Keyword + QByteArray(2, '\0') + deflated;
    return SaveData(stream);
}

// ---- the chunk list ----------------------------------------------------------------------------

TChunk* TPNGList::Item(int index) const
{
    return index >= 0 && index < Count() ? FItems[size_t(index)].get() : nullptr;
}

// Compares addresses. A chunk not in the list, or a null from ItemFromClass, gives -1, and Place
// builds on that.
int TPNGList::IndexOf(const TChunk* chunk) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[size_t(i)].get() == chunk)
            return i;
    return -1;
}

void TPNGList::Insert(std::unique_ptr<TChunk> chunk, int position)
{
    position = std::clamp(position, 0, Count());
    FItems.insert(FItems.begin() + position, std::move(chunk));
}

// Erasing destroys the chunk, so the caller's pointer is dead afterwards. A chunk not in the list
// changes nothing.
void TPNGList::RemoveChunk(TChunk* chunk)
{
    for (auto it = FItems.end(); it != FItems.begin();) {
        --it;
        if (it->get() == chunk) {
            FItems.erase(it);
            return;
        }
    }
}

// Takes ownership of a chunk and puts it where the format wants it, or raises an error before the
// list is touched.
void TPNGList::Place(std::unique_ptr<TChunk> chunk)
{
    const TChunk* c = chunk.get();
    const bool critical = dynamic_cast<const TChunkIHDR*>(c) || dynamic_cast<const TChunkIDAT*>(c)
                          || dynamic_cast<const TChunkPLTE*>(c) || dynamic_cast<const TChunkIEND*>(c);
    // Header, palette, image data and end chunk can be added only while the picture is being
    // built.
    if (!FOwner->BuildingImage && critical)
        TPNGObject::RaiseError<EPngError>(PngText::CannotAddChunk);
    // These three may occur once in a picture, even while it is being built.
    if ((dynamic_cast<const TChunkgAMA*>(c) && ItemFromClass<TChunkgAMA>())
        || (dynamic_cast<const TChunktRNS*>(c) && ItemFromClass<TChunktRNS>())
        || (dynamic_cast<const TChunkpHYs*>(c) && ItemFromClass<TChunkpHYs>()))
        TPNGObject::RaiseError<EPngError>(PngText::CannotAddChunk);
    if (!FOwner->BuildingImage && (!ItemFromClass<TChunkIHDR>() || !ItemFromClass<TChunkIEND>()))
        TPNGObject::RaiseError<EPngError>(PngText::CannotAddInvalidImage);

    chunk->SetName(chunk->GetName());
    const int header = IndexOf(ItemFromClass<TChunkIHDR>());
    // Right behind the header means ahead of the image data: adding gAMA to IHDR, PLTE, IDAT, IEND
    // gives IHDR, gAMA, PLTE, IDAT, IEND.
    if (dynamic_cast<const TChunkgAMA*>(c) || dynamic_cast<const TChunkpHYs*>(c) || dynamic_cast<const TChunkPLTE*>(c)) {
        Insert(std::move(chunk), header + 1);
    } else if (dynamic_cast<const TChunkIEND*>(c)) {
        Insert(std::move(chunk), Count());
    } else if (dynamic_cast<const TChunkIHDR*>(c)) {
        Insert(std::move(chunk), 0);
    } else if (dynamic_cast<const TChunktRNS*>(c)) {
        // The transparency refers to palette entries, so it comes after the palette; without one
        // it goes before the image data.
        if (TChunk* plte = ItemFromClass<TChunkPLTE>())
            Insert(std::move(chunk), IndexOf(plte) + 1);
        else if (TChunk* idat = ItemFromClass<TChunkIDAT>())
            Insert(std::move(chunk), IndexOf(idat));
        else
            Insert(std::move(chunk), header + 1);
    } else {
        // All other chunks, image data included, go just before the end chunk, or last while there
        // is none.
        const int end = IndexOf(ItemFromClass<TChunkIEND>());
        Insert(std::move(chunk), end < 0 ? Count() : end);
    }
}

// ---- the picture: container ----------------------------------------------------------------------

TPNGObject::TPNGObject() : FChunkList(this)
{
    InitializeGamma();
}

TPNGObject::~TPNGObject()
{
    ClearChunks();
}

void TPNGObject::InitializeGamma()
{
    for (int i = 0; i < 256; ++i)
        GammaMap[size_t(i)] = InverseGammaMap[size_t(i)] = quint8(i);
}

// The maps go back to the identity along with the chunks, so that the gamma of one picture does
// not colour the next.
void TPNGObject::ClearChunks()
{
    InitializeGamma();
    FChunkList.Clear();
}

bool TPNGObject::HeaderPresent() const
{
    return FChunkList.Count() > 0 && dynamic_cast<TChunkIHDR*>(FChunkList.Item(0));
}

TChunkIHDR* TPNGObject::GetHeader() const
{
    if (!HeaderPresent())
        RaiseError<EPNGHeaderNotPresent>(PngText::HeaderNotPresent);
    return static_cast<TChunkIHDR*>(FChunkList.Item(0));
}

int TPNGObject::Width() const
{
    return HeaderPresent() ? int(GetHeader()->HeaderData.Width) : 0;
}

int TPNGObject::Height() const
{
    return HeaderPresent() ? int(GetHeader()->HeaderData.Height) : 0;
}

void TPNGObject::SetMaxIdatSize(int value)
{
    FMaxIdatSize = std::max(value, 65535);
}

TChunktEXt* TPNGObject::AddtEXt(const QByteArray& keyword, const QByteArray& text)
{
    // The list owns the new chunk; the pointer is for the caller to use, not to delete.
    TChunktEXt* c = FChunkList.Add<TChunktEXt>();
    c->Keyword = keyword;
    c->Text = text;
    return c;
}

TChunkzTXt* TPNGObject::AddzTXt(const QByteArray& keyword, const QByteArray& text)
{
    TChunkzTXt* c = FChunkList.Add<TChunkzTXt>();
    c->Keyword = keyword;
    c->Text = text;
    return c;
}

bool TPNGObject::HasPixelInformation() const
{
    return FChunkList.ItemFromClass<TChunkpHYs>() != nullptr;
}

// Asking creates the chunk if there is none, so a caller that only wants to know uses
// HasPixelInformation.
TChunkpHYs* TPNGObject::GetPixelInformation()
{
    TChunkpHYs* p = FChunkList.ItemFromClass<TChunkpHYs>();
    if (!p) {
        p = FChunkList.Add<TChunkpHYs>();
        p->UnitType = utMeter;
    }
    return p;
}

void TPNGObject::LoadFromStream(TStream* stream)
{
    ClearChunks();
    char sig[8];
    if (stream->Read(sig, 8) != 8 || !std::equal(sig, sig + 8, reinterpret_cast<const char*>(Signature)))
        RaiseError<EPNGInvalidFileHeader>(PngText::InvalidFileHeader);
    bool hasIdat = false;
    for (;;) {
        char head[8];
        if (stream->Read(head, 4) != 4)
            RaiseError<EPngUnexpectedEnd>(PngText::UnexpectedEnd);
        if (stream->Read(head + 4, 4) != 4)
            RaiseError<EPngUnexpectedEnd>(PngText::UnexpectedEnd);
        const quint32 length = ReadBE32(head);
        const QByteArray name(head + 4, 4);
        if (FChunkList.Count() == 0 && name != "IHDR")
            RaiseError<EPNGIHDRNotFirst>(PngText::IHDRNotFirst);
        CheckChunkLength(stream, length);
        // These are passed over with their data and CRC, 4 bytes more than the length. Loading
        // therefore makes one IDAT object at most.
        if (name == "cHRM" || (name == "IDAT" && hasIdat)) {
            stream->Seek(qint64(length) + 4, soCurrent);
            continue;
        }
        auto chunk = ChunkForName(this, name);
        TChunk* raw = chunk.get();
        // Appended before it loads: GetHeader must find the header as item 0 while the later
        // chunks read their data.
        FChunkList.Append(std::move(chunk));
        if (raw->GetName().isEmpty() && !(quint8(name[0]) & 0x20))
            RaiseError<EPNGUnknownCriticalChunk>(PngText::UnknownCriticalChunk);
        const bool ok = raw->LoadFromStream(stream, name, qint64(length));
        if (name == "IDAT")
            hasIdat = true;
        // Bytes after the end chunk stay unread in the stream.
        if (!ok || name == "IEND")
            break;
    }
    if (!hasIdat)
        RaiseError<EPNGNoImageData>(PngText::NoImageData);
    // The format requires the palette of a palette image; without it no pixel has a colour.
    if (GetHeader()->HeaderData.ColorType == COLOR_PALETTE && !FChunkList.ItemFromClass<TChunkPLTE>())
        RaiseError<EPNGInvalidPalette>(PngText::InvalidPalette);
    // Comes last, when header, palette and transparency chunk are all in the list.
    TransparencyChanged();
}

void TPNGObject::SaveToStream(TStream* stream)
{
    stream->WriteBuffer(Signature, 8);
    for (int i = 0; i < FChunkList.Count(); ++i)
        FChunkList.Item(i)->SaveToStream(stream);
}

void TPNGObject::LoadFromResourceName(const QString& name)
{
    QFile file(name.startsWith(QLatin1Char(':')) ? name : QStringLiteral(":/") + name);
    if (!file.open(QIODevice::ReadOnly))
        RaiseError<EPNGCouldNotLoadResource>(PngText::CouldNotLoadResource);
    TMemoryStream bytes;
    const QByteArray data = file.readAll();
    bytes.WriteBuffer(data);
    // Writing leaves the position at the end, and loading must start at the signature.
    bytes.SetPosition(0);
    LoadFromStream(&bytes);
}

void TPNGObject::LoadFromResourceID(int id)
{
    LoadFromResourceName(QString::number(id));
}

void TPNGObject::AssignPNG(const TPNGObject& source)
{
    InterlaceMethod = source.InterlaceMethod;
    SetMaxIdatSize(source.MaxIdatSize());
    CompressionLevel = source.CompressionLevel;
    Filters = source.Filters;
    ClearChunks();
    // Copied after ClearChunks, which has just reset both maps.
    GammaMap = source.GammaMap;
    InverseGammaMap = source.InverseGammaMap;
    for (int i = 0; i < source.FChunkList.Count(); ++i) {
        const TChunk* from = source.FChunkList.Item(i);
        auto chunk = from->CloneEmpty(this);
        TChunk* raw = chunk.get();
        // As in loading, the copy joins the list before it takes over the contents, so that its
        // Assign can reach owner and header.
        FChunkList.Append(std::move(chunk));
        raw->Assign(*from);
    }
    TransparencyChanged();
}

void RegisterPNGGraphic()
{
    // A second call finds the extension already bound to this class and does nothing.
    if (GraphicClassForExtension(QStringLiteral("png")) == TPNGObject::StaticClass())
        return;
    RegisterFileFormat(QStringLiteral("png"), QStringLiteral("Portable Network Graphics"), TPNGObject::StaticClass());
    TGraphicSignature signature;
    signature.GraphicClass = TPNGObject::StaticClass();
    signature.Bytes = QByteArray(reinterpret_cast<const char*>(Signature), 8);
    signature.MinLength = 8;
    RegisterGraphicSignature(signature, TJPEGImage::StaticClass());
}
