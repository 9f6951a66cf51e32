/*
 * Keeps a list of owned objects either in MemoryList or, when caching, in two streams with a short
 * queue of live objects in front. The index stream has one fixed-size record per list position,
 * giving the offset and length of the object's bytes in the data stream. New and loaded objects
 * enter the queue at the front, and the one pushed out at the back is written and freed. Reader
 * and Writer turn bytes into objects and back, and the stream position after each call is checked
 * against the record.
 */
#include "report/excel/ListCache.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <memory>

#include "platform/rtl/Exceptions.h"

namespace {

// Two 8-byte numbers, offset and length. Record 3 therefore starts at byte 48 of the index stream.
constexpr int kRecordSize = 16;

} // namespace

TListCache::TListCache() : MemoryList(new TObjList)
{
}

TListCache::TListCache(const TLcCreateParams& params)
{
    Initialize(params);
}

TListCache::TListCache(const QString& dataFileName, const QString& indexFileName, int queueLength)
{
    // A failure half-way leaves no file behind.
    try {
        DataFileName = dataFileName;
        DataStream = new TFileStream(dataFileName, fmCreate);
        IndexFileName = indexFileName;
        IndexStream = new TFileStream(indexFileName, fmCreate);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the clean-up is
        // called here.
        FreeCreatedFiles();
        throw;
    }
    TLcCreateParams params;
    params.DataStream = DataStream;
    params.IndexStream = IndexStream;
    params.QueueLength = queueLength;
    Initialize(params);
}

TListCache::~TListCache()
{
    // Streams passed in by the caller have no file name set here and are left open. Objects still
    // queued are freed without being written.
    FreeCreatedFiles();
    delete MemoryList;
    ClearQueue();
}

void TListCache::FreeCreatedFiles()
{
    // Index file first, then the data file. A name is set only for a file this object created.
    if (!IndexFileName.isEmpty()) {
        // The stream goes first, since Windows by default refuses to delete a file that is still
        // open.
        delete IndexStream;
        IndexStream = nullptr;
        QFile::remove(IndexFileName);
        IndexFileName.clear();
    }
    if (!DataFileName.isEmpty()) {
        delete DataStream;
        DataStream = nullptr;
        QFile::remove(DataFileName);
        DataFileName.clear();
    }
}

void TListCache::Initialize(const TLcCreateParams& params)
{
    KILNAR_ASSERT_MSG(params.DataStream && params.IndexStream, "Invalid stream");
    if (params.DataStream == params.IndexStream)
        throw Exception(QStringLiteral("Caching stream and objects stream must be different streams"));
    // Neither stream is emptied, so records already in the index stream count as objects of this
    // list.
    WriteBack = true;
    DataStream = params.DataStream;
    IndexStream = params.IndexStream;
    // An object lives in the queue until it is written, so there is always at least one slot.
    LoadQueue.assign(size_t(std::max(1, params.QueueLength)), TLcLoadedObject());
}

// ---- index records ----------------------------------------------------------------------------

TListCache::IndexRecord TListCache::ReadRecord(int index)
{
    uchar bytes[kRecordSize];
    // The position is set on every access, because reads, writes and appends share the one index
    // stream. The index is not checked here; callers pass one that exists.
    IndexStream->SetPosition(qint64(index) * kRecordSize);
    IndexStream->ReadBuffer(bytes, kRecordSize);
    return {qFromLittleEndian<qint64>(bytes), qFromLittleEndian<qint64>(bytes + 8)};
}

namespace {

// An index record's bytes: the object's offset in the data, then its length.
void EncodeRecord(qint64 offset, qint64 length, uchar* bytes)
{
    qToLittleEndian<qint64>(offset, bytes);
    qToLittleEndian<qint64>(length, bytes + 8);
}

} // namespace

void TListCache::WriteRecord(int index, const IndexRecord& record)
{
    uchar bytes[kRecordSize];
    EncodeRecord(record.Offset, record.Length, bytes);
    IndexStream->SetPosition(qint64(index) * kRecordSize);
    IndexStream->WriteBuffer(bytes, kRecordSize);
}

void TListCache::AppendEmptyRecords(int count)
{
    // Appending one object adds one record: no buffer is made for it.
    static constexpr char kZeros[kRecordSize * 64] = {};
    // A record of zeros has length 0, which marks a position without stored bytes. Zeros go out in
    // blocks of up to 1024 bytes: 100 records, 1600 bytes, take one write of 1024 and one of 576.
    IndexStream->Seek(0, soEnd);
    for (qint64 left = qint64(kRecordSize) * count; left > 0;) {
        const qint64 n = std::min<qint64>(left, qint64(sizeof kZeros));
        IndexStream->WriteBuffer(kZeros, n);
        left -= n;
    }
}

