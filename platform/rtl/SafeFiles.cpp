#include "platform/rtl/SafeFiles.h"

#include "platform/rtl/ClassesErrors.h"
#include "platform/rtl/FileErrorTexts.h"
#include "platform/rtl/Streams.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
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

bool IsRegularFileItself(const QString &path)
{
    struct stat st;
    return !path.isEmpty() && ::lstat(Native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool OpenRegularFile(QFile &file, QString *reason)
{
    const auto fail = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    file.close();
    // O_NONBLOCK: opening a FIFO without a writer returns at once instead of waiting for one.
    const int fd = ::open(Native(file.fileName()).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(Reason(errno));
    struct stat st;
    const bool looked = ::fstat(fd, &st) == 0;
    if (!looked || !S_ISREG(st.st_mode)) {
        const QString why = looked ? NotRegularFileReason() : Reason(errno);
        ::close(fd);
        return fail(why);
    }
    // Opened by name, so the file keeps it (messages show it); a file is no FIFO, so this open
    // does not block, and it must still be the file just looked at.
    const bool opened = file.open(QIODevice::ReadOnly);
    struct stat again;
    const bool same = opened && ::fstat(file.handle(), &again) == 0 && again.st_dev == st.st_dev && again.st_ino == st.st_ino;
    ::close(fd);
    if (same)
        return true;
    const QString why = opened ? NotRegularFileReason() : file.errorString();
    file.close();
    return fail(why);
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
    return Fail(Reason(error));
}

bool SafeFileWriter::Fail(const QString &reason)
{
    error_ = reason;
    failed_ = true;
    return false;
}

bool RaiseOpenFileLimit()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return false;
    limit.rlim_cur = std::min(limit.rlim_max, std::max<rlim_t>(limit.rlim_cur * 2, 1024));
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

QString NotRegularFileReason()
{
    return QStringLiteral("Not a regular file");
}

namespace {

// Created new, never through a link: the file is this writer's own, and only it is removed.
// Readable too: a writer may read back what it wrote (a gzip writer its checksum).
constexpr int CreateFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
constexpr int UniqueDigits = 6;

QString UniqueTemporaryName(const QString &path)
{
    QString digits = QString::number(QRandomGenerator::global()->bounded(quint64(2176782336)), 36); // 36^6
    return path + QStringLiteral(".tmp") + digits.rightJustified(UniqueDigits, QLatin1Char('0'));
}

} // namespace

bool SafeFileWriter::Open()
{
    Abandon();
    error_.clear();
    failed_ = false;
    if (fault && fault->failOpen)
        return Fail(fault->error);
    const QByteArray final = Native(finalPath_);
    struct stat old;
    bool hasOld;
    renameTo_ = finalPath_;
    if (regularOnly_) {
        // What is there is looked at, not what a link names; anything but a regular file stays.
        hasOld = ::lstat(final.constData(), &old) == 0;
        if (hasOld && !S_ISREG(old.st_mode))
            return Fail(NotRegularFileReason());
    } else {
        hasOld = ::stat(final.constData(), &old) == 0 && S_ISREG(old.st_mode);
        if (uniqueName_) {
            const QFileInfo info(finalPath_);
            if (info.isSymLink() && hasOld)
                renameTo_ = info.canonicalFilePath();
        }
    }
    if (uniqueName_) {
        if (!OpenUnique())
            return false;
    } else {
        // A regular file of the fixed name is a leftover of an earlier attempt; a link, a FIFO or
        // a folder there is someone else's and stays, and the exclusive open then fails on it.
        const QByteArray temporary = Native(temporaryPath_);
        struct stat st;
        if (::lstat(temporary.constData(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(temporary.constData());
        fd_ = ::open(temporary.constData(), CreateFlags, 0666);
        if (fd_ < 0)
            return Fail(errno);
    }
    ::flock(fd_, LOCK_EX | LOCK_NB);
    if (hasOld)
        ::fchmod(fd_, old.st_mode & 07777);
    return true;
}

bool SafeFileWriter::OpenUnique()
{
    temporaryPath_.clear();
    unnamed_ = false;
    const QString folder = temporaryFolder_.isEmpty() ? QFileInfo(renameTo_).absolutePath() : temporaryFolder_;
    // Without a name, nothing is left behind when the program dies before Commit.
    fd_ = ::open(Native(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
        unnamed_ = true;
        return true;
    }
    // A file system without unnamed files: a unique name from the start.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temporaryPath_ = UniqueTemporaryName(temporaryFolder_.isEmpty() ? renameTo_
                                                 : folder + QLatin1Char('/') + QFileInfo(renameTo_).fileName());
        fd_ = ::open(Native(temporaryPath_).constData(), CreateFlags, 0666);
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
    if (fd_ < 0) {
        const int error = errno;
        temporaryPath_.clear();
        return Fail(error);
    }
    return true;
}

// Gives the unnamed temporary file its unique name beside the final file.
bool SafeFileWriter::NameTemporary() const
{
    if (!unnamed_)
        return true;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = UniqueTemporaryName(renameTo_);
        const QByteArray native = Native(name);
        int error = 0;
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, native.constData(), AT_SYMLINK_FOLLOW) != 0) {
            error = errno;
            // Without /proc, the call that needs the privilege to do it directly.
            if (error != EEXIST && ::linkat(fd_, "", AT_FDCWD, native.constData(), AT_EMPTY_PATH) == 0)
                error = 0;
        }
        if (error == 0) {
            temporaryPath_ = name;
            unnamed_ = false;
            return true;
        }
        if (error != EEXIST) {
            error_ = Reason(error);
            failed_ = true;
            return false;
        }
    }
    error_ = Reason(EEXIST);
    failed_ = true;
    return false;
}

QString SafeFileWriter::TemporaryPath() const
{
    if (fd_ >= 0 && unnamed_ && !NameTemporary())
        return QString();
    return temporaryPath_;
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

bool SafeFileWriter::Sync()
{
    if (fd_ < 0) {
        error_ = QStringLiteral("The file is not open");
        return false;
    }
    if (failed_)
        return false;
    if (fault) {
        // A file another program wrote under the temporary name (perhaps a new file in place of
        // this one) meets the full disk here.
        struct stat st;
        const bool sized = unnamed_ ? ::fstat(fd_, &st) == 0 : ::stat(Native(temporaryPath_).constData(), &st) == 0;
        if (fault->failCommit || (fault->failAfterBytes >= 0 && sized && st.st_size > fault->failAfterBytes))
            return Fail(fault->error);
    }
    if (::fsync(fd_) != 0)
        return Fail(errno);
    return true;
}

bool SafeFileWriter::Commit()
{
    if (fd_ < 0) {
        error_ = QStringLiteral("The file is not open");
        return false;
    }
    // The data must be on disk before the name points at it.
    bool ok = Sync();
    if (ok && !NameTemporary())
        ok = false;
    // Renamed while still open and locked, so that a starting copy sweeping leftovers never takes
    // the named temporary file for one of them.
    renameFailed_ = false;
    if (ok && std::rename(Native(temporaryPath_).constData(), Native(renameTo_).constData()) != 0) {
        ok = Fail(errno);
        renameFailed_ = true;
    }
    // The file was synced above, so a close cannot lose what is in place; a failure is already told.
    ::close(fd_);
    fd_ = -1;
    if (!ok) {
        if (!unnamed_)
            ::unlink(Native(temporaryPath_).constData());
        unnamed_ = false;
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
    if (!unnamed_)
        ::unlink(Native(temporaryPath_).constData());
    unnamed_ = false;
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


int RemoveWriterLeftovers(const QString &folder, const QStringList &finalNamePatterns)
{
    // ".tmp" and six digits now; earlier versions used five digits of a random number below
    // 0x1000000, whose first digit is never a letter.
    static const QRegularExpression temporary(QStringLiteral("^(.+)\\.(?:tmp[0-9a-z]{6}|[1-9][0-9a-z]{4})$"));
    QList<QRegularExpression> finals;
    for (const QString &pattern : finalNamePatterns)
        finals.append(QRegularExpression::fromWildcard(pattern, Qt::CaseSensitive));
    const QDir dir(folder);
    int removed = 0;
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch match = temporary.match(name);
        if (!match.hasMatch())
            continue;
        const QString finalName = match.captured(1);
        if (std::none_of(finals.cbegin(), finals.cend(), [&](const QRegularExpression &f) { return f.match(finalName).hasMatch(); }))
            continue;
        const QByteArray path = Native(dir.filePath(name));
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st, now;
        // A writer that still runs holds its lock; the name must still be this file.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && ::lstat(path.constData(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino
            && ::unlink(path.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}
