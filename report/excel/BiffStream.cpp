/*
 * Builds a workbook stream out of records, a 4-byte header (id, data size) followed by data,
 * appended at the end and patched in place. Appended bytes gather in a tail buffer and move in
 * large pieces to the store, which is a memory stream or a temporary file behind a one-window
 * buffer. A record handle holds just its stream and offset, so its reads and writes go back
 * through the stream. The last record's size grows with its data; when its header has already left
 * the tail, the new size is held back and must reach the store before another record begins.
 */
#include "report/excel/BiffStream.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cstring>

#include "platform/rtl/Exceptions.h"
#include "report/core/Utils.h"

// A file stream that keeps one window of the file's bytes in memory and answers reads and writes
// inside it: a workbook is written a few bytes at a time, and the record list reads and patches the
// records just behind the ones it appends; each of those would otherwise be a system call. A miss
// writes the window out if it was changed and loads the window around the new position.
class TBufferedFileStream : public TStream
{
    KILNAR_CLASS(TBufferedFileStream, TStream)
public:
    explicit TBufferedFileStream(const QString& fileName) : file_(fileName, fmCreate) {}
    ~TBufferedFileStream() override
    {
        // Destructors are noexcept by default, so an exception leaving this one would end the
        // program.
        try {
            FlushBuffer();
        } catch (...) {  // the file is removed with its owner; nothing is lost by not writing
        }
    }

    qint64 Read(void* buffer, qint64 count) override
    {
        // Cuts the request to the bytes before size_: with size_ 100 and pos_ 90, a request for 64
        // gives 10. A position past the end makes the remainder negative, which is raised to 0.
        count = std::max<qint64>(0, std::min(count, size_ - pos_));
        if (count == 0)
            return 0;
        if (!(loaded_ && pos_ >= start_ && pos_ + count <= start_ + used_)) {
            // Load puts pos_ up to half a window in, so a longer request might not fit behind it.
            // It is read from the file directly, after the window is written out, as the file may
            // lack its changes.
            if (count > kCapacity / 2) {
                Invalidate();
                file_.Seek(pos_, soBeginning);
                file_.ReadBuffer(buffer, count);
                pos_ += count;
                return count;
            }
            Load(pos_);
        }
        std::memcpy(buffer, buffer_.data() + (pos_ - start_), size_t(count));
        pos_ += count;
        return count;
    }

    qint64 Write(const void* buffer, qint64 count) override
    {
        if (count <= 0)
            return 0;
        // A write needs room below the capacity, not bytes already held, so appending extends the
        // window: with start_ 0 and used_ 65000, 100 bytes at 65000 still fit (65100 <= 65536).
        if (!(loaded_ && pos_ >= start_ && pos_ + count <= start_ + kCapacity)) {
            if (count > kCapacity / 2) {
                // The window is dropped as well as written out, because the direct write may
                // replace bytes it holds a copy of.
                Invalidate();
                file_.Seek(pos_, soBeginning);
                file_.WriteBuffer(buffer, count);
                pos_ += count;
                size_ = std::max(size_, pos_);
                return count;
            }
            Load(pos_);
        }
        const qint64 at = pos_ - start_;
        if (at > used_)  // written past the end: the gap reads as zeros, as in the file
            std::memset(buffer_.data() + used_, 0, size_t(at - used_));
        std::memcpy(buffer_.data() + at, buffer, size_t(count));
        used_ = std::max(used_, at + count);
        dirty_ = true;
        pos_ += count;
        size_ = std::max(size_, pos_);
        return count;
    }

    qint64 Seek(qint64 offset, TSeekOrigin origin) override
    {
        // The end is size_, not the file's own size, which lags behind while the window holds
        // appended bytes. A result below 0 becomes 0; one past the end is kept.
        const qint64 base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : size_;
        pos_ = std::max<qint64>(0, base + offset);
        return pos_;
    }

    qint64 Size() override { return size_; }

    void SetSize(qint64 size) override
    {
        // Bytes of the window beyond the new size must be gone before the file is cut, or a later
        // flush would write them back.
        Invalidate();
        file_.SetSize(size);
        size_ = size;
        pos_ = std::min(pos_, size_);
    }

    void FlushBuffer()
    {
        if (!dirty_)
            return;
        file_.Seek(start_, soBeginning);
        file_.WriteBuffer(buffer_.data(), used_);
        // Cleared after the write, so a write that throws leaves the window marked as changed.
        dirty_ = false;
    }

private:
    // Writes the window out and forgets it.
    void Invalidate()
    {
        FlushBuffer();
        start_ = used_ = 0;
        loaded_ = false;
    }

