#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <functional>

#include <fcntl.h>
#include <sys/file.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/rtl/IniFile.h"
#include "platform/rtl/SafeFiles.h"
#include "platform/testmain/SmallFileSystem.h"
#include "platform/testmain/TestFiles.h"

namespace {

class SafeFilesTest : public ::testing::Test {
protected:
    QString Path(const QString &name) const { return dir_.filePath(name); }
    QStringList Files() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name); }
    QTemporaryDir dir_;
};

} // namespace

TEST_F(SafeFilesTest, OnlyRegularFilesOpen)
{
    WriteFileBytes(Path("plain.bin"), "plain");
    ASSERT_EQ(::symlink(QFile::encodeName(Path("plain.bin")).constData(), QFile::encodeName(Path("link.bin")).constData()), 0);
    ASSERT_EQ(::symlink("gone.bin", QFile::encodeName(Path("dangling.bin")).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("fifo.bin")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.bin"));
    struct Case {
        const char *name;
        bool regular;
    };
    for (const Case &c : {Case{"plain.bin", true}, Case{"link.bin", true}, Case{"dangling.bin", false},
                          Case{"fifo.bin", false}, Case{"folder.bin", false}, Case{"missing.bin", false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsRegularFile(Path(c.name)), c.regular);
        QFile file(Path(c.name));
        ASSERT_EQ(OpenRegularFile(file), c.regular); // returns at once for the FIFO
        EXPECT_EQ(file.isOpen(), c.regular);
        if (c.regular)
            EXPECT_EQ(file.readAll(), "plain");
    }
}

// Every way a write can fail leaves the old file byte for byte, removes the temporary file and
// answers false with a reason; nothing after a failed write can turn it into a success.
TEST_F(SafeFilesTest, FailedWritesKeepTheOldFile)
{
    const QString target = Path("target.dat");
    WriteFileBytes(target, "old contents");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);

    {
        SafeFileWriter writer(target);
        ASSERT_TRUE(writer.Open());
        {
            FullDisk full(4);
            EXPECT_FALSE(writer.Append("more than four bytes"));
        }
        EXPECT_FALSE(writer.Append("x")); // the disk has room again: the file is still short
        EXPECT_FALSE(writer.Commit());
        EXPECT_FALSE(writer.ErrorString().isEmpty());
    }
    {
        QString error;
        FullDisk full(4);
        EXPECT_FALSE(SaveFileSafely(target, QByteArray(100, 'n'), &error));
        EXPECT_FALSE(error.isEmpty());
    }
    QString error;
    EXPECT_FALSE(SaveFileSafely(Path("no-folder/target.dat"), "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadFileBytes(target), "old contents");
    EXPECT_EQ(Files(), QStringList{"target.dat"});

    // A save that succeeds replaces it and keeps its permissions.
    EXPECT_TRUE(SaveFileSafely(target, "new contents"));
    EXPECT_EQ(ReadFileBytes(target), "new contents");
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Files(), QStringList{"target.dat"});
}

// A settings file kept elsewhere through a symbolic link stays linked: the file it names is replaced.
TEST_F(SafeFilesTest, LinkedFileIsReplacedThroughItsLink)
{
    ASSERT_TRUE(QDir(dir_.path()).mkdir("elsewhere"));
    const QString real = Path("elsewhere/Kilnar.ini");
    WriteFileBytes(real, "old");
    ASSERT_EQ(::symlink("elsewhere/Kilnar.ini", QFile::encodeName(Path("Kilnar.ini")).constData()), 0);
    EXPECT_TRUE(SaveFileSafely(Path("Kilnar.ini"), "new"));
    EXPECT_TRUE(QFileInfo(Path("Kilnar.ini")).isSymLink());
    EXPECT_EQ(ReadFileBytes(real), "new");
    EXPECT_EQ(QDir(Path("elsewhere")).entryList(QDir::Files | QDir::Hidden), QStringList{"Kilnar.ini"});
}

// A fixed temporary name (a process file's) is created new and never followed: a regular leftover
// of an earlier attempt is replaced, while a FIFO, a link or a folder of that name stays as it was
// and the open fails without blocking.
TEST_F(SafeFilesTest, FixedTemporaryNameTakesOnlyARegularLeftover)
{
    const QString target = Path("170305_0905.bin");
    const QString temporary = Path("170305_0905.b");
    const QByteArray native = QFile::encodeName(temporary);
    ASSERT_TRUE(QDir(dir_.path()).mkdir("outside"));
    const QString outside = Path("outside/victim");

    WriteFileBytes(temporary, "leftover of an earlier attempt");
    {
        SafeFileWriter writer(target, temporary);
        ASSERT_TRUE(writer.Open());
        EXPECT_TRUE(writer.Append("new"));
        EXPECT_TRUE(writer.Commit());
    }
    EXPECT_EQ(ReadFileBytes(target), "new");
    EXPECT_FALSE(QFileInfo::exists(temporary));

    enum Kind { Fifo, Link, Folder };
    for (Kind kind : {Fifo, Link, Folder}) {
        SCOPED_TRACE(int(kind));
        WriteFileBytes(outside, "someone else's");
        if (kind == Fifo)
            ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
        else if (kind == Link)
            ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), native.constData()), 0);
        else
            ASSERT_TRUE(QDir(dir_.path()).mkdir("170305_0905.b"));
        SafeFileWriter writer(target, temporary);
        EXPECT_FALSE(writer.Open());
        EXPECT_FALSE(writer.ErrorString().isEmpty());
        EXPECT_FALSE(writer.Append("x"));
        EXPECT_FALSE(writer.Commit());
        writer.Abandon();
        struct stat st;
        ASSERT_EQ(::lstat(native.constData(), &st), 0);
        EXPECT_TRUE(kind == Fifo ? S_ISFIFO(st.st_mode) : kind == Link ? S_ISLNK(st.st_mode) : S_ISDIR(st.st_mode));
        EXPECT_EQ(ReadFileBytes(outside), "someone else's");
        EXPECT_EQ(ReadFileBytes(target), "new");
        if (kind == Folder)
            ASSERT_TRUE(QDir(dir_.path()).rmdir("170305_0905.b"));
        else
            ASSERT_EQ(::unlink(native.constData()), 0);
    }
}

