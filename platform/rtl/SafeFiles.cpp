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
#include <dirent.h>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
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

int OpenRegularFileHandle(const QString &path, int *error)
{
    // O_NONBLOCK: opening a FIFO without a writer returns at once instead of waiting for one. What
    // is looked at is the open file itself, so nothing swapped in under the name afterwards counts.
    const int fd = ::open(Native(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int why = errno;
    if (fd >= 0) {
        struct stat st;
        const bool looked = ::fstat(fd, &st) == 0;
        why = !looked ? errno : !S_ISREG(st.st_mode) ? 0 : -1;
        // A regular file reads as usual from here on.
        if (why == -1 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
            return fd;
        if (why == -1)
            why = errno;
        ::close(fd);
    }
    if (error)
        *error = why;
    return -1;
}

bool OpenRegularFile(QFile &file, QString *reason)
{
    file.close();
    int error = 0;
    const int fd = OpenRegularFileHandle(file.fileName(), &error);
    if (fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    const QString why = fd >= 0 ? file.errorString() : error == 0 ? NotRegularFileReason() : Reason(error);
    if (fd >= 0)
        ::close(fd);
    if (reason)
        *reason = why;
    return false;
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

QString NotRegularFileReason()
{
    return QStringLiteral("Not a regular file");
}

namespace {

// Created new, never through a link: the file is this writer's own, and only it is removed.
// Readable too: a writer may read back what it wrote (a gzip writer its checksum).
constexpr int CreateFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
constexpr int UniqueDigits = 6;
// The form of the unique temporary names after the final file's name.
const char *const UniqueSuffix = "\\.tmp[0-9a-z]{6}";

QString UniqueTemporaryName(const QString &path)
{
    QString digits = QString::number(QRandomGenerator::global()->bounded(quint64(2176782336)), 36); // 36^6
    return path + QStringLiteral(".tmp") + digits.rightJustified(UniqueDigits, QLatin1Char('0'));
}

QString FolderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

QString InUseReason()
{
    return QStringLiteral("The file is in use by another writer");
}

bool SameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Runs the test's hook before a step that gives a file a name in a folder.
void NamingStep()
{
    if (fault && fault->beforeNaming)
        fault->beforeNaming();
}

enum class Leftover { Removed, Held, Kept };

// Removes the regular file at path unless a writer holds it (its lock is taken).
Leftover RemoveIfUnheld(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Leftover::Kept;
    Leftover result = Leftover::Kept;
    struct stat st, now;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
            result = errno == EWOULDBLOCK ? Leftover::Held : Leftover::Kept;
        // The name must still be this file.
        else if (::lstat(path.constData(), &now) == 0 && SameFile(now, st) && ::unlink(path.constData()) == 0)
            result = Leftover::Removed;
    }
    ::close(fd);
    return result;
}

// Removes the regular files of the folder whose whole names match `names` and that no writer holds.
int RemoveUnheldFiles(const QString &folder, const QRegularExpression &names)
{
    const FolderLock lock(folder, 100);
    if (!lock.Held())
        return 0;
    DIR *dir = ::opendir(Native(folder).constData());
    if (!dir)
        return 0;
    QList<QByteArray> found;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)
            continue;
        if (names.match(QFile::decodeName(entry->d_name)).hasMatch())
            found << QByteArray(entry->d_name);
    }
    ::closedir(dir);
    const QByteArray prefix = Native(folder) + '/';
    int removed = 0;
    for (const QByteArray &name : found)
        removed += RemoveIfUnheld(prefix + name) == Leftover::Removed ? 1 : 0;
    return removed;
}

} // namespace

void SafeFileWriter::SetLeftovers(const QRegularExpression &names)
{
    leftovers_ = names;
    leftoversSet_ = true;
}

void SafeFileWriter::RemoveOwnLeftovers(const QString &folder, const QString &finalName) const
{
    if (leftoversSet_) {
        if (!leftovers_.pattern().isEmpty())
            RemoveUnheldFiles(folder, leftovers_);
    } else if (uniqueName_) {
        RemoveUnheldFiles(folder, QRegularExpression(
            QLatin1Char('^') + QRegularExpression::escape(finalName) + QLatin1String(UniqueSuffix) + QLatin1Char('$')));
    }
}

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
        RemoveOwnLeftovers(FolderOf(temporaryPath_), QString());
        const FolderLock lock(FolderOf(temporaryPath_), -1);
        // A regular file of the fixed name that no writer holds is a leftover of an earlier
        // attempt; one that a writer holds is that writer's, and a link, a FIFO or a folder there
        // is someone else's: they stay, and the open fails.
        const int error = RemoveIfUnheld(Native(temporaryPath_)) == Leftover::Held ? EBUSY : CreateLocked(temporaryPath_);
        if (error != 0)
            return error == EBUSY ? Fail(InUseReason()) : Fail(error);
    }
    if (hasOld)
        ::fchmod(fd_, old.st_mode & 07777);
    return true;
}