    // Writes the window out and loads the one around position: half of it before, as the records
    // just behind the end are read and patched while new ones are appended. A window moving on
    // over bytes it holds (appending does that) keeps them rather than reading them back.
    void Load(qint64 position)
    {
        // Position 100000 gives start 67232, leaving 32768 bytes of room from the position on.
        // That is the most Read and Write ask for after a Load.
        const qint64 start = std::max<qint64>(0, position - kCapacity / 2);
        // Has to run before start_ and used_ change, since it writes the buffer at the old start_.
        FlushBuffer();
        if (loaded_ && start >= start_ && start < start_ + used_) {
            // Appending at 65536 with the window [0, 65536) gives start 32768: the upper 32768
            // bytes move to the front and nothing is read back. Source and target can overlap for
            // smaller moves, hence memmove.
            const qint64 kept = start_ + used_ - start;
            std::memmove(buffer_.data(), buffer_.data() + (start - start_), size_t(kept));
            start_ = start;
            used_ = kept;
        } else {
            start_ = start;
            used_ = 0;
        }
        // What the file still holds between the kept bytes and the window's end. Zero or less when
        // the window reaches the end of the data.
        const qint64 available = std::min(size_, start_ + kCapacity) - (start_ + used_);
        if (available > 0) {
            file_.Seek(start_ + used_, soBeginning);
            file_.ReadBuffer(buffer_.data() + used_, available);
            used_ += available;
        }
        loaded_ = true;
    }

    static constexpr qint64 kCapacity = 1 << 16;
    TFileStream file_;
    std::vector<char> buffer_ = std::vector<char>(size_t(kCapacity));
    // The window: the file's bytes [start_, start_ + used_), all it holds below start_ + kCapacity.
    qint64 start_ = 0;
    qint64 used_ = 0;
    bool loaded_ = true;  // the new file is empty
    bool dirty_ = false;
    qint64 pos_ = 0;
    qint64 size_ = 0;
};

namespace {

void CheckByteCount(int count)
{
    KILNAR_ASSERT_MSG(count >= 1 && count <= 4, "Byte count must be 1 to 4");
}

} // namespace

// ---- TBiffRecord ------------------------------------------------------------------------------

quint16 TBiffRecord::GetRecId()
{
    return quint16(Stream->ReadBytes(Offset, 2));
}

quint16 TBiffRecord::GetSize()
{
    return quint16(Stream->ReadBytes(Offset + 2, 2));
}

void TBiffRecord::SetSize(int size)
{
    KILNAR_ASSERT_MSG(size >= 0 && size <= BIFF_MAX_RECORD_DATA, "Record size above 8224");
    Stream->WriteBytes(Offset + 2, quint32(size), 2);
}

void TBiffRecord::Write(const void* data, int size)
{
    Stream->AppendRecord(this, data, size);
}

void TBiffRecord::WriteConst(quint32 value, int size)
{
    CheckByteCount(size);
    uchar bytes[4];
    // Low byte first, of which Write takes the first size bytes: 0x2013 with size 2 gives 13 20.
    // Higher bytes are dropped without a check.
    qToLittleEndian<quint32>(value, bytes);
    Write(bytes, size);
}

void TBiffRecord::WriteDouble(double value)
{
    uchar bytes[8];
    qToLittleEndian<double>(value, bytes);
    Write(bytes, 8);
}

void TBiffRecord::WriteZeros(int count)
{
    KILNAR_ASSERT_MSG(count >= 1, "No zeros to write");
    const QByteArray zeros(count, '\0');
    Write(zeros.constData(), count);
}

void TBiffRecord::WriteStream(TStream* stream)
{
    stream->SetPosition(0);
    // Pieces need not line up with the record limit: 8224 is 128 pieces of 64 and 32 bytes over,
    // and AppendRecord splits the piece that crosses it.
    char piece[64];
    for (qint64 n; (n = stream->Read(piece, sizeof piece)) > 0;)
        Write(piece, int(n));
}

void TBiffRecord::WriteBytes(int offset, quint32 value, int count)
{
    CheckByteCount(count);
    // GetSize is this record's own part, so data that went on in CONTINUE records cannot be
    // patched through this handle.
    KILNAR_ASSERT_MSG(offset >= 0 && offset + count <= GetSize(), "Write outside the record");
    Stream->WriteBytes(Offset + 4 + offset, value, count);
}

void TBiffRecord::SaveToStream(TStream* stream)
{
    QByteArray bytes(GetSize(), '\0');
    Stream->ReadData(Offset + 4, bytes.data(), bytes.size());
    stream->WriteBuffer(bytes);
}

