/*
 * Runs ProcessList against a real folder of process files and a real grid, checking what each
 * command leaves on disk, in the grid and in the status text. A test writes files, calls
 * RefreshProcessList to fill the grid, picks a row and runs a command; the row leads back to a
 * file through ProcessFileNameOfRow. Dialogs and messages are answered by a ScriptedUi, whose
 * answers have to be queued before the command that asks for them. LanguageIndex, the application
 * folder and DeviceImage are global, so tests that depend on them set them first.
 */
#include "app/ProcessList.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "archive/ArchiveFiles.h"
#include "archive/ExchangeFile.h"
#include "archive/Language.h"
#include "archive/Notes.h"
#include "archive/ProcessHeader.h"
#include "link/DeviceImage.h"
#include "platform/rtl/AppPaths.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/SafeFiles.h"
#include "platform/rtl/tests/ScopedEnv.h"
#include "platform/testmain/ScriptedUi.h"
#include "platform/testmain/TestFiles.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

// Builds a whole process file: the 16-byte header followed by count * channels samples of two
// bytes each. With 100 samples of 3 channels that is 16 + 600 = 616 bytes.
QByteArray ProcessBytes(int year, int month, int day, int hour, int minute, int count, int period = 10,
                        int channels = 3)
{
    ProcessHeader h;
    h.SetStart(year, month, day, hour, minute, 33);
    h.SetCount(count);
    h.SetPeriod(period);
    h.SetChannels(channels);
    QByteArray bytes = h.ToBytes();
    // The sample bytes depend on their position, so a shifted or shortened copy does not compare
    // equal to the original.
    for (int i = 0; i < count * channels; ++i) {
        bytes.append(char(i * 7));
        bytes.append(char(i >> 3));
    }
    return bytes;
}

// A file that cannot be opened gives an empty array, the same as an empty file; tests that care
// about the difference ask QFile::exists.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT leaves only this helper, not the calling test, which runs on with the failure
// recorded. The data is flushed when f closes at the end of the function.
void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Gives each test its own temporary application folder with an empty Data folder, and a list whose
// hooks record the last status text and the rows reported as selected.
class ProcessListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The expected texts are mostly Russian, and some tests change this global, so it is set
        // again for each test.
        LanguageIndex = 0;
        SetAppDirForTesting(home_.path());
        // The Data folder must exist before a test writes process files, since WriteAll creates no
        // folders.
        QDir(home_.path()).mkpath(QStringLiteral("Data"));
        list_.Note1Name = QStringLiteral("Вид продукции");
        list_.Note2Name = QStringLiteral("Место установки");
        list_.Hooks.ClearStatus = [this] { status_.clear(); };
        list_.Hooks.SetStatus = [this](const QString &t) { status_ = t; };
        // Notes the grid's current row at the moment of the call, so selected_ shows both how
        // often and for which row the hook ran.
        list_.Hooks.RowSelected = [this] { selected_ << grid_.Row(); };
        grid_.resize(600, 400);
    }
    // Drops the override, because the temporary folder is removed together with the fixture.
    void TearDown() override { SetAppDirForTesting(QString()); }

    // Three processes: 5 Mar 2017 9:05, 1 Jan 2018 12:00, 20 Dec 2016 23:59.
    void AddThree()
    {
        WriteAll(ProcessFilePath("170305_0905.bin"), ProcessBytes(2017, 3, 5, 9, 5, 100));
        WriteAll(ProcessFilePath("180101_1200.bin"), ProcessBytes(2018, 1, 1, 12, 0, 1, 60, 4));
        WriteAll(ProcessFilePath("161220_2359.bin"), ProcessBytes(2016, 12, 20, 23, 59, 200, 60, 5));
    }

    // Row 0 holds the column titles, so the texts start at row 1.
    QStringList Column(int col)
    {
        QStringList texts;
        for (int r = 1; r < grid_.RowCount(); ++r)
            texts << grid_.Cell(col, r);
        return texts;
    }

    QTemporaryDir home_;
    // Declared before list_, which is constructed with a reference to it and must not outlive it.
    TStringGrid grid_;
    ProcessList list_{grid_};
    QString status_;
    QList<int> selected_;
};

} // namespace

