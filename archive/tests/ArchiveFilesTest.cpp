/*
 * Tests the archive's path rules, the creation of the data folder, the naming of a process from a
 * file's header, and the file size query. Each test works in the fixture's own temporary program
 * folder. Where the code under test asks the user, ScriptedUi supplies the prepared answers, and
 * some handlers also change the disk so that the retry meets a new situation.
 */
#include "ArchiveFixture.h"

#include "archive/ArchiveFiles.h"
#include "platform/testmain/ScriptedUi.h"

#include <QDir>
#include <QFileInfo>

TEST_F(ArchiveTest, PathsOfAProcess)
{
    EXPECT_EQ(DataFolder(), dir.path() + "/Data/");
    EXPECT_EQ(ProcessFilePath("170305_0905.bin"), dir.path() + "/Data/170305_0905.bin");
    EXPECT_EQ(NoteFileName("170305_0905.bin"), "170305_0905.note");
    EXPECT_EQ(NoteFileName("/x/Data/170305_0905.bin"), "/x/Data/170305_0905.note");
    EXPECT_EQ(TemporaryProcessPath("/x/Data/170305_0905.bin"), "/x/Data/170305_0905.b");
}

TEST_F(ArchiveTest, DataFolderIsCreatedOrTheUserIsAsked)
{
    ScriptedUi ui;
    EXPECT_TRUE(EnsureDataFolder());
    EXPECT_TRUE(QFileInfo(DataFolder()).isDir());
    EXPECT_TRUE(EnsureDataFolder()); // already there
    EXPECT_TRUE(ui.Prompts().isEmpty());

    // A file in the way: Retry once (after which the way is cleared), then it succeeds.
    ASSERT_TRUE(QDir(DataFolder()).removeRecursively());
    // A plain file named Data occupies the folder's path, so the folder cannot be created.
    WriteFileBytes(Path("Data"), "x");
    ui.ExpectMessage(
        [this](const ScriptedUi::Prompt &p) {
            EXPECT_EQ(p.text, "Can't create a folder \"" + DataFolder() + "\"");
            EXPECT_EQ(p.caption, ""); // the application title
            EXPECT_EQ(p.buttons, MsgButton::Retry | MsgButton::Cancel);
            EXPECT_EQ(p.icon, MsgIcon::Question);
            EXPECT_EQ(p.defaultButton, MsgButton::Cancel);
            EXPECT_TRUE(p.taskModal);
            // Removing the file inside the prompt lets the attempt that follows Retry succeed.
            return QFile::remove(Path("Data"));
        },
        MsgButton::Retry);
    EXPECT_TRUE(EnsureDataFolder());
    ui.VerifyAndClear();

    ASSERT_TRUE(QDir(DataFolder()).removeRecursively());
    WriteFileBytes(Path("Data"), "x");
    // No reset is needed after this: the fixture's TearDown restores the saved language.
    LanguageIndex = 0;
    ui.ExpectMessage("Не могу создать папку \"", MsgButton::Retry);
    // The obstacle stays this time, so Retry leads to a second prompt, and Cancel there makes the
    // call return false.
    ui.ExpectMessage("Не могу создать папку \"", MsgButton::Cancel);
    EXPECT_FALSE(EnsureDataFolder());
}

TEST_F(ArchiveTest, ProcessNameOfAFileChecksItsHeader)
{
    ScriptedUi ui;
    const ProcessHeader h = MakeHeader();
    struct Case {
        const char *what;
        QByteArray bytes;
        QString expected;
    };
    ProcessHeader bad = h;
    // Six channels is outside 3..5, so CheckProcessHeader returns 5 for this header.
    bad.SetChannels(6);
    // A bare header is enough for a name, since the name comes from the start time alone; with 15
    // bytes or a rejected header the result is empty.
    const Case cases[] = {
        {"whole process", MakeProcessFile(h), "170305_0905.bin"},
        {"header only", h.ToBytes(), "170305_0905.bin"},
        {"15 bytes", h.ToBytes().left(15), ""},
        {"empty", QByteArray(), ""},
        {"rejected header", MakeProcessFile(bad), ""},
    };
    for (const Case &c : cases) {
        WriteFileBytes(Path("in.kln"), c.bytes);
        EXPECT_EQ(ProcessNameOfFile(Path("in.kln")), c.expected) << c.what;
    }
    // Unusable contents are answered with an empty name, not with a prompt.
    EXPECT_TRUE(ui.Prompts().isEmpty());
}

TEST_F(ArchiveTest, ProcessNameOfAFileThatCannotBeOpened)
{
    ScriptedUi ui;
    QStringList statuses;
    const auto status = [&](const QString &s) { statuses << s; };
    const QString missing = Path("missing.kln");

    // Retry after the file appeared: its name.
    ui.ExpectMessage(
        [&](const ScriptedUi::Prompt &p) {
            EXPECT_EQ(p.text, "Can't open file \"" + missing + "\"");
            EXPECT_EQ(p.caption, "Error reading file");
            EXPECT_EQ(p.buttons, MsgButton::Retry | MsgButton::Cancel);
            EXPECT_EQ(p.icon, MsgIcon::Warning);
            WriteFileBytes(missing, MakeHeader().ToBytes());
            return true;
        },
        MsgButton::Retry);
    EXPECT_EQ(ProcessNameOfFile(missing, status), "170305_0905.bin");
    EXPECT_EQ(statuses, QStringList{"Error opening file \"" + missing + "\""});
    ui.VerifyAndClear();

    // The first half left the file on disk; it must go for opening to fail again.
    QFile::remove(missing);
    statuses.clear();
    LanguageIndex = 2;
    ui.ExpectMessage(
        [&](const ScriptedUi::Prompt &p) {
            EXPECT_EQ(p.caption, "Fehler beim Lesen der Datei \"");
            return p.text == "Datei kann nicht geoffnet werden \"" + missing + "\"";
        },
        MsgButton::Cancel);
    EXPECT_EQ(ProcessNameOfFile(missing, status), "");
    EXPECT_EQ(statuses, QStringList{"Fehler beim Offnen der Datei \"" + missing + "\""});
}

TEST_F(ArchiveTest, FileSize)
{
    WriteFileBytes(Path("p.bin"), MakeProcessFile(MakeHeader()));
    // 16 header bytes plus 100 samples of 3 two-byte words: 16 + 600 = 616.
    EXPECT_EQ(FileSizeOf(Path("p.bin")), 616);
    EXPECT_EQ(FileSizeOf(Path("none.bin")), -1);
    EXPECT_EQ(FileSizeOf(dir.path()), -1); // a folder is no file
}
