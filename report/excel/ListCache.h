#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "platform/rtl/Streams.h"
#include "report/excel/ObjList.h"

// Reads one object from the stream's position / writes one object at the stream's position.
using TLcReadObj = std::function<TObject*(TStream* stream)>;
using TLcWriteObj = std::function<void(TStream* stream, TObject* object)>;

struct TLcCreateParams
{
    TStream* DataStream = nullptr;   // the serialised objects
    TStream* IndexStream = nullptr;  // one 16-byte record per object
    int QueueLength = 0;             // how many objects stay loaded
};

struct TLcLoadedObject
{
    TObject* Object = nullptr;
    int Index = 0;
};

// A list of owned objects, kept either in memory or spilled to two streams through a small queue of
// loaded objects. When caching, object i has the record at byte 16 * i of the index stream: the
// offset of its bytes in the data stream and their length (both int64, little-endian; length 0:
// no object). An object leaves the queue (oldest first) by being written with Writer and freed; an
// object answered by GetObject is valid only while it stays queued.
class TListCache : public TObject
{
    KILNAR_CLASS(TListCache, TObject)
public:
    // Keeps the objects in memory.
    TListCache();
    // Caches through the two streams, which stay the caller's.
    explicit TListCache(const TLcCreateParams& params);
    // Creates (empties) both files and caches through them; they are deleted with the cache.
    TListCache(const QString& dataFileName, const QString& indexFileName, int queueLength);
    ~TListCache() override;

    bool IsCaching() const { return DataStream != nullptr; }

    int GetObjectsCount();
    void SetObjectsCount(int count);
    int Add(TObject* object);
    // When caching: appends data.size() / size objects of size bytes each, as Writer would have
    // written them one after another, without making them (none is queued).
    void AddWritten(const QByteArray& data, int size);
    TObject* GetObject(int index);
    void SetObject(int index, TObject* object);
    TObject* First() { return GetObject(0); }
    TObject* Last() { return GetObject(GetObjectsCount() - 1); }
    void Exchange(int index1, int index2);
    void Clear();
    // Frees the queued objects without writing them.
    void ClearQueue();

    // Set by the owner after construction; Initialize turns WriteBack on.
    bool WriteBack = false;
    bool WriteOnce = false;
    bool FixedSizeObjects = false;
    TLcWriteObj Writer;
    TLcReadObj Reader;

protected:
    void Initialize(const TLcCreateParams& params);
    void PushObject(TObject* object, int index);
    void UnloadObject(TObject* object, int index);

private:
    struct IndexRecord
    {
        qint64 Offset = 0;
        qint64 Length = 0;
    };
    IndexRecord ReadRecord(int index);
    void WriteRecord(int index, const IndexRecord& record);
    void AppendEmptyRecords(int count);
    TLcLoadedObject* FindQueued(int index);
    void FreeCreatedFiles();

    TObjList* MemoryList = nullptr;
    TStream* DataStream = nullptr;
    TStream* IndexStream = nullptr;
    std::vector<TLcLoadedObject> LoadQueue;
    QString DataFileName;
    QString IndexFileName;
};