TEST_F(ProcessListTest, RowsShowTheHeadersOfTheDataFolder)
{
    // The files are not written in date order, so the row order expected below has to come from
    // the list's own sorting.
    AddThree();
    WriteNote1("170305_0905.bin", "Сосна");
    WriteAll(ProcessFilePath("junk.bin"), ProcessBytes(2019, 1, 1, 1, 1, 1)); // not an archive name
    list_.RefreshProcessList();
    ASSERT_EQ(grid_.RowCount(), 4);
    EXPECT_EQ(grid_.Cell(0, 0), "Дата");
    EXPECT_EQ(grid_.Cell(5, 0), "Вид продукции");
    // The third column is (count - 1) * period in base 60: 100 samples at period 10 span 990,
    // shown as 16:30, and a single sample spans 0:00. The last two columns are the notes.
    const QStringList expected[] = {
        {"20.12.16", "23:59", "199:00", "60", "200", "", ""},
        {"05.03.17", "9:05", "16:30", "10", "100", "Сосна", ""},
        {"01.01.18", "12:00", "0:00", "60", "1", "", ""},
    };
    for (int r = 1; r <= 3; ++r)
        for (int c = 0; c < 7; ++c)
            EXPECT_EQ(grid_.Cell(c, r), expected[r - 1][c]) << c << "," << r;
    EXPECT_EQ(list_.ProcessFileNameOfRow(2), "170305_0905.bin");
    // The title row, a negative row and the row just past the end name no file and give an empty
    // string.
    EXPECT_EQ(list_.ProcessFileNameOfRow(0), "");
    EXPECT_EQ(list_.ProcessFileNameOfRow(-1), "");
    EXPECT_EQ(list_.ProcessFileNameOfRow(4), "");
    EXPECT_FALSE(list_.ProcessListEmpty());
}

// The grid keeps one blank row under the titles, so a row count of 2 can mean no process or one
// process. ProcessListEmpty tells the two apart.
TEST_F(ProcessListTest, EmptyOrMissingFolderGivesOneEmptyRow)
{
    QDir(DataFolder()).removeRecursively();
    list_.RefreshProcessList();
    EXPECT_EQ(grid_.RowCount(), 2);
    EXPECT_TRUE(list_.ProcessListEmpty());
    EXPECT_EQ(list_.ProcessFileNameOfRow(1), "");
    // The blank row is the current one but names no file, so the command ends with a status text
    // instead of a question.
    list_.DeleteProgProcess(true);
    EXPECT_EQ(status_, "Нет выбраных данных");
    list_.FileSave(); // nothing to export: no dialog
}

// Each order is checked with one process that lacks the note in question. By note 1 that is the
// one of 2016, by note 2 the one of 2017, and it has to come first.
TEST_F(ProcessListTest, SortOrdersPutEmptyAndMissingNotesFirst)
{
    AddThree();
    WriteNote1("170305_0905.bin", "Сосна");
    WriteNote1("180101_1200.bin", "Ель");
    WriteNote2("180101_1200.bin", "B");
    WriteNote2("161220_2359.bin", "A");
    struct Case {
        ProcessSortOrder order;
        QStringList dates;
    } cases[] = {
        {ProcessSortOrder::ByDateTime, {"20.12.16", "05.03.17", "01.01.18"}},
        // "Ель" < "Сосна" in the code page's byte order.
        {ProcessSortOrder::ByNote1, {"20.12.16", "01.01.18", "05.03.17"}},
        {ProcessSortOrder::ByNote2, {"05.03.17", "20.12.16", "01.01.18"}},
    };
    for (const Case &c : cases) {
        list_.SortOrder = c.order;
        list_.RefreshProcessList();
        EXPECT_EQ(Column(0), c.dates) << int(c.order);
    }
    EXPECT_LT(CompareKeys("", "a"), 0);
    EXPECT_LT(CompareKeys("ab", "abc"), 0);
    EXPECT_LT(CompareKeys("Z", "a"), 0); // case-sensitive bytes
    // Bytes above ASCII count as larger than ASCII ones. Compared as signed values they would be
    // negative and put "Я" before "z".
    EXPECT_LT(CompareKeys("z", "Я"), 0);
    EXPECT_EQ(CompareKeys("Я", "Я"), 0);
}

TEST_F(ProcessListTest, RefreshKeepsTheCurrentRowAndShowsItAgain)
{
    AddThree();
    WriteAll(ProcessFilePath("190101_0000.bin"), ProcessBytes(2019, 1, 1, 0, 0, 5));
    WriteAll(ProcessFilePath("190101_0100.bin"), ProcessBytes(2019, 1, 1, 1, 0, 5));
    list_.RefreshProcessList();
    grid_.SetRow(3);
    // SetRow may itself have reported a row; clearing here leaves only what the refresh reports.
    selected_.clear();
    list_.RefreshProcessList();
    EXPECT_EQ(grid_.Row(), 3);
    // The row is reported again although its number is unchanged, because its contents may differ
    // after the refresh. One report is expected, not one for each row filled in.
    EXPECT_EQ(selected_, QList<int>({3}));

    list_.SelectLastProcess();
    EXPECT_EQ(grid_.Row(), 5);
    list_.SelectProcessByName("170305_0905.bin");
    EXPECT_EQ(grid_.Row(), 2);
    // A name that is not in the list leaves the current row where it was.
    list_.SelectProcessByName("nothing.bin");
    EXPECT_EQ(grid_.Row(), 2);
}

