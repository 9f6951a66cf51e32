/*
 * Adapts zlib to TStream: one class deflates what is written to it into a destination, the other
 * inflates a source while it is read, and two functions convert whole buffers in memory. Both
 * streams share one State, which holds the z_stream, and a 64 KB buffer for the compressed side.
 * Data passes between the caller's memory and that buffer through deflate or inflate, and the
 * buffer is exchanged with the underlying stream when it is full or used up. FStreamPos remembers
 * where the underlying stream was left, so that other users may move it between calls. A
 * compression stream takes no more writes after Finish.
 */
#include "report/core/ZLibStreams.h"

#include <algorithm>
#include <climits>
#include <zlib.h>

namespace {

const QString InvalidOperation = QStringLiteral("Invalid ZStream operation!");

// Largest piece handed to zlib at once (its counters are 32 bits wide).
constexpr qint64 MaxChunk = qint64(1) << 30;

// Adding 255 and clearing the low eight bits gives the next multiple of 256: 1 becomes 256, 256
// stays, 257 becomes 512, and 0 stays 0.
qint64 RoundUp256(qint64 n)
{
    return (n + 255) & ~qint64(255);
}

// Codes from 0 up are passed on because callers compare them with Z_STREAM_END. Z_BUF_ERROR is
// negative, so deflate must not be called without room for output.
int CheckCompress(int code)
{
    if (code < 0)
        throw EZCompressionError(ZLibErrorText(code));
    return code;
}

// Z_NEED_DICT is positive and would pass the test for negative codes, so it is turned into a data
// error first.
int CheckDecompress(int code)
{
    // A preset dictionary is never supplied: such a stream cannot be read.
    if (code == Z_NEED_DICT)
        code = Z_DATA_ERROR;
    if (code < 0)
        throw EZDecompressionError(ZLibErrorText(code));
    return code;
}

} // namespace

int ZLibLevel(TZCompressionLevel level)
{
    switch (level) {
    case zcNone:
        return Z_NO_COMPRESSION;
    case zcFastest:
        return Z_BEST_SPEED;
    case zcMax:
        return Z_BEST_COMPRESSION;
    case zcDefault:
        break;
    }
    // Reached by zcDefault and by a value outside the enumeration.
    return Z_DEFAULT_COMPRESSION;
}

QString ZLibErrorText(int code)
{
    return QString::fromLatin1(zError(code));
}

struct TCustomZStream::State
{
    z_stream z{};
    bool deflating = false;
    bool started = false;

    ~State()
    {
        // The end functions may run only after a successful init. When init throws in a
        // constructor, started is still false and nothing is ended.
        if (started)
            deflating ? deflateEnd(&z) : inflateEnd(&z);
    }
};

TCustomZStream::TCustomZStream(TStream *stream)
    : FStream(stream), FStreamPos(stream->Position()), FZ(std::make_unique<State>()),
      FBuffer(BufferSize, '\0')
{
}

// Defined here because State is complete only in this file, and the unique_ptr needs the complete
// type to delete it.
TCustomZStream::~TCustomZStream() = default;

void TCustomZStream::DoProgress()
{
    if (OnProgress)
        OnProgress(this);
}

// ---- compression ----------------------------------------------------------------------------

TZCompressionStream::TZCompressionStream(TStream *dest, TZCompressionLevel level)
    : TCustomZStream(dest)
{
    FZ->deflating = true;
    CheckCompress(deflateInit(&FZ->z, ZLibLevel(level)));
    FZ->started = true;
    FZ->z.next_out = reinterpret_cast<Bytef *>(FBuffer.data());
    FZ->z.avail_out = BufferSize;
}

TZCompressionStream::~TZCompressionStream()
{
    try {
        // Writes the tail of the data, so the destination must still exist when this object is
        // destroyed.
        Finish();
    } catch (const std::exception &) {
        // Nothing can be reported from here; callers that care call Finish themselves.
    }
}

qint64 TZCompressionStream::Read(void *, qint64)
{
    throw EZCompressionError(InvalidOperation);
}

void TZCompressionStream::FlushBuffer()
{
    // The filled part of the buffer: with 65,000 bytes still free, 536 are written.
    const qint64 n = BufferSize - FZ->z.avail_out;
    FStream->TStream::WriteBuffer(FBuffer.constData(), n);
    // Taken after the write, so that the next call does not move the destination back over these
    // bytes.
    FStreamPos = FStream->Position();
    FZ->z.next_out = reinterpret_cast<Bytef *>(FBuffer.data());
    FZ->z.avail_out = BufferSize;
    DoProgress();
}

