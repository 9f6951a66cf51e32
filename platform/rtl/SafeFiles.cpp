#include "platform/rtl/SafeFiles.h"

#include "platform/rtl/ClassesErrors.h"
#include "platform/rtl/FileErrorTexts.h"
#include "platform/rtl/Streams.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Native(const QString &path)
{
    return QFile::encodeName(path);
}

QString Reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

const SafeFileFault *fault = nullptr;

} // namespace

bool IsRegularFile(const QString &path)
{
    struct stat st;
    return !path.isEmpty() && ::stat(Native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool OpenRegularFile(QFile &file)
{
    file.close();
    // O_NONBLOCK: opening a FIFO without a writer returns at once instead of waiting for one.
    const int fd = ::open(Native(file.fileName()).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // Opened by name, so the file keeps it (messages show it); a file is no FIFO, so this open
    // does not block, and it must still be the file just looked at.
    const bool opened = file.open(QIODevice::ReadOnly);
    struct stat again;
    const bool same = opened && ::fstat(file.handle(), &again) == 0 && again.st_dev == st.st_dev && again.st_ino == st.st_ino;
    ::close(fd);
    if (!same)
        file.close();
    return same;
}

SafeFileWriter::SafeFileWriter(const QString &finalPath, const QString &temporaryPath)
    : finalPath_(finalPath), temporaryPath_(temporaryPath), uniqueName_(temporaryPath.isEmpty())
{
}

SafeFileWriter::~SafeFileWriter()
{
    Abandon();
}

bool SafeFileWriter::Fail(int error)
{
    error_ = Reason(error);
    failed_ = true;
    return false;
}

bool SafeFileWriter::Open()
{
    Abandon();
    error_.clear();
    failed_ = false;
    if (fault && fault->failOpen)
        return Fail(fault->error);
    struct stat old;
    const bool hasOld = ::stat(Native(finalPath_).constData(), &old) == 0 && S_ISREG(old.st_mode);
    renameTo_ = finalPath_;
    // Created new, never through a link: the file is this writer's own, and only it is removed.
    constexpr int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    if (uniqueName_) {
        const QFileInfo info(finalPath_);
        if (info.isSymLink() && hasOld)
            renameTo_ = info.canonicalFilePath();
        // Readable too: a writer may read back what it wrote (a gzip writer its checksum).
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            temporaryPath_ = renameTo_ + QLatin1Char('.')
                + QString::number(QRandomGenerator::global()->generate() % 0x1000000, 36);
            fd_ = ::open(Native(temporaryPath_).constData(), flags, 0666);
            if (fd_ < 0 && errno != EEXIST)
                break;
        }
    } else {
        // A regular file of the fixed name is a leftover of an earlier attempt; a link, a FIFO or
        // a folder there is someone else's and stays, and the exclusive open then fails on it.
        const QByteArray temporary = Native(temporaryPath_);
        struct stat st;
        if (::lstat(temporary.constData(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(temporary.constData());
        fd_ = ::open(temporary.constData(), flags, 0666);
    }
    if (fd_ < 0) {
        const int error = errno;
        if (uniqueName_)
            temporaryPath_.clear();
        return Fail(error);
    }
    if (hasOld)
        ::fchmod(fd_, old.st_mode & 07777);
    return true;
}

bool SafeFileWriter::Append(const QByteArray &bytes)
{
    return Append(bytes.constData(), bytes.size());
}

bool SafeFileWriter::Append(const void *data, qint64 count)
{
    if (fd_ < 0) {
        error_ = QStringLiteral("The file is not open");
        return false;
    }
    if (failed_)
        return false;
    if (fault && fault->failAfterBytes >= 0 && count > 0
        && ::lseek(fd_, 0, SEEK_CUR) + count > fault->failAfterBytes)
        return Fail(fault->error);
    const char *bytes = static_cast<const char *>(data);
    qint64 done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, bytes + done, size_t(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(n < 0 ? errno : ENOSPC);
        done += n;
    }
    return true;
}

bool SafeFileWriter::Commit()
{
    if (fd_ < 0) {
        error_ = QStringLiteral("The file is not open");
        return false;
    }
    bool ok = !failed_;
    // The data must be on disk before the name points at it; close() may report a delayed error.
    if (ok && fault) {
        // A file another program wrote under the temporary name (perhaps a new file in place of
        // this one) meets the full disk here.
        struct stat st;
        if (fault->failCommit
            || (fault->failAfterBytes >= 0 && ::stat(Native(temporaryPath_).constData(), &st) == 0
                && st.st_size > fault->failAfterBytes))
            ok = Fail(fault->error);
    }
    if (ok && ::fsync(fd_) != 0)
        ok = Fail(errno);
    if (::close(fd_) != 0 && ok)
        ok = Fail(errno);
    fd_ = -1;
    renameFailed_ = false;
    if (ok && std::rename(Native(temporaryPath_).constData(), Native(renameTo_).constData()) != 0) {
        ok = Fail(errno);
        renameFailed_ = true;
    }
    if (!ok) {
        ::unlink(Native(temporaryPath_).constData());
        return false;
    }
    // The rename itself reaches the disk with its folder.
    const int dir = ::open(Native(QFileInfo(renameTo_).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void SafeFileWriter::Abandon()
{
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(Native(temporaryPath_).constData());
}

QString SafeFileWriter::CreateErrorText() const
{
    return FileErrorText(FileErrorKind::Create, finalPath_, error_);
}

QString SafeFileWriter::WriteErrorText() const
{
    return FileErrorText(FileErrorKind::Write, finalPath_, error_);
}

void SafeFileWriter::RaiseOpenError() const
{
    throw EFCreateError(CreateErrorText());
}

void SafeFileWriter::RaiseCommitError() const
{
    if (renameFailed_)
        throw EFCreateError(CreateErrorText());
    throw EWriteError(WriteErrorText());
}

qint64 SafeFileStream::Write(const void *buffer, qint64 count)
{
    if (count <= 0)
        return 0;
    if (!writer_.Append(buffer, count))
        throw EWriteError(writer_.WriteErrorText());
    return count;
}

void SetSafeFileFault(const SafeFileFault *installed)
{
    fault = installed;
}

bool WriteWholeFile(SafeFileWriter &writer, const QByteArray &bytes, QString *error)
{
    const bool ok = writer.Open() && writer.Append(bytes) && writer.Commit();
    if (!ok && error)
        *error = writer.ErrorString();
    return ok;
}

bool SaveFileSafely(const QString &path, const QByteArray &bytes, QString *error)
{
    SafeFileWriter writer(path);
    return WriteWholeFile(writer, bytes, error);
}

void WriteFileThrough(SafeFileWriter &writer, const std::function<void(TStream *stream)> &write)
{
    if (!writer.Open())
        writer.RaiseOpenError();
    // The temporary file goes at once on every way out, not when the writer is dropped.
    try {
        SafeFileStream stream(writer);
        write(&stream);
    } catch (...) {
        writer.Abandon();
        throw;
    }
    if (!writer.Commit())
        writer.RaiseCommitError();
}

void SaveFileSafely(const QString &path, const std::function<void(TStream *stream)> &write)
{
    SafeFileWriter writer(path);
    WriteFileThrough(writer, write);
}