// On the second call row 1 is already current, so the grid has no row change to announce, yet the
// selection must still be reported. That is why the same row is expected twice.
TEST_F(ProcessListTest, SelectLastWithOneRowShowsItDirectly)
{
    WriteAll(ProcessFilePath("170305_0905.bin"), ProcessBytes(2017, 3, 5, 9, 5, 100));
    list_.RefreshProcessList();
    list_.SelectLastProcess();
    list_.SelectLastProcess();
    EXPECT_EQ(selected_, QList<int>({1, 1}));
}

TEST_F(ProcessListTest, DeletingSelectedRowsReportsOneOrSeveral)
{
    AddThree();
    WriteAll(ProcessFilePath("190101_0000.bin"), ProcessBytes(2019, 1, 1, 0, 0, 5));
    WriteNote1("170305_0905.bin", "x");
    list_.RefreshProcessList();
    ScriptedUi ui;

    grid_.SetRow(1);
    // The singular and plural wordings differ, so the expected fragment also checks how many rows
    // the command counted. Answering No must leave the four files in place.
    ui.ExpectMessage("выбранный процесс", MsgButton::No);
    list_.DeleteProgProcess(true);
    EXPECT_EQ(ArchiveProcessFiles().size(), 4);

    grid_.SetRow(2);
    // The selection range counts data rows from 0 while SetRow counts the title row as 0, so 1 to
    // 3 here are grid rows 2 to 4. The file of row 1 is the one that must survive.
    grid_.setRangeSelected(QTableWidgetSelectionRange(1, 0, 3, 6), true); // rows 2..4
    ui.ExpectMessage("выбранные процессы", MsgButton::Yes);
    list_.DeleteProgProcess(true);
    EXPECT_EQ(ArchiveProcessFiles(), QStringList({"161220_2359.bin"}));
    // The notes lie in a file of their own and have to go together with their process.
    EXPECT_FALSE(QFile::exists(ProcessFilePath("170305_0905.note")));
    EXPECT_EQ(status_, "Файлы удалены");

    grid_.SetRow(1);
    ui.ExpectMessage("выбранный процесс", MsgButton::Yes);
    list_.DeleteProgProcess(true);
    EXPECT_TRUE(ArchiveProcessFiles().isEmpty());
    EXPECT_EQ(status_, "Файл удален");
}

// The order matters: the recorder's part runs first, and its result decides whether the archive is
// touched. One confirmation covers both parts.
TEST_F(ProcessListTest, TotalDeleteRunsTheRecorderSideFirstWithoutSecondQuestion)
{
    AddThree();
    list_.RefreshProcessList();
    grid_.SetRow(2);
    QStringList calls;
    bool recorderPartRan = false; // could not run (busy) or was cancelled
    // The hook refers to locals of this test, so it may only be called while the test body runs.
    // Changing recorderPartRan below changes its next answer.
    list_.Hooks.DeleteGaugeProcess = [&] {
        calls << ArchiveProcessFiles().join(",");
        return recorderPartRan;
    };
    ScriptedUi ui;
    ui.ExpectMessage("ПОЛНОСТЬЮ УДАЛИТЬ", MsgButton::Yes);
    list_.DeleteProcessTotal();
    EXPECT_EQ(calls.size(), 1);
    EXPECT_EQ(ArchiveProcessFiles().size(), 3); // nothing deleted: the command can be repeated

    recorderPartRan = true;
    ui.ExpectMessage("ПОЛНОСТЬЮ УДАЛИТЬ", MsgButton::Yes);
    list_.DeleteProcessTotal();
    EXPECT_EQ(calls.size(), 2);
    // Only the process of the selected row 2 is gone. No further message was queued, as the
    // confirmation of the whole command also stands for this deletion.
    EXPECT_EQ(ArchiveProcessFiles(), QStringList({"161220_2359.bin", "180101_1200.bin"}));

    ui.ExpectMessage("УДАЛИТЬ ВСЕ", MsgButton::Yes);
    WriteNote1("180101_1200.bin", "n");
    // Notes whose process does not exist; clearing goes by the processes it finds, so this file is
    // expected to stay.
    WriteNote1("990101_0000.bin", "orphan");
    list_.ClearProgArch();
    EXPECT_TRUE(ArchiveProcessFiles().isEmpty());
    EXPECT_FALSE(QFile::exists(ProcessFilePath("180101_1200.note")));
    EXPECT_TRUE(QFile::exists(ProcessFilePath("990101_0000.note"))); // notes without process stay
    EXPECT_EQ(status_, "Архив очищен");
}

