#pragma once

// The drawing records with which a workbook carries pictures: one store per workbook holding each
// distinct picture once (the data of MSODRAWINGGROUP), and per sheet with pictures a drawing of
// picture-frame shapes that refer to the store (the data of that sheet's MSODRAWING records).

#include <QByteArray>
#include <QList>
#include <memory>
#include <vector>

#include "platform/rtl/Streams.h"

// Blip types of the store.
constexpr quint8 ESCHER_BLIP_EMF = 2;
constexpr quint8 ESCHER_BLIP_WMF = 3;
constexpr quint8 ESCHER_BLIP_JPEG = 5;
constexpr quint8 ESCHER_BLIP_PNG = 6;
constexpr quint8 ESCHER_BLIP_DIB = 7;
constexpr quint8 ESCHER_BLIP_TIFF = 0x11;

// Picture shapes one drawing holds: its ids run from drawing id x 1024 + 1 to + 1023, the next
// id being the following drawing's group shape.
constexpr int ESCHER_MAX_SHAPES = 1023;

class TEscherRec;

// A record body (its own bytes) and its child records.
class TEscherStream : public TMemoryStream
{
    KILNAR_CLASS(TEscherStream, TMemoryStream)
public:
    ~TEscherStream() override;
    TEscherRec* Add(int version, int instance, quint16 type);
    // A container (version 15).
    TEscherRec* AddCont(int instance, quint16 type) { return Add(15, instance, type); }
    // The low size bytes of value, little-endian.
    void WriteVal(quint32 value, int size);
    // The children only.
    virtual void Flush(TStream* stream);

protected:
    std::vector<TEscherRec*> children_;
};

class TEscherRec : public TEscherStream
{
    KILNAR_CLASS(TEscherRec, TEscherStream)
public:
    TEscherRec(int version, int instance, quint16 type) : Version(version), Instance(instance), Type(type) {}
    // Header (version | instance << 4, type, GetESize), own bytes, children.
    void Flush(TStream* stream) override;
    // Own bytes and every child with its header.
    qint64 GetESize();

    int Version;
    int Instance;
    quint16 Type;
};

// A picture's bytes as the store keeps them.
class TEscherPicture : public TMemoryStream
{
    KILNAR_CLASS(TEscherPicture, TMemoryStream)
public:
    explicit TEscherPicture(quint8 blipType) : BlipType(blipType) {}
    // Size of the blip data.
    virtual qint64 GetESize() = 0;
    // Writes the blip data.
    virtual void Flush(TStream* stream) = 0;

    const quint8 BlipType;
};

// A bitmap (PNG, JPEG, DIB): a tag byte 0xFF, then the bytes.
class TEscherBitmap : public TEscherPicture
{
    KILNAR_CLASS(TEscherBitmap, TEscherPicture)
public:
    using TEscherPicture::TEscherPicture;
    qint64 GetESize() override { return Size() + 1; }
    void Flush(TStream* stream) override;
};

// A metafile: a 34-byte header with its bounds and size, then the bytes.
class TEscherMetafile : public TEscherPicture
{
    KILNAR_CLASS(TEscherMetafile, TEscherPicture)
public:
    using TEscherPicture::TEscherPicture;
    qint64 GetESize() override { return Size() + 34; }
    void Flush(TStream* stream) override;

    qint32 Left = 0, Top = 0, Right = 0, Bottom = 0;
    qint32 EmuWidth = 0, EmuHeight = 0;  // 914,400 to the inch
    bool Compressed = false;
};

// One stored picture: its identifier (the MD5 digest of its bytes), the picture, its index in the
// store and how many shapes show it.
class TEscherBlip : public TObject
{
    KILNAR_CLASS(TEscherBlip, TObject)
public:
    explicit TEscherBlip(TEscherPicture* picture);
    ~TEscherBlip() override;
    // The BSE record with the blip record inside.
    void Flush(TEscherStream* parent);

