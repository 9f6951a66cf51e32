#pragma once

#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/rtl/Streams.h"
#include "report/excel/ListCache.h"

// Record ids the stream itself knows.
constexpr quint16 BIFF_CONTINUE = 0x003C;
constexpr quint16 BIFF_BOF = 0x0809;
constexpr quint16 BIFF_EOF = 0x000A;
// Most data bytes one record holds; longer data goes on in CONTINUE records.
constexpr int BIFF_MAX_RECORD_DATA = 8224;

class TBiffStream;

// A handle on one record: its stream and the offset of its 4-byte header (id, data size) in the
// stream's bytes. Id and size live in the stream. Handles answered by GetRecord are used at once
// and not kept: with the file cache, the record list frees handles that leave its queue.
class TBiffRecord : public TObject
{
    KILNAR_CLASS(TBiffRecord, TObject)
public:
    TBiffRecord(TBiffStream* stream, qint64 offset) : Stream(stream), Offset(offset) {}

    quint16 GetRecId();
    quint16 GetSize();
    // At most 8224 (an assertion failure otherwise).
    void SetSize(int size);
    // Appends data, going on in CONTINUE records when the record is full.
    void Write(const void* data, int size);
    // The low size bytes of value, little-endian (size 1 to 4).
    void WriteConst(quint32 value, int size);
    void WriteDouble(double value);
    void WriteZeros(int count);
    // The whole of stream, from its start.
    void WriteStream(TStream* stream);
    // Patches 1 to 4 bytes at offset inside the record's data.
    void WriteBytes(int offset, quint32 value, int count);
    // Copies the record's data bytes out / back in place (the record keeps its size).
    void SaveToStream(TStream* stream);
    void LoadFromStream(TStream* stream);

    TBiffStream* const Stream;
    const qint64 Offset;
};

class TBufferedFileStream;

// The bytes of a workbook stream and the list of its records, in memory or, with the file cache,
// in three temporary files (the bytes, and the record list's two files) that go with the stream.
// Both ways give the same bytes. Appended bytes and record offsets are collected in buffers of
// their own first and go to the store in large pieces: a workbook is written a few bytes at a time.
class TBiffStream : public TObject
{
    KILNAR_CLASS(TBiffStream, TObject)
public:
    explicit TBiffStream(bool useFileCache = false);
    template <class P>
    TBiffStream(P*) = delete;  // no pointer taken for the flag
    ~TBiffStream() override;

    bool UsesFileCache() const { return cache_ != nullptr; }

    // A new record of size 0 at the end; it becomes the current record unless id is CONTINUE. The
    // handle of a current record stays valid until the next one is added; a CONTINUE record's
    // handle is used at once.
    TBiffRecord* Add(quint16 id);
    // A new record holding size bytes of data (at most 8224) at once: what Add and one Write on
    // its handle would give, without either's bookkeeping.
    TBiffRecord* AddRecord(quint16 id, const void* data, int size);
    TBiffRecord* AddBOF(quint16 type);
    TBiffRecord* AddEOF();
    int GetRecCount();
    TBiffRecord* GetRecord(int index);
    TBiffRecord* Current() { return current_ ? &*current_ : nullptr; }
    qint64 GetSize() const { return size_; }
    // Room left in the last record (which may be a CONTINUE record).
    int GetLastFree() const { return BIFF_MAX_RECORD_DATA - lastSize_; }
    void SaveToStream(TStream* stream);
    QByteArray Bytes();
    // Read or patch 1 to 4 bytes inside the data, little-endian.
    quint32 ReadBytes(qint64 offset, int count);
    void WriteBytes(qint64 offset, quint32 value, int count);
    // Appends to record, which must be the current or the last record.
    void AppendRecord(TBiffRecord* record, const void* data, int size);
    // Appends whole records written by another stream (its Bytes()); the last one that is not a
    // CONTINUE record becomes the current record.
    void AppendRecords(const QByteArray& bytes);

    // Raw access used by the records and by encryption of the finished stream.
    void ReadData(qint64 offset, void* buffer, qint64 count);
    void WriteData(qint64 offset, const void* buffer, qint64 count);

private:
    void AppendData(const void* data, qint64 count);
    // Appended bytes not yet in the store go there; the tail then starts at the end.
    void FlushTail();
    // Record offsets not yet in the file cache's list go there.
    void FlushOffsets();
    void AddOffset(qint64 offset);
    // Closes and removes the files; frees the lists.
    void FreeAll();
    // The last record's size, into its header at once while the header is in the tail; a header
    // already in the store gets it before the bytes are next read, patched or added to with a new
    // record.
    void SetLastSize(int size);
    void WritePendingSize();

    TMemoryStream* memory_ = nullptr;
    TBufferedFileStream* file_ = nullptr;
    TStream* data_ = nullptr;
    // The bytes from tailStart_ to the end, not yet in data_: the first tailUsed_ of the buffer,
    // which grows up to its full size as it is needed (a sheet written ahead takes a few kB).
    std::unique_ptr<char[]> tail_;
    size_t tailUsed_ = 0;
    size_t tailCapacity_ = 0;
    qint64 tailStart_ = 0;
    // Offsets of the records: all of them in memory; with the file cache, those not yet in its
    // list (which holds the ones before).
    std::vector<qint64> offsets_;
    // With the file cache: the record list and its two files, through write buffers of their own.
    TBufferedFileStream* listData_ = nullptr;
    TBufferedFileStream* listIndex_ = nullptr;
    TListCache* cache_ = nullptr;
    // Handles answered for records in memory, made when first asked for.
    std::map<int, std::unique_ptr<TBiffRecord>> handles_;
    // Handles of the current record and of the last CONTINUE record.
    std::optional<TBiffRecord> current_;
    std::optional<TBiffRecord> continue_;
    qint64 lastOffset_ = -1;
    int lastSize_ = BIFF_MAX_RECORD_DATA;
    bool sizePending_ = false;
    qint64 size_ = 0;
    QStringList files_;
};