// A process counts as archived when the list has one with the same start and the file holds the
// samples the header announces. A file with 100 samples does not satisfy a header with 101, so an
// incomplete copy is not taken for the whole process.
TEST_F(ProcessListTest, IsProcessArchivedWantsAListedCompleteFile)
{
    AddThree();
    list_.RefreshProcessList();
    ProcessHeader h = ProcessHeader::FromBytes(ReadAll(ProcessFilePath("170305_0905.bin")));
    EXPECT_TRUE(list_.IsProcessArchived(h));
    h.SetCount(101); // the recorder has more samples than the file
    EXPECT_FALSE(list_.IsProcessArchived(h));
    h.SetStart(2020, 1, 1, 0, 0, 0);
    EXPECT_FALSE(list_.IsProcessArchived(h));
}

TEST_F(ProcessListTest, NoteEditorWritesNotesAndTitles)
{
    AddThree();
    list_.RefreshProcessList();
    grid_.SetRow(2);
    QList<std::pair<int, QString>> titles;
    list_.Hooks.NoteTitleChanged = [&](int n, const QString &t) { titles << std::pair{n, t}; };
    ScriptedUi ui;
    // The script runs in place of the user while NoteEdit waits for the dialog, and its return
    // value becomes the dialog's result.
    ui.ExpectModal([](QDialog &d) {
        auto &f = dynamic_cast<TfrmNoteEdit &>(d);
        EXPECT_EQ(f.EditTitle1->text(), "Вид продукции");
        EXPECT_FALSE(f.EditTitle1->isEnabled());
        f.CheckBoxTitle->setChecked(true);
        EXPECT_TRUE(f.EditTitle1->isEnabled());
        EXPECT_EQ(f.EditNote1->maxLength(), 510);
        // The field cuts 600 letters to its maximum of 510, and exactly those must come back from
        // the note file and the grid.
        f.EditNote1->setText(QString(600, QChar(u'ж')));
        f.EditTitle1->clear();
        return int(QDialog::Accepted);
    });
    list_.NoteEdit();
    EXPECT_EQ(ReadNote1("170305_0905.bin"), QString(510, QChar(u'ж')));
    EXPECT_EQ(grid_.Cell(5, 2), QString(510, QChar(u'ж')));
    // An emptied title is reported as an empty string. Title 2 was not edited, so it must not be
    // reported.
    EXPECT_EQ(titles, (QList<std::pair<int, QString>>{{1, ""}}));
    EXPECT_TRUE(QFile::exists(ProcessFilePath("170305_0905.note")));

    // Cancel writes nothing.
    ui.ExpectModal([](QDialog &d) {
        dynamic_cast<TfrmNoteEdit &>(d).EditNote2->setText("x");
        return int(QDialog::Rejected);
    });
    list_.NoteEdit();
    EXPECT_EQ(ReadNote2("170305_0905.bin"), "");
}

// Text set from code still gets into a disabled field. Accepting the dialog must write nothing all
// the same, as there is no process to which the notes could belong.
TEST_F(ProcessListTest, NoteFieldsAreDisabledWithoutAProcess)
{
    list_.RefreshProcessList();
    ScriptedUi ui;
    ui.ExpectModal([](QDialog &d) {
        auto &f = dynamic_cast<TfrmNoteEdit &>(d);
        EXPECT_FALSE(f.EditNote1->isEnabled());
        EXPECT_FALSE(f.EditNote2->isEnabled());
        f.EditNote1->setText("lost");
        return int(QDialog::Accepted);
    });
    list_.NoteEdit();
    EXPECT_EQ(QDir(DataFolder()).entryList(QDir::Files), QStringList());
}

TEST_F(ProcessListTest, ExportAndImportRoundTrip)
{
    AddThree();
    WriteNote1("170305_0905.bin", "Сосна 50");
    WriteNote2("170305_0905.bin", "Камера 2");
    list_.RefreshProcessList();
    grid_.SetRow(2);
    const QByteArray original = ReadAll(ProcessFilePath("170305_0905.bin"));
    const QString kln = home_.filePath("out/170305_0905.kln");
    QDir(home_.path()).mkpath("out");

    ScriptedUi ui;
    ui.ExpectSaveFile(kln);
    list_.FileSave();
    // The name offered comes from the archive file and has no extension.
    EXPECT_EQ(ui.Prompts().last().file.fileName, "170305_0905");
    EXPECT_EQ(status_, "Файл \"170305_0905.kln\" сохранен");
    EXPECT_EQ(ReadAll(kln), ExchangeFileBytes(original, "Сосна 50", "Камера 2"));

    // Import over a changed archive copy with other notes: the exported one comes back whole.
    WriteAll(ProcessFilePath("170305_0905.bin"), ProcessBytes(2017, 3, 5, 9, 5, 3));
    // One note is changed and the other emptied, so the import has to replace a text as well as
    // fill in a missing one.
    WriteNote1("170305_0905.bin", "other");
    WriteNote2("170305_0905.bin", "");
    ui.ExpectOpenFile(kln);
    list_.FileOpen();
    EXPECT_EQ(ReadAll(ProcessFilePath("170305_0905.bin")), original);
    EXPECT_EQ(ReadNote1("170305_0905.bin"), "Сосна 50");
    EXPECT_EQ(ReadNote2("170305_0905.bin"), "Камера 2");
    // The imported process becomes the current row, so commands that follow act on it.
    EXPECT_EQ(grid_.Row(), 2);
    EXPECT_EQ(status_, "Файл \"170305_0905.bin\" добавлен в список процессов регистрации");
    // No ".b" file may be left beside the imported process.
    EXPECT_FALSE(QFile::exists(ProcessFilePath("170305_0905.b")));
}