    quint8 Id[16] = {};
    TEscherPicture* Picture;
    int Index = 0;
    int RefCount = 0;
};

class TEscherProp : public TObject
{
    KILNAR_CLASS(TEscherProp, TObject)
public:
    quint16 Id = 0;
    bool BlipId = false;
    bool Complex = false;
    quint32 Value = 0;
};

// Properties kept sorted by id.
class TEscherPropList : public TObject
{
    KILNAR_CLASS(TEscherPropList, TObject)
public:
    ~TEscherPropList() override;
    // A new property, placed before the first one with a larger id.
    TEscherProp* Add(quint16 id);
    int Count() const { return int(props_.size()); }
    TEscherProp* Get(int index) const { return props_[size_t(index)]; }
    // The property table 0xF00B.
    void Flush(TEscherStream* parent);

private:
    std::vector<TEscherProp*> props_;
};

// Where a shape sits: the cells of its corners and the offsets inside them.
class TEscherShapePos : public TObject
{
    KILNAR_CLASS(TEscherShapePos, TObject)
public:
    void Flush(TEscherStream* parent);

    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int DxLeft = 0, DyTop = 0, DxRight = 0, DyBottom = 0;
};

// A picture frame showing one stored picture.
class TEscherShape : public TObject
{
    KILNAR_CLASS(TEscherShape, TObject)
public:
    explicit TEscherShape(int id) : Id(id) {}
    void Flush(TEscherStream* parent);

    int Id;
    quint32 Flags = 0x0800;
    int Picture = 0;  // index in the store
    TEscherShapePos Pos;
};

// A sheet's drawing: its shapes and the counter that numbers them.
class TEscherGroup : public TObject
{
    KILNAR_CLASS(TEscherGroup, TObject)
public:
    explicit TEscherGroup(int drawingId) : DrawingId(drawingId) {}
    ~TEscherGroup() override;
    // A new picture shape; an error naming the limit once the drawing holds ESCHER_MAX_SHAPES.
    TEscherShape* Add();
    TEscherShape* GetShape(int index) const;
    int Count() const { return int(shapes_.size()); }
    int GetSId() { return DrawingId * 1024 + counter_++; }
    int GetRId() const { return DrawingId * 1024; }
    int GetMaxSId() const { return DrawingId * 1024 + counter_; }
    void Flush(TStream* stream);
    // The drawing cut after each picture shape: the first piece holds the drawing's headers, the
    // group shape and the first picture shape, each later one the next picture shape. None for a
    // drawing without picture shapes.
    QList<QByteArray> FlushPieces();

    const int DrawingId;

private:
    std::vector<TEscherShape*> shapes_;
    int counter_ = 1;
};

// The workbook's store of pictures and its sheets' drawings.
class TEscherStorage : public TObject
{
    KILNAR_CLASS(TEscherStorage, TObject)
public:
    TEscherStorage();
    ~TEscherStorage() override;
    // A new drawing numbered from 1. Callers on several threads hold one lock around it.
    TEscherGroup* AddGroup();
    TEscherGroup* GetGroup(int index) const;
    int GroupsCount() const { return int(groups_.size()); }
    TEscherBlip* GetImage(int index) const;
    int ImagesCount() const { return int(blips_.size()); }
    // Takes the picture: an equal one stored before is answered instead (and the new one freed).
    TEscherBlip* AddImage(TEscherPicture* picture);
    bool Empty() const { return groups_.empty(); }
    void Flush(TStream* stream);

    TEscherPropList Defaults;

private:
    std::vector<TEscherGroup*> groups_;
    std::vector<TEscherBlip*> blips_;
};

// The MD5 digest of the picture's bytes.
void EscherGetBlipHash(quint8 digest[16], TEscherPicture* picture);
// The blip record's instance for a blip type; 0 for a type not known.
int EscherGetBlipSign(int blipType);
