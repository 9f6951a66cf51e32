/*
 * Moves bytes between a caller and either a file descriptor or a memory buffer through one
 * seekable interface. The base class builds whole transfers, copying and size on the virtual Read,
 * Write and Seek, so a subclass has to supply only those three. Descriptor streams leave their
 * position to the system, while memory streams keep it in position_, which may lie past the end
 * until a write fills the gap. String streams are memory streams that convert between Unicode and
 * the ANSI code page as text goes in or out.
 */
#include "platform/rtl/Streams.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/FileErrorTexts.h"

// ---- TStream ----------------------------------------------------------------------------------

void TStream::ReadBuffer(void* buffer, qint64 count)
{
    if (count != 0 && Read(buffer, count) != count)
        throw EReadError(QStringLiteral("Stream read error"));
}

void TStream::WriteBuffer(const void* buffer, qint64 count)
{
    if (count != 0 && Write(buffer, count) != count)
        throw EWriteError(QStringLiteral("Stream write error"));
}

qint64 TStream::CopyFrom(TStream* source, qint64 count)
{
    if (count == 0) {
        source->SetPosition(0);
        count = source->Size();
    }
    const qint64 result = count;
    // Copies in pieces of at most 61440 bytes: a count of 100000 takes one of 61440 and one of
    // 38560. If the source runs short, ReadBuffer raises after the earlier pieces have already
    // been written.
    constexpr qint64 maxBuffer = 0xF000;
    QByteArray buffer(int(std::min(count, maxBuffer)), '\0');
    while (count != 0) {
        const qint64 n = std::min(count, maxBuffer);
        source->ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.constData(), n);
        count -= n;
    }
    return result;
}

qint64 TStream::Size()
{
    // The size is found by seeking to the end, so the position is saved first and put back
    // afterwards.
    const qint64 pos = Seek(0, soCurrent);
    const qint64 result = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return result;
}

void TStream::SetSize(qint64)
{
}

// ---- THandleStream ----------------------------------------------------------------------------