// The exchange file here is a bare process without notes. Keeping the old note would attach it to
// data it was not written for, so its file has to go.
TEST_F(ProcessListTest, ImportWithoutNotesDropsTheOldNotes)
{
    AddThree();
    const QString kln = home_.filePath("p.kln");
    const QByteArray bytes = ProcessBytes(2018, 1, 1, 12, 0, 7, 60, 4);
    WriteAll(kln, bytes);
    WriteNote1("180101_1200.bin", "old");
    list_.RefreshProcessList();
    ScriptedUi ui;
    ui.ExpectOpenFile(kln);
    list_.FileOpen();
    // The archive name comes from the start time in the header, not from "p.kln": 1 Jan 2018 12:00
    // gives 180101_1200.bin.
    EXPECT_EQ(ReadAll(ProcessFilePath("180101_1200.bin")), bytes);
    EXPECT_FALSE(QFile::exists(ProcessFilePath("180101_1200.note")));
    EXPECT_EQ(grid_.Cell(4, 3), "7");
}

TEST_F(ProcessListTest, ImportOfNoExchangeFileReopensTheDialogAndCancelKeepsTheArchive)
{
    AddThree();
    WriteNote1("170305_0905.bin", "keep");
    list_.RefreshProcessList();
    const QByteArray before = ReadAll(ProcessFilePath("170305_0905.bin"));
    const QString bad = home_.filePath("bad.kln");
    // Forty bytes are longer than a header, so this file has to be refused for its contents and
    // not for being too short to hold one.
    WriteAll(bad, QByteArray(40, '\xff'));
    const QString truncated = home_.filePath("short.kln");
    // The header announces 100 samples of 3 channels, 616 bytes in all, but only 100 bytes are
    // there.
    WriteAll(truncated, ProcessBytes(2017, 3, 5, 9, 5, 100).left(100));

    ScriptedUi ui;
    ui.ExpectOpenFile(bad);
    ui.ExpectMessage("не соответствует формату", MsgButton::Ok);
    ui.ExpectOpenFile(truncated);
    ui.ExpectMessage("не соответствует формату", MsgButton::Ok);
    // After each refusal the open dialog comes back; cancelling it is what ends the command.
    ui.ExpectOpenFile(std::nullopt);
    list_.FileOpen();
    EXPECT_EQ(ReadAll(ProcessFilePath("170305_0905.bin")), before);
    EXPECT_EQ(ReadNote1("170305_0905.bin"), "keep");
    EXPECT_EQ(ArchiveProcessFiles().size(), 3);
}

TEST_F(ProcessListTest, FailedExportIsReportedAndLeavesNoFile)
{
    AddThree();
    list_.RefreshProcessList();
    grid_.SetRow(1);
    // The folder does not exist, so the save fails each time it is tried.
    const QString target = home_.filePath("missing-folder/x.kln");
    ScriptedUi ui;
    ui.ExpectSaveFile(target);
    // Retry runs the save again and meets the same failure, hence the second message; Cancel then
    // gives up and leaves the error in the status text.
    ui.ExpectMessage("Не могу сохранить файл", MsgButton::Retry);
    ui.ExpectMessage("Не могу сохранить файл", MsgButton::Cancel);
    list_.FileSave();
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(status_.startsWith("Ошибка открытия файла ")) << status_.toStdString();
}

// Both files carry the same start time, so a lookup by header could hit the wrong one. Showing,
// exporting and deleting must follow the file name behind the row.
TEST_F(ProcessListTest, RenamedFileIsShownExportedAndDeletedAsItself)
{
    // A copy of 5 Mar 2017 under another name, beside the real one.
    WriteAll(ProcessFilePath("170305_0905.bin"), ProcessBytes(2017, 3, 5, 9, 5, 100));
    // Three samples instead of 100, so the copy and the real process can be told apart by their
    // contents.
    const QByteArray copy = ProcessBytes(2017, 3, 5, 9, 5, 3);
    WriteAll(ProcessFilePath("990909_0909.bin"), copy);
    WriteNote1("990909_0909.bin", "copy");
    list_.RefreshProcessList();
    ASSERT_EQ(grid_.RowCount(), 3);
    EXPECT_EQ(list_.ProcessFileNameOfRow(2), "990909_0909.bin");
    EXPECT_EQ(grid_.Cell(0, 2), "05.03.17");
    EXPECT_EQ(grid_.Cell(5, 2), "copy");

    grid_.SetRow(2);
    ScriptedUi ui;
    const QString kln = home_.filePath("c.kln");
    ui.ExpectSaveFile(kln);
    list_.FileSave();
    EXPECT_EQ(ReadAll(kln), ExchangeFileBytes(copy, "copy", ""));

    ui.ExpectMessage("выбранный процесс", MsgButton::Yes);
    list_.DeleteProgProcess(true);
    EXPECT_EQ(ArchiveProcessFiles(), QStringList({"170305_0905.bin"}));
    // 16 bytes of header and 100 * 3 samples of two bytes: the real process is still whole.
    EXPECT_EQ(ReadAll(ProcessFilePath("170305_0905.bin")).size(), 616);
}

