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
#include <set>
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
constexpr int UniqueDigits = 10;
// The form of the unique temporary names after the final file's name: one no one gives a copy by
// hand (".tmp" and a few letters is what people do type).
const char *const UniqueSuffix = "\\.~kln[0-9a-z]{10}";

QString UniqueTemporaryName(const QString &path)
{
    QString digits = QString::number(QRandomGenerator::global()->bounded(quint64(3656158440062976)), 36); // 36^10
    return path + QStringLiteral(".~kln") + digits.rightJustified(UniqueDigits, QLatin1Char('0'));
}

// How long a writer waits for its folder's lock before it goes on without it (see FolderLock).
constexpr int NamingPatienceMs = 2000;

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

// The error the test's hook makes the next step of putting files in place fail with, or 0.
int InjectedError()
{
    return fault && fault->failStep ? fault->failStep() : 0;
}

// The answers of a file system that does not know renameat2's flags (FUSE, NFS).
bool FlagUnknown(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// The answers of a file system without hard links (FAT, exFAT).
bool LinksUnknown(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

int HardLink(const QByteArray &from, const QByteArray &to)
{
    if (fault && fault->noHardLinks)
        return EPERM;
    return ::link(from.constData(), to.constData()) == 0 ? 0 : errno;
}

// Renames `from` to `to` unless `to` exists (EEXIST then).
int RenameNoReplace(const QByteArray &from, const QByteArray &to)
{
    NamingStep();
    if (const int injected = InjectedError())
        return injected;
    if (!(fault && fault->noRenameFlags)) {
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return 0;
        if (!FlagUnknown(errno))
            return errno;
    }
    // A second name, which is never made over another file, and the first one goes.
    int error = HardLink(from, to);
    if (error == 0) {
        if (::unlink(from.constData()) == 0)
            return 0;
        error = errno;
        ::unlink(to.constData());
        return error;
    }
    if (!LinksUnknown(error))
        return error;
    // Without hard links: the name is taken once seen free, under the folder's lock (the names
    // given here are unique ones, which nobody else makes on purpose).
    const FolderLock lock(FolderOf(QFile::decodeName(to)), NamingPatienceMs);
    struct stat st;
    if (::lstat(to.constData(), &st) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return std::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

int Exchange(const QByteArray &a, const QByteArray &b)
{
    if (fault && fault->noRenameFlags)
        return EINVAL;
    return ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

// Syncs a folder, so that the names given in it reach the disk: 0, or the error that says they
// may not have (a folder that cannot be opened, or a file system that syncs no folders, has none).
int SyncFolder(const QString &folder)
{
    if (const int injected = InjectedError())
        return injected;
    const int dir = ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return errno == EIO ? EIO : 0;
    const int error = ::fsync(dir) == 0 || errno == EINVAL ? 0 : errno;
    ::close(dir);
    return error;
}

// Whether any process of this machine holds a lock on a file of that inode number (on any device:
// a doubt keeps the file). For a file this user cannot open to try its lock.
bool InodeLocked(const struct stat &st)
{
    FILE *locks = std::fopen("/proc/locks", "re");
    if (!locks)
        return true;
    const QByteArray inode = ':' + QByteArray::number(quint64(st.st_ino));
    bool found = false;
    char line[512];
    while (!found && std::fgets(line, sizeof line, locks)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF": the device and inode field.
        for (const QByteArray &field : QByteArray(line).simplified().split(' '))
            if (field.count(':') == 2 && field.endsWith(inode))
                found = true;
    }
    std::fclose(locks);
    return found;
}

enum class Leftover { Removed, Held, Kept };

// Removes the regular file at path unless a writer holds it (its lock is taken).
Leftover RemoveIfUnheld(const QByteArray &path)
{
    struct stat st, now;
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Another user's file in a shared folder, which this one may not read: whether a writer
        // holds it is asked of the system's table of locks (a writer on another machine of a
        // network folder is not in it).
        if (errno != EACCES || ::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
            return Leftover::Kept;
        if (InodeLocked(st))
            return Leftover::Held;
        return ::unlink(path.constData()) == 0 ? Leftover::Removed : Leftover::Kept;
    }
    Leftover result = Leftover::Kept;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // A shared lock is refused while a writer holds its own, and needs no file open for
        // writing (which a network folder would ask for an exclusive one).
        if (::flock(fd, LOCK_SH | LOCK_NB) != 0)
            result = errno == EWOULDBLOCK ? Leftover::Held : Leftover::Kept;
        // The name must still be this file.
        else if (::lstat(path.constData(), &now) == 0 && SameFile(now, st) && ::unlink(path.constData()) == 0)
            result = Leftover::Removed;
    }
    ::close(fd);
    return result;
}

const char *const WriterFolderLock = "lock";

// How long a folder's removal waits for files closed just before it (see RemoveFolder).
constexpr int ReleasePatienceMs = 3000;

// Removes a folder with all it holds. Through FUSE, the daemon learns of a file's close only
// after close() has returned; a file removed before that is only given a hidden ".fuse_hidden"
// name, which goes when the close arrives, and the folder cannot go meanwhile. So while nothing
// but such names is left, the removal is tried again for a bounded time, instead of leaving the
// folder behind on the stick.
bool RemoveFolder(const QString &path)
{
    QDir folder(path);
    for (int waitedMs = 0, pauseMs = 1;; waitedMs += pauseMs, pauseMs = std::min(pauseMs * 2, 50)) {
        if (folder.removeRecursively() || !folder.exists())
            return true;
        if (waitedMs >= ReleasePatienceMs)
            return false;
        const QStringList left = folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QString &name : left) {
            if (!name.startsWith(QLatin1String(".fuse_hidden")))
                return false;
        }
        ::usleep(useconds_t(pauseMs) * 1000);
    }
}

// Removes a WriterFolder that this user made and nobody holds, with what is in it. A folder
// without its lock file is not one (or one being made): it stays.
Leftover RemoveFolderIfUnheld(const QByteArray &path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return Leftover::Kept;
    const int lock = ::open(path + '/' + WriterFolderLock, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (lock < 0)
        return Leftover::Kept;
    if (::flock(lock, LOCK_SH | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(lock);
        return held ? Leftover::Held : Leftover::Kept;
    }
    // Closed first: through FUSE, a file removed while open keeps a hidden name in the folder.
    ::close(lock);
    return RemoveFolder(QFile::decodeName(path)) ? Leftover::Removed : Leftover::Kept;
}

// Removes the regular files of the folder whose whole names match `names` and that no writer
// holds, and with `folders` (names of the writer's unique form only) the WriterFolders of such
// names that nobody holds.
int RemoveUnheldFiles(const QString &folder, const QRegularExpression &names, bool folders)
{
    // Where the file system takes no lock on folders, the sweep goes on without it: a writer
    // checks that its file is still its own once it has locked it.
    const FolderLock lock(folder, 100);
    if (!lock.Held() && !lock.Refused())
        return 0;
    DIR *dir = ::opendir(Native(folder).constData());
    if (!dir)
        return 0;
    QList<QByteArray> found;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_type != DT_REG && !(folders && entry->d_type == DT_DIR) && entry->d_type != DT_UNKNOWN)
            continue;
        if (names.match(QFile::decodeName(entry->d_name)).hasMatch())
            found << QByteArray(entry->d_name);
    }
    ::closedir(dir);
    const QByteArray prefix = Native(folder) + '/';
    int removed = 0;
    for (const QByteArray &name : found) {
        struct stat st;
        if (::lstat((prefix + name).constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode) && !folders)
            continue;
        const Leftover done = S_ISDIR(st.st_mode) ? RemoveFolderIfUnheld(prefix + name) : RemoveIfUnheld(prefix + name);
        removed += done == Leftover::Removed ? 1 : 0;
    }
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
            RemoveUnheldFiles(folder, leftovers_, false);
    } else if (uniqueName_) {
        RemoveUnheldFiles(folder, QRegularExpression(
            QLatin1Char('^') + QRegularExpression::escape(finalName) + QLatin1String(UniqueSuffix) + QLatin1Char('$')), true);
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
        // Bounded: a copy of the program stopped while it holds the lock must not stop this one.
        const FolderLock lock(FolderOf(temporaryPath_), NamingPatienceMs);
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
    // A file system without unnamed files: a unique name from the start (the folder's lock is
    // waited for a bounded time, as above).
    const FolderLock lock(folder, NamingPatienceMs);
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
        NamingStep();
        int error = InjectedError();
        if (error == 0 && ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, native.constData(), AT_SYMLINK_FOLLOW) != 0) {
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
        synced_ = false;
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
    if (synced_)
        return true;
    if (const int injected = InjectedError())
        return Fail(injected);
    if (::fsync(fd_) != 0)
        return Fail(errno);
    synced_ = true;
    return true;
}

bool SafeFileWriter::Release(WriterFolder &into)
{
    if (fd_ < 0) {
        error_ = QStringLiteral("The file is not open");
        return false;
    }
    struct stat st;
    const bool synced = Sync();
    QString reason;
    const QString folder = synced ? into.Path(&reason) : QString();
    if (synced && folder.isEmpty())
        Fail(reason);
    if (!synced || folder.isEmpty() || !NameTemporary(folder) || !MoveTo(folder) || ::fstat(fd_, &st) != 0) {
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

bool SafeFileWriter::MoveTo(const QString &folder)
{
    if (unnamed_ || FolderOf(temporaryPath_) == folder)
        return true;
    if (released_ && !StillReleasedFile())
        return Fail(InUseReason());
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        const QString name = UniqueTemporaryName(folder + QLatin1Char('/') + QFileInfo(renameTo_).fileName());
        error = RenameNoReplace(Native(temporaryPath_), Native(name));
        if (error == 0)
            temporaryPath_ = name;
    }
    return error == 0 || Fail(error);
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
    if (ok)
        ok = unnamed_ ? NameTemporary(folder) : MoveTo(folder);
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
        int error = InjectedError();
        if (error == 0 && std::rename(Native(temporaryPath_).constData(), Native(renameTo_).constData()) != 0)
            error = errno;
        if (error != 0) {
            ok = Fail(error);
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
    // The rename itself reaches the disk with its folder; one that may not have is no success.
    if (const int error = SyncFolder(FolderOf(renameTo_)))
        return Fail(error);
    return true;
}

bool SafeFileWriter::OwnFile(struct stat *st) const
{
    if (fd_ >= 0)
        return ::fstat(fd_, st) == 0;
    st->st_dev = releasedDev_;
    st->st_ino = releasedIno_;
    return released_;
}

void SafeFileWriter::Forget()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    released_ = false;
    unnamed_ = false;
    temporaryPath_.clear();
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
    // Closed first: through FUSE, a file removed while open keeps a hidden name in the folder
    // until its close.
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
    if (finalNamePatterns.isEmpty())
        return 0;
    QStringList finals;
    for (const QString &pattern : finalNamePatterns)
        finals << QRegularExpression::wildcardToRegularExpression(pattern, QRegularExpression::UnanchoredWildcardConversion);
    return RemoveUnheldFiles(folder, QRegularExpression(QStringLiteral("^(?:") + finals.join(QLatin1Char('|'))
                                                        + QLatin1Char(')') + QLatin1String(UniqueSuffix) + QLatin1Char('$')),
                             true);
}

QString WildcardLiteral(const QString &name)
{
    QString pattern;
    for (const QChar c : name) {
        if (c == QLatin1Char('[') || c == QLatin1Char('*') || c == QLatin1Char('?'))
            pattern += QLatin1Char('[') + c + QLatin1Char(']');
        else
            pattern += c;
    }
    return pattern;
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

// ---- WriterFolder ------------------------------------------------------------------------------

WriterFolder::WriterFolder(const QString &besidePath)
    : beside_(besidePath)
{
}

WriterFolder::~WriterFolder()
{
    if (path_.isEmpty())
        return;
    // The lock file is closed first: through FUSE, a file removed while open keeps a hidden name
    // in the folder, which could not go then. Nobody else takes a folder of this unique name.
    ::close(lockFd_);
    RemoveFolder(path_);
}

QString WriterFolder::Path(QString *error)
{
    if (!path_.isEmpty())
        return path_;
    const QString folder = FolderOf(beside_);
    const QString beside = folder + QLatin1Char('/') + QFileInfo(beside_).fileName();
    // Made and locked under the folder's lock, so that no sweep meets it between the two; and
    // checked to be still there once locked, for a sweep that went on without that lock.
    const FolderLock lock(folder, NamingPatienceMs);
    int failure = EEXIST;
    QString path;
    for (int attempt = 0; attempt < 100 && failure == EEXIST; ++attempt) {
        path = UniqueTemporaryName(beside);
        NamingStep();
        failure = ::mkdir(Native(path).constData(), 0700) == 0 ? 0 : errno;
    }
    int dir = -1;
    if (failure == 0) {
        dir = ::open(Native(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        lockFd_ = dir < 0 ? -1 : ::openat(dir, WriterFolderLock, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        struct stat made, named;
        if (lockFd_ < 0 || ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0 || ::fstat(dir, &made) != 0)
            failure = errno == EWOULDBLOCK ? EBUSY : errno;
        else if (::lstat(Native(path).constData(), &named) != 0 || !SameFile(made, named))
            failure = EBUSY;
    }
    if (dir >= 0)
        ::close(dir);
    if (failure != 0) {
        if (lockFd_ >= 0) {
            ::close(lockFd_);
            lockFd_ = -1;
            // Only a folder still this one's goes.
            if (failure != EBUSY)
                RemoveFolder(path);
        } else if (!path.isEmpty() && failure != EEXIST) {
            ::rmdir(Native(path).constData());
        }
        if (error)
            *error = failure == EBUSY ? InUseReason() : Reason(failure);
        return QString();
    }
    path_ = path;
    return path_;
}

namespace {

// Whether this process may replace the file `st` at `path` by a rename: in a folder with the
// sticky bit (a shared one), only its owner, the folder's or root may.
bool MayReplace(const QString &path, const struct stat &st)
{
    struct stat folder;
    if (::stat(Native(FolderOf(path)).constData(), &folder) != 0)
        return false;
    const uid_t self = ::geteuid();
    return !(folder.st_mode & S_ISVTX) || self == 0 || st.st_uid == self || folder.st_uid == self;
}

} // namespace

SafeFileWriter *CommitTogether(const std::vector<SafeFileWriter *> &writers)
{
    const auto fail = [](SafeFileWriter *writer, int error, const QString &reason = QString()) {
        writer->Fail(reason.isEmpty() ? Reason(error) : reason);
        writer->renameFailed_ = true;
        return writer;
    };
    for (SafeFileWriter *writer : writers)
        if (!writer->NameBesideFinal())
            return writer;
    // Every final name that is there must be a file this run may replace before anything changes
    // (a folder in the way would otherwise be exchanged with a file).
    std::vector<SafeFileWriter *> adding, replacing;
    for (SafeFileWriter *writer : writers) {
        struct stat st;
        if (::lstat(Native(writer->renameTo_).constData(), &st) != 0) {
            if (errno != ENOENT)
                return fail(writer, errno);
            adding.push_back(writer);
        } else if (!S_ISREG(st.st_mode)) {
            return fail(writer, 0, NotRegularFileReason());
        } else if (!MayReplace(writer->renameTo_, st)) {
            return fail(writer, EPERM);
        } else {
            replacing.push_back(writer);
        }
        if (writer->released_ && !writer->StillReleasedFile())
            return fail(writer, 0, InUseReason());
    }
    // Each step done, with the name that keeps the earlier file of a replaced one until the end.
    struct Done
    {
        SafeFileWriter *writer;
        QByteArray earlier; // empty: a name added
    };
    std::vector<Done> done;
    SafeFileWriter *failed = nullptr;
    int error = 0;
    for (SafeFileWriter *writer : adding) {
        error = RenameNoReplace(Native(writer->temporaryPath_), Native(writer->renameTo_));
        if (error != 0) {
            failed = writer;
            break;
        }
        done.push_back({writer, QByteArray()});
    }
    for (auto it = replacing.begin(); !failed && it != replacing.end(); ++it) {
        SafeFileWriter *writer = *it;
        const QByteArray temporary = Native(writer->temporaryPath_);
        const QByteArray final = Native(writer->renameTo_);
        QByteArray earlier = temporary;
        NamingStep();
        error = InjectedError();
        if (error == 0)
            error = Exchange(temporary, final);
        if (FlagUnknown(error)) {
            // Where names are not exchanged (FUSE, NFS), the earlier file gets a second name beside
            // it first (or, without hard links, is moved there), then the new one takes its name.
            earlier = Native(UniqueTemporaryName(writer->renameTo_));
            NamingStep();
            error = InjectedError();
            const bool linked = error == 0 && (error = HardLink(final, earlier)) == 0;
            if (error == 0 || LinksUnknown(error))
                error = linked ? 0 : RenameNoReplace(final, earlier);
            if (error == 0) {
                NamingStep();
                error = InjectedError();
                if (error == 0 && std::rename(temporary.constData(), final.constData()) != 0)
                    error = errno;
                if (error != 0 && linked)
                    ::unlink(earlier.constData());
                else if (error != 0)
                    ::rename(earlier.constData(), final.constData());
            }
        }
        if (error != 0) {
            failed = writer;
            break;
        }
        done.push_back({writer, earlier});
    }
    // The new names reach the disk before the earlier files go.
    if (!failed) {
        std::set<QString> folders;
        for (const Done &step : done) {
            const QString folder = FolderOf(step.writer->renameTo_);
            if (folders.insert(folder).second && (error = SyncFolder(folder)) != 0) {
                failed = step.writer;
                break;
            }
        }
    }
    if (failed) {
        // Undone in reverse: an added name goes while it is still this run's file, an earlier
        // file takes its name back over the new one.
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            SafeFileWriter *writer = it->writer;
            const QByteArray final = Native(writer->renameTo_);
            struct stat own, named;
            if (!it->earlier.isEmpty())
                ::rename(it->earlier.constData(), final.constData());
            else if (writer->OwnFile(&own) && ::lstat(final.constData(), &named) == 0 && SameFile(own, named))
                ::unlink(final.constData());
            writer->Forget();
        }
        return fail(failed, error);
    }
    for (const Done &step : done) {
        if (!step.earlier.isEmpty())
            ::unlink(step.earlier.constData());
        step.writer->Forget();
    }
    return nullptr;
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