// ---- the queue --------------------------------------------------------------------------------

TLcLoadedObject* TListCache::FindQueued(int index)
{
    // An emptied slot keeps its old Index, so the Object test is needed to avoid matching a stale
    // one.
    for (TLcLoadedObject& slot : LoadQueue)
        if (slot.Object && slot.Index == index)
            return &slot;
    return nullptr;
}

void TListCache::ClearQueue()
{
    for (TLcLoadedObject& slot : LoadQueue) {
        delete slot.Object;
        slot.Object = nullptr;
    }
}

void TListCache::PushObject(TObject* object, int index)
{
    // The oldest pair leaves the queue before it is written, so that a failing writer cannot leave
    // a freed object queued.
    const TLcLoadedObject leaving = LoadQueue.back();
    // Every slot moves one place back. Pushing D onto A, B, C leaves D, A, B and writes C. A
    // lookup does not move an object forward, so the order is that of entry, not of last use.
    for (size_t i = LoadQueue.size() - 1; i > 0; --i)
        LoadQueue[i] = LoadQueue[i - 1];
    LoadQueue[0] = {object, index};
    if (leaving.Object)
        UnloadObject(leaving.Object, leaving.Index);
}

void TListCache::UnloadObject(TObject* object, int index)
{
    // Takes ownership: the object is freed on return, and also when the writer throws.
    const std::unique_ptr<TObject> owned(object);
    IndexRecord record = ReadRecord(index);
    // An object without stored bytes is appended whatever the flags say. After that, variable-size
    // objects are appended anew each time, while fixed-size ones are overwritten in place, or just
    // dropped when WriteBack is off. A variable-size object that grows to 50 bytes with 100 bytes
    // of data present gets the record (100, 50).
    if (!FixedSizeObjects || record.Length == 0) {
        // Variable-size objects go to the end; their old bytes stay, no longer referenced.
        const qint64 offset = DataStream->Seek(0, soEnd);
        Writer(DataStream, object);
        record = {offset, DataStream->Position() - offset};
        // Written only after the data, so a writer that throws leaves the old record in force.
        WriteRecord(index, record);
    } else if (WriteBack) {
        DataStream->SetPosition(record.Offset);
        Writer(DataStream, object);
        // The write must end exactly where the stored object ended: one recorded at 200 with
        // length 24 has to stop at 224.
        if (DataStream->Position() != record.Offset + record.Length)
            throw Exception(QStringLiteral("The written object corrupted the consequent object"));
    }
}

// ---- the list ---------------------------------------------------------------------------------

int TListCache::GetObjectsCount()
{
    if (!IsCaching())
        return MemoryList->Count();
    // Empty positions have a record too and are counted.
    return int(IndexStream->Size() / kRecordSize);
}

void TListCache::SetObjectsCount(int count)
{
    if (!IsCaching()) {
        // Items beyond the new count are the list's to free.
        for (int i = MemoryList->Count() - 1; i >= count; --i) {
            delete static_cast<TObject*>(MemoryList->Get(i));
            MemoryList->Delete(i);
        }
        if (count > MemoryList->Count())
            MemoryList->SetCount(count);
        return;
    }
    const int old = GetObjectsCount();
    if (count > old) {
        // Storing null at the last position appends the empty records: from 3 objects to 6,
        // SetObject(5, nullptr) adds 5 - 3 + 1 = 3.
        SetObject(count - 1, nullptr);
    } else if (count < old) {
        // Queued objects past the new end go before the index is cut; pushed out later, they would
        // look for a record that no longer exists. Their bytes in the data stream stay.
        for (TLcLoadedObject& slot : LoadQueue)
            if (slot.Object && slot.Index >= count) {
                delete slot.Object;
                slot.Object = nullptr;
            }
        IndexStream->SetSize(qint64(count) * kRecordSize);
    }
}

int TListCache::Add(TObject* object)
{
    // The old count is the new object's index. When caching, the object only enters the queue
    // here; its bytes are written once it is pushed out.
    const int index = GetObjectsCount();
    SetObject(index, object);
    return index;
}