// A FIFO (or a dangling link) named like a process is no process: the list shows the sound ones
// and never opens it, which would block for ever.
TEST_F(ProcessListTest, OnlyRegularFilesAreListed)
{
    AddThree();
    ASSERT_EQ(::mkfifo(QFile::encodeName(ProcessFilePath("190101_0000.bin")).constData(), 0600), 0);
    // Here the process is sound and only its note is a FIFO, so the process stays listed with an
    // empty note.
    ASSERT_EQ(::mkfifo(QFile::encodeName(ProcessFilePath("170305_0905.note")).constData(), 0600), 0);
    ASSERT_EQ(::symlink("gone.bin", QFile::encodeName(ProcessFilePath("190101_0001.bin")).constData()), 0);
    list_.RefreshProcessList();
    EXPECT_EQ(Column(0), (QStringList{"20.12.16", "05.03.17", "01.01.18"}));
    EXPECT_EQ(Column(5), (QStringList{"", "", ""}));
    EXPECT_EQ(ArchiveProcessFiles(), (QStringList{"161220_2359.bin", "170305_0905.bin", "180101_1200.bin"}));
    // Asks for the file type without opening the FIFO, and shows that the refresh neither removed
    // nor replaced it.
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(ProcessFilePath("190101_0000.bin")).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Notes are kept in the desktop's ANSI code page. Under each locale a typed note comes back exactly
// from the list, the note file and an exchange file, or is refused in the program's language
// naming what the page cannot hold, and nothing is written: a "?" never stands for a letter.
TEST_F(ProcessListTest, TypedNotesComeBackWholeOrAreRefusedUnderEveryLocale)
{
    AddThree();
    const char *german = "Buche Größe 40 mm, Kammer Süd", *french = "é è à ç ê", *russian = "Сосна «Ёлка» №3";
    const char *ru = "Эти символы не могут быть сохранены (кодовая страница %1): %2\n\nИзмените текст и запишите снова.";
    const char *de = "Diese Zeichen können nicht gespeichert werden (Codepage %1): %2\n\n"
                     "Ändern Sie den Text und schreiben Sie ihn erneut.";
    const char *fr = "Ces caractères ne peuvent pas être enregistrés (page de code %1) : %2\n\n"
                     "Modifiez le texte et écrivez-le à nouveau.";
    struct Case {
        const char *locale; // LC_ALL; nullptr: no locale variable at all
        int language;
        const char *text;
        // The code page expected for the locale: 1252 for the German and French ones, 1251 for the
        // others here, including "C" and no locale at all.
        int page;
        // Each character is named once, in the order it first appears. "Сосна «Ёлка» №3" gives
        // both С and с, but а only once; the quotes and the digit exist in page 1252 and are not
        // named.
        const char *refused; // the characters named, "" when the note is kept
        const char *message;
    } cases[] = {
        {"de_DE.UTF-8", 2, german, 1252, "", de},
        {"de_DE.UTF-8", 2, french, 1252, "", de},
        {"de_DE.UTF-8", 2, russian, 1252, "С о с н а Ё л к №", de},
        {"fr_FR.UTF-8", 3, french, 1252, "", fr},
        {"fr_FR.UTF-8", 3, german, 1252, "", fr},
        {"fr_FR.UTF-8", 3, russian, 1252, "С о с н а Ё л к №", fr},
        {"ru_RU.UTF-8", 0, russian, 1251, "", ru},
        {"ru_RU.UTF-8", 0, german, 1251, "ö ß ü", ru},
        {"ru_RU.UTF-8", 0, french, 1251, "é è à ç ê", ru},
        {"en_US.UTF-8", 0, russian, 1251, "", ru},
        {"en_US.UTF-8", 0, french, 1251, "é è à ç ê", ru},
        {"C", 0, russian, 1251, "", ru},
        {"C", 0, german, 1251, "ö ß ü", ru},
        {nullptr, 0, russian, 1251, "", ru},
    };
    const QString name = "170305_0905.bin", kln = home_.filePath("out.kln");
    // An override from the tester's own environment would decide the page instead of the locale,
    // so it is removed for the whole test.
    ScopedEnv noOverride("KILNAR_ANSI_CODEPAGE", nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.locale ? c.locale : "(none)") << ": " << c.text);
        // LC_ALL takes precedence over the other two, which are cleared so that the nullptr case
        // really runs without a locale. The old values return at the end of each round.
        ScopedEnv all("LC_ALL", c.locale), ctype("LC_CTYPE", nullptr), lang("LANG", nullptr);
        LanguageIndex = c.language;
        // The note of the round before would otherwise still be there and could pass for the one
        // typed now.
        QFile::remove(NoteFilePath(name));
        list_.RefreshProcessList();
        grid_.SetRow(2);
        const QString text = QString::fromUtf8(c.text);
        const bool refused = *c.refused != 0;

        ScriptedUi ui;
        ui.ExpectModal([&](QDialog &d) {
            auto &f = dynamic_cast<TfrmNoteEdit &>(d);
            f.EditNote1->setText(text);
            f.EditNote2->setText(text);
            // The check runs inside this click: a refused text shows its message while the dialog
            // is open, so that message is used up before the script goes on.
            f.btnSave->click();
            if (refused) {
                // Still open with what was typed, for the user to change.
                EXPECT_NE(d.result(), int(QDialog::Accepted));
                EXPECT_EQ(f.EditNote1->text(), text);
                f.btnCancel->click();
            }
            return d.result();
        });
        // Queued after the dialog because it appears later, from within the dialog's script.
        if (refused)
            ui.ExpectMessage(QString::fromUtf8(c.message).arg(c.page).arg(QString::fromUtf8(c.refused)), MsgButton::Ok);
        list_.NoteEdit();
        ui.VerifyAndClear();
        if (refused) {
            EXPECT_FALSE(QFile::exists(NoteFilePath(name)));
            EXPECT_EQ(grid_.Cell(5, 2), "");
            continue;
        }
        const QByteArray bytes = UnicodeToCodePage(text, c.page);
        // None of the sample texts has a question mark, so one in the converted bytes could only
        // stand for a letter that was lost.
        ASSERT_FALSE(bytes.contains('?'));
        // Looks at the raw bytes too: reading the note back could hide a wrong page if writing and
        // reading made the same mistake.
        EXPECT_TRUE(ReadAll(NoteFilePath(name)).contains("Note1=" + bytes + "\r\n"));
        EXPECT_EQ(ReadNote1(name), text);
        EXPECT_EQ(grid_.Cell(5, 2), text);
        EXPECT_EQ(grid_.Cell(6, 2), text);

        ui.ExpectSaveFile(kln);
        list_.FileSave();
        EXPECT_TRUE(ReadAll(kln).endsWith("Note1:" + bytes + '\0' + "Note2:" + bytes + '\0'));
        // The notes are changed between export and import, so the texts read afterwards must come
        // from the exchange file.
        WriteNote1(name, "other");
        WriteNote2(name, "");
        ui.ExpectOpenFile(kln);
        list_.FileOpen();
        ui.VerifyAndClear();
        EXPECT_EQ(ReadNote1(name), text);
        EXPECT_EQ(ReadNote2(name), text);
    }
}

