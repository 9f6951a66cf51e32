#pragma once

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <functional>
#include <vector>
#include <sys/types.h>

#include "platform/rtl/Streams.h"

// How this program writes and opens files.
//
// Writing: every file is written to a temporary name beside it, each write and the flush checked,
// synced, and then renamed over the old one; any failure (a full disk included) removes the
// temporary file, leaves the old file as it was, and is reported. No writer answers success after
// a failed write. Writers of new file kinds (exports included) go through SafeFileWriter or
// SaveFileSafely rather than their own QFile or QSaveFile: a buffered device keeps a write error
// until a flush that nobody checks, and QSaveFile then renames a short file over a good one.
//
// Opening: only regular files are opened from folders the user fills (Data, a chosen file or
// folder). A FIFO would block open() for ever and a device could answer anything.

// True for a regular file, or a symbolic link to one. False for a dangling link, a folder, a FIFO,
// a socket or a device, and when the file is not there.
bool IsRegularFile(const QString &path);
// True for a regular file that is not reached through a symbolic link.
bool IsRegularFileItself(const QString &path);

// Opens the file at path read-only when it is a regular file, checked on the open descriptor; never
// blocks on a FIFO, also one swapped in under the name meanwhile. Answers the descriptor (the
// caller closes it), or -1 with *error (when given) the system's error, 0 for something that is not
// a regular file.
int OpenRegularFileHandle(const QString &path, int *error = nullptr);
// The same for `file` (its fileName()), which is then open through that descriptor: it has no name
// of its own meanwhile, so callers name the file from their own path. False, with the file closed
// and `reason` (when given) saying why, otherwise.
bool OpenRegularFile(QFile &file, QString *reason = nullptr);

// Writes a file under a temporary name (by default a unique name beside it) and puts it in place
// only when it is complete: Commit renames the finished file over the final name in one step, so
// a reader sees either the old file or the new one. A writer dropped without Commit removes its
// temporary file. Writes go straight to the file descriptor, so a refused write is seen at once.
// The temporary file is locked (flock) from its creation while it is open, so that neither
// RemoveWriterLeftovers nor another writer takes it; a lock that cannot be had fails the open.
class WriterFolder;

class SafeFileWriter
{
public:
    // temporaryPath empty: the file is made without a name in the final file's folder where the
    // file system allows it (O_TMPFILE), and named "<final>.~klnXXXXXXXXXX" (unique, a form no one
    // types by hand) only at Commit,
    // just before the rename, so that a killed program leaves nothing behind; elsewhere (FAT) it
    // has that name from the start, and a killed program leaves it until the next writer of that
    // file removes it. A final path that is a symbolic link to a file then keeps the link, and the
    // file it names is replaced (see SetRegularFileOnly).
    explicit SafeFileWriter(const QString &finalPath, const QString &temporaryPath = QString());
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter &) = delete;
    SafeFileWriter &operator=(const SafeFileWriter &) = delete;

    QString FinalPath() const { return finalPath_; }
    // The temporary file's name; for a unique name, known once Open has succeeded. A file still
    // without a name gets it now (empty when that fails), for writers that hand the name to
    // another program.
    QString TemporaryPath() const;

    // For names in folders the user fills (Data) and files that must never be written through a
    // link: when the final name is anything but a regular file (a symbolic link, a FIFO, a device,
    // a folder), Open fails and leaves it as it is. Off by default. Set before Open.
    void SetRegularFileOnly(bool on = true) { regularOnly_ = on; }
    // For a final folder that is made only just before Commit: the temporary file is made in
    // `folder` (on the same file system) until then. Set before Open.
    void SetTemporaryFolder(const QString &folder) { temporaryFolder_ = folder; }
    // The whole names, in the temporary file's folder, of what killed writers of this kind left
    // there, which Open removes (those no running writer holds) before it makes its own file. By
    // default, for a unique temporary name, "<final>.~klnXXXXXXXXXX" of this final name; none for a
    // fixed one. An empty expression: none (a caller that removes them itself). Set before Open.
    void SetLeftovers(const QRegularExpression &names);

    // Creates the temporary file, new. A fixed temporary name may hold a regular file left by an
    // earlier attempt, which is removed first when no writer holds it; a file another writer holds
    // there is that writer's, and anything else of that name (a symbolic link, a FIFO, a folder)
    // is someone else's: they are not touched and the open fails. An existing final file lends the
    // new one its permissions.
    bool Open();
    bool Append(const QByteArray &bytes);
    bool Append(const void *data, qint64 count);
    // Syncs the temporary file now, for a writer that holds it until a later Commit, which then
    // has only to put it in place. A failure also fails that Commit.
    bool Sync();
    // Syncs (once: a file Sync already synced is not synced again) and closes the temporary file
    // and renames it to the final name. On any failure before the rename, or after a failed
    // Append, the temporary file is removed, the final file is untouched and the answer is false.
    // A rename whose folder then cannot be synced (an I/O error) answers false too: the new file
    // has its name, but the disk may not keep it.
    bool Commit();
    // For a writer of many files at once, which may hold only a few open: syncs the temporary
    // file, names it in `folder` (made at the first release; it keeps sweeps away from the file)
    // and closes it. It no longer holds its lock: Commit and Abandon then act on it only while the
    // name still holds this file. On failure the file is removed.
    bool Release(WriterFolder &folder);
    // The step of Commit that can meet a full disk, done ahead for a writer that puts several
    // files in place together: the finished file gets its temporary name in the final file's
    // folder. On failure the file is removed.
    bool NameBesideFinal();
    // Closes and removes the temporary file.
    void Abandon();
    bool IsOpen() const { return fd_ >= 0; }
    // The temporary file's descriptor while open, for writers that write through a stream.
    int Handle() const { return fd_; }
    // Whether the last Commit failed at putting the finished file in place.
    bool RenameFailed() const { return renameFailed_; }

    // The system's reason for the last failure.
    QString ErrorString() const { return error_; }
    // The failure as the user reads it: the file it concerns and the system's reason.
    QString CreateErrorText() const;
    QString WriteErrorText() const;
    // Raises the failure of Open, or of Commit: EFCreateError when the file could not be made or
    // put in place, EWriteError otherwise.
    [[noreturn]] void RaiseOpenError() const;
    [[noreturn]] void RaiseCommitError() const;

