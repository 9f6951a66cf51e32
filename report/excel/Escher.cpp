/*
 * Drawings are built as trees of records in memory and written out in one pass. The Flush methods
 * that take a parent only add records below it; those that take a plain stream write bytes, a
 * record putting out its header, its own bytes and then its children. As a header carries the size
 * of everything below it, a tree must be complete before its root is flushed. TEscherStorage owns
 * the pictures and the sheets' drawings; shapes refer to pictures by store index.
 */
#include "report/excel/Escher.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

#include "platform/rtl/Exceptions.h"
#include "report/export/Crypto.h"

namespace {

// All four bytes are converted and the first size of them written, so size must not exceed 4 and
// the higher bytes of value are dropped. 0xF007 with size 2 goes out as 07 F0.
void WriteLE(TStream* stream, quint32 value, int size)
{
    uchar bytes[4];
    qToLittleEndian<quint32>(value, bytes);
    stream->WriteBuffer(bytes, size);
}

} // namespace

// ---- records ----------------------------------------------------------------------------------

TEscherStream::~TEscherStream()
{
    for (TEscherRec* child : children_)
        delete child;
}

TEscherRec* TEscherStream::Add(int version, int instance, quint16 type)
{
    // The vector holds pointers, so a record returned earlier stays valid while siblings are
    // added. The parent owns it and frees it.
    children_.push_back(new TEscherRec(version, instance, type));
    return children_.back();
}

void TEscherStream::WriteVal(quint32 value, int size)
{
    WriteLE(this, value, size);
}

void TEscherStream::Flush(TStream* stream)
{
    for (TEscherRec* child : children_)
        child->Flush(stream);
}

qint64 TEscherRec::GetESize()
{
    // Counts 8 header bytes for each child but none for the record itself, as the length field
    // requires. A container with a 16-byte and an 8-byte record answers (16 + 8) + (8 + 8) = 40.
    qint64 size = Size();
    for (TEscherRec* child : children_)
        size += child->GetESize() + 8;
    return size;
}

void TEscherRec::Flush(TStream* stream)
{
    // The version takes the low 4 bits and the instance the 12 above them; the mask drops the
    // rest. Version 2 with instance 75 gives 0x04B2, written as B2 04.
    WriteLE(stream, quint32((Version & 0x0F) | (Instance << 4)) & 0xFFFF, 2);
    WriteLE(stream, Type, 2);
    WriteLE(stream, quint32(GetESize()), 4);
    if (Size() > 0)
        stream->WriteBuffer(Bytes());
    TEscherStream::Flush(stream);
}

// ---- pictures ---------------------------------------------------------------------------------

void TEscherBitmap::Flush(TStream* stream)
{
    WriteLE(stream, 0xFF, 1);
    if (Size() > 0)
        stream->WriteBuffer(Bytes());
}

void TEscherMetafile::Flush(TStream* stream)
{
    // The header comes to 4 + 6 x 4 + 4 + 1 + 1 = 34 bytes, the figure GetESize adds. Change both
    // together, since TEscherBlip writes that size into the store entry.
    const quint32 size = quint32(Size());
    WriteLE(stream, size, 4);
    for (qint32 v : {Left, Top, Right, Bottom, EmuWidth, EmuHeight})
        WriteLE(stream, quint32(v), 4);
    WriteLE(stream, size, 4);
    WriteLE(stream, Compressed ? 0 : 0xFE, 1);
    WriteLE(stream, 0xFE, 1);
    if (size > 0)
        stream->WriteBuffer(Bytes());
}

void EscherGetBlipHash(quint8 digest[16], TEscherPicture* picture)
{
    // Covers the raw picture bytes only, not the tag byte or metafile header that Flush puts
    // before them.
    TCryptoHash::Hash(QStringLiteral("MD5"), digest, 16, picture->Bytes());
}

int EscherGetBlipSign(int blipType)
{
    switch (blipType) {
    case ESCHER_BLIP_EMF: return 0x03D4;
    case ESCHER_BLIP_WMF: return 0x0216;
    case ESCHER_BLIP_JPEG: return 0x046A;
    case ESCHER_BLIP_PNG: return 0x06E0;
    case ESCHER_BLIP_DIB: return 0x07A8;
    case ESCHER_BLIP_TIFF: return 0x06E4;
    default: return 0;
    }
}

TEscherBlip::TEscherBlip(TEscherPicture* picture) : Picture(picture)
{
    // The digest is taken here once, so the picture must hold all its bytes before the blip is
    // made.
    EscherGetBlipHash(Id, picture);
}

TEscherBlip::~TEscherBlip()
{
    delete Picture;
}