void TListCache::AddWritten(const QByteArray& data, int size)
{
    // Expects the bytes of whole objects, each exactly size long, laid end to end as Writer would
    // produce them. They go straight to the streams and bypass the queue.
    KILNAR_ASSERT_MSG(IsCaching() && size > 0 && data.size() % size == 0, "Objects written for a list that does not cache");
    const qint64 count = data.size() / size;
    if (count == 0)
        return;
    // Data goes before index records, so a failed data write adds no positions. Three objects of
    // 20 bytes added at offset 100 get the offsets 100, 120 and 140.
    const qint64 offset = DataStream->Seek(0, soEnd);
    DataStream->WriteBuffer(data.constData(), data.size());
    QByteArray records(qsizetype(count * kRecordSize), Qt::Uninitialized);
    uchar* at = reinterpret_cast<uchar*>(records.data());
    for (qint64 i = 0; i < count; ++i, at += kRecordSize)
        EncodeRecord(offset + i * size, size, at);
    IndexStream->Seek(0, soEnd);
    IndexStream->WriteBuffer(records.constData(), records.size());
}

TObject* TListCache::GetObject(int index)
{
    // The returned object stays the list's. When caching, the pointer holds only until later
    // pushes drive the object out of the queue; with a single slot, the next load already frees
    // it.
    if (index < 0 || index >= GetObjectsCount())
        return nullptr;
    if (!IsCaching())
        return static_cast<TObject*>(MemoryList->Get(index));
    if (TLcLoadedObject* slot = FindQueued(index))
        return slot->Object;
    const IndexRecord record = ReadRecord(index);
    if (record.Length == 0)
        return nullptr;
    DataStream->SetPosition(record.Offset);
    std::unique_ptr<TObject> object(Reader(DataStream));
    // Must be tested before PushObject, which may write another object and so move the data
    // stream.
    if (DataStream->Position() != record.Offset + record.Length)
        throw Exception(QStringLiteral("The read object does not match the written object"));
    // Released before the push, because the queue owns the object even if writing the one that
    // leaves throws; a second owner would free it twice.
    TObject* result = object.release();
    PushObject(result, index);
    return result;
}

void TListCache::SetObject(int index, TObject* object)
{
    if (index < 0)
        throw Exception(QStringLiteral("Cannot store an object an a negative index"));
    if (!IsCaching()) {
        // Appending one grows the list's capacity by steps; SetCount would reserve exactly one
        // more slot each time and copy the whole list on every append.
        if (index == MemoryList->Count()) {
            MemoryList->Add(object);
            return;
        }
        if (index > MemoryList->Count())
            MemoryList->SetCount(index + 1);
        TObject* old = static_cast<TObject*>(MemoryList->Get(index));
        MemoryList->Put(index, object);
        if (old != object)
            delete old;
        return;
    }
    const int count = GetObjectsCount();
    // A length above 0 means that bytes are already stored. An object that is still only queued
    // has length 0 and can be replaced.
    if (WriteOnce && index < count && ReadRecord(index).Length > 0)
        throw Exception(QStringLiteral("Attempt to overwrite an existing object"));
    // The record must exist before the object is queued, since UnloadObject reads it. Index 7 in a
    // list of 5 appends records 5, 6 and 7.
    if (index >= count)
        AppendEmptyRecords(index - count + 1);
    if (!object)
        return;
    // An object already queued at this index is replaced where it stands: queued twice it would be
    // written and freed twice.
    if (TLcLoadedObject* slot = FindQueued(index)) {
        if (slot->Object != object) {
            delete slot->Object;
            slot->Object = object;
        }
        return;
    }
    PushObject(object, index);
}

void TListCache::Exchange(int index1, int index2)
{
    if (!IsCaching()) {
        MemoryList->Exchange(index1, index2);
        return;
    }
    // Only the records change places; the objects' bytes stay where they are in the data stream.
    const IndexRecord record1 = ReadRecord(index1);
    const IndexRecord record2 = ReadRecord(index2);
    WriteRecord(index1, record2);
    WriteRecord(index2, record1);
    for (TLcLoadedObject& slot : LoadQueue) {
        if (!slot.Object)
            continue;
        // Queued objects must follow their records, or they would later be written to the other
        // position. The else keeps a slot just renamed from being renamed back.
        if (slot.Index == index1)
            slot.Index = index2;
        else if (slot.Index == index2)
            slot.Index = index1;
    }
}

void TListCache::Clear()
{
    if (!IsCaching()) {
        MemoryList->Clear();
        return;
    }
    DataStream->SetSize(0);
    IndexStream->SetSize(0);
    ClearQueue();
}
