/*
 * Lays out a tree of named storages and streams as a compound file with 512-byte sectors. Callers
 * build the tree with Add and fill each Content; the document's Flush then numbers the entries,
 * links siblings, stores contents as sector chains, and completes the directory and header with
 * the sectors this yields. The order matters: a table can be stored only after all the chains it
 * describes exist, and the FAT, which describes the main store itself, is sized last. Nothing
 * reaches the output until everything has been built in memory.
 */
#include "report/excel/CompoundDocument.h"

#include <QtEndian>
#include <algorithm>
#include <vector>

namespace {

constexpr int kEntrySize = 128;
constexpr int kNameUnits = 31;
constexpr int kHeaderDifatSlots = 109;

void Put32(char* at, quint32 value)
{
    qToLittleEndian<quint32>(value, at);
}

void Put16(char* at, quint16 value)
{
    qToLittleEndian<quint16>(value, at);
}

void Append32(TStream* stream, quint32 value)
{
    char bytes[4];
    Put32(bytes, value);
    stream->WriteBuffer(bytes, 4);
}

QString StoredName(const QString& name)
{
    // Names longer than 31 units are cut, which leaves room for a terminating zero in the record's
    // 64-byte name field.
    return name.left(kNameUnits);
}

// The format's order of names within one storage: shorter names first, then by upper case.
bool NameBefore(const TCbffDir* a, const TCbffDir* b)
{
    const QString x = StoredName(a->Name);
    const QString y = StoredName(b->Name);
    if (x.size() != y.size())
        return x.size() < y.size();
    for (qsizetype i = 0; i < x.size(); ++i) {
        const ushort cx = x[i].toUpper().unicode();
        const ushort cy = y[i].toUpper().unicode();
        if (cx != cy)
            return cx < cy;
    }
    // Equal names compare as neither before the other, which the sort requires; being stable, it
    // keeps such entries in the order they were added.
    return false;
}

// Numbers the tree in preorder, each parent before its children. The index is also the entry's
// record number in the directory, so the list must be written out in this same order; the root
// gets 0.
void Flatten(TCbffDir* entry, std::vector<TCbffDir*>& list)
{
    entry->EntryIndex = qint32(list.size());
    list.push_back(entry);
    for (int i = 0; i < entry->Children->Count(); ++i)
        Flatten(entry->Children->Object<TCbffDir>(i), list);
}

// Each storage's children form a chain of left siblings in name order: the storage points to the
// greatest name, each child to the next smaller one.
void LinkChildren(TCbffDir* parent)
{
    std::vector<TCbffDir*> children;
    for (int i = 0; i < parent->Children->Count(); ++i)
        children.push_back(parent->Children->Object<TCbffDir>(i));
    if (children.empty())
        return;
    std::stable_sort(children.begin(), children.end(), NameBefore);
    // For children Zed, Book and Apple the sorted order is Zed, Book, Apple, as shorter names come
    // first. Zed gets no left sibling, Book points to Zed, Apple to Book, and the parent to Apple.
    // EntryIndex must already be set by Flatten.
    quint32 left = kNoStream;
    for (TCbffDir* child : children) {
        child->LeftSibling = left;
        child->RightSibling = kNoStream;
        left = quint32(child->EntryIndex);
    }
    parent->ChildEntry = left;
}

// The format's unused entry: no name, type 0, every link NOSTREAM.
void AppendUnusedEntry(TStream* stream)
{
    QByteArray record(kEntrySize, '\0');
    Put32(record.data() + 68, kNoStream);
    Put32(record.data() + 72, kNoStream);
    Put32(record.data() + 76, kNoStream);
    stream->WriteBuffer(record);
}

// Rounds up, for a not negative and b positive: 129 entries at 128 per sector need 2 sectors.
qint64 CeilDiv(qint64 a, qint64 b)
{
    return (a + b - 1) / b;
}

} // namespace

// ---- TCbffDir ---------------------------------------------------------------------------------

TCbffDir::TCbffDir(const QString& name, TCbffDir* parent)
    : Name(name), Content(new TBlockStream(4)), Children(new TObjList), Parent(parent)
{
}

TCbffDir::~TCbffDir()
{
    delete Children;
    delete Content;
}

TCbffDir* TCbffDir::Add(const QString& name)
{
    auto* child = new TCbffDir(name, this);
    // NextSibling records the order of adding and is separate from the sibling links written to
    // the file, which follow name order.
    if (Children->Count() > 0)
        Children->Object<TCbffDir>(Children->Count() - 1)->NextSibling = child;
    Children->Add(child);
    return child;
}

