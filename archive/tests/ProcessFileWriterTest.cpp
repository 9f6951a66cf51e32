#include "ArchiveFixture.h"

#include "archive/ArchiveFiles.h"
#include "archive/ProcessFileWriter.h"

#include <QDir>

class WriterTest : public ArchiveTest
{
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(DataFolder()));
        final = ProcessFilePath(ProcessFileName(header));
        WriteFileBytes(final, "old process");
    }
    QStringList DataFiles() const { return QDir(DataFolder()).entryList(QDir::Files, QDir::Name); }

    ProcessHeader header = MakeHeader();
    QString final;
};

TEST_F(WriterTest, FinalFileReplacedOnlyWhenComplete)
{
    const QByteArray process = MakeProcessFile(header);
    ProcessFileWriter w(final);
    EXPECT_EQ(w.TemporaryPath(), DataFolder() + "170305_0905.b");
    ASSERT_TRUE(w.Open());
    ASSERT_TRUE(w.Append(header.ToBytes()));
    ASSERT_TRUE(w.Append(process.mid(16, 300)));
    // Half written: the old process is still there, whole.
    EXPECT_EQ(ReadFileBytes(final), "old process");
    ASSERT_TRUE(w.Append(process.mid(316)));
    ASSERT_TRUE(w.Commit());
    EXPECT_EQ(ReadFileBytes(final), process);
    EXPECT_EQ(DataFiles(), QStringList{"170305_0905.bin"});
}

TEST_F(WriterTest, GivingUpKeepsTheOldFile)
{
    {
        ProcessFileWriter w(final);
        ASSERT_TRUE(w.Open());
        ASSERT_TRUE(w.Append("partial"));
        w.Abandon();
        EXPECT_EQ(DataFiles(), QStringList{"170305_0905.bin"});
    }
    {
        ProcessFileWriter w(final); // dropped without a word: the same
        ASSERT_TRUE(w.Open());
        ASSERT_TRUE(w.Append("partial"));
    }
    EXPECT_EQ(DataFiles(), QStringList{"170305_0905.bin"});
    EXPECT_EQ(ReadFileBytes(final), "old process");
}

TEST_F(WriterTest, FailuresLeaveTheOldFileInPlace)
{
    // A folder under the final name is not the writer's: refused at once and left as it is.
    const QString blocked = DataFolder() + "170101_0000.bin";
    ASSERT_TRUE(QDir().mkpath(blocked + "/inside"));
    ProcessFileWriter w(blocked);
    EXPECT_FALSE(w.Open());
    EXPECT_EQ(w.ErrorString(), NotRegularFileReason());
    EXPECT_FALSE(w.Commit());
    EXPECT_TRUE(QDir(blocked + "/inside").exists());
    EXPECT_EQ(DataFiles(), QStringList{"170305_0905.bin"}); // no temporary file made

    // The finished file does not reach the disk: the old one stays, the temporary file goes.
    {
        ScopedSafeFileFault fault({-1, true});
        ProcessFileWriter failing(final);
        ASSERT_TRUE(failing.Open());
        ASSERT_TRUE(failing.Append(MakeProcessFile(header)));
        EXPECT_FALSE(failing.Commit());
        EXPECT_FALSE(failing.ErrorString().isEmpty());
    }
    EXPECT_EQ(ReadFileBytes(final), "old process");
    EXPECT_EQ(DataFiles(), QStringList{"170305_0905.bin"});

    // No folder to create the temporary file in.
    QString error;
    EXPECT_FALSE(WriteProcessFile(Path("nowhere/170305_0905.bin"), "x", &error));
    EXPECT_FALSE(error.isEmpty());

    // Appending or committing without an open file fails rather than pretending.
    ProcessFileWriter closed(final);
    EXPECT_FALSE(closed.Append("x"));
    EXPECT_FALSE(closed.Commit());
    EXPECT_EQ(ReadFileBytes(final), "old process");

    EXPECT_TRUE(WriteProcessFile(final, MakeProcessFile(header)));
    EXPECT_EQ(ReadFileBytes(final), MakeProcessFile(header));
}

// What a writer killed during a read left (another process's temporary file) goes when the next
// process file is written there; the file a running read holds, and other names, stay.
TEST_F(WriterTest, KilledReadsLeftoversGoBeforeTheNextWrite)
{
    WriteFileBytes(DataFolder() + "261128_1810.b", QByteArray(17542, 'x'));
    for (const char *name : {"notes.b", "261128_1810.b.bak", "261128_1810.bin"})
        WriteFileBytes(DataFolder() + name, "the user's");
    ProcessFileWriter running(DataFolder() + "261129_0000.bin");
    ASSERT_TRUE(running.Open());
    ASSERT_TRUE(running.Append("being read"));

    const QByteArray process = MakeProcessFile(header);
    EXPECT_TRUE(WriteProcessFile(final, process));
    EXPECT_EQ(ReadFileBytes(final), process);
    EXPECT_EQ(DataFiles(), (QStringList{"170305_0905.bin", "261128_1810.b.bak", "261128_1810.bin", "261129_0000.b",
                                        "notes.b"}));
    EXPECT_TRUE(running.Commit());
}
