/*
 * Three streams that stand between the report writers and raw bytes. The block stream keeps its
 * data in memory and views it as power-of-two blocks, found by shifting the size or an index. The
 * caching stream gathers writes and hands them to its target when its buffer fills, on a seek or
 * on destruction. The window stream keeps a position of its own and borrows the inner stream's
 * position for the length of one transfer.
 */
#include "report/excel/BlockStream.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

#include "platform/rtl/SysUtils.h"

namespace {

void CheckBounds(qint64 value, qint64 lower, qint64 upper)
{
    if (value < lower || value > upper)
        throw Exception(Format(QStringLiteral("%d is out of bounds [%d, %d]"), {value, lower, upper}));
}

} // namespace

// ---- TBlockStream -----------------------------------------------------------------------------

TBlockStream::TBlockStream(int blockSizeLog2) : BlockSizeLog2(blockSizeLog2)
{
    CheckBounds(blockSizeLog2, 1, 12);
}

// Rest is the part of the last block in use. With 512-byte blocks and a size of 1100 it is 76, so
// 436 bytes are added. Fill writes at the current position, so the position has to be at the end
// for this to pad the stream.
void TBlockStream::EndBlock(quint8 fillByte)
{
    const qint64 rest = Size() & (BlockSize() - 1);
    if (rest != 0)
        Fill(fillByte, int(BlockSize() - rest));
}

void TBlockStream::Fill(quint8 fillByte, int count)
{
    CheckBounds(count, 1, 0x7FFFFFFF);
    const QByteArray bytes(count, char(fillByte));
    WriteBuffer(bytes);
}

int TBlockStream::GetBlocksCount()
{
    return int((Size() + BlockSize() - 1) >> BlockSizeLog2);
}

// On an empty stream the upper bound is -1, so index 0 raises too.
void TBlockStream::VerifyBlock(int index)
{
    CheckBounds(index, 0, GetBlocksCount() - 1);
}

char* TBlockStream::GetBlockData(int index)
{
    VerifyBlock(index);
    return Memory() + (qint64(index) << BlockSizeLog2);
}

// The last block may be partial: at size 1100 with 512-byte blocks, block 2 answers 76.
int TBlockStream::GetBlockSize(int index)
{
    VerifyBlock(index);
    return int(std::min<qint64>(BlockSize(), Size() - (qint64(index) << BlockSizeLog2)));
}

char* TBlockStream::Imm(quint32 value, int size)
{
    CheckBounds(size, 1, 4);
    uchar bytes[4];
    qToLittleEndian<quint32>(value, bytes);
    WriteBuffer(bytes, size);
    // The address is taken after the write because growing the stream may move its memory.
    return Memory() + Size() - size;
}

// ---- TCachedStream ----------------------------------------------------------------------------

TCachedStream::TCachedStream(TStream* target, bool ownsTarget)
    : Target(target), OwnsTarget(ownsTarget), Buffer(4096, '\0')
{
}

TCachedStream::~TCachedStream()
{
    try {
        // The flush comes before the delete, since it still writes to Target.
        FlushCache();
    } catch (const std::exception&) {
        // Nothing can be reported from a destructor.
    }
    if (OwnsTarget)
        delete Target;
}

qint64 TCachedStream::Read(void*, qint64)
{
    throw Exception(QStringLiteral("%1 does not support reading").arg(ClassName()));
}

// With 4000 of 4096 bytes in use, a write of 5000 copies 96 and flushes, copies 4096 and flushes,
// then holds the last 808. A full buffer is flushed at once, so each pass has room for at least
// one byte.
qint64 TCachedStream::Write(const void* buffer, qint64 count)
{
    const char* bytes = static_cast<const char*>(buffer);
    qint64 remaining = std::max<qint64>(count, 0);
    while (remaining > 0) {
        const int n = int(std::min<qint64>(remaining, Buffer.size() - BufferUsed));
        std::memcpy(Buffer.data() + BufferUsed, bytes, size_t(n));
        BufferUsed += n;
        bytes += n;
        remaining -= n;
        if (BufferUsed == Buffer.size())
            FlushCache();
    }
    return std::max<qint64>(count, 0);
}

void TCachedStream::FlushCache()
{
    // Emptied first: after a failed write the bytes are not offered again.
    const int used = BufferUsed;
    BufferUsed = 0;
    Target->WriteBuffer(Buffer.constData(), used);
}

qint64 TCachedStream::Seek(qint64 offset, TSeekOrigin origin)
{
    // The held bytes belong at the target's present position, so they go out before it moves.
    FlushCache();
    return Target->Seek(offset, origin);
}

void TCachedStream::SetCacheSize(int bytes)
{
    // Replacing the buffer would drop any bytes still held in it.
    if (BufferUsed != 0)
        throw Exception(QStringLiteral("Changing cache size is allowed only when the cache is empty"));
    CheckBounds(bytes, 1, 0x7FFFFFFF);
    Buffer = QByteArray(bytes, '\0');
}

// ---- TProxyStream -----------------------------------------------------------------------------

void TProxyStream::Init(TStream* stream, qint32 offset, qint32 size)
{
    WindowPos = 0;
    if (auto* outer = dynamic_cast<TProxyStream*>(stream)) {
        Inner = outer->Inner;
        WindowOffset = outer->WindowOffset + offset;
        // Nothing outside the outer window is reachable through this one.
        const qint64 remaining = offset < 0 ? 0 : qint64(outer->WindowSize) - offset;
        // An outer window of 50 bytes at 100 and an inner request for 40 at 20 give offset 120 and
        // size 30. A negative offset, or one past the outer window, leaves an empty window.
        WindowSize = qint32(std::clamp<qint64>(std::min<qint64>(size, remaining), 0, size));
    } else {
        Inner = stream;
        WindowOffset = offset;
        WindowSize = size;
    }
}

bool TProxyStream::AdjustRange(qint64& count)
{
    if (WindowPos < 0 || WindowPos >= WindowSize || count <= 0)
        return false;
    count = std::min<qint64>(count, WindowSize - WindowPos);
    return true;
}

template <class Call>
qint64 TProxyStream::Transfer(qint64 count, Call call)
{
    if (!AdjustRange(count))
        return 0;
    // The window's own position, not the inner stream's, decides where the transfer happens, so
    // several windows can share one inner stream. WindowPos then advances by what was really
    // transferred.
    const qint64 saved = Inner->Position();
    Inner->SetPosition(qint64(WindowOffset) + WindowPos);
    const qint64 done = call(count);
    Inner->SetPosition(saved);
    WindowPos += qint32(std::max<qint64>(done, 0));
    return done;
}

qint64 TProxyStream::Read(void* buffer, qint64 count)
{
    return Transfer(count, [&](qint64 n) { return Inner->Read(buffer, n); });
}

qint64 TProxyStream::Write(const void* buffer, qint64 count)
{
    return Transfer(count, [&](qint64 n) { return Inner->Write(buffer, n); });
}

qint64 TProxyStream::Seek(qint64 offset, TSeekOrigin origin)
{
    switch (origin) {
    case soBeginning: WindowPos = qint32(offset); break;
    case soCurrent: WindowPos = qint32(WindowPos + offset); break;
    // The offset is added to the window size, so a negative one lies inside the window.
    case soEnd: WindowPos = qint32(WindowSize + offset); break;
    }
    return WindowPos;
}