void TCbffDir::Flush(TStream* stream)
{
    QByteArray record(kEntrySize, '\0');
    char* r = record.data();
    const QString name = StoredName(Name);
    for (qsizetype i = 0; i < name.size(); ++i)
        Put16(r + 2 * i, name[i].unicode());
    // The length is in bytes and counts the terminating zero, which the zero-filled record already
    // holds: "Book" gives 10.
    Put16(r + 64, quint16((name.size() + 1) * 2));
    // The type follows from the tree's shape at this moment, and the document's Flush reads it
    // again when it fills in start sectors, so records must be written before that step.
    if (!Parent)
        EntryType = 5;
    else if (Children->Count() > 0)
        EntryType = 1;
    else
        EntryType = 2;  // a stream, also when it is empty
    r[66] = char(EntryType);
    r[67] = char(Color);
    Put32(r + 68, LeftSibling);
    Put32(r + 72, RightSibling);
    Put32(r + 76, ChildEntry);
    Put32(r + 116, StartSector);
    Put32(r + 120, EntryType == 1 ? 0 : quint32(Content->Size()));
    stream->WriteBuffer(record);
}

// ---- TCbffStream ------------------------------------------------------------------------------

TCbffStream::TCbffStream(int sectorShift)
    : Sectors(new TBlockStream(sectorShift)), Table(new TBlockStream(4))
{
}

TCbffStream::~TCbffStream()
{
    delete Sectors;
    delete Table;
}

// Sector numbers are indexes into Table, so each sector added here gets exactly one entry. In an
// empty store with 512-byte sectors, 1100 bytes take sectors 0 to 2; the entries are 1, 2 and the
// end mark, and the answer is 0. Data must not point into Sectors itself, whose memory may move as
// it grows.
quint32 TCbffStream::WriteStream(const char* data, qint64 size)
{
    if (size <= 0)
        return kEndOfChain;
    const quint32 first = quint32(Table->Size() / 4);
    Sectors->Seek(0, soEnd);
    Sectors->WriteBuffer(data, size);
    Sectors->EndBlock(0xFF);
    // The padding has completed the last sector, so this is the number of the sector just past the
    // chain.
    const quint32 last = quint32(Sectors->GetCurrentBlock());
    Table->Seek(0, soEnd);
    for (quint32 next = first + 1; next < last; ++next)
        Append32(Table, next);
    Append32(Table, kEndOfChain);
    return first;
}

// ---- TCbffDocument ----------------------------------------------------------------------------

TCbffDocument::TCbffDocument() : Root(new TCbffDir(QStringLiteral("Root Entry")))
{
}

TCbffDocument::~TCbffDocument()
{
    delete Root;
}