void TBiffRecord::LoadFromStream(TStream* stream)
{
    QByteArray bytes(GetSize(), '\0');
    stream->ReadBuffer(bytes.data(), bytes.size());
    Stream->WriteData(Offset + 4, bytes.constData(), bytes.size());
}

// ---- TBiffStream ------------------------------------------------------------------------------

namespace {

// How many bytes, and how many record offsets, are collected before they go to the store.
constexpr size_t kTailBytes = 1 << 16;
constexpr size_t kPendingOffsets = 4096;

} // namespace

TBiffStream::TBiffStream(bool useFileCache)
{
    if (!useFileCache) {
        memory_ = new TMemoryStream;
        data_ = memory_;
        return;
    }
    // Every file made so far goes again if a later step fails.
    try {
        for (int i = 0; i < 3; ++i)
            files_ << GetTempFile();
        file_ = new TBufferedFileStream(files_[0]);
        data_ = file_;
        listData_ = new TBufferedFileStream(files_[1]);
        listIndex_ = new TBufferedFileStream(files_[2]);
        TLcCreateParams params;
        params.DataStream = listData_;
        params.IndexStream = listIndex_;
        params.QueueLength = 4;
        cache_ = new TListCache(params);
        // A record is kept as its offset alone: the stream is this one.
        cache_->Writer = [](TStream* stream, TObject* object) {
            uchar bytes[8];
            qToLittleEndian<qint64>(static_cast<TBiffRecord*>(object)->Offset, bytes);
            stream->WriteBuffer(bytes, 8);
        };
        cache_->Reader = [this](TStream* stream) -> TObject* {
            uchar bytes[8];
            stream->ReadBuffer(bytes, 8);
            return new TBiffRecord(this, qFromLittleEndian<qint64>(bytes));
        };
        cache_->FixedSizeObjects = true;
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the cleanup is
        // done here. Members not yet made are null, which delete ignores.
        FreeAll();
        throw;
    }
}

TBiffStream::~TBiffStream()
{
    FreeAll();
}

void TBiffStream::FreeAll()
{
    // The list cache goes before the two streams it works on, and the streams go before their
    // files are removed, since they still write their windows out and hold the files open.
    delete cache_;
    delete listIndex_;
    delete listData_;
    delete file_;
    delete memory_;
    for (const QString& name : std::as_const(files_))
        QFile::remove(name);
}

// Afterwards the store holds the whole stream with the right size in the last header, and the
// empty tail starts at size_.
void TBiffStream::FlushTail()
{
    WritePendingSize();
    if (tailUsed_ > 0) {
        data_->Seek(tailStart_, soBeginning);
        data_->WriteBuffer(tail_.get(), qint64(tailUsed_));
        tailUsed_ = 0;
    }
    tailStart_ = size_;
}

void TBiffStream::FlushOffsets()
{
    if (!cache_ || offsets_.empty())
        return;
    // The same 8-byte little-endian form that the cache's Writer produces and its Reader decodes,
    // made here without a TBiffRecord for each offset. A change of the form has to be made in all
    // three places.
    QByteArray written(qsizetype(offsets_.size() * 8), Qt::Uninitialized);
    uchar* at = reinterpret_cast<uchar*>(written.data());
    for (qint64 offset : offsets_) {
        qToLittleEndian<qint64>(offset, at);
        at += 8;
    }
    cache_->AddWritten(written, 8);
    offsets_.clear();
}

void TBiffStream::AddOffset(qint64 offset)
{
    offsets_.push_back(offset);
    if (cache_ && offsets_.size() >= kPendingOffsets)
        FlushOffsets();
}

void TBiffStream::ReadData(qint64 offset, void* buffer, qint64 count)
{
    KILNAR_ASSERT_MSG(offset >= 0 && count >= 0 && offset + count <= size_, "Read outside the stream");
    // The bytes still in the tail (a size still to write goes to a header before it).
    if (offset >= tailStart_) {
        std::memcpy(buffer, tail_.get() + (offset - tailStart_), size_t(count));
        return;
    }
    // A range that starts in the store may run on into the tail, so the tail is written out and
    // the whole range read from the store.
    FlushTail();
    data_->Seek(offset, soBeginning);
    data_->ReadBuffer(buffer, count);
}

void TBiffStream::WriteData(qint64 offset, const void* buffer, qint64 count)
{
    KILNAR_ASSERT_MSG(offset >= 0 && count >= 0 && offset + count <= size_, "Write outside the stream");
    // A patch of bytes still in the tail is made there.
    if (offset >= tailStart_) {
        std::memcpy(tail_.get() + (offset - tailStart_), buffer, size_t(count));
        return;
    }
    // This also writes a size still held back, which would otherwise overwrite a patch of that
    // header later.
    FlushTail();
    data_->Seek(offset, soBeginning);
    data_->WriteBuffer(buffer, count);
}