// A file in a folder the user fills: whatever is not itself a regular file under the final name
// (a link to a file elsewhere, a FIFO, a dangling link, a folder) stays as it was, the file a
// link names included, and the open fails at once with the reason.
TEST_F(SafeFilesTest, RegularFileOnlyLeavesEverythingElseAsItWas)
{
    ASSERT_TRUE(QDir(dir_.path()).mkdir("outside"));
    const QString outside = Path("outside/victim");
    WriteFileBytes(outside, "someone else's");
    const QString target = Path("data.note");
    const QByteArray native = QFile::encodeName(target);
    enum Kind { Link, Fifo, Dangling, Folder };
    for (Kind kind : {Link, Fifo, Dangling, Folder}) {
        SCOPED_TRACE(int(kind));
        if (kind == Link)
            ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), native.constData()), 0);
        else if (kind == Fifo)
            ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
        else if (kind == Dangling)
            ASSERT_EQ(::symlink("outside/gone", native.constData()), 0);
        else
            ASSERT_TRUE(QDir(dir_.path()).mkdir("data.note"));
        SafeFileWriter writer(target);
        writer.SetRegularFileOnly();
        EXPECT_FALSE(writer.Open());
        EXPECT_EQ(writer.ErrorString(), NotRegularFileReason());
        EXPECT_FALSE(writer.Commit());
        struct stat st;
        ASSERT_EQ(::lstat(native.constData(), &st), 0);
        EXPECT_TRUE(kind == Fifo ? S_ISFIFO(st.st_mode) : kind == Folder ? S_ISDIR(st.st_mode) : S_ISLNK(st.st_mode));
        EXPECT_EQ(ReadFileBytes(outside), "someone else's");
        EXPECT_EQ(QDir(Path("outside")).entryList(QDir::Files | QDir::Hidden), QStringList{"victim"});
        if (kind == Folder)
            ASSERT_TRUE(QDir(dir_.path()).rmdir("data.note"));
        else
            ASSERT_EQ(::unlink(native.constData()), 0);
    }
    // A regular file, or none, is written as always.
    SafeFileWriter writer(target);
    writer.SetRegularFileOnly();
    EXPECT_TRUE(WriteWholeFile(writer, "first"));
    EXPECT_TRUE(WriteWholeFile(writer, "second"));
    EXPECT_EQ(ReadFileBytes(target), "second");
    EXPECT_EQ(Files(), QStringList{"data.note"});
}