qint64 TZCompressionStream::Write(const void *buffer, qint64 count)
{
    if (FFinished)
        throw EZCompressionError(InvalidOperation);
    if (FStream->Position() != FStreamPos)
        FStream->SetPosition(FStreamPos);
    const Bytef *data = static_cast<const Bytef *>(buffer);
    qint64 left = count;
    while (left > 0) {
        const qint64 piece = std::min(left, MaxChunk);
        FZ->z.next_in = const_cast<Bytef *>(data);
        FZ->z.avail_in = uInt(piece);
        while (FZ->z.avail_in > 0) {
            CheckCompress(deflate(&FZ->z, Z_NO_FLUSH));
            // A full buffer is emptied at once, because deflate without room for output would
            // return a buffer error and raise.
            if (FZ->z.avail_out == 0)
                FlushBuffer();
        }
        data += piece;
        left -= piece;
    }
    return count;
}

qint64 TZCompressionStream::Seek(qint64 offset, TSeekOrigin origin)
{
    if (offset == 0 && origin == soCurrent)
        return qint64(FZ->z.total_in);
    throw EZCompressionError(InvalidOperation);
}

void TZCompressionStream::Finish()
{
    if (FFinished)
        return;
    // Set before the work, so that after a failure the destructor does not try again.
    FFinished = true;
    if (FStream->Position() != FStreamPos)
        FStream->SetPosition(FStreamPos);
    FZ->z.next_in = nullptr;
    FZ->z.avail_in = 0;
    for (;;) {
        // Z_FINISH returns Z_OK as long as output is pending, so the call is repeated with an
        // emptied buffer until Z_STREAM_END.
        const int code = CheckCompress(deflate(&FZ->z, Z_FINISH));
        if (code == Z_STREAM_END)
            break;
        if (FZ->z.avail_out == 0)
            FlushBuffer();
    }
    if (FZ->z.avail_out < uInt(BufferSize))
        FlushBuffer();
}

double TZCompressionStream::GetCompressionRate() const
{
    if (FZ->z.total_in == 0)
        return 0;
    // 1000 bytes in and 250 out give 75; output larger than the input gives a negative rate.
    // total_out also counts bytes still waiting in the buffer.
    return (1.0 - double(FZ->z.total_out) / double(FZ->z.total_in)) * 100.0;
}

// ---- decompression --------------------------------------------------------------------------

TZDecompressionStream::TZDecompressionStream(TStream *source) : TCustomZStream(source)
{
    CheckDecompress(inflateInit(&FZ->z));
    FZ->started = true;
    FStartPos = FStreamPos;
}

void TZDecompressionStream::Reset()
{
    CheckDecompress(inflateReset(&FZ->z));
    // Drops compressed bytes left from the old position; otherwise inflate would go on with them
    // instead of reading from the start again.
    FZ->z.avail_in = 0;
    FEnded = false;
    FProduced = 0;
    FStream->SetPosition(FStartPos);
    FStreamPos = FStartPos;
}

qint64 TZDecompressionStream::Read(void *buffer, qint64 count)
{
    if (FStream->Position() != FStreamPos)
        FStream->SetPosition(FStreamPos);
    Bytef *out = static_cast<Bytef *>(buffer);
    qint64 produced = 0;
    while (produced < count && !FEnded) {
        if (FZ->z.avail_in == 0) {
            const qint64 n = FStream->Read(FBuffer.data(), BufferSize);
            // The source ran out before the end of the data: the bytes produced so far are
            // returned and FEnded stays false.
            if (n <= 0)
                break;
            FStreamPos = FStream->Position();
            FZ->z.next_in = reinterpret_cast<Bytef *>(FBuffer.data());
            FZ->z.avail_in = uInt(n);
            DoProgress();
        }
        const qint64 room = std::min(count - produced, MaxChunk);
        FZ->z.next_out = out + produced;
        FZ->z.avail_out = uInt(room);
        const int code = inflate(&FZ->z, Z_NO_FLUSH);
        // inflate lowers avail_out by what it wrote, so the difference from room is this round's
        // output.
        produced += room - FZ->z.avail_out;
        // A buffer error only means no progress; with input at hand and room to write, nothing
        // more will come of it.
        if (code != Z_BUF_ERROR || (FZ->z.avail_in > 0 && FZ->z.avail_out > 0))
            CheckDecompress(code);
        if (code == Z_STREAM_END)
            FEnded = true;
    }
    // Leave the source right behind the compressed data.
    if (FEnded && FZ->z.avail_in > 0) {
        // The source is read in blocks and may have gone past the compressed data. If 500 bytes of
        // a block are unused, it is moved back by 500.
        FStream->Seek(-qint64(FZ->z.avail_in), soCurrent);
        FStreamPos = FStream->Position();
        FZ->z.avail_in = 0;
    }
    FProduced += produced;
    return produced;
}

