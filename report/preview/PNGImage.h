#pragma once

// The report library's PNG picture: reads and writes PNG files (ISO/IEC 15948) on zlib alone and
// keeps every chunk of a file as an object of its own, so that a loaded picture is saved again with
// its ancillary chunks. The decoded pixels live in an image store held by the header chunk: rows of
// RowStride bytes (top row first), 24-bit pixels blue, green, red, a colour table of up to 256
// entries, and apart from the rows an alpha plane and a plane of the low bytes of 16-bit samples.
//
// Every error is an exception of the codec's own class carrying one of the constant texts below.
// Sizes read from a file are never trusted: a chunk longer than the stream, an image store above
// 2^28 pixels or a compressed text above 16 MiB is refused before anything is allocated.

#include "platform/graphics/Graphic.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

#include <QByteArray>
#include <QImage>
#include <QRgb>
#include <QString>
#include <QVector>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

KILNAR_EXCEPTION_CLASS(EPngError, Exception)
KILNAR_EXCEPTION_CLASS(EPngUnexpectedEnd, Exception)
KILNAR_EXCEPTION_CLASS(EPngInvalidCRC, Exception)
KILNAR_EXCEPTION_CLASS(EPngInvalidIHDR, Exception)
KILNAR_EXCEPTION_CLASS(EPNGMissingMultipleIDAT, Exception)
KILNAR_EXCEPTION_CLASS(EPNGZLIBError, Exception)
KILNAR_EXCEPTION_CLASS(EPNGInvalidPalette, Exception)
KILNAR_EXCEPTION_CLASS(EPNGInvalidFileHeader, Exception)
KILNAR_EXCEPTION_CLASS(EPNGIHDRNotFirst, Exception)
KILNAR_EXCEPTION_CLASS(EPNGSizeExceeds, Exception)
KILNAR_EXCEPTION_CLASS(EPNGUnknownCriticalChunk, Exception)
KILNAR_EXCEPTION_CLASS(EPNGUnknownCompression, Exception)
KILNAR_EXCEPTION_CLASS(EPNGUnknownInterlace, Exception)
KILNAR_EXCEPTION_CLASS(EPNGNoImageData, Exception)
KILNAR_EXCEPTION_CLASS(EPNGCouldNotLoadResource, Exception)
KILNAR_EXCEPTION_CLASS(EPNGCannotChangeTransparent, Exception)
KILNAR_EXCEPTION_CLASS(EPNGHeaderNotPresent, Exception)
KILNAR_EXCEPTION_CLASS(EPNGInvalidNewSize, Exception)
KILNAR_EXCEPTION_CLASS(EPNGInvalidSpec, Exception)
KILNAR_EXCEPTION_CLASS(EPNGOutMemory, Exception)

// The codec's messages, as they stand.
namespace PngText {
extern const char* const InvalidFileHeader;
extern const char* const UnexpectedEnd;
extern const char* const IHDRNotFirst;
extern const char* const UnknownCriticalChunk;
extern const char* const NoImageData;
extern const char* const InvalidCRC;
extern const char* const InvalidIHDR;
extern const char* const SizeExceeds;
extern const char* const UnknownCompression;
extern const char* const UnknownInterlace;
extern const char* const InvalidPalette;
extern const char* const MissingMultipleIDAT;
extern const char* const ZLIBError;
extern const char* const UnknownPalEntry;
extern const char* const CannotAssignChunk;
extern const char* const CannotAddChunk;
extern const char* const CannotAddInvalidImage;
extern const char* const CouldNotLoadResource;
extern const char* const OutMemory;
extern const char* const CannotChangeTransparent;
extern const char* const HeaderNotPresent;
extern const char* const InvalidNewSize;
extern const char* const InvalidSpec;
// zlib's results -6 to 2, indexed by result + 6.
extern const char* const ZLIBErrors[9];
}

enum TFilter { pfNone, pfSub, pfUp, pfAverage, pfPaeth };
using TFilters = quint8;  // one bit a filter: 1 << pfNone ... 1 << pfPaeth
constexpr TFilters FilterBit(TFilter f) { return TFilters(1u << f); }
enum TInterlaceMethod { imNone, imAdam7 };
using TCompressionLevel = int;  // 0 to 9
enum TPNGTransparencyMode { ptmNone, ptmBit, ptmPartial };
enum TUnitType { utUnknown, utMeter };

constexpr int COLOR_GRAYSCALE = 0;
constexpr int COLOR_RGB = 2;
constexpr int COLOR_PALETTE = 3;
constexpr int COLOR_GRAYSCALEALPHA = 4;
constexpr int COLOR_RGBALPHA = 6;