void TBiffStream::AppendData(const void* data, qint64 count)
{
    // A piece is not split between store and tail: with 65530 bytes held, 10 more first flush the
    // tail and then start a new one. So a record header lies wholly on one side of tailStart_, as
    // SetLastSize expects.
    if (tailUsed_ + size_t(count) > kTailBytes) {
        FlushTail();
        // Larger than the whole tail, so it goes straight to the store. The tail was emptied just
        // above, which keeps the bytes in order.
        if (size_t(count) > kTailBytes) {
            data_->Seek(size_, soBeginning);
            data_->WriteBuffer(data, count);
            size_ += count;
            tailStart_ = size_;
            return;
        }
    }
    if (tailUsed_ + size_t(count) > tailCapacity_) {
        // At least 4096 bytes, then doubling up to 65536. The flush above has made sure that the
        // piece fits within that limit.
        const size_t capacity = std::min(kTailBytes, std::max({tailCapacity_ * 2, tailUsed_ + size_t(count), size_t(4096)}));
        std::unique_ptr<char[]> grown(new char[capacity]);
        if (tailUsed_ > 0)
            std::memcpy(grown.get(), tail_.get(), tailUsed_);
        tail_ = std::move(grown);
        tailCapacity_ = capacity;
    }
    std::memcpy(tail_.get() + tailUsed_, data, size_t(count));
    tailUsed_ += size_t(count);
    size_ += count;
}

quint32 TBiffStream::ReadBytes(qint64 offset, int count)
{
    CheckByteCount(count);
    uchar bytes[4] = {0, 0, 0, 0};
    ReadData(offset, bytes, count);
    return qFromLittleEndian<quint32>(bytes);
}

void TBiffStream::WriteBytes(qint64 offset, quint32 value, int count)
{
    CheckByteCount(count);
    uchar bytes[4];
    qToLittleEndian<quint32>(value, bytes);
    WriteData(offset, bytes, count);
}

void TBiffStream::SetLastSize(int size)
{
    lastSize_ = size;
    // The append just made may have flushed the tail together with this header; the size then
    // waits for WritePendingSize. In the tail it is set at once, 2 bytes in, behind the id.
    if (lastOffset_ >= tailStart_)
        qToLittleEndian<quint16>(quint16(size), tail_.get() + (lastOffset_ - tailStart_) + 2);
    else
        sizePending_ = true;
}

void TBiffStream::WritePendingSize()
{
    if (!sizePending_)
        return;
    uchar bytes[2];
    qToLittleEndian<quint16>(quint16(lastSize_), bytes);
    // Goes to data_ directly: WriteData would call FlushTail, which calls this method.
    data_->Seek(lastOffset_ + 2, soBeginning);
    data_->WriteBuffer(bytes, 2);
    sizePending_ = false;
}

TBiffRecord* TBiffStream::Add(quint16 id)
{
    // Must come while lastOffset_ and lastSize_ still describe the record before.
    WritePendingSize();
    const qint64 offset = size_;
    uchar header[4];
    qToLittleEndian<quint16>(id, header);
    qToLittleEndian<quint16>(0, header + 2);
    AppendData(header, 4);
    lastOffset_ = offset;
    lastSize_ = 0;
    AddOffset(offset);
    // A CONTINUE record gets a handle of its own, so current_, and the handle a caller is writing
    // through, stays on the record being continued.
    if (id == BIFF_CONTINUE)
        return &continue_.emplace(this, offset);
    return &current_.emplace(this, offset);
}

TBiffRecord* TBiffStream::AddRecord(quint16 id, const void* data, int size)
{
    KILNAR_ASSERT_MSG(id != BIFF_CONTINUE && size >= 0 && size <= BIFF_MAX_RECORD_DATA,
                      "A whole record is not a continuation and holds at most 8224 bytes");
    WritePendingSize();
    const qint64 offset = size_;
    // Header and data in one piece when the data is short (cells, rows).
    uchar bytes[4 + 60];
    qToLittleEndian<quint16>(id, bytes);
    qToLittleEndian<quint16>(quint16(size), bytes + 2);
    if (size <= 60) {
        if (size > 0)
            std::memcpy(bytes + 4, data, size_t(size));
        AppendData(bytes, 4 + size);
    } else {
        AppendData(bytes, 4);
        AppendData(data, size);
    }
    lastOffset_ = offset;
    lastSize_ = size;
    AddOffset(offset);
    return &current_.emplace(this, offset);
}

