#pragma once

#include <QByteArray>

#include "platform/rtl/Streams.h"

// A memory stream measured in blocks of 2^BlockSizeLog2 bytes (1 .. 12). Its memory is one
// contiguous range, so block data can be handed out as addresses. EndBlock, Fill and Imm write at
// the current position; blocks are measured by the size.
class TBlockStream : public TMemoryStream
{
    KILNAR_CLASS(TBlockStream, TMemoryStream)
public:
    explicit TBlockStream(int blockSizeLog2);

    int BlockSize() const { return 1 << BlockSizeLog2; }
    int GetCurrentBlock() { return int(Size() >> BlockSizeLog2); }
    // Pads with fillByte up to the next block boundary; nothing when the size is on one.
    void EndBlock(quint8 fillByte);
    void Fill(quint8 fillByte, int count);
    int GetBlocksCount();
    char* GetBlockData(int index);
    int GetBlockSize(int index);
    // Writes the low size (1 .. 4) bytes of value, least significant first, and answers the
    // address of the stream's last size bytes: the value itself when written at the end. The
    // address is good until the stream next grows.
    char* Imm(quint32 value, int size);

private:
    void VerifyBlock(int index);

    int BlockSizeLog2;
};

// Collects small writes into a buffer (4,096 bytes unless changed) and passes whole buffers to
// Target. A short write by Target raises EWriteError; the destructor's final flush cannot report,
// so callers that care call FlushCache first.
class TCachedStream : public TStream
{
    KILNAR_CLASS(TCachedStream, TStream)
public:
    TCachedStream(TStream* target, bool ownsTarget);
    ~TCachedStream() override;

    qint64 Read(void* buffer, qint64 count) override;
    qint64 Write(const void* buffer, qint64 count) override;
    qint64 Seek(qint64 offset, TSeekOrigin origin) override;

    void FlushCache();
    int GetCacheSize() const { return int(Buffer.size()); }
    void SetCacheSize(int bytes);

private:
    TStream* Target;
    bool OwnsTarget;
    QByteArray Buffer;
    int BufferUsed = 0;
};

// A window of WindowSize bytes at WindowOffset of another stream. Reads and writes stay inside it
// and leave the inner stream's position as it was. A window on a window is placed on the inner
// stream directly and cut to what remains of the outer window.
class TProxyStream : public TStream
{
    KILNAR_CLASS(TProxyStream, TStream)
public:
    TProxyStream(TStream* stream, qint32 offset, qint32 size) { Init(stream, offset, size); }
    void Init(TStream* stream, qint32 offset, qint32 size);

    qint64 Read(void* buffer, qint64 count) override;
    qint64 Write(const void* buffer, qint64 count) override;
    // No clamping: a position outside the window makes reads and writes answer 0.
    qint64 Seek(qint64 offset, TSeekOrigin origin) override;

    TStream* InnerStream() const { return Inner; }
    qint32 GetWindowOffset() const { return WindowOffset; }
    qint32 GetWindowSize() const { return WindowSize; }

private:
    bool AdjustRange(qint64& count);
    // One read or write at the window position, the inner stream's position kept.
    template <class Call>
    qint64 Transfer(qint64 count, Call call);

    TStream* Inner = nullptr;
    qint32 WindowOffset = 0;
    qint32 WindowPos = 0;
    qint32 WindowSize = 0;
};