struct TIHDRData {
    quint32 Width = 0;
    quint32 Height = 0;
    quint8 BitDepth = 0;
    quint8 ColorType = 0;
    quint8 CompressionMethod = 0;
    quint8 FilterMethod = 0;
    quint8 InterlaceMethod = 0;
};

class TPNGObject;
class TChunkIHDR;

// The CRC-32 of the PNG format over a table built on first use.
quint32 update_crc(quint32 crc, const quint8* bytes, qint64 count);

// zlib inflation and deflation of a whole text. Inflation stops at maxOutput bytes (failing). Both
// answer false with zlib's message in errorText on failure.
bool InflateText(const QByteArray& input, QByteArray& output, QString& errorText, qint64 maxOutput);
bool DeflateText(const QByteArray& input, int level, QByteArray& output, QString& errorText);

// ---- chunks --------------------------------------------------------------------------------------

class TChunk
{
public:
    explicit TChunk(TPNGObject* owner);
    virtual ~TChunk() = default;

    // The chunk's four-letter name as its class knows it; empty for a plain chunk.
    virtual QByteArray GetName() const { return {}; }
    virtual std::unique_ptr<TChunk> CloneEmpty(TPNGObject* owner) const;
    virtual void Assign(const TChunk& source);
    // Reads size data bytes and the CRC; true when the CRC matches (a mismatch raises).
    virtual bool LoadFromStream(TStream* stream, const QByteArray& chunkName, qint64 size);
    virtual bool SaveToStream(TStream* stream);

    TPNGObject* OwnerImage() const { return FOwner; }
    const QByteArray& Name() const { return FName; }
    void SetName(const QByteArray& name) { FName = name; }
    QString GetChunkName() const { return QString::fromLatin1(FName); }
    QByteArray& Data() { return FData; }
    const QByteArray& Data() const { return FData; }
    qint64 ChunkDataSize() const { return FData.size(); }
    void ResizeData(qint64 size);
    int GetIndex() const;
    TChunkIHDR* GetHeader() const;

protected:
    bool SaveData(TStream* stream);
    TPNGObject* FOwner;
    QByteArray FName;
    QByteArray FData;
};

// A chunk class's own kind: CloneEmpty makes a new, empty chunk of the same class.
template <class Self, class Base = TChunk>
class TChunkOf : public Base
{
public:
    using Base::Base;
    std::unique_ptr<TChunk> CloneEmpty(TPNGObject* owner) const override { return std::make_unique<Self>(owner); }
};

class TChunkIEND : public TChunkOf<TChunkIEND>
{
public:
    using TChunkOf::TChunkOf;
    QByteArray GetName() const override { return "IEND"; }
};

// The header: the image's kind and size, and the image store.
class TChunkIHDR : public TChunkOf<TChunkIHDR>
{
public:
    using TChunkOf::TChunkOf;
    QByteArray GetName() const override { return "IHDR"; }
    void Assign(const TChunk& source) override;
    bool LoadFromStream(TStream* stream, const QByteArray& chunkName, qint64 size) override;
    bool SaveToStream(TStream* stream) override;

    TIHDRData HeaderData;
    // The image store.
    int PixelBits() const { return FBitsPerPixel; }  // store bits per pixel: 1, 4, 8 or 24
    qint64 RowStride() const { return FRowStride; }
    bool UsesPalette() const { return FBitsPerPixel <= 8; }
    std::vector<quint8> ImageData;  // RowStride × Height, the top row first
    std::vector<quint8> AlphaPlane;  // Width × Height for colour types 4 and 6
    std::vector<quint8> LowBytePlane;  // RowStride × Height for 16-bit images
    QVector<QRgb> ColorTable;  // 2 to the power of PixelBits entries for palette stores

    void PrepareImageData();
    void FreeImageData();

private:
    friend class TPNGObject;
    int FBitsPerPixel = 0;
    qint64 FRowStride = 0;
};

class TChunkPLTE : public TChunkOf<TChunkPLTE>
{
public:
    using TChunkOf::TChunkOf;
    QByteArray GetName() const override { return "PLTE"; }
    void Assign(const TChunk& source) override;
    bool LoadFromStream(TStream* stream, const QByteArray& chunkName, qint64 size) override;
    bool SaveToStream(TStream* stream) override;
    int EntryCount = 0;
};

class TChunkgAMA : public TChunkOf<TChunkgAMA>
{
public:
    explicit TChunkgAMA(TPNGObject* owner);
    QByteArray GetName() const override { return "gAMA"; }
    void Assign(const TChunk& source) override;
    bool LoadFromStream(TStream* stream, const QByteArray& chunkName, qint64 size) override;
    quint32 Gamma();
    void SetGamma(quint32 value);
};