TBiffRecord* TBiffStream::AddBOF(quint16 type)
{
    TBiffRecord* bof = Add(BIFF_BOF);
    bof->WriteConst(0x0600, 2);
    bof->WriteConst(type, 2);
    bof->WriteConst(0x2013, 2);
    bof->WriteConst(0x07CD, 2);
    bof->WriteConst(0x0000C009, 4);
    bof->WriteConst(0x00000306, 4);
    return bof;
}

TBiffRecord* TBiffStream::AddEOF()
{
    return Add(BIFF_EOF);
}

int TBiffStream::GetRecCount()
{
    return int(offsets_.size()) + (cache_ ? cache_->GetObjectsCount() : 0);
}

TBiffRecord* TBiffStream::GetRecord(int index)
{
    if (cache_) {
        // The index may belong to an offset not yet handed to the cache.
        FlushOffsets();
        return static_cast<TBiffRecord*>(cache_->GetObject(index));
    }
    if (index < 0 || size_t(index) >= offsets_.size())
        return nullptr;
    std::unique_ptr<TBiffRecord>& handle = handles_[index];
    if (!handle)
        handle = std::make_unique<TBiffRecord>(this, offsets_[size_t(index)]);
    return handle.get();
}

void TBiffStream::AppendRecord(TBiffRecord* record, const void* data, int size)
{
    KILNAR_ASSERT_MSG(data != nullptr && size > 0, "No data to append");
    KILNAR_ASSERT_MSG(lastOffset_ >= 0, "Appending to an empty stream");
    KILNAR_ASSERT_MSG(record->Stream == this
                          && ((current_ && record->Offset == current_->Offset) || record->Offset == lastOffset_),
                      "Only the last record can be modified");
    const char* bytes = static_cast<const char*>(data);
    int left = size;
    // 10000 bytes for an empty record become 8224 in the record and 1776 in a CONTINUE record. The
    // handle stays on the first one while the bytes go to the last.
    for (;;) {
        const int piece = std::min(left, BIFF_MAX_RECORD_DATA - lastSize_);
        if (piece > 0) {
            AppendData(bytes, piece);
            SetLastSize(lastSize_ + piece);
            bytes += piece;
            left -= piece;
        }
        // Tested before a record is added, so data that fills the record exactly leaves no empty
        // CONTINUE behind.
        if (left == 0)
            break;
        Add(BIFF_CONTINUE);
    }
}

void TBiffStream::AppendRecords(const QByteArray& bytes)
{
    WritePendingSize();
    const uchar* data = reinterpret_cast<const uchar*>(bytes.constData());
    const qint64 base = size_;
    qint64 last = -1, lastCurrent = -1;
    // The first pass checks the whole run of records, so a broken one is reported before any
    // offset is listed or byte appended.
    for (qint64 at = 0; at < bytes.size();) {
        KILNAR_ASSERT_MSG(at + 4 <= bytes.size(), "Broken record in the appended bytes");
        const int size = qFromLittleEndian<quint16>(data + at + 2);
        KILNAR_ASSERT_MSG(at + 4 + size <= bytes.size(), "Broken record in the appended bytes");
        last = at;
        if (qFromLittleEndian<quint16>(data + at) != BIFF_CONTINUE)
            lastCurrent = at;
        at += 4 + size;
    }
    if (last < 0)
        return;
    for (qint64 at = 0; at <= last;) {
        AddOffset(base + at);
        at += 4 + qFromLittleEndian<quint16>(data + at + 2);
    }
    AppendData(bytes.constData(), bytes.size());
    lastOffset_ = base + last;
    // Lets a later append go on filling the last record taken over. If the bytes held nothing but
    // CONTINUE records, the current record stays as it was.
    lastSize_ = qFromLittleEndian<quint16>(data + last + 2);
    if (lastCurrent >= 0)
        current_.emplace(this, base + lastCurrent);
}

void TBiffStream::SaveToStream(TStream* stream)
{
    FlushTail();
    data_->Seek(0, soBeginning);
    char piece[1 << 16];
    for (qint64 done = 0; done < size_;) {
        const qint64 n = std::min<qint64>(sizeof piece, size_ - done);
        data_->ReadBuffer(piece, n);
        stream->WriteBuffer(piece, n);
        done += n;
    }
}

QByteArray TBiffStream::Bytes()
{
    QByteArray bytes(size_, '\0');
    if (size_ > 0)
        ReadData(0, bytes.data(), size_);
    return bytes;
}
