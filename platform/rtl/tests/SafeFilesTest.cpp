#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/SafeFiles.h"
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