class TChunktRNS : public TChunkOf<TChunktRNS>
{
public:
    explicit TChunktRNS(TPNGObject* owner);
    QByteArray GetName() const override { return "tRNS"; }
    void Assign(const TChunk& source) override;
    bool LoadFromStream(TStream* stream, const QByteArray& chunkName, qint64 size) override;
    bool SaveToStream(TStream* stream) override;
    // The colour for colour types 0, 2 and 3 (Windows order: red in the low byte); 0 when none.
    quint32 TransparentColor() const;
    void SetTransparentColor(quint32 color);
    std::array<quint8, 256> AlphaValues;
    bool KeyTransparency = false;
};

class TChunkpHYs : public TChunkOf<TChunkpHYs>
{
public:
    using TChunkOf::TChunkOf;
    QByteArray GetName() const override { return "pHYs"; }
    void Assign(const TChunk& source) override;
    bool LoadFromStream(TStream* stream, const QByteArray& chunkName, qint64 size) override;
    bool SaveToStream(TStream* stream) override;
    quint32 UnitsPerX = 0;
    quint32 UnitsPerY = 0;
    TUnitType UnitType = utUnknown;
};

class TChunktIME : public TChunkOf<TChunktIME>
{
public:
    using TChunkOf::TChunkOf;
    QByteArray GetName() const override { return "tIME"; }
    void Assign(const TChunk& source) override;
    bool LoadFromStream(TStream* stream, const QByteArray& chunkName, qint64 size) override;
    bool SaveToStream(TStream* stream) override;
    quint16 Year = 0;
    quint8 Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

class TChunktEXt : public TChunkOf<TChunktEXt>
{
public:
    using TChunkOf::TChunkOf;
    QByteArray GetName() const override { return "tEXt"; }
    void Assign(const TChunk& source) override;
    bool LoadFromStream(TStream* stream, const QByteArray& chunkName, qint64 size) override;
    bool SaveToStream(TStream* stream) override;
    QByteArray Keyword;
    QByteArray Text;
};

class TChunkzTXt : public TChunkOf<TChunkzTXt, TChunktEXt>
{
public:
    using TChunkOf::TChunkOf;
    QByteArray GetName() const override { return "zTXt"; }
    bool LoadFromStream(TStream* stream, const QByteArray& chunkName, qint64 size) override;
    bool SaveToStream(TStream* stream) override;
};

// The image data: read from a run of IDAT chunks, written as chunks of MaxIdatSize bytes.
class TChunkIDAT : public TChunkOf<TChunkIDAT>
{
public:
    using TChunkOf::TChunkOf;
    QByteArray GetName() const override { return "IDAT"; }
    bool LoadFromStream(TStream* stream, const QByteArray& chunkName, qint64 size) override;
    bool SaveToStream(TStream* stream) override;
};

// A chunk class by name, in the registry's order; the built-in ones first.
using TChunkFactory = std::function<std::unique_ptr<TChunk>(TPNGObject*)>;
void RegisterChunk(const QByteArray& name, TChunkFactory factory);
std::unique_ptr<TChunk> ChunkForName(TPNGObject* image, const QByteArray& name);

// The owned chunks of an image. When the image is complete the first is the IHDR and the last the
// IEND.
class TPNGList
{
public:
    explicit TPNGList(TPNGObject* owner) : FOwner(owner) {}
    int Count() const { return int(FItems.size()); }
    TChunk* Item(int index) const;
    template <class T> T* ItemFromClass() const
    {
        for (const auto& c : FItems)
            if (auto* t = dynamic_cast<T*>(c.get()))
                return t;
        return nullptr;
    }
    template <class T> T* FindChunk() const { return ItemFromClass<T>(); }
    // Adds a new chunk of class T where the format wants it (raises by the placement rules).
    template <class T> T* Add()
    {
        auto chunk = std::make_unique<T>(FOwner);
        T* raw = chunk.get();
        Place(std::move(chunk));
        return raw;
    }
    void Append(std::unique_ptr<TChunk> chunk) { FItems.push_back(std::move(chunk)); }
    void Insert(std::unique_ptr<TChunk> chunk, int position);
    void RemoveChunk(TChunk* chunk);
    void Clear() { FItems.clear(); }
    int IndexOf(const TChunk* chunk) const;

private:
    void Place(std::unique_ptr<TChunk> chunk);
    TPNGObject* FOwner;
    std::vector<std::unique_ptr<TChunk>> FItems;
};

// ---- the picture -------------------------------------------------------------------------------

class TPNGObject : public TGraphic
{
    KILNAR_CLASS(TPNGObject, TGraphic)
public:
    TPNGObject();
    // An empty image of that kind: all pixels and alphas 0.
    TPNGObject(int colorType, int bitDepth, int width, int height);
    ~TPNGObject() override;