qint64 TZDecompressionStream::Write(const void *, qint64)
{
    throw EZDecompressionError(InvalidOperation);
}

qint64 TZDecompressionStream::Seek(qint64 offset, TSeekOrigin origin)
{
    // Stays -1 for a move that cannot be made, which raises below. With 100 bytes produced, offset
    // 150 from the beginning gives 50 to skip.
    qint64 skip = -1;
    if (origin == soBeginning && offset == 0) {
        Reset();
        return 0;
    }
    if (origin == soCurrent && offset >= 0)
        skip = offset;
    else if (origin == soBeginning && offset > FProduced)
        skip = offset - FProduced;
    else if (origin == soEnd && offset == 0)
        skip = LLONG_MAX;
    if (skip < 0)
        throw EZDecompressionError(InvalidOperation);
    char piece[8192];
    while (skip > 0) {
        const qint64 n = Read(piece, std::min<qint64>(skip, sizeof piece));
        // Data that ends early is no error here; the returned position shows how far the move got.
        if (n <= 0)
            break;
        skip -= n;
    }
    return FProduced;
}

// ---- whole buffers --------------------------------------------------------------------------

namespace {

// Runs a whole buffer through zlib: the input goes in pieces its 32-bit counters can take, and the
// output grows by `grow` bytes whenever it is full. `step(lastInput)` runs deflate or inflate once
// and returns its checked code; `end` frees the stream, also when a step throws.
template <class Step, class End>
QByteArray WholeBuffer(z_stream &z, const QByteArray &input, qint64 initialSize, qint64 grow, Step step, End end)
{
    QByteArray out;
    try {
        const qint64 length = input.size();
        out.resize(initialSize);
        qint64 fed = 0;
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(std::min<qint64>(out.size(), MaxChunk));
        for (;;) {
            if (z.avail_in == 0 && fed < length) {
                const qint64 piece = std::min(length - fed, MaxChunk);
                z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData() + fed));
                z.avail_in = uInt(piece);
                fed += piece;
            }
            // True once all the input has been handed to zlib, not necessarily consumed. For input
            // of up to 1 GB, or empty input, that is already so at the first step.
            if (step(fed >= length) == Z_STREAM_END)
                break;
            if (z.avail_out == 0) {
                const qint64 used = qint64(z.total_out);
                // A full window does not mean a full buffer, since avail_out is capped at
                // MaxChunk. The buffer grows only when its last byte is used.
                if (used == out.size())
                    out.resize(out.size() + grow);
                // Computed anew from data(), because resize may have moved the buffer.
                z.next_out = reinterpret_cast<Bytef *>(out.data() + used);
                z.avail_out = uInt(std::min<qint64>(out.size() - used, MaxChunk));
            }
        }
        out.resize(qint64(z.total_out));
    } catch (...) {
        end();
        throw;
    }
    end();
    return out;
}

} // namespace

QByteArray ZCompress(const QByteArray &input, TZCompressionLevel level)
{
    z_stream z{};
    CheckCompress(deflateInit(&z, ZLibLevel(level)));
    // The first size leaves a tenth and 12 bytes to spare, so that growing is rarely needed: 1000
    // bytes give 1112, rounded up to 1280.
    const qint64 length = input.size();
    return WholeBuffer(
        z, input, RoundUp256(length + length / 10 + 12), 256,
        [&z](bool lastInput) { return CheckCompress(deflate(&z, lastInput ? Z_FINISH : Z_NO_FLUSH)); },
        [&z] { deflateEnd(&z); });
}

QByteArray ZDecompress(const QByteArray &input, qint64 sizeEstimate)
{
    // At least 256, because empty input rounds to 0 and a growth of 0 would make no room. Input of
    // 300 bytes gives steps of 512, so 1200 bytes of output need 1536 before the final trim.
    const qint64 step = std::max<qint64>(RoundUp256(input.size()), 256);
    z_stream z{};
    CheckDecompress(inflateInit(&z));
    // Input that ends early leaves zlib without progress: "buffer error".
    return WholeBuffer(
        z, input, sizeEstimate > 0 ? sizeEstimate : step, step,
        [&z](bool) { return CheckDecompress(inflate(&z, Z_NO_FLUSH)); }, [&z] { inflateEnd(&z); });
}