// A note title is kept in the same page: an edited title the page cannot hold is refused too; an
// unchanged one is not written and passes.
TEST_F(ProcessListTest, EditedNoteTitleOutsideThePageIsRefused)
{
    AddThree();
    list_.RefreshProcessList();
    grid_.SetRow(2);
    QList<std::pair<int, QString>> titles;
    list_.Hooks.NoteTitleChanged = [&](int n, const QString &t) { titles << std::pair{n, t}; };
    ScopedEnv noOverride("KILNAR_ANSI_CODEPAGE", nullptr);
    // Gives page 1252, which has no Cyrillic. The untouched title 1 is Russian and would be
    // refused if unchanged titles were checked too.
    ScopedEnv all("LC_ALL", "de_DE.UTF-8");
    LanguageIndex = 1;
    ScriptedUi ui;
    ui.ExpectModal([](QDialog &d) {
        auto &f = dynamic_cast<TfrmNoteEdit &>(d);
        f.CheckBoxTitle->setChecked(true);
        f.EditTitle2->setText("Ort 2 Камера");
        // Return in a field, as a user ends the text: one message, the dialog stays open.
        f.show();
        // The dialog was shown first because isVisible could not otherwise tell that it stayed
        // open after the refusal.
        QTest::keyClick(f.EditTitle2, Qt::Key_Return);
        EXPECT_TRUE(f.isVisible());
        f.EditTitle2->setText("Ort (Kammer Süd)");
        QTest::keyClick(f.EditTitle2, Qt::Key_Return);
        return d.result();
    });
    // Only one message is expected for two presses of Return: the second title fits the page. The
    // а of "Камера" occurs twice and is named once.
    ui.ExpectMessage("These characters cannot be stored (code page 1252): К а м е р\n", MsgButton::Ok);
    list_.NoteEdit();
    ui.VerifyAndClear();
    // The Russian title 1 was left as it was: not written.
    EXPECT_EQ(titles, (QList<std::pair<int, QString>>{{2, "Ort (Kammer Süd)"}}));
}

