/*
 * Flushes compound documents to memory and checks the bytes that come out: header, FAT, mini FAT,
 * directory records and, for large files, the DIFAT sector. A test adds entries under the
 * document's root, fills them, flushes once and then finds its way through the file by the sector
 * numbers in the header and the FAT. The sector numbers expected follow from one layout: big
 * streams, mini stream container, directory, mini FAT, FAT, DIFAT. A change to that order in the
 * writer moves nearly every number here.
 */
#include <QtEndian>
#include <gtest/gtest.h>

#include "platform/testmain/ExceptionMessage.h"
#include "report/excel/CompoundDocument.h"

namespace {

// Ends a chain in the FAT and mini FAT, and also stands as the start sector of something that has
// no sectors.
constexpr quint32 kEnd = 0xFFFFFFFE;
// Marks an unused FAT slot, and in directory records a link that leads nowhere.
constexpr quint32 kFree = 0xFFFFFFFF;

QByteArray FlushBytes(TCbffDocument& document)
{
    TMemoryStream out;
    document.Flush(&out);
    return out.Bytes();
}

quint32 U32(const QByteArray& bytes, qint64 at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint16 U16(const QByteArray& bytes, qint64 at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

// The header fills the first 512 bytes, so sector 0 starts at 512 and sector 15 at 8192. Widening
// before the multiplication keeps large sector numbers from overflowing 32 bits.
qint64 SectorOffset(quint32 sector)
{
    return 512 + qint64(sector) * 512;
}

// The directory record of entry i (the directory is one chain, read through the FAT).
QByteArray Record(const QByteArray& file, int index)
{
    const quint32 first = U32(file, 48);
    quint32 sector = first;
    // A sector holds four records of 128 bytes, so entry 4 is one step along the chain and entry 8
    // two.
    for (int skip = index / 4; skip > 0; --skip) {
        // A FAT sector covers 128 sectors. The lookup uses the FAT sector list in the header,
        // which has 109 slots, so it works for directories below sector 13,952.
        const quint32 fatSector = U32(file, 76 + 4 * (sector / 128));
        sector = U32(file, SectorOffset(fatSector) + 4 * (sector % 128));
    }
    return file.mid(SectorOffset(sector) + 128 * (index % 4), 128);
}

QString RecordName(const QByteArray& record)
{
    // The length field counts bytes and includes the terminating zero: "Root Entry" stores 22,
    // which gives 10 characters. An unused entry stores 0, which gives -1 and so an empty name.
    const int units = U16(record, 64) / 2 - 1;
    QString name;
    for (int i = 0; i < units; ++i)
        name += QChar(U16(record, 2 * i));
    return name;
}

void Fill(TCbffDir* entry, int size, char byte)
{
    if (size > 0)
        entry->Content->WriteBuffer(QByteArray(size, byte));
}

TEST(CompoundDocument, TheWorkbookShapeInSectorOrder)
{
    TCbffDocument document;
    // At 6000 bytes this stream is above the 4096-byte cutoff and takes 12 whole sectors, while
    // the two streams below go to the mini stream.
    Fill(document.Root->Add("Workbook"), 6000, 'w');
    Fill(document.Root->Add(QStringLiteral("\x05SummaryInformation")), 300, 's');
    // The literal is split because D is a hex digit and would otherwise be read as part of the
    // \x05 escape.
    Fill(document.Root->Add(QStringLiteral("\x05") + "DocumentSummaryInformation"), 100, 'd');
    const QByteArray file = FlushBytes(document);

    // Workbook 0..11, mini stream container 12, directory 13, mini FAT 14, FAT 15.
    EXPECT_EQ(file.size(), 512 * (1 + 16));
    EXPECT_EQ(file.left(8).toHex(), "d0cf11e0a1b11ae1");
    EXPECT_EQ(U16(file, 24), 0x3E);
    EXPECT_EQ(U16(file, 26), 3);
    EXPECT_EQ(U16(file, 28), 0xFFFE);
    EXPECT_EQ(U32(file, 44), 1u);   // FAT sectors
    EXPECT_EQ(U32(file, 48), 13u);  // directory
    EXPECT_EQ(U32(file, 56), 4096u);
    EXPECT_EQ(U32(file, 60), 14u);  // mini FAT
    EXPECT_EQ(U32(file, 64), 1u);
    EXPECT_EQ(U32(file, 68), kEnd);
    EXPECT_EQ(U32(file, 72), 0u);
    EXPECT_EQ(U32(file, 76), 15u);
    for (int slot = 1; slot < 109; ++slot)
        ASSERT_EQ(U32(file, 76 + 4 * slot), kFree) << slot;
    EXPECT_EQ(file.mid(SectorOffset(0), 6000), QByteArray(6000, 'w'));
    // Twelve sectors are 6144 bytes, so 144 bytes remain after the data and are filled with 0xFF.
    EXPECT_EQ(file.mid(SectorOffset(0) + 6000, 144), QByteArray(144, char(0xFF)));

    // The FAT: chains and the special sectors.
    const qint64 fat = SectorOffset(15);
    for (quint32 s = 0; s < 11; ++s)
        ASSERT_EQ(U32(file, fat + 4 * s), s + 1);
    // Slots 11 to 14 end the workbook chain and the one-sector chains of container, directory and
    // mini FAT. Slot 15 is the FAT's mark for itself, and slot 16 lies beyond the file.
    const quint32 expectedTail[] = {kEnd, kEnd, kEnd, kEnd, 0xFFFFFFFD, kFree};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(U32(file, fat + 4 * (11 + i)), expectedTail[i]) << 11 + i;

    // The root holds the mini stream: 300 and 100 bytes round up to 320 and 128.
    const QByteArray root = Record(file, 0);
    EXPECT_EQ(RecordName(root), "Root Entry");
    EXPECT_EQ(root[66], 5);
    EXPECT_EQ(U32(root, 116), 12u);
    // 320 plus 128: the root's size counts whole mini sectors of 64 bytes, while the streams' own
    // records keep their exact sizes.
    EXPECT_EQ(U32(root, 120), 448u);
    const QByteArray summary = Record(file, 2);
    EXPECT_EQ(summary[66], 2);
    EXPECT_EQ(U32(summary, 116), 0u);   // mini sector 0
    EXPECT_EQ(U32(summary, 120), 300u);
    EXPECT_EQ(U32(Record(file, 3), 116), 5u);  // after the 5 mini sectors of the summary
    EXPECT_EQ(file.mid(SectorOffset(12) + 300, 20), QByteArray(20, char(0xFF)));
    // The mini FAT: two chains, the rest free.
    const qint64 miniFat = SectorOffset(14);
    // Each slot names the next mini sector: 0 to 4 belong to the 300-byte stream, 5 and 6 to the
    // 100-byte one.
    const quint32 miniChains[] = {1, 2, 3, 4, kEnd, 6, kEnd, kFree};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(U32(file, miniFat + 4 * i), miniChains[i]) << i;
}

TEST(CompoundDocument, StreamsFromTheCutoffOnGoToTheMainStore)
{
    struct Case { int size; bool mini; };
    // 4095 and 4096 sit on either side of the cutoff, and 64 fills one mini sector exactly, so it
    // must not be rounded up to two.
    for (const Case& c : {Case{4095, true}, Case{4096, false}, Case{64, true}, Case{5000, false}}) {
        TCbffDocument document;
        Fill(document.Root->Add("S"), c.size, 'x');
        const QByteArray file = FlushBytes(document);
        const QByteArray root = Record(file, 0);
        // For 4095 bytes this gives 64 mini sectors, or 4096 bytes. A stream in the main store
        // leaves the mini stream empty, and then the root has no start sector and the header no
        // mini FAT.
        EXPECT_EQ(U32(root, 120), c.mini ? quint32((c.size + 63) / 64 * 64) : 0u) << c.size;
        EXPECT_EQ(U32(root, 116), c.mini ? 0u : kEnd) << c.size;
        EXPECT_EQ(U32(file, 60), c.mini ? U32(file, 48) + 1 : kEnd) << c.size;
        EXPECT_EQ(U32(Record(file, 1), 120), quint32(c.size));
    }
}

TEST(CompoundDocument, FillersAreUnusedEntries)
{
    TCbffDocument document;
    // With the root these make five entries, one more than a sector holds, so the directory takes
    // a second sector and entries 5 to 7 are filler.
    for (const char* name : {"A", "B", "C", "D"})
        Fill(document.Root->Add(name), 10, 'x');
    const QByteArray file = FlushBytes(document);
    EXPECT_EQ(U32(file, 48), 1u);  // after the mini stream container
    EXPECT_EQ(U32(file, SectorOffset(U32(file, 76)) + 4 * 1), 2u);  // the directory's two sectors
    EXPECT_EQ(RecordName(Record(file, 4)), "D");
    QByteArray unused(128, '\0');
    // The three link fields must say "no entry", since zero would point to the root.
    for (int at : {68, 72, 76})
        qToLittleEndian<quint32>(0xFFFFFFFF, unused.data() + at);
    for (int i = 5; i < 8; ++i)
        EXPECT_EQ(Record(file, i), unused) << i;
}

TEST(CompoundDocument, ChildrenAreLinkedInNameOrderWhateverTheOrderOfAdding)
{
    TCbffDocument document;
    TCbffDir* x = document.Root->Add("X");
    TCbffDir* y = document.Root->Add("Y");
    TCbffDir* z = document.Root->Add("Z");
    Fill(x, 1, 'x');
    Fill(y, 1, 'y');
    Fill(z, 1, 'z');
    // Entries are numbered level by level: the root's children get 1 to 4 in order of adding, then
    // the children of the storage get 5 to 9.
    TCbffDir* storage = document.Root->Add("S");
    // Descending, and names whose order depends on length and case.
    for (const char* name : {"zeta", "Beta", "alpha", "AB", "b"})
        Fill(storage->Add(name), 1, 'n');
    const QByteArray file = FlushBytes(document);
    EXPECT_EQ(x->EntryIndex, 1);
    EXPECT_EQ(storage->EntryIndex, 4);
    // The root's children in name order S X Y Z: the root points to Z, Z to Y, Y to X, X to S.
    EXPECT_EQ(U32(Record(file, 0), 76), 3u);
    EXPECT_EQ(U32(Record(file, 3), 68), 2u);
    EXPECT_EQ(U32(Record(file, 2), 68), 1u);
    EXPECT_EQ(U32(Record(file, 1), 68), 4u);
    EXPECT_EQ(U32(Record(file, 4), 68), kFree);
    // The storage's: b AB Beta zeta alpha (entries 9, 8, 6, 5, 7).
    const int chain[] = {7, 5, 6, 8, 9};
    EXPECT_EQ(U32(Record(file, 4), 76), quint32(chain[0]));
    for (int i = 0; i < 5; ++i) {
        const QByteArray record = Record(file, chain[i]);
        EXPECT_EQ(U32(record, 68), i + 1 < 5 ? quint32(chain[i + 1]) : kFree) << chain[i];
        EXPECT_EQ(U32(record, 72), kFree);
    }
    const QByteArray storageRecord = Record(file, 4);
    EXPECT_EQ(storageRecord[66], 1);
    EXPECT_EQ(U32(storageRecord, 116), 0u);
    EXPECT_EQ(U32(storageRecord, 120), 0u);
}

TEST(CompoundDocument, NamesAndEmptyStreams)
{
    TCbffDocument document;
    // The name field has room for 32 UTF-16 units including the terminating zero, so the 40
    // characters are cut to 31 and the stored length is 64 bytes.
    const QString longName = QString("0123456789").repeated(4);
    Fill(document.Root->Add(longName), 5, 'x');
    TCbffDir* empty = document.Root->Add("Empty");
    const QByteArray file = FlushBytes(document);
    const QByteArray named = Record(file, 1);
    EXPECT_EQ(U16(named, 64), 64);
    EXPECT_EQ(RecordName(named), longName.left(31));
    EXPECT_EQ(U16(named, 62), 0);  // the terminating zero
    const QByteArray emptyRecord = Record(file, 2);
    EXPECT_EQ(emptyRecord[66], 2);
    EXPECT_EQ(U32(emptyRecord, 116), kEnd);
    EXPECT_EQ(U32(emptyRecord, 120), 0u);
    // Flush also stores the start sector in the entry object itself, not just in the file.
    EXPECT_EQ(empty->StartSector, kEnd);
}

// An output that cannot seek or be sized, like a pipe; every write is counted.
class ForwardOnly : public TStream
{
public:
    qint64 Read(void*, qint64) override { return 0; }
    qint64 Write(const void* buffer, qint64 count) override
    {
        ++writes;
        // Takes no more than the remaining room and reports the short count, as a full disk would,
        // instead of throwing.
        const qint64 n = std::min(count, room);
        room -= n;
        bytes.append(static_cast<const char*>(buffer), n);
        return n;
    }
    qint64 Seek(qint64, TSeekOrigin) override
    {
        ADD_FAILURE() << "the output was sought";
        return -1;
    }
    void SetSize(qint64) override { ADD_FAILURE() << "the output was sized"; }
    int writes = 0;
    qint64 room = qint64(1) << 40;
    QByteArray bytes;
};

TEST(CompoundDocument, FlushWritesHeaderAndSectorsWithoutSeeking)
{
    TCbffDocument document;
    Fill(document.Root->Add("Workbook"), 5000, 'w');
    ForwardOnly out;
    document.Flush(&out);
    // One write for the header and one for all sectors together. The size below adds up header,
    // ten stream sectors, directory and FAT.
    EXPECT_EQ(out.writes, 2);
    EXPECT_EQ(out.bytes.size(), 512 * (1 + 10 + 1 + 1));
    ForwardOnly full;
    // The file is 6656 bytes long, so the 512-byte header fits and the second write comes up
    // short. Flush must turn that short count into an exception.
    full.room = 3000;
    EXPECT_THROW(document.Flush(&full), EWriteError);
}

TEST(CompoundDocument, AFatOf110SectorsGetsADifatSector)
{
    struct Case { qint64 bigSectors; quint32 fatSectors; quint32 difatSectors; };
    // With the directory sector: 13,843 sectors fit 109 FAT sectors; 13,844 need 110 and a DIFAT.
    for (const Case& c : {Case{13842, 109, 0}, Case{13843, 110, 1}, Case{13899, 110, 1}}) {
        SCOPED_TRACE(c.bigSectors);
        TCbffDocument document;
        Fill(document.Root->Add("Big"), int(c.bigSectors * 512), 'b');
        const QByteArray file = FlushBytes(document);
        // The big stream starts at sector 0 and is followed by one directory sector, so the FAT
        // begins right after that.
        const quint32 fatStart = quint32(c.bigSectors + 1);
        const quint32 sectors = fatStart + c.fatSectors + c.difatSectors;
        EXPECT_EQ(file.size(), 512 * (1 + qint64(sectors)));
        EXPECT_EQ(U32(file, 44), c.fatSectors);
        EXPECT_EQ(U32(file, 76 + 4 * 108), fatStart + 108);
        EXPECT_EQ(U32(file, 72), c.difatSectors);
        if (c.difatSectors == 0) {
            EXPECT_EQ(U32(file, 68), kEnd);
            continue;
        }
        const quint32 difat = fatStart + c.fatSectors;
        EXPECT_EQ(U32(file, 68), difat);
        const qint64 at = SectorOffset(difat);
        EXPECT_EQ(U32(file, at), fatStart + 109);  // the 110th FAT sector
        for (int slot = 1; slot < 127; ++slot)
            ASSERT_EQ(U32(file, at + 4 * slot), kFree) << slot;
        // The last of the sector's 128 slots is not a FAT sector number but the link to the next
        // DIFAT sector, and there is none.
        EXPECT_EQ(U32(file, at + 4 * 127), kEnd);
        // The FAT marks its own sectors and the DIFAT sector.
        const qint64 lastFat = SectorOffset(fatStart + 109);
        // The 110th FAT sector describes the sectors from 13,952 on. In the second case the DIFAT
        // is sector 13,954, which is slot 2, and slot 1 is that FAT sector itself.
        const qint64 index = difat - 109 * 128;
        EXPECT_EQ(U32(file, lastFat + 4 * (index - 1)), 0xFFFFFFFDu);
        EXPECT_EQ(U32(file, lastFat + 4 * index), 0xFFFFFFFCu);
    }
}

} // namespace