void TEscherBlip::Flush(TEscherStream* parent)
{
    TEscherRec* bse = parent->Add(2, Picture->BlipType, 0xF007);
    bse->WriteVal(Picture->BlipType, 1);  // for Windows
    bse->WriteVal(Picture->BlipType, 1);  // for the Macintosh
    bse->WriteBuffer(Id, 16);
    bse->WriteVal(0, 2);  // tag
    // The 24 stands for the nested blip record's 8-byte header and the 16-byte identifier. A PNG
    // of 1000 bytes has GetESize 1001, so 1025 is written.
    bse->WriteVal(quint32(Picture->GetESize() + 24), 4);
    bse->WriteVal(quint32(RefCount), 4);
    bse->WriteVal(0, 4);  // delay offset
    bse->WriteVal(0, 4);  // usage, name length, two unused bytes
    // The record type follows from the blip type: PNG, 6, gives 0xF01E and TIFF, 0x11, gives
    // 0xF029.
    TEscherRec* blip = bse->Add(0, EscherGetBlipSign(Picture->BlipType), quint16(0xF018 + Picture->BlipType));
    blip->WriteBuffer(Id, 16);
    Picture->Flush(blip);
}

// ---- properties, anchors, shapes --------------------------------------------------------------

TEscherPropList::~TEscherPropList()
{
    for (TEscherProp* prop : props_)
        delete prop;
}

TEscherProp* TEscherPropList::Add(quint16 id)
{
    auto* prop = new TEscherProp;
    prop->Id = id;
    // A property whose id is already present goes after the existing one; nothing is replaced.
    const auto at = std::find_if(props_.begin(), props_.end(), [id](TEscherProp* p) { return p->Id > id; });
    props_.insert(at, prop);
    return prop;
}

void TEscherPropList::Flush(TEscherStream* parent)
{
    TEscherRec* table = parent->Add(3, Count(), 0xF00B);
    for (TEscherProp* prop : props_) {
        // The id has 14 bits, with the two flags above it. Id 0x0104 with BlipId set becomes
        // 0x4104; with its value each entry takes 6 bytes.
        table->WriteVal((prop->Id & 0x3FFFu) | (prop->BlipId ? 0x4000u : 0) | (prop->Complex ? 0x8000u : 0), 2);
        table->WriteVal(prop->Value, 4);
    }
}

void TEscherShapePos::Flush(TEscherStream* parent)
{
    TEscherRec* anchor = parent->Add(0, 0, 0xF010);
    // Nine 2-byte fields, 18 bytes: a leading 0, then for each corner the column, the offset in
    // it, the row and the offset in that. The order is fixed by the format and differs from the
    // order of the members.
    for (int v : {0, Left, DxLeft, Top, DyTop, Right, DxRight, Bottom, DyBottom})
        anchor->WriteVal(quint32(v), 2);
}

void TEscherShape::Flush(TEscherStream* parent)
{
    TEscherRec* container = parent->AddCont(0, 0xF004);
    TEscherRec* sp = container->Add(2, 75, 0xF00A);  // a picture frame
    sp->WriteVal(quint32(Id), 4);
    sp->WriteVal(Flags, 4);
    TEscherPropList props;
    TEscherProp* blip = props.Add(0x0104);
    blip->BlipId = true;
    // References to the store count from 1, so the picture at index 0 is written as 1.
    blip->Value = quint32(Picture + 1);
    props.Flush(container);
    Pos.Flush(container);
    // The client data that the shape's OBJ record stands for.
    container->Add(0, 0, 0xF011);
}

// ---- drawing ----------------------------------------------------------------------------------

TEscherGroup::~TEscherGroup()
{
    for (TEscherShape* shape : shapes_)
        delete shape;
}

TEscherShape* TEscherGroup::Add()
{
    // Tested before GetSId runs, so a refused shape uses up no number. Drawing 1 hands out 1025 to
    // 2047; 2048 is already the group shape of drawing 2.
    if (Count() >= ESCHER_MAX_SHAPES)
        throw Exception(QStringLiteral("A sheet holds at most %1 pictures").arg(ESCHER_MAX_SHAPES));
    shapes_.push_back(new TEscherShape(GetSId()));
    return shapes_.back();
}

TEscherShape* TEscherGroup::GetShape(int index) const
{
    return index >= 0 && index < Count() ? shapes_[size_t(index)] : nullptr;
}

void TEscherGroup::Flush(TStream* stream)
{
    TEscherStream root;
    TEscherRec* dg = root.AddCont(0, 0xF002);
    TEscherRec* header = dg->Add(0, DrawingId, 0xF008);
    // The group shape counts as well, hence the + 1. The next field is the last id in use, which
    // is the group shape's own when there are no pictures.
    header->WriteVal(quint32(Count() + 1), 4);
    header->WriteVal(quint32(shapes_.empty() ? GetRId() : shapes_.back()->Id), 4);
    TEscherRec* tree = dg->AddCont(0, 0xF003);
    TEscherRec* group = tree->AddCont(0, 0xF004);
    group->Add(1, 0, 0xF009)->WriteBuffer(QByteArray(16, '\0'));
    TEscherRec* sp = group->Add(2, 0, 0xF00A);
    sp->WriteVal(quint32(GetRId()), 4);
    sp->WriteVal(5, 4);  // a group, the drawing's top one
    for (TEscherShape* shape : shapes_)
        shape->Flush(tree);
    root.Flush(stream);
}