void TCbffDocument::Flush(TStream* output)
{
    std::vector<TCbffDir*> list;
    Flatten(Root, list);
    // The directory holds sizes in 32 bits.
    for (TCbffDir* entry : list)
        if (entry->Content->Size() >= qint64(1) << 32)
            throw Exception(QStringLiteral("The stream \"%1\" is too large for a compound document "
                                           "(%2 bytes)").arg(entry->Name).arg(entry->Content->Size()));

    TCbffStream main(SectorShift);
    TCbffStream mini(MiniSectorShift);
    TBlockStream directory(SectorShift);
    QByteArray header(512, '\0');
    char* h = header.data();
    static const uchar signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(signature, signature + 8, h);
    Put16(h + 24, 0x003E);
    Put16(h + 26, 3);
    Put16(h + 28, 0xFFFE);
    Put16(h + 30, quint16(SectorShift));
    Put16(h + 32, quint16(MiniSectorShift));
    Put32(h + 56, quint32(MiniStreamCutoff));
    for (int i = 0; i < kHeaderDifatSlots; ++i)
        Put32(h + 76 + 4 * i, kFreeSect);

    // Links left by an earlier Flush must not survive, as the tree may have changed since.
    for (TCbffDir* entry : list) {
        entry->LeftSibling = entry->RightSibling = entry->ChildEntry = kNoStream;
        entry->StartSector = kEndOfChain;
    }
    for (TCbffDir* entry : list)
        LinkChildren(entry);
    // The start sectors are not known yet, so these records carry provisional ones that are
    // overwritten below.
    for (TCbffDir* entry : list)
        entry->Flush(&directory);
    // A sector holds four records, so five entries get three unused ones. The directory then fills
    // whole sectors and WriteStream adds none of its 0xFF padding to it.
    while (directory.Size() % 512 != 0)
        AppendUnusedEntry(&directory);

    for (size_t i = 1; i < list.size(); ++i) {
        TBlockStream* content = list[i]->Content;
        // A content of exactly 4096 bytes goes to the main store, one of 4095 to the mini store.
        TCbffStream& store = content->Size() >= MiniStreamCutoff ? main : mini;
        list[i]->StartSector = store.WriteStream(content->Memory(), content->Size());
    }
    // The root entry's data is the whole mini store, so this waits until the last small stream is
    // in. With no small streams the start is the end-of-chain mark and the size 0.
    Root->StartSector = main.WriteStream(mini.Sectors->Memory(), mini.Sectors->Size());

    // The directory does not grow from here on, so this address stays good while the records are
    // completed.
    char* records = directory.Memory();
    Put32(records + 116, Root->StartSector);
    Put32(records + 120, quint32(mini.Sectors->Size()));
    for (size_t i = 1; i < list.size(); ++i) {
        char* record = records + i * kEntrySize;
        Put32(record + 116, list[i]->EntryType == 1 ? 0 : list[i]->StartSector);
        Put32(record + 120, list[i]->EntryType == 1 ? 0 : quint32(list[i]->Content->Size()));
    }

    Put32(h + 48, main.WriteStream(directory.Memory(), directory.Size()));
    const qint64 miniFatBytes = mini.Table->Size();
    Put32(h + 60, main.WriteStream(mini.Table->Memory(), miniFatBytes));
    Put32(h + 64, quint32(CeilDiv(miniFatBytes, 512)));

    // The FAT also covers its own sectors and the DIFAT's: the smallest sizes that hold them all.
    const qint64 entries = main.Table->Size() / 4;
    qint64 fatSectors = 0;
    qint64 difatSectors = 0;
    // Adding FAT sectors adds entries that the FAT must hold, so the counts are repeated until
    // they settle. With 128 entries the first pass gives 1 FAT sector, the second 2 because of 129
    // entries, and the third again 2 for 130, which ends the loop. The starting -1 only ensures a
    // first pass.
    for (qint64 sum = -1; sum != fatSectors + difatSectors;) {
        sum = fatSectors + difatSectors;
        fatSectors = CeilDiv(entries + sum, 128);
        difatSectors = fatSectors > kHeaderDifatSlots ? CeilDiv(fatSectors - kHeaderDifatSlots, 127) : 0;
    }
    // These entries follow the order in which the sectors are appended below, FAT first and then
    // DIFAT, so that each index matches its sector.
    main.Table->Seek(0, soEnd);
    for (qint64 i = 0; i < fatSectors; ++i)
        Append32(main.Table, kFatSect);
    for (qint64 i = 0; i < difatSectors; ++i)
        Append32(main.Table, kDifSect);

    const quint32 fatStart = main.SectorCount();
    main.Sectors->Seek(0, soEnd);
    main.Sectors->WriteBuffer(main.Table->Memory(), main.Table->Size());
    // Padding with 0xFF turns the unused entries of the last FAT sector into kFreeSect.
    main.Sectors->EndBlock(0xFF);
    Put32(h + 44, quint32(fatSectors));
    for (qint64 i = 0; i < std::min<qint64>(fatSectors, kHeaderDifatSlots); ++i)
        Put32(h + 76 + 4 * i, quint32(fatStart + i));

    const quint32 difatStart = quint32(fatStart + fatSectors);
    Put32(h + 68, difatSectors > 0 ? difatStart : kEndOfChain);
    Put32(h + 72, quint32(difatSectors));
    // Each DIFAT sector holds 127 FAT sector numbers and a link to the next DIFAT sector, 512
    // bytes in all. The first 109 numbers are in the header, so a FAT of 110 sectors needs one
    // DIFAT sector with a single number and 126 free marks.
    for (qint64 j = 0; j < difatSectors; ++j) {
        for (qint64 k = 0; k < 127; ++k) {
            const qint64 fat = kHeaderDifatSlots + 127 * j + k;
            Append32(main.Sectors, fat < fatSectors ? quint32(fatStart + fat) : kFreeSect);
        }
        Append32(main.Sectors, j + 1 < difatSectors ? quint32(difatStart + j + 1) : kEndOfChain);
    }

    output->WriteBuffer(header);
    output->WriteBuffer(main.Sectors->Memory(), main.Sectors->Size());
}