    TPNGList& ChunkList() { return FChunkList; }
    const TPNGList& ChunkList() const { return FChunkList; }
    TChunkIHDR* GetHeader() const;
    bool HeaderPresent() const;
    void ClearChunks();
    bool Empty() const override { return FChunkList.Count() == 0; }
    int Width() const override;
    int Height() const override;
    void SetWidth(int value) override { Resize(value, Height()); }
    void SetHeight(int value) override { Resize(Width(), value); }

    void LoadFromStream(TStream* stream) override;
    void SaveToStream(TStream* stream) override;
    // The program's own resources (Qt resources under ":/").
    void LoadFromResourceName(const QString& name);
    void LoadFromResourceID(int id);

    TFilters Filters = FilterBit(pfSub);
    TCompressionLevel CompressionLevel = 7;
    TInterlaceMethod InterlaceMethod = imNone;
    int MaxIdatSize() const { return FMaxIdatSize; }
    void SetMaxIdatSize(int value);
    static QString GetLibraryVersion() { return QStringLiteral("1.564"); }

    std::array<quint8, 256> GammaMap;
    std::array<quint8, 256> InverseGammaMap;
    void InitializeGamma();
    bool BuildingImage = false;

    TChunktEXt* AddtEXt(const QByteArray& keyword, const QByteArray& text);
    TChunkzTXt* AddzTXt(const QByteArray& keyword, const QByteArray& text);
    bool HasPixelInformation() const;
    TChunkpHYs* GetPixelInformation();

    // Pixel access: colours in Windows order (red in the low byte); outside the image 0 / nothing.
    virtual quint32 GetPixels(int x, int y) const;
    virtual void SetPixels(int x, int y, quint32 color);
    quint8* GetScanline(int row) const;
    quint8* GetAlphaScanline(int row) const;
    quint8* GetExtraScanline(int row) const;
    void Resize(int newWidth, int newHeight);
    // Bytes of one unfiltered row of width pixels, and the filters' byte distance.
    void GetPixelInfo(int& rowSize, int& pixelStep) const;
    int RowBytesFor(int width) const;

    // Transparency.
    TPNGTransparencyMode TransparencyMode() const;
    quint32 GetTransparentColor() const;
    void SetTransparentColor(quint32 color);
    void RemoveTransparency();
    void CreateAlpha();

    // The colour table from an outside palette (up to 256 entries).
    void SetPalette(const QVector<QRgb>& palette);

    // Copies of another image; from and to bitmaps.
    void AssignPNG(const TPNGObject& source);
    void Assign(TPersistent* source) override;
    void AssignTo(TPersistent* dest) override;
    void LoadFromClipboard();
    void SaveToClipboard();

    // Plain, by key colour or blended through the alpha values.
    void Draw(TCanvas* canvas, const QRect& rect, bool smooth) override;
    // At the physical size the pHYs chunk gives, when it gives one in pixels per metre.
    void DrawUsingPixelInformation(TCanvas* canvas, const QPoint& point);

    // The image as a picture: palette, grey and RGB stores without alpha as they are; with alpha or
    // a key colour as a premultiplied picture whose transparent pixels have alpha 0.
    QImage ToImage() const;
    // Draws into rect of a raster picture, whose pixels are read for blending.
    void DrawOnImage(QImage& target, const QRect& rect) const;
    // From a picture of the graphics layer: indexed pictures of 1, 4 (held as 8) or 8 bits keep their
    // palette and depth, others become 24-bit RGB (alpha dropped).
    void AssignImage(const QImage& image, int bitsPerPixel, bool transparent, quint32 transparentColor);

    // The graphic's transparency flag follows the chunks.
    void TransparencyChanged();

    template <class E> [[noreturn]] static void RaiseError(const char* text) { throw E(QString::fromUtf8(text)); }

protected:
    TPNGList FChunkList;
    int FMaxIdatSize = 65535;
};

// Makes PNG pictures known to the picture system: the "png" extension and the signature, asked
// after JPEG's. The program and the tests call it once at start.
void RegisterPNGGraphic();

// The palette used for palette images before their PLTE is read: a 6 × 6 × 6 cube and greys.
QVector<QRgb> HalftonePalette();