private:
    bool Fail(int error);
    bool Fail(const QString &reason);
    bool OpenUnique();
    // Makes the named temporary file and locks it; 0, EBUSY when another writer holds that name,
    // or the system's error.
    int CreateLocked(const QString &path);
    bool OwnFile(struct stat *st) const;
    void Forget();
    void RemoveOwnLeftovers(const QString &folder, const QString &finalName) const;
    QString StagingFolder() const;
    bool NameTemporary(const QString &folder) const;
    // Moves the named temporary file to a unique name in `folder`.
    bool MoveTo(const QString &folder);
    bool StillReleasedFile() const;

    QString finalPath_;
    mutable QString temporaryPath_;
    bool uniqueName_;
    bool regularOnly_ = false;
    QString temporaryFolder_;
    mutable bool unnamed_ = false; // made without a name (O_TMPFILE), not linked yet
    bool released_ = false; // named and closed by Release
    dev_t releasedDev_ = 0;
    ino_t releasedIno_ = 0;
    QRegularExpression leftovers_;
    bool leftoversSet_ = false;
    QString renameTo_; // the final path, or the file its link names
    int fd_ = -1;
    mutable bool failed_ = false;
    bool synced_ = false; // nothing appended since the last sync
    bool renameFailed_ = false;
    mutable QString error_;

    friend SafeFileWriter *CommitTogether(const std::vector<SafeFileWriter *> &writers);
};

// An exclusive lock (flock) on a folder. A writer that makes a named temporary file holds it from
// the file's creation until the file is locked, and a sweep of leftovers holds it while it looks,
// so that the sweep never meets a writer's file before the writer has locked it; the settings hold
// it on their folder from their read to their replacement, so that copies of the program take turns.
// Taken again by the thread that holds it, it is the same lock (a settings write makes its file
// inside). patienceMs: how long to wait for another holder, -1 for as long as it takes. Where a
// file system locks no folders, or the wait runs out, it is not held.
//
// The lock is on the folder itself, opened for reading. A network folder (NFS) takes an exclusive
// lock only on a file open for writing, so there it is never held (Refused): copies on different
// machines are not kept apart by it. The writers stay sound without it (each checks, once its own
// file is locked, that the name still holds that file, and fails rather than write another's);
// what is lost is only that two copies writing settings at once there do not take turns.
class FolderLock
{
public:
    FolderLock(const QString &folder, int patienceMs);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;
    bool Held() const { return held_; }
    // Not held because the folder's file system takes no lock on it (not because another holds it).
    bool Refused() const { return refused_; }

private:
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    bool held_ = false;
    bool refused_ = false;
};

// A folder of a writer's own beside a file, named as the writer's temporary files are
// ("<name>.~klnXXXXXXXXXX"), for files that wait there without a lock of their own: the files a
// run of many writers releases (SafeFileWriter::Release), or a file another program makes for a
// writer. A lock file in it is held while the object lives, so that no sweep of leftovers (another
// run's start included) takes what is in it; dropped, the object removes the folder with all it
// holds. What a killed program left of one goes with the next sweep of that name's leftovers.
class WriterFolder
{
public:
    explicit WriterFolder(const QString &besidePath);
    ~WriterFolder();
    WriterFolder(const WriterFolder &) = delete;
    WriterFolder &operator=(const WriterFolder &) = delete;
    // The folder, made at the first call; empty on failure, with *error (when given) the reason.
    QString Path(QString *error = nullptr);

private:
    QString beside_;
    QString path_;
    int lockFd_ = -1;
};

// The reason a SafeFileWriter with SetRegularFileOnly gives for a name it leaves alone.
QString NotRegularFileReason();

