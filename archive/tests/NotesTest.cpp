#include "ArchiveFixture.h"

#include "archive/ArchiveFiles.h"
#include "archive/Notes.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/SafeFiles.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QString Name = QStringLiteral("170305_0905.bin");
}

class NotesTest : public ArchiveTest
{
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(DataFolder()));
    }
    QString NotePath() const { return DataFolder() + "170305_0905.note"; }
};

TEST_F(NotesTest, StoredInTheLegacyPageBesideTheProcess)
{
    EXPECT_EQ(ReadNote1(Name), "");
    EXPECT_EQ(ReadNote2(Name), "");
    EXPECT_FALSE(QFile::exists(NotePath()));

    const QString dryer = QString::fromUtf8("Сушилка №2, бук 50 мм");
    WriteNote1(Name, dryer);
    WriteNote2(Name, "Kiln B");
    EXPECT_EQ(ReadNote1(Name), dryer);
    EXPECT_EQ(ReadNote2(Name), "Kiln B");
    EXPECT_EQ(ReadFileBytes(NotePath()), "[Note]\r\nNote1=" + UnicodeToCodePage(dryer, 1251) + "\r\nNote2=Kiln B\r\n");

    // A file written elsewhere: keys in any case, missing key empty.
    WriteFileBytes(NotePath(), "[note]\r\nnote2=" + UnicodeToCodePage(QString::fromUtf8("Ель"), 1251) + "\r\n");
    EXPECT_EQ(ReadNote1(Name), "");
    EXPECT_EQ(ReadNote2(Name), QString::fromUtf8("Ель"));
}

TEST_F(NotesTest, OnlyTheFirst510CharactersAreRead)
{
    const QString longNote = QString(600, u'x');
    WriteNote1(Name, longNote);
    EXPECT_EQ(ReadNote1(Name), longNote.left(510));
    EXPECT_EQ(ReadFileBytes(NotePath()).size(), qsizetype(8 + 6 + 600 + 2)); // stored whole
}

TEST_F(NotesTest, DeletionRules)
{
    // Emptying note 1 while note 2 is empty removes the file.
    WriteNote1(Name, "a");
    WriteNote1(Name, "");
    EXPECT_FALSE(QFile::exists(NotePath()));

    // ... but not while note 2 has text.
    WriteNote1(Name, "a");
    WriteNote2(Name, "b");
    WriteNote1(Name, "");
    EXPECT_TRUE(QFile::exists(NotePath()));
    EXPECT_EQ(ReadNote2(Name), "b");

    // Emptying note 2 never removes it: two empty keys stay.
    WriteNote2(Name, "");
    EXPECT_EQ(ReadFileBytes(NotePath()), "[Note]\r\nNote1=\r\nNote2=\r\n");
}

TEST_F(NotesTest, AWriteThatCannotBeStoredReadsBackEmptyOrFlattened)
{
    // A line break would end the key: the note is kept on one line.
    WriteNote1(Name, "line one\r\nline two\nthree");
    EXPECT_EQ(ReadNote1(Name), "line one line two three");
    EXPECT_EQ(ReadNote2(Name), "");

    // Without a process name there is no note file at all.
    WriteNote1("", "x");
    EXPECT_EQ(ReadNote1(""), "");
    EXPECT_EQ(QDir(DataFolder()).entryList(QDir::Files), QStringList{"170305_0905.note"});

    // No folder to write in: nothing is thrown, nothing is read back.
    ASSERT_TRUE(QDir(DataFolder()).removeRecursively());
    WriteFileBytes(Path("Data"), "in the way");
    WriteNote2(Name, "lost");
    EXPECT_EQ(ReadNote2(Name), "");
}

// A note name in Data that is a link to a file elsewhere: the note reads as empty, a write fails
// with the reason and neither the link nor the file it names changes (nor does emptying remove it).
TEST_F(NotesTest, NoteThroughALinkIsNeitherReadNorWritten)
{
    const QString outside = Path("outside.ini");
    const QByteArray outsideBytes = "[Note]\r\nNote1=not a note of ours\r\n";
    WriteFileBytes(outside, outsideBytes);
    ASSERT_TRUE(QFile::link(outside, NotePath()));
    EXPECT_EQ(ReadNote1(Name), "");
    for (const QString &text : {QStringLiteral("new"), QString()}) {
        QString reason;
        EXPECT_FALSE(WriteNote1(Name, text, &reason));
        EXPECT_EQ(reason, NotRegularFileReason());
        EXPECT_FALSE(WriteNote2(Name, text));
    }
    EXPECT_EQ(ReadFileBytes(outside), outsideBytes);
    EXPECT_EQ(QFileInfo(NotePath()).symLinkTarget(), outside);
    EXPECT_EQ(QDir(DataFolder()).entryList(QDir::Files | QDir::System | QDir::Hidden), QStringList{"170305_0905.note"});
}