int SafeFileWriter::CreateLocked(const QString &path)
{
    const QByteArray native = Native(path);
    fd_ = ::open(native.constData(), CreateFlags, 0666);
    if (fd_ < 0)
        return errno;
    // Locked before anyone can take it for a leftover (the folder's lock keeps sweeps out until
    // now); where no lock can be had, the file is not made.
    struct stat own, named;
    int error = 0;
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0)
        error = errno == EWOULDBLOCK ? EBUSY : errno;
    else if (::fstat(fd_, &own) != 0 || ::lstat(native.constData(), &named) != 0 || !SameFile(own, named))
        error = EBUSY;
    if (error == 0)
        return 0;
    ::close(fd_);
    fd_ = -1;
    // A file another writer took meanwhile is its own; an unlocked one of ours goes.
    if (error != EBUSY)
        ::unlink(native.constData());
    return error;
}

bool SafeFileWriter::OpenUnique()
{
    temporaryPath_.clear();
    unnamed_ = false;
    released_ = false;
    const QString folder = temporaryFolder_.isEmpty() ? FolderOf(renameTo_) : temporaryFolder_;
    const QString name = QFileInfo(renameTo_).fileName();
    // What a killed writer of this file left goes before this one writes.
    RemoveOwnLeftovers(folder, name);
    // Without a name, nothing is left behind when the program dies before Commit.
    fd_ = fault && fault->noUnnamedFiles ? -1 : ::open(Native(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
        unnamed_ = true;
        // A file nobody else can reach yet; it keeps its lock when it is named.
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0)
            return true;
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        unnamed_ = false;
        return Fail(error);
    }
    // A file system without unnamed files: a unique name from the start.
    const FolderLock lock(folder, -1);
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        temporaryPath_ = UniqueTemporaryName(folder + QLatin1Char('/') + name);
        error = CreateLocked(temporaryPath_);
    }
    if (error == 0)
        return true;
    temporaryPath_.clear();
    return error == EBUSY ? Fail(InUseReason()) : Fail(error);
}

