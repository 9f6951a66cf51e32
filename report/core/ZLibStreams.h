#pragma once

// Deflate while writing, inflate while reading, and whole-buffer compression, on zlib.

#include <QByteArray>

#include <functional>
#include <memory>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

// A zlib failure carries zlib's text of its code ("data error", "buffer error", ...); a stream used
// the wrong way raises "Invalid ZStream operation!".
KILNAR_EXCEPTION_CLASS(EZLibError, Exception)
KILNAR_EXCEPTION_CLASS(EZCompressionError, EZLibError)
KILNAR_EXCEPTION_CLASS(EZDecompressionError, EZLibError)

// Mapped by ordinal to the zlib levels 0, 1, default and 9.
enum TZCompressionLevel { zcNone, zcFastest, zcDefault, zcMax };

int ZLibLevel(TZCompressionLevel level);
// zlib's text of a result code below 0.
QString ZLibErrorText(int code);

class TCustomZStream : public TStream
{
    KILNAR_CLASS(TCustomZStream, TStream)
public:
    ~TCustomZStream() override;

    std::function<void(TObject *sender)> OnProgress;

protected:
    explicit TCustomZStream(TStream *stream);
    void DoProgress();

    static constexpr int BufferSize = 65536;

    TStream *FStream;
    qint64 FStreamPos;
    struct State;
    std::unique_ptr<State> FZ;
    QByteArray FBuffer;
};

// Deflates what is written into the destination in the zlib format. Finish (or the destructor,
// which cannot report a failure) writes the end of the data.
class TZCompressionStream : public TCustomZStream
{
    KILNAR_CLASS(TZCompressionStream, TCustomZStream)
public:
    TZCompressionStream(TStream *dest, TZCompressionLevel level = zcDefault);
    ~TZCompressionStream() override;

    qint64 Read(void *buffer, qint64 count) override; // raises
    qint64 Write(const void *buffer, qint64 count) override;
    // Only 0 from the current position: the bytes taken in so far.
    qint64 Seek(qint64 offset, TSeekOrigin origin) override;
    void Finish();
    // (1 - out / in) * 100; 0 before any input.
    double GetCompressionRate() const;

private:
    void FlushBuffer();
    bool FFinished = false;
};

// Inflates a zlib-format stream from the source. Read stops at the end of the compressed data
// (the source is left right behind it) or when the source runs out; Ended tells which.
class TZDecompressionStream : public TCustomZStream
{
    KILNAR_CLASS(TZDecompressionStream, TCustomZStream)
public:
    explicit TZDecompressionStream(TStream *source);

    qint64 Read(void *buffer, qint64 count) override;
    qint64 Write(const void *buffer, qint64 count) override; // raises
    // 0 from the beginning restarts; forward moves read and discard; 0 from the end reads all.
    qint64 Seek(qint64 offset, TSeekOrigin origin) override;
    bool Ended() const { return FEnded; }

private:
    void Reset();
    qint64 FStartPos = 0;
    qint64 FProduced = 0;
    bool FEnded = false;
};

// Whole buffers in the zlib format.
QByteArray ZCompress(const QByteArray &input, TZCompressionLevel level = zcDefault);
// sizeEstimate 0: the output grows in steps of the input's size rounded up to 256 bytes.
QByteArray ZDecompress(const QByteArray &input, qint64 sizeEstimate = 0);