// A program killed while it writes leaves the old file and nothing beside it.
TEST_F(SafeFilesTest, KilledWriterLeavesNothingBehind)
{
    const QString target = Path("Kilnar.ini");
    WriteFileBytes(target, "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SafeFileWriter writer(target);
        if (writer.Open() && writer.Append(QByteArray(1 << 20, 'n')))
            ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(ReadFileBytes(target), "old");
    EXPECT_EQ(Files(), QStringList{"Kilnar.ini"});
}

// What killed writers left (the writer's unique temporary names of the names asked for, a name
// with wildcard characters taken as it is) goes; a file a writer still holds, copies a user made
// by hand (".tmp" and six letters or digits among them), names of other files, and anything that
// is not a regular file stay.
TEST_F(SafeFilesTest, LeftoversOfKilledWritersAreRemoved)
{
    const QStringList leftovers = {"Kilnar.ini.~kln0a9z3k0a9z", "170305_0905.note.~klnzzzzzzzzzz",
                                   "r[1].html.~kln0000000000"};
    const QStringList others = {"Kilnar.ini", "Kilnar.ini.old", "Kilnar.ini.saved", "Kilnar.ini.tmp12",
                                "Kilnar.ini.tmpABCDEF", "report.pdf.~kln0a9z3k0a9z", "170305_0905.bin.4abcd",
                                "r1.html.~kln0000000000", "r[1].html.~kln00000", "Kilnar.ini.~kln0a9z3k0a9zz",
                                // the user's own copies
                                "Kilnar.ini.13feb", "Kilnar.ini.2copy", "Kilnar.ini.3kq0z", "Flash.bin.1june",
                                "Flash.bin.2024a", "170305_0905.note.1orig", "Kilnar.ini.tmpbackup",
                                "Kilnar.ini.tmp131224", "Kilnar.ini.tmp0a9z3k"};
    for (const QString &name : leftovers + others)
        WriteFileBytes(Path(name), "x");
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("Flash.bin.~klnfifo000000")).constData(), 0600), 0);
    ASSERT_EQ(::symlink("Kilnar.ini", QFile::encodeName(Path("Flash.bin.~klnlink000000")).constData()), 0);
    // A writer of another copy still at work: its file has a name (given to another program).
    SafeFileWriter running(Path("Flash.bin"));
    ASSERT_TRUE(running.Open());
    ASSERT_TRUE(running.Append("whole image"));
    const QString held = QFileInfo(running.TemporaryPath()).fileName();
    ASSERT_TRUE(held.startsWith("Flash.bin.~kln")) << held.toStdString();

    EXPECT_EQ(RemoveWriterLeftovers(dir_.path(), {"Kilnar.ini", "Flash.bin", "*.note", WildcardLiteral("r[1].html")}),
              leftovers.size());
    QStringList expected = others + QStringList{"Flash.bin.~klnfifo000000", "Flash.bin.~klnlink000000", held};
    expected.sort();
    EXPECT_EQ(Files(), expected);
    EXPECT_TRUE(running.Commit());
    EXPECT_EQ(ReadFileBytes(Path("Flash.bin")), "whole image");
}