// Removes from `folder` what killed writers left there: regular files named as SafeFileWriter
// names its unique temporary files ("<name>.~klnXXXXXXXXXX", X a digit or a small letter) after a
// name matching one of finalNamePatterns (wildcards: a file's own name goes through
// WildcardLiteral), which no writer holds, and WriterFolders of those names that no one holds.
// Answers the number removed.
int RemoveWriterLeftovers(const QString &folder, const QStringList &finalNamePatterns);
// A wildcard pattern that matches `name` alone, whatever "[", "*" or "?" it holds.
QString WildcardLiteral(const QString &name);

// For a writer of many files put in place together: how many of them it keeps open; the others
// are released (SafeFileWriter::Release) as soon as they are written, so that a run of any number
// of files needs no more open files than this.
constexpr size_t SafeFilesHeldOpen = 16;

// Puts finished files in place all or nothing, in the given order: each first gets its name beside
// its final file (the steps that can meet a full disk), every existing final name is checked to be
// a regular file, then the names not there before are added, then the existing ones are replaced,
// each keeping the earlier file under its temporary name (exchanged with it, or where the file
// system exchanges no names, given a second name or moved aside first) until the folders are
// synced. When a step fails, every step done is undone: the names added are removed and the
// earlier files put back, each whole. The answer is the writer that failed (its RaiseCommitError
// says why), nullptr when all are in place. The writers not put in place still hold their files:
// dropping them removes those.
SafeFileWriter *CommitTogether(const std::vector<SafeFileWriter *> &writers);

// Makes a folder (its parent must exist) for a writer's files; on failure *error (when given)
// holds the system's reason.
bool MakeFolder(const QString &path, QString *error = nullptr);

// A stream on an open SafeFileWriter's temporary file (seekable and readable, as a file stream is).
// A refused write raises EWriteError naming the final file and the system's reason, and fails the
// writer, so that its Commit answers false.
class SafeFileStream : public THandleStream
{
    KILNAR_CLASS(SafeFileStream, THandleStream)
public:
    explicit SafeFileStream(SafeFileWriter &writer) : THandleStream(writer.Handle()), writer_(writer) {}
    qint64 Write(const void *buffer, qint64 count) override;

private:
    SafeFileWriter &writer_;
};

// Test equipment: makes every SafeFileWriter fail as a full disk does while installed. A write
// fails once the file would grow past failAfterBytes (0: the first write), the commit fails at
// syncing the file with failCommit, and the open fails with failOpen. beforeNaming runs before
// each step that gives a file a name in a folder (a link, a rename, MakeFolder), so that a test
// can fill a real disk just then.
struct SafeFileFault {
    qint64 failAfterBytes = -1;
    bool failCommit = false;
    bool failOpen = false;
    int error = ENOSPC;
    std::function<void()> beforeNaming = nullptr;
    // The writers make no unnamed files, as on FAT.
    bool noUnnamedFiles = false;
    // Runs before each step of putting files in place (a sync of a file or a folder, a link, a
    // rename, an exchange, an undo); a nonzero answer fails that step with that error.
    std::function<int()> failStep = nullptr;
    // renameat2's flags answer EINVAL, as through FUSE and on NFS.
    bool noRenameFlags = false;
    // Hard links are refused, as on FAT and exFAT.
    bool noHardLinks = false;
};
// Installs `fault` (nullptr removes it); the object must outlive its installation.
void SetSafeFileFault(const SafeFileFault *fault);
// The fault installed while the object lives.
class ScopedSafeFileFault
{
public:
    explicit ScopedSafeFileFault(const SafeFileFault &fault) : fault_(fault) { SetSafeFileFault(&fault_); }
    ~ScopedSafeFileFault() { SetSafeFileFault(nullptr); }
    ScopedSafeFileFault(const ScopedSafeFileFault &) = delete;
    ScopedSafeFileFault &operator=(const ScopedSafeFileFault &) = delete;

private:
    SafeFileFault fault_;
};

// The whole file at once through `writer`. On failure *error (when given) holds the reason.
bool WriteWholeFile(SafeFileWriter &writer, const QByteArray &bytes, QString *error = nullptr);
// The same through a writer with a unique temporary name.
bool SaveFileSafely(const QString &path, const QByteArray &bytes, QString *error = nullptr);
// The file of `writer` written through a stream on its temporary file (seekable and readable, as a
// file stream is); raises as SaveFileSafely below.
void WriteFileThrough(SafeFileWriter &writer, const std::function<void(TStream *stream)> &write);
// A file written through a stream on the temporary file (seekable and readable, as a file stream
// is). Whatever fails raises, removes the temporary file at once and leaves an existing file at
// path as it was: the writer's own exception, EWriteError naming path and the system's reason for
// a refused write, EFCreateError naming path when the temporary file cannot be made or the
// finished file cannot be put in place.
void SaveFileSafely(const QString &path, const std::function<void(TStream *stream)> &write);