// Notes and exchange files on a full disk: the old file keeps every byte and the user is told
// which file and why.
TEST_F(ProcessListTest, FullDiskKeepsOldNotesAndExportsAndSaysSo)
{
    AddThree();
    ASSERT_TRUE(WriteNote1("170305_0905.bin", "Сосна"));
    const QString notePath = ProcessFilePath("170305_0905.note");
    const QByteArray oldNote = ReadAll(notePath);
    const QString target = home_.filePath("old.kln");
    WriteAll(target, "an older exchange file");
    list_.RefreshProcessList();
    grid_.SetRow(2);

    // The system's own text for the error, taken at run time because it depends on the locale.
    const QString full = QString::fromLocal8Bit(std::strerror(EFBIG));
    ScriptedUi ui;
    ui.ExpectModal([](QDialog &d) {
        dynamic_cast<TfrmNoteEdit &>(d).EditNote1->setText("Ель, партия 12");
        return int(QDialog::Accepted);
    });
    // Both the note and the export fail, in this order. Each message names its own file, followed
    // by the system's reason.
    ui.ExpectMessage("Ошибка записи файла \"" + notePath + "\". " + full, MsgButton::Ok);
    ui.ExpectSaveFile(target);
    ui.ExpectMessage("Не могу сохранить файл \"" + target + "\". " + full, MsgButton::Cancel);
    {
        // The limit holds only within this block. The old files are written before it, and reading
        // them back happens after it is lifted.
        FullDisk disk(8);
        list_.NoteEdit();
        EXPECT_EQ(status_, "Ошибка записи файла \"" + notePath + "\". " + full);
        list_.FileSave();
    }
    ui.VerifyAndClear();
    EXPECT_EQ(ReadAll(notePath), oldNote);
    EXPECT_EQ(ReadAll(target), "an older exchange file");
    // A failed write must not leave a partial or temporary file in either folder.
    EXPECT_EQ(QDir(home_.path()).entryList(QDir::Files), QStringList{"old.kln"});
    EXPECT_EQ(QDir(DataFolder()).entryList({"*.note"}, QDir::Files), QStringList{"170305_0905.note"});
}

// A note in Data that is a link to a file elsewhere is not written through: the user is told, and
// the link and the file it names stay as they were.
TEST_F(ProcessListTest, NoteThatIsALinkIsLeftAndReported)
{
    AddThree();
    const QString notePath = ProcessFilePath("170305_0905.note");
    const QString outside = home_.filePath("outside.txt");
    WriteAll(outside, "not a note");
    // The link lies in Data under the note's name and points to a file outside, so a plain open
    // for writing would overwrite that file.
    ASSERT_TRUE(QFile::link(outside, notePath));
    list_.RefreshProcessList();
    grid_.SetRow(2);

    ScriptedUi ui;
    ui.ExpectModal([](QDialog &d) {
        dynamic_cast<TfrmNoteEdit &>(d).EditNote1->setText("Ель");
        return int(QDialog::Accepted);
    });
    ui.ExpectMessage("Ошибка записи файла \"" + notePath + "\". " + NotRegularFileReason(), MsgButton::Ok);
    list_.NoteEdit();
    ui.VerifyAndClear();
    EXPECT_EQ(ReadAll(outside), "not a note");
    // The link itself must survive as well; replacing it with a regular note file would leave the
    // outside file intact but still fail here.
    EXPECT_EQ(QFileInfo(notePath).symLinkTarget(), outside);
}

// The refresh leaves the last listed process's header in hand, in the list's order.
TEST_F(ProcessListTest, RefreshLeavesTheLastListedHeaderInHand)
{
    AddThree();
    WriteNote1("161220_2359.bin", "z last by note");
    // Emptied first, so the header found below can only come from the refresh.
    DeviceImage = TDeviceImage();
    list_.RefreshProcessList();
    // By date the last process is the one of 2018; the first 16 bytes of its file are the header.
    EXPECT_EQ(DeviceImage.HeaderBuffer.ToBytes(), ProcessBytes(2018, 1, 1, 12, 0, 1, 60, 4).left(16));
    list_.SortOrder = ProcessSortOrder::ByNote1;
    list_.RefreshProcessList();
    // Only the 2016 process has a note 1, so it moves from first to last in this order, and its 5
    // channels and 200 samples are what remains.
    EXPECT_EQ(DeviceImage.HeaderBuffer.Channels(), 5);
    EXPECT_EQ(DeviceImage.HeaderBuffer.Count(), 200);
    // DeviceImage is global; emptying it keeps this header from reaching later tests.
    DeviceImage = TDeviceImage();
}