// A writer removes what killed writers of its file left where it makes its own (beside the file a
// link names, for a linked one) before it writes: only its own temporary form, and none that a
// running writer holds.
TEST_F(SafeFilesTest, AWriterRemovesTheLeftoversOfItsFileFirst)
{
    ASSERT_TRUE(QDir(dir_.path()).mkdir("elsewhere"));
    WriteFileBytes(Path("elsewhere/settings.ini"), "old");
    ASSERT_EQ(::symlink("elsewhere/settings.ini", QFile::encodeName(Path("Kilnar.ini")).constData()), 0);
    const QStringList leftovers = {"report.pdf.~kln0a9z3k0000", "report.pdf.~klnzz00000000",
                                   "elsewhere/settings.ini.~klnabc1230000"};
    const QStringList others = {"report.pdf.1copy", "report.pdf.tmp12", "report.pdf.tmpABCDEF",
                                "other.pdf.~kln0a9z3k0000", "Kilnar.ini.~klnabc1230000"};
    for (const QString &name : leftovers + others)
        WriteFileBytes(Path(name), QByteArray(5000, 'x'));
    // Another copy still writing the same report: its file stays, and both are told the truth.
    SafeFileWriter running(Path("report.pdf"));
    ASSERT_TRUE(running.Open());
    ASSERT_TRUE(running.Append("the other copy's"));
    const QString held = running.TemporaryPath();

    EXPECT_TRUE(SaveFileSafely(Path("report.pdf"), "this copy's"));
    EXPECT_TRUE(SaveFileSafely(Path("Kilnar.ini"), "new"));
    for (const QString &name : leftovers)
        EXPECT_FALSE(QFileInfo::exists(Path(name))) << name.toStdString();
    for (const QString &name : others)
        EXPECT_TRUE(QFileInfo::exists(Path(name))) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(held));
    EXPECT_EQ(ReadFileBytes(Path("report.pdf")), "this copy's");
    EXPECT_EQ(ReadFileBytes(Path("elsewhere/settings.ini")), "new");
    EXPECT_TRUE(running.Commit());
    EXPECT_EQ(ReadFileBytes(Path("report.pdf")), "the other copy's");
}

// Two writers on one fixed temporary name: the second never takes the file the first holds; it is
// told so at once, and the first puts its own bytes in place.
TEST_F(SafeFilesTest, TwoWritersOnOneFixedTemporaryName)
{
    const QString target = Path("170305_0905.bin");
    const QString temporary = Path("170305_0905.b");
    const QByteArray first(100000, 'a');
    SafeFileWriter a(target, temporary);
    ASSERT_TRUE(a.Open());
    ASSERT_TRUE(a.Append(first));
    SafeFileWriter b(target, temporary);
    EXPECT_FALSE(b.Open());
    EXPECT_FALSE(b.ErrorString().isEmpty());
    EXPECT_FALSE(b.Append("ten bytes!"));
    EXPECT_FALSE(b.Commit());
    EXPECT_TRUE(a.Commit());
    EXPECT_EQ(ReadFileBytes(target), first);
    // Once the first is done the name is free again.
    EXPECT_TRUE(WriteWholeFile(b, "ten bytes!"));
    EXPECT_EQ(ReadFileBytes(target), "ten bytes!");
    EXPECT_EQ(Files(), QStringList{"170305_0905.bin"});
}

// ---- on FAT, which makes no unnamed temporary files: each has its name from the start (where
// the kernel has no FAT, a usual folder with the writers making no unnamed files) -------------