// Gives the unnamed temporary file its unique name in `folder`.
bool SafeFileWriter::NameTemporary(const QString &folder) const
{
    if (!unnamed_)
        return true;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
    const QString finalName = QFileInfo(renameTo_).fileName();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = UniqueTemporaryName(folder + QLatin1Char('/') + finalName);
        const QByteArray native = Native(name);
        int error = 0;
        NamingStep();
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

QString SafeFileWriter::StagingFolder() const
{
    return temporaryFolder_.isEmpty() ? FolderOf(renameTo_) : temporaryFolder_;
}

QString SafeFileWriter::TemporaryPath() const
{
    if (fd_ >= 0 && unnamed_ && !NameTemporary(StagingFolder()))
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

bool SafeFileWriter::Release()
{
    if (fd_ < 0) {
        error_ = QStringLiteral("The file is not open");
        return false;
    }
    struct stat st;
    const bool synced = Sync();
    if (!synced || !NameTemporary(StagingFolder()) || ::fstat(fd_, &st) != 0) {
        if (error_.isEmpty())
            Fail(errno);
        renameFailed_ = synced;
        Abandon();
        failed_ = true;
        return false;
    }
    releasedDev_ = st.st_dev;
    releasedIno_ = st.st_ino;
    ::close(fd_);
    fd_ = -1;
    released_ = true;
    return true;
}

bool SafeFileWriter::StillReleasedFile() const
{
    struct stat st;
    return ::lstat(Native(temporaryPath_).constData(), &st) == 0 && st.st_dev == releasedDev_
        && st.st_ino == releasedIno_;
}

bool SafeFileWriter::NameBesideFinal()
{
    if (fd_ < 0 && !released_) {
        error_ = QStringLiteral("The file is not open");
        return false;
    }
    const QString folder = FolderOf(renameTo_);
    bool ok = !failed_ && (released_ || Sync());
    const bool synced = ok;
    if (ok && unnamed_) {
        ok = NameTemporary(folder);
    } else if (ok && FolderOf(temporaryPath_) != folder) {
        if (released_ && !StillReleasedFile())
            ok = Fail(InUseReason());
        int error = EEXIST;
        for (int attempt = 0; ok && attempt < 100 && error == EEXIST; ++attempt) {
            const QString name = UniqueTemporaryName(folder + QLatin1Char('/') + QFileInfo(renameTo_).fileName());
            NamingStep();
            // Never over another file of that name.
            error = ::renameat2(AT_FDCWD, Native(temporaryPath_).constData(), AT_FDCWD, Native(name).constData(),
                                RENAME_NOREPLACE) == 0 ? 0 : errno;
            if (error == 0)
                temporaryPath_ = name;
        }
        if (ok && error != 0)
            ok = Fail(error);
    }
    if (!ok) {
        // A file that could not be named is one that could not be put in place.
        renameFailed_ = synced;
        Abandon();
    }
    return ok;
}

bool SafeFileWriter::Commit()
{
    if (fd_ < 0 && !released_) {
        error_ = QStringLiteral("The file is not open");
        return false;
    }
    // The data must be on disk before the name points at it (a released file was synced then).
    bool ok = released_ ? !failed_ : Sync();
    if (ok && !NameTemporary(FolderOf(renameTo_)))
        ok = false;
    // A released file, which holds no lock, must still be the one this writer wrote.
    if (ok && released_ && !StillReleasedFile())
        ok = Fail(InUseReason());
    // Renamed while still open and locked, so that a starting copy sweeping leftovers never takes
    // the named temporary file for one of them.
    renameFailed_ = false;
    if (ok) {
        NamingStep();
        if (std::rename(Native(temporaryPath_).constData(), Native(renameTo_).constData()) != 0) {
            ok = Fail(errno);
            renameFailed_ = true;
        }
    }
    if (!ok) {
        Abandon();
        failed_ = true;
        return false;
    }
    // The file was synced above, so a close cannot lose what is in place; a failure is already told.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    released_ = false;
    // The rename itself reaches the disk with its folder.
    const int dir = ::open(Native(FolderOf(renameTo_)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void SafeFileWriter::Abandon()
{
    if (released_) {
        // Without a lock the name might have been taken by another file meanwhile: only this one goes.
        if (StillReleasedFile())
            ::unlink(Native(temporaryPath_).constData());
        released_ = false;
        return;
    }
    if (fd_ < 0)
        return;
    if (!unnamed_)
        ::unlink(Native(temporaryPath_).constData());
    ::close(fd_);
    fd_ = -1;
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
    if (finalNamePatterns.isEmpty())
        return 0;
    QStringList finals;
    for (const QString &pattern : finalNamePatterns)
        finals << QRegularExpression::wildcardToRegularExpression(pattern, QRegularExpression::UnanchoredWildcardConversion);
    return RemoveUnheldFiles(folder, QRegularExpression(QStringLiteral("^(?:") + finals.join(QLatin1Char('|'))
                                                        + QLatin1Char(')') + QLatin1String(UniqueSuffix) + QLatin1Char('$')));
}

// ---- FolderLock --------------------------------------------------------------------------------

namespace {

// The folders this thread holds locked, with how many FolderLocks hold each: a lock taken again by
// the same thread (a settings write making its file inside the folder it holds) is the same lock.
struct HeldFolder
{
    dev_t dev;
    ino_t ino;
    int fd;
    int depth;
};
thread_local std::vector<HeldFolder> heldFolders;

} // namespace

FolderLock::FolderLock(const QString &folder, int patienceMs)
{
    const int fd = ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        refused_ = true;
        return;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return;
    }
    for (HeldFolder &held : heldFolders) {
        if (held.dev == st.st_dev && held.ino == st.st_ino) {
            ::close(fd);
            ++held.depth;
            dev_ = st.st_dev;
            ino_ = st.st_ino;
            held_ = true;
            return;
        }
    }
    for (int waited = 0;;) {
        if (::flock(fd, LOCK_EX | (patienceMs < 0 ? 0 : LOCK_NB)) == 0)
            break;
        const int error = errno;
        if (error == EINTR)
            continue;
        if (patienceMs < 0 || error != EWOULDBLOCK || waited >= patienceMs) {
            refused_ = error != EWOULDBLOCK;
            ::close(fd);
            return;
        }
        ::usleep(2000);
        waited += 2;
    }
    heldFolders.push_back({st.st_dev, st.st_ino, fd, 1});
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    held_ = true;
}

FolderLock::~FolderLock()
{
    if (!held_)
        return;
    for (auto it = heldFolders.begin(); it != heldFolders.end(); ++it) {
        if (it->dev == dev_ && it->ino == ino_) {
            if (--it->depth == 0) {
                ::close(it->fd);
                heldFolders.erase(it);
            }
            return;
        }
    }
}

SafeFileWriter *CommitTogether(const std::vector<SafeFileWriter *> &writers)
{
    for (SafeFileWriter *writer : writers)
        if (!writer->NameBesideFinal())
            return writer;
    std::vector<SafeFileWriter *> replacing;
    QStringList added;
    SafeFileWriter *failed = nullptr;
    for (SafeFileWriter *writer : writers) {
        struct stat st;
        if (::lstat(Native(writer->FinalPath()).constData(), &st) == 0) {
            replacing.push_back(writer);
            continue;
        }
        if (!writer->Commit()) {
            failed = writer;
            break;
        }
        added << writer->FinalPath();
    }
    for (auto it = replacing.begin(); !failed && it != replacing.end(); ++it)
        if (!(*it)->Commit())
            failed = *it;
    if (failed)
        for (const QString &path : added)
            QFile::remove(path);
    return failed;
}

bool MakeFolder(const QString &path, QString *error)
{
    NamingStep();
    if (::mkdir(Native(path).constData(), 0777) == 0)
        return true;
    if (error)
        *error = Reason(errno);
    return false;
}