QList<QByteArray> TEscherGroup::FlushPieces()
{
    TMemoryStream whole;
    Flush(&whole);
    // The drawing is written whole before it is cut, so the lengths in its container headers cover
    // all pieces together, not just the first one.
    const QByteArray& bytes = whole.Bytes();
    // Each picture shape's container is as long as a shape of its own written alone; the shapes
    // come last, in order.
    std::vector<qint64> sizes;
    for (TEscherShape* shape : shapes_) {
        TEscherStream one;
        shape->Flush(&one);
        TMemoryStream out;
        one.Flush(&out);
        sizes.push_back(out.Size());
    }
    // Taking all shape sizes off the total leaves the length of the leading headers. With two
    // shapes of 72 bytes and 80 bytes before them, end starts at 80 and the pieces are bytes 0 to
    // 151 and 152 to 223.
    qint64 end = bytes.size();
    for (qint64 size : sizes)
        end -= size;
    QList<QByteArray> pieces;
    qint64 start = 0;
    for (qint64 size : sizes) {
        end += size;
        pieces.append(bytes.mid(start, end - start));
        start = end;
    }
    return pieces;
}

// ---- store ------------------------------------------------------------------------------------

TEscherStorage::TEscherStorage()
{
    Defaults.Add(0x00BF)->Value = 0x00080008;
    Defaults.Add(0x0181)->Value = 0x08000041;
    Defaults.Add(0x01C0)->Value = 0x08000040;
}

TEscherStorage::~TEscherStorage()
{
    for (TEscherGroup* group : groups_)
        delete group;
    for (TEscherBlip* blip : blips_)
        delete blip;
}

TEscherGroup* TEscherStorage::AddGroup()
{
    // Drawings are numbered by position, index 0 being drawing 1, and the number fixes the block
    // of shape ids.
    groups_.push_back(new TEscherGroup(int(groups_.size()) + 1));
    return groups_.back();
}

TEscherGroup* TEscherStorage::GetGroup(int index) const
{
    return index >= 0 && index < GroupsCount() ? groups_[size_t(index)] : nullptr;
}

TEscherBlip* TEscherStorage::GetImage(int index) const
{
    return index >= 0 && index < ImagesCount() ? blips_[size_t(index)] : nullptr;
}

TEscherBlip* TEscherStorage::AddImage(TEscherPicture* picture)
{
    // The new blip owns the picture from here on, so returning a stored match frees both. Callers
    // must go on with the returned blip and not with the picture they passed. RefCount is left
    // alone either way.
    auto blip = std::make_unique<TEscherBlip>(picture);
    for (TEscherBlip* stored : blips_)
        if (std::memcmp(stored->Id, blip->Id, 16) == 0)
            return stored;
    blip->Index = ImagesCount();
    blips_.push_back(blip.release());
    return blips_.back();
}

void TEscherStorage::Flush(TStream* stream)
{
    // Only drawings count here: a store with pictures but no drawing writes nothing.
    if (Empty())
        return;
    TEscherStream root;
    TEscherRec* dgg = root.AddCont(0, 0xF000);
    TEscherRec* header = dgg->Add(0, 0, 0xF006);
    const int groups = GroupsCount();
    int saved = 0;
    // Every drawing adds its group shape to the total: drawings with 3 and 1 pictures give 4 + 2 =
    // 6.
    for (TEscherGroup* group : groups_)
        saved += group->Count() + 1;
    // This value lies above every shape id in use. With two drawings it is 3073, while the second
    // one's ids end at 3071.
    header->WriteVal(quint32(groups * 1024 + 1025), 4);
    header->WriteVal(quint32(groups + 1), 4);
    header->WriteVal(quint32(saved), 4);
    header->WriteVal(quint32(groups), 4);
    for (TEscherGroup* group : groups_) {
        header->WriteVal(quint32(group->DrawingId), 4);
        header->WriteVal(quint32(group->Count() + 1), 4);
    }
    // The blips must be written in index order, because shapes refer to them by position.
    TEscherRec* store = dgg->AddCont(ImagesCount(), 0xF001);
    for (TEscherBlip* blip : blips_)
        blip->Flush(store);
    Defaults.Flush(dgg);
    TEscherRec* colours = dgg->Add(0, 4, 0xF11E);
    for (quint32 v : {0x0800000Du, 0x0800000Cu, 0x08000017u, 0x100000F7u})
        colours->WriteVal(v, 4);
    root.Flush(stream);
}