// Another copy sweeping leftovers over and over (as each start does) never takes the file a writer
// has just made: every save succeeds.
TEST(SafeFilesOnFat, ASweepNeverTakesAFileItsWriterIsMaking)
{
    FolderWithoutUnnamedFiles fat;
    REQUIRE_SMALL_FILE_SYSTEM(fat);
    const QString target = fat.FilePath(QStringLiteral("Kilnar.ini"));
    const pid_t sweeper = ::fork();
    ASSERT_GE(sweeper, 0);
    if (sweeper == 0) {
        ::alarm(120);
        for (;;)
            RemoveWriterLeftovers(fat.Path(), {QStringLiteral("Kilnar.ini")});
    }
    int failed = 0;
    QString reason;
    for (int i = 0; i < 2000; ++i) {
        QString error;
        if (!SaveFileSafely(target, QByteArray::number(i), &error)) {
            ++failed;
            reason = error;
        }
    }
    ::kill(sweeper, SIGKILL);
    ::waitpid(sweeper, nullptr, 0);
    EXPECT_EQ(failed, 0) << reason.toStdString();
    EXPECT_EQ(ReadFileBytes(target), "1999");
    EXPECT_EQ(QDir(fat.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Kilnar.ini"});
}

// A program killed while it writes leaves its named temporary file there; the next writer of that
// file removes it before it writes.
TEST(SafeFilesOnFat, TheNextWriterRemovesWhatAKilledOneLeft)
{
    FolderWithoutUnnamedFiles fat;
    REQUIRE_SMALL_FILE_SYSTEM(fat);
    const QString target = fat.FilePath(QStringLiteral("Kilnar.ini"));
    WriteFileBytes(target, "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SafeFileWriter writer(target);
        if (writer.Open() && writer.Append(QByteArray(1 << 16, 'n')))
            ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const QStringList left = QDir(fat.Path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    ASSERT_EQ(left.size(), 2) << left.join(u' ').toStdString();
    EXPECT_TRUE(left[1].startsWith(QStringLiteral("Kilnar.ini.~kln"))) << left[1].toStdString();
    EXPECT_EQ(ReadFileBytes(target), "old");

    EXPECT_TRUE(SaveFileSafely(target, "new"));
    EXPECT_EQ(ReadFileBytes(target), "new");
    EXPECT_EQ(QDir(fat.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Kilnar.ini"});
}

// Settings hold their folder's lock from their read to their replacement; where the writer names
// its file from the start (FAT), it takes that same lock to make the file: the write goes through
// (it hung before, waiting for its own lock), and leaves nothing beside the file.
TEST(SafeFilesOnFat, SettingsAreWrittenUnderTheirFoldersLock)
{
    FolderWithoutUnnamedFiles fat;
    REQUIRE_SMALL_FILE_SYSTEM(fat);
    const QString path = fat.FilePath(QStringLiteral("Kilnar.ini"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(20);
        IniFile(path).WriteString(QStringLiteral("Config"), QStringLiteral("Language"), QStringLiteral("2"));
        IniFile(path).WriteString(QStringLiteral("Config"), QStringLiteral("GraphTitle"), QStringLiteral("Y"));
        const IniFile again(path);
        ::_exit(again.ReadString(QStringLiteral("Config"), QStringLiteral("Language"), QString()) == QLatin1String("2")
                        && again.ReadString(QStringLiteral("Config"), QStringLiteral("GraphTitle"), QString()) == QLatin1String("Y")
                    ? 0
                    : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the settings write did not end";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(QDir(fat.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Kilnar.ini"});
}

// ---- leftovers of other users and other runs ----------------------------------------------------

namespace {

// Runs `body` in a child process under another user (root's tests only); answers its exit code.
int RunAsUser(uid_t uid, const std::function<int()> &body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(30);
        ::_exit(::setgid(uid) == 0 && ::setuid(uid) == 0 ? body() : 99);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

} // namespace

// In a shared folder, another user's file of a fixed temporary name, which this user may not read:
// a leftover (nobody holds it) is replaced, one whose writer still holds it is told to be in use,
// not left to fail every later try with "File exists".
TEST_F(SafeFilesTest, AnotherUsersUnreadableLeftoverOfAFixedName)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of another user need root";
    const uid_t other = 65534, self = 65533;
    ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0777), 0);
    const QString target = Path("170305_0905.bin");
    const QString temporary = Path("170305_0905.b");
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held);
        int ready[2], done[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(done), 0);
        // The other user's copy makes its file and, for `held`, keeps writing it.
        const pid_t holder = ::fork();
        if (holder == 0) {
            ::alarm(30);
            bool ok = ::setgid(other) == 0 && ::setuid(other) == 0;
            const int fd = ok ? ::open(QFile::encodeName(temporary).constData(), O_RDWR | O_CREAT | O_EXCL, 0600) : -1;
            ok = fd >= 0 && (!held || ::flock(fd, LOCK_EX) == 0);
            char c = ok ? 'y' : 'n';
            (void)!::write(ready[1], &c, 1);
            (void)!::read(done[0], &c, 1);
            ::_exit(0);
        }
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ASSERT_EQ(c, 'y');
        const int answer = RunAsUser(self, [&] {
            SafeFileWriter writer(target, temporary);
            if (!writer.Open())
                return writer.ErrorString() == QStringLiteral("The file is in use by another writer") ? 2 : 3;
            return writer.Append("this user's") && writer.Commit() ? 0 : 4;
        });
        EXPECT_EQ(answer, held ? 2 : 0);
        (void)!::write(done[1], &c, 1);
        ::waitpid(holder, nullptr, 0);
        for (int fd : {ready[0], ready[1], done[0], done[1]})
            ::close(fd);
        EXPECT_EQ(ReadFileBytes(target), held ? QByteArray() : QByteArray("this user's"));
        QFile::remove(temporary);
        QFile::remove(target);
    }
}

// The files a run has released wait in its own folder: another run's sweep of the same names (a
// second export of that file, or of another in that folder) leaves them while the run lives, and
// the run puts them in place; what a killed run left there goes with the next sweep.
TEST_F(SafeFilesTest, ReleasedFilesStayWhileTheirRunLives)
{
    const QString target = Path("out.html");
    {
        WriterFolder released(target);
        SafeFileWriter writer(target);
        ASSERT_TRUE(writer.Open() && writer.Append("the run's"));
        ASSERT_TRUE(writer.Release(released));
        EXPECT_EQ(RemoveWriterLeftovers(dir_.path(), {"*"}), 0);
        EXPECT_EQ(CommitTogether({&writer}), nullptr);
    }
    EXPECT_EQ(ReadFileBytes(target), "the run's");
    EXPECT_EQ(Files(), QStringList{"out.html"});
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        WriterFolder released(target);
        SafeFileWriter writer(target);
        if (writer.Open() && writer.Append("killed") && writer.Release(released))
            ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_EQ(QDir(dir_.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).size(), 1);
    // A folder of that form that is no writer's (no lock file in it) stays, whatever it holds.
    ASSERT_TRUE(QDir(dir_.path()).mkpath("out.html.~klnusers00000/notes"));
    EXPECT_EQ(RemoveWriterLeftovers(dir_.path(), {"out.html"}), 1);
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"out.html", "out.html.~klnusers00000"}));
    EXPECT_TRUE(QDir(Path("out.html.~klnusers00000/notes")).exists());
}

// A copy of the program stopped while it holds a folder's lock (or one slow to give it back)
// stops no writer there for good: where the writer names its file from the start (FAT), with a
// unique or a fixed name, it waits a bounded time and writes.
TEST(SafeFilesOnFat, AStoppedHolderOfTheFoldersLockStopsNoWriter)
{
    FolderWithoutUnnamedFiles fat;
    REQUIRE_SMALL_FILE_SYSTEM(fat);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::alarm(60);
        const FolderLock lock(fat.Path(), -1);
        const char c = lock.Held() ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    ::close(ready[0]);
    ::close(ready[1]);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        ::alarm(30);
        SafeFileWriter fixed(fat.FilePath(QStringLiteral("170305_0905.bin")), fat.FilePath(QStringLiteral("170305_0905.b")));
        ::_exit(SaveFileSafely(fat.FilePath(QStringLiteral("Flash.bin")), "image") && WriteWholeFile(fixed, "process")
                    ? 0
                    : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "the writer waited for the lock until killed";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFileBytes(fat.FilePath(QStringLiteral("Flash.bin"))), "image");
    EXPECT_EQ(ReadFileBytes(fat.FilePath(QStringLiteral("170305_0905.bin"))), "process");
}