namespace {

// Repeats `call(done)` (one read or write of the rest) until count bytes are moved, the end comes
// or it fails; an interrupted call is tried again.
template <class Call>
qint64 WholeTransfer(qint64 count, Call call)
{
    if (count <= 0)
        return 0;
    qint64 done = 0;
    while (done < count) {
        const ssize_t n = call(done);
        if (n < 0 && errno == EINTR)
            continue;
        // A failure also ends the loop, so the caller gets the bytes moved so far (0 if none) and
        // not -1. ReadBuffer and WriteBuffer turn such a short count into an exception.
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

} // namespace

qint64 THandleStream::Read(void* buffer, qint64 count)
{
    return WholeTransfer(count, [&](qint64 done) {
        return ::read(handle_, static_cast<char*>(buffer) + done, size_t(count - done));
    });
}

qint64 THandleStream::Write(const void* buffer, qint64 count)
{
    return WholeTransfer(count, [&](qint64 done) {
        return ::write(handle_, static_cast<const char*>(buffer) + done, size_t(count - done));
    });
}

qint64 THandleStream::Seek(qint64 offset, TSeekOrigin origin)
{
    const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    return ::lseek(handle_, off_t(offset), whence);
}

void THandleStream::SetSize(qint64 size)
{
    // ftruncate leaves the file offset alone; the seek is what puts the position at the new end.
    Seek(size, soBeginning);
    if (::ftruncate(handle_, off_t(size)) != 0)
        throw EStreamError(QStringLiteral("Stream write error"));
}

// ---- TFileStream ------------------------------------------------------------------------------

namespace {

QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

// Sharing modes have no counterpart on this system and are accepted as given.
TFileStream::TFileStream(const QString& fileName, quint16 mode)
    : THandleStream(-1), fileName_(fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    // Any mode with 0xFF in its high byte creates the file, whatever its low byte holds.
    if (mode == fmCreate || (mode & 0xFF00) == 0xFF00) {
        handle_ = ::open(path.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (handle_ < 0)
            throw EFCreateError(FileErrorText(FileErrorKind::Create, fileName, SystemReason(errno)));
        return;
    }
    int flags;
    // Only the two lowest bits choose the access, so fmOpenRead | fmShareDenyWrite (0x0020) opens
    // read-only. The value 3 is no access mode and is refused.
    switch (mode & 0x0003) {
    case fmOpenRead: flags = O_RDONLY; break;
    case fmOpenWrite: flags = O_WRONLY; break;
    case fmOpenReadWrite: flags = O_RDWR; break;
    default:
        throw EFOpenError(FileErrorText(FileErrorKind::Open, fileName, SystemReason(EINVAL)));
    }
    handle_ = ::open(path.constData(), flags | O_CLOEXEC);
    // Saved at once, because the calls below may overwrite errno.
    int error = errno;
    if (handle_ >= 0) {
        struct stat st;
        // A folder opens on this system but is no file to read or write.
        if (::fstat(handle_, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(handle_);
            // Sends a folder down the same error path as a failed open. The descriptor was closed
            // by hand because the destructor does not run when the constructor throws.
            handle_ = -1;
            error = EISDIR;
        }
    }
    if (handle_ < 0)
        throw EFOpenError(FileErrorText(FileErrorKind::Open, fileName, SystemReason(error)));
}

TFileStream::~TFileStream()
{
    if (handle_ >= 0)
        ::close(handle_);
}

// ---- memory streams ---------------------------------------------------------------------------

qint64 TCustomMemoryStream::Read(void* buffer, qint64 count)
{
    if (position_ < 0 || count <= 0)
        return 0;
    // Negative when the position was moved past the end; that reads as the end of the data.
    const qint64 available = data_.size() - position_;
    if (available <= 0)
        return 0;
    const qint64 n = std::min(available, count);
    std::memcpy(buffer, data_.constData() + position_, size_t(n));
    position_ += n;
    return n;
}

qint64 TCustomMemoryStream::Seek(qint64 offset, TSeekOrigin origin)
{
    switch (origin) {
    case soBeginning: position_ = offset; break;
    case soCurrent: position_ += offset; break;
    case soEnd: position_ = data_.size() + offset; break;
    }
    return position_;
}

void TCustomMemoryStream::SaveToStream(TStream* stream)
{
    if (!data_.isEmpty())
        stream->WriteBuffer(data_.constData(), data_.size());
}

void TCustomMemoryStream::SaveToFile(const QString& fileName)
{
    TFileStream stream(fileName, fmCreate);
    SaveToStream(&stream);
}

qint64 TMemoryStream::Write(const void* buffer, qint64 count)
{
    if (position_ < 0 || count <= 0)
        return 0;
    // With 4 bytes held and the position at 6, writing 3 bytes gives a size of 9: SetSize zeroes
    // bytes 4 to 8, then the copy fills 6 to 8.
    const qint64 end = position_ + count;
    if (end > data_.size())
        SetSize(end);
    std::memcpy(data_.data() + position_, buffer, size_t(count));
    position_ = end;
    return count;
}

void TMemoryStream::SetSize(qint64 size)
{
    if (size < 0)
        size = 0;
    const qint64 oldPosition = position_;
    const qint64 oldSize = data_.size();
    data_.resize(size);
    // QByteArray::resize leaves added bytes uninitialized, and a gap must read as zeros.
    if (size > oldSize)
        std::memset(data_.data() + oldSize, 0, size_t(size - oldSize));
    if (oldPosition > size)
        position_ = size;
}

void TMemoryStream::Clear()
{
    data_.clear();
    position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream* stream)
{
    // The source is rewound and taken whole. This stream's own position is not reset; it moves
    // only if it lies beyond the new size.
    stream->SetPosition(0);
    const qint64 count = stream->Size();
    SetSize(count);
    if (count != 0)
        stream->ReadBuffer(data_.data(), count);
}

void TMemoryStream::LoadFromFile(const QString& fileName)
{
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&stream);
}

TStringStream::TStringStream(const QString& text) : TStringStream(UnicodeToAnsi(text))
{
}

TStringStream::TStringStream(const QByteArray& bytes)
{
    // The position stays at 0, so reading starts at the first byte and writing overwrites from
    // there.
    data_ = bytes;
}

QString TStringStream::DataString() const
{
    return AnsiToUnicode(data_);
}

QString TStringStream::ReadString(qint64 count)
{
    // The buffer is limited by the whole size, not by what is left, so it is cut to what Read
    // delivers: 10 bytes at position 7 with a count of 5 give 3.
    QByteArray bytes(int(std::max<qint64>(0, std::min(count, Size()))), '\0');
    bytes.truncate(int(Read(bytes.data(), bytes.size())));
    return AnsiToUnicode(bytes);
}

void TStringStream::WriteString(const QString& text)
{
    WriteBuffer(UnicodeToAnsi(text));
}
