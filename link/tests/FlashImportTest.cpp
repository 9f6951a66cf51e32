/*
 * Checks how a recorder's flash memory is dumped over the link into an image file, and how the
 * processes found in such an image become archive files. An emulated recorder on a virtual clock
 * supplies the data and the scripted faults, while queued expectations answer the message boxes
 * and dialogs in the order they come. A dump runs from block requests through the sensor question
 * to the import; the import of a copy from disk enters at the last stage and takes the sensor type
 * from the image, the archive or the user. The language, the application folder and the device
 * image are shared globals, so they are reset around the tests.
 */
#include "archive/ArchiveFiles.h"
#include "archive/Language.h"
#include "archive/ProcessHeader.h"
#include "link/DeviceImage.h"
#include "link/FakeSerialPort.h"
#include "link/FlashImport.h"
#include "link/RecorderLink.h"
#include "link/RecorderProtocol.h"
#include "link/TGetSHT.h"
#include "link/tests/LinkTestKit.h"
#include "platform/rtl/AppPaths.h"
#include "platform/rtl/SafeFiles.h"
#include "platform/testmain/ScriptedUi.h"
#include "platform/testmain/TestFiles.h"
#include "tools/recorder-emulator/RecorderEmulator.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The list's archived rule: a complete file of the header's name.
class ArchiveHost : public FakeLinkHost {
public:
    using FakeLinkHost::FakeLinkHost;
    // Looks at the disk each time, so the answer follows what earlier steps of a test left in the
    // data folder. It decides which question the import asks: whether to read a new process, or to
    // read one again.
    bool IsProcessArchived(const ProcessHeader &h) override
    {
        return IsProcessFileComplete(FileSizeOf(ProcessFilePath(ProcessFileName(h))), h);
    }
};

// Builds a header with a fixed date, minute and period, so a test controls the file name through
// day and hour alone: day 5, hour 9 gives 170505_0905.bin. The samples take count × channels × 2
// bytes, so 10 records of 3 channels are 60 bytes.
ProcessHeader Header(int day, int hour, int count, int channels, quint32 address, bool sht21)
{
    ProcessHeader h;
    h.SetStart(2017, 5, day, hour, 5, 30);
    h.SetCount(count);
    h.SetPeriod(10);
    h.SetChannels(channels);
    h.SetFlashAddress(address);
    h.SetSht21(sht21);
    h.SetSlot(1);
    return h;
}

// Records 0, 1, 2, ... of `channels` words (the low byte of each word counts on).
QByteArray Records(int count, int channels, int seed = 0)
{
    // The low byte stays within 00 to 7F and the high byte is 12, so no byte is FF and the pattern
    // cannot be mistaken for erased flash. A different seed shifts the pattern, which tells the
    // data of two processes apart.
    QByteArray out;
    for (int i = 0; i < count * channels; ++i) {
        out += char((i + seed) & 0x7F);
        out += char(0x12);
    }
    return out;
}

// Joins the emulated link with a temporary home folder and scripted answers to dialogs. Each test
// starts from an empty archive in Russian; prompts must be queued before the action that raises
// them, in the order they will come.
class FlashImportTest : public EmulatedLinkTest<ArchiveHost> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        SetAppDirForTesting(home.path());
        LanguageIndex = 0;
        // These globals outlive a test, so values left by an earlier one would otherwise reach the
        // next.
        DeviceImage = TDeviceImage();
        TotalSampleCount = 0;
    }
    void TearDown() override
    {
        // The temporary folder goes away with the fixture, so the application folder must stop
        // pointing into it.
        SetAppDirForTesting(QString());
        LanguageIndex = 0;
    }

    QStringList DataFiles() const
    {
        // Lists all files and not just *.bin, so a temporary file left behind makes a comparison
        // fail. Folders are not listed, and the names come sorted.
        return QDir(DataFolder()).entryList({QStringLiteral("*")}, QDir::Files, QDir::Name);
    }
    void ExpectImportQuestions(int n, MsgButton answer = MsgButton::Yes)
    {
        // Matches only the start that all import questions share, so it serves both for new
        // processes and for those read before.
        for (int i = 0; i < n; ++i)
            ui.ExpectMessage(QStringLiteral("Найден процесс..."), answer);
    }
    // An archive file whose header has the sensor bit as given.
    void ArchiveFile(const QString &name, bool sht21)
    {
        // WriteFileBytes needs the folder to be there, and ArchiveOnly has just removed it.
        ASSERT_TRUE(QDir().mkpath(DataFolder()));
        ProcessHeader h = Header(1, 1, 1, 3, 832, sht21);
        WriteFileBytes(ProcessFilePath(name), h.ToBytes() + Records(1, 3));
    }
    // An archive of only these files: sht15 without the sensor bit, then sht21 with it.
    void ArchiveOnly(int sht15, int sht21)
    {
        QDir(DataFolder()).removeRecursively();
        // The counter runs on through both loops, so the two kinds never share a name. It fills
        // the last digit of the date, which keeps the names in archive form for up to nine files:
        // 170101_0000.bin, 170102_0000.bin and so on.
        int n = 0;
        for (int i = 0; i < sht15; ++i)
            ArchiveFile(QStringLiteral("17010%1_0000.bin").arg(++n), false);
        for (int i = 0; i < sht21; ++i)
            ArchiveFile(QStringLiteral("17010%1_0000.bin").arg(++n), true);
    }
    QString ImageFile(const QByteArray &bytes)
    {
        // The path is the same for every call, so a new image replaces the one before; its name,
        // copy.bin, appears in the history lines checked below.
        const QString path = home.filePath(QStringLiteral("copy.bin"));
        WriteFileBytes(path, bytes);
        return path;
    }
    // Gives the file the import should write for a process of the emulator: its header with the
    // sensor bit forced to the given value, then its samples already put in order across the end
    // of the ring.
    QByteArray ExpectedFile(int slot, bool sht21) const
    {
        ProcessHeader h = recorder.Process(slot);
        h.SetSht21(sht21);
        return h.ToBytes() + recorder.ProcessSamples(slot);
    }

    QTemporaryDir home;
    ScriptedUi ui;
};

TEST_F(FlashImportTest, DumpWritesTheRecordersImageAndImportsItsProcesses)
{
    recorder.GenerateProcesses(3, 4, 150, 10);
    ExpectImportQuestions(3);
    link.AFlashExecute();
    ui.VerifyAndClear();

    EXPECT_EQ(ReadFileBytes(FlashImagePath()), recorder.Flash().Bytes());
    // One step for each block: 512 blocks of 256 bytes make the image of 131072 bytes.
    EXPECT_EQ(host.ProgressMax, 512);
    EXPECT_EQ(host.ProgressPosition, 512);
    EXPECT_FALSE(host.ProgressVisible);
    EXPECT_FALSE(host.CancelVisible);
    EXPECT_FALSE(link.LinkBusy);
    EXPECT_EQ(FramesSent(RecorderProtocol::DumpFrame()), 1);
    // The end of the dump goes before the sensor question.
    const QByteArray wire = port.HostBytes();
    EXPECT_TRUE(wire.endsWith(RecorderProtocol::DumpEndFrame() + RecorderProtocol::SelfTestFrame()));
    EXPECT_TRUE(host.History.contains(QStringLiteral("Flash считана в файл \"") + FlashImagePath() + u'"'))
        << host.History.join('\n').toStdString();

    // The recorder says SHT21: byte for byte what it holds (its headers carry the bit already).
    ASSERT_EQ(DataFiles().size(), 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(ReadFileBytes(ProcessFilePath(ProcessFileName(recorder.Process(k)))), ExpectedFile(k, true)) << k;
    // The list is not refilled by the dump.
    EXPECT_TRUE(host.Calls.filter(QStringLiteral("RefreshProcessList")).isEmpty());
}

// The import and the protocol read rebuild the same files from the same recorder; the last of
// these processes runs over the end of the ring (it overwrote the first).
TEST_F(FlashImportTest, ImportedFilesAreWhatTheReadWrites)
{
    // Both sensor types are run, because the sensor bit in the header is the part of a file that
    // depends on the recorder's answer and not on the flash alone.
    for (const bool sht21 : {true, false}) {
        SCOPED_TRACE(sht21 ? "SHT21" : "SHT15");
        recorder.ClearArchive();
        recorder.SetSensorSht21(sht21);
        // Three processes of 9000 records with 3 channels need 54000 bytes each, 162000 in all.
        // The ring holds 130240, so the third runs over its end and destroys the first.
        recorder.GenerateProcesses(3, 3, 9000, 1);
        ASSERT_EQ(recorder.ProcessCount(), 2);
        const ProcessHeader last = recorder.Process(1);
        // Address plus length lies beyond the image only when the process wraps; without this
        // check the test could pass without covering the wrap.
        ASSERT_GT(last.FlashAddress() + qint64(last.Count()) * last.SampleSize(), FlashImageSize);

        QDir(DataFolder()).removeRecursively();
        // Overwrites the tick left by the operation before, so that its timing does not carry over
        // into this one.
        link.NextCommandTick = clock.TickCount();
        link.ADataReadExecute();
        // Maps from name to contents, so that one comparison at the end covers the set of files as
        // well as their bytes.
        QMap<QString, QByteArray> read;
        for (const QString &name : QDir(DataFolder()).entryList({QStringLiteral("*.bin")}, QDir::Files))
            read[name] = ReadFileBytes(DataFolder() + name);
        ASSERT_EQ(read.size(), 2);

        // The files of the protocol read must go first, or the comparison could be met by files
        // the import did not write.
        QDir(DataFolder()).removeRecursively();
        link.NextCommandTick = clock.TickCount();
        ExpectImportQuestions(2);
        link.AFlashExecute();
        ui.VerifyAndClear();
        QMap<QString, QByteArray> imported;
        for (const QString &name : DataFiles())
            imported[name] = ReadFileBytes(DataFolder() + name);
        EXPECT_EQ(imported, read);
    }
}

TEST_F(FlashImportTest, DumpOfAnSht15RecorderKeepsTheHeadersBits)
{
    recorder.SetSensorSht21(false);
    recorder.GenerateProcesses(2, 3, 100, 5);
    ExpectImportQuestions(2);
    link.AFlashExecute();
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(ReadFileBytes(ProcessFilePath(ProcessFileName(recorder.Process(k)))), ExpectedFile(k, false)) << k;
}

TEST_F(FlashImportTest, CancelAfterHundredBlocksKeepsThemAndSaysSo)
{
    recorder.GenerateProcesses(1, 3, 100, 5);
    // The hook runs while the link waits on the virtual clock, which lets the test press the
    // cancel button in the middle of a dump.
    clock.SetPumpHook([&] {
        if (host.ProgressPosition == 100)
            link.btnLinkCancelClick();
    });
    link.AFlashExecute();
    clock.SetPumpHook(nullptr);
    // 100 blocks of 256 bytes are 25600. With no older image to protect, the part read so far is
    // kept.
    EXPECT_EQ(ReadFileBytes(FlashImagePath()), recorder.Flash().Bytes().left(25600));
    EXPECT_EQ(host.History.last(), QStringLiteral("Чтение прервано"));
    EXPECT_FALSE(link.LinkCancelled);
    EXPECT_FALSE(link.LinkBusy);
    EXPECT_FALSE(host.ProgressVisible);
    EXPECT_TRUE(DataFiles().isEmpty());
    // A cancelled dump stops without sending the end frame, unlike a complete one.
    EXPECT_FALSE(port.HostBytes().contains(RecorderProtocol::DumpEndFrame()));
}

// Part of a dump never takes the place of an image that is there: the old one stays byte for byte,
// and the blocks read so far go with the temporary file.
TEST_F(FlashImportTest, CancelKeepsTheOldImage)
{
    recorder.GenerateProcesses(1, 3, 100, 5);
    QByteArray old(int(FlashImageSize), '\0');
    // A pattern unlike the emulator's flash, so that even one block written over the old image
    // would show.
    for (int i = 0; i < old.size(); ++i)
        old[i] = char(i * 7 + 3);
    WriteFileBytes(FlashImagePath(), old);
    clock.SetPumpHook([&] {
        if (host.ProgressPosition == 100)
            link.btnLinkCancelClick();
    });
    link.AFlashExecute();
    clock.SetPumpHook(nullptr);
    EXPECT_EQ(ReadFileBytes(FlashImagePath()), old);
    // Hidden and system entries are listed too, so a temporary file cannot escape notice. The data
    // folder must not have been created either.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Flash.bin")});
    EXPECT_EQ(host.History.last(), QStringLiteral("Чтение прервано"));
    EXPECT_FALSE(link.LinkBusy);
    EXPECT_TRUE(DataFiles().isEmpty());
}

TEST_F(FlashImportTest, AddressFailuresGetFourAttemptsInAll)
{
    struct Case {
        int badAddressAnswers;
        bool silent; // silence instead of a wrong check
        bool boxShown;
    };
    // The order matters: the first case must succeed, since the image it writes is the one the
    // failing cases have to keep. Three failures leave a fourth attempt that works and four use
    // them all up, so the dump frame goes out 4 times in each case and only the box tells them
    // apart.
    const Case cases[] = {{3, false, false}, {4, false, true}, {4, true, true}, {3, true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.badAddressAnswers << (c.silent ? " silent" : " wrong"));
        recorder.Faults().Clear();
        // The frames are counted from the wire log, so it is emptied to count each case alone.
        port.ClearWireLog();
        link.NextCommandTick = 0;
        if (c.silent)
            recorder.Faults().Silence[RequestKey(0x0C)] = FaultCount(c.badAddressAnswers);
        else
            recorder.Faults().DumpBadAddressChecksum = FaultCount(c.badAddressAnswers);
        if (c.boxShown)
            ui.ExpectMessage(QStringLiteral("Ошибка чтения данных из прибора"), MsgButton::Ok);
        link.AFlashExecute();
        ui.VerifyAndClear();
        EXPECT_EQ(FramesSent(RecorderProtocol::DumpFrame()), 4);
        // A failed dump keeps the image of the one before (the first case's).
        EXPECT_EQ(ReadFileBytes(FlashImagePath()), recorder.Flash().Bytes());
        EXPECT_FALSE(link.LinkBusy);
    }
}

TEST_F(FlashImportTest, BadBlockChecksumAsksTheSameAddressAgain)
{
    recorder.Faults().DumpBadBlockChecksum = FaultCount(1);
    link.AFlashExecute();
    EXPECT_EQ(ReadFileBytes(FlashImagePath()), recorder.Flash().Bytes());
    // A wrong check on a block is mended by asking for that block again, without starting the dump
    // anew; a silent block, tested further down, costs a new dump command.
    EXPECT_EQ(FramesSent(RecorderProtocol::DumpFrame()), 1);
    // Address 0 twice, each other address once.
    EXPECT_EQ(FramesSent(RecorderProtocol::DumpAddressFrame(0) + RecorderProtocol::Confirm(0x0C)), 2);
    EXPECT_EQ(FramesSent(RecorderProtocol::DumpAddressFrame(0x100) + RecorderProtocol::Confirm(0x0C)), 1);
}

// A recorder that sends nothing but bad blocks: each costs a try, and after the fourth the dump
// gives up with the read error, leaving no image. A cancel ten minutes on ends a dump that would
// not give up.
TEST_F(FlashImportTest, BadBlockChecksumsForEverEndTheDump)
{
    recorder.Faults().DumpBadBlockChecksum = FaultCount(-1);
    const qint64 start = clock.TickCount();
    // Only a guard against an endless loop. The clock is virtual, so the ten minutes cost no real
    // time.
    clock.SetPumpHook([&] {
        if (clock.TickCount() - start > 10 * 60 * 1000)
            link.btnLinkCancelClick();
    });
    ui.ExpectMessage(QStringLiteral("Ошибка чтения данных из прибора"), MsgButton::Ok);
    link.AFlashExecute();
    clock.SetPumpHook(nullptr);
    ui.VerifyAndClear();
    // The first request and three repeats, all for address 0, as no block was ever accepted.
    EXPECT_EQ(FramesSent(RecorderProtocol::DumpAddressFrame(0) + RecorderProtocol::Confirm(0x0C)), 4);
    EXPECT_EQ(host.ProgressPosition, 0);
    EXPECT_FALSE(QFile::exists(FlashImagePath()));
    EXPECT_FALSE(link.LinkBusy);
    // Shows that the dump gave up by itself and was not ended by the guard above. With an empty
    // history, value() gives an empty string where last() would fail.
    EXPECT_NE(host.History.value(host.History.size() - 1), QStringLiteral("Чтение прервано"));
}

TEST_F(FlashImportTest, SilentBlockCostsAnAttempt)
{
    recorder.Faults().DumpSilentBlock = FaultCount(2);
    // 0x1FF00 is 511 × 256, the last block, so the failure comes when nearly the whole image has
    // been read.
    recorder.Faults().DumpSilentAddress = 0x1FF00;
    link.AFlashExecute();
    EXPECT_EQ(ReadFileBytes(FlashImagePath()), recorder.Flash().Bytes());
    // Two silent answers cost two attempts, and the third dump command brings the image.
    EXPECT_EQ(FramesSent(RecorderProtocol::DumpFrame()), 3);
}

// A recorder that does not say its sensor: the image's byte 4, then the archive, then the user.
TEST_F(FlashImportTest, MissingSensorAnswerFallsBackToTheImage)
{
    recorder.SetSensorSht21(false);
    recorder.GenerateProcesses(1, 3, 50, 5);
    recorder.Faults().ShortDiagnostics = FaultCount(-1);
    // The diagnostics answer is cut to 30 bytes and does not give the sensor type, so the import
    // has to look at the image.
    recorder.Faults().ShortDiagnosticsBytes = 30;
    ExpectImportQuestions(1);
    link.AFlashExecute();
    ui.VerifyAndClear();
    EXPECT_EQ(ReadFileBytes(ProcessFilePath(ProcessFileName(recorder.Process(0)))), ExpectedFile(0, false));

    // Neither the answer nor byte 4 nor an empty archive tells: the question decides.
    QDir(DataFolder()).removeRecursively();
    recorder.Faults().Silence[RequestKey(0x0B)] = FaultCount(-1);
    // Zero is neither 0x15 nor 0x21, so the image does not tell the type either.
    recorder.Flash().SetSensorCode(0);
    link.NextCommandTick = 0;
    // Clicking a radio button sets the dialog's result, so the script clicks and hands that result
    // back.
    ui.ExpectModal([](QDialog &d) {
        d.findChild<QRadioButton *>(QStringLiteral("RadioButtonSHT21"))->click();
        return d.result();
    });
    ExpectImportQuestions(1);
    link.AFlashExecute();
    ui.VerifyAndClear();
    // The recorder stored this header as SHT15, so the sensor bit in the file can only come from
    // the user's answer.
    EXPECT_EQ(ReadFileBytes(ProcessFilePath(ProcessFileName(recorder.Process(0)))), ExpectedFile(0, true));
}

TEST_F(FlashImportTest, CancelDuringTheSensorQuestionSkipsTheImport)
{
    recorder.GenerateProcesses(1, 3, 50, 5);
    // With request 0B unanswered the link keeps waiting after the last block, which gives the hook
    // time to cancel at position 512. The dump is complete by then, so the image stays and only
    // the import is dropped.
    recorder.Faults().Silence[RequestKey(0x0B)] = FaultCount(-1);
    clock.SetPumpHook([&] {
        if (host.ProgressPosition == 512)
            link.btnLinkCancelClick();
    });
    link.AFlashExecute();
    clock.SetPumpHook(nullptr);
    EXPECT_EQ(ReadFileBytes(FlashImagePath()), recorder.Flash().Bytes());
    EXPECT_TRUE(DataFiles().isEmpty());
    EXPECT_EQ(host.History.last(), QStringLiteral("Чтение прервано"));
}

TEST_F(FlashImportTest, ClosedPortOrBusyLinkDumpsNothing)
{
    link.LinkBusy = true;
    link.AFlashExecute();
    EXPECT_TRUE(port.HostBytes().isEmpty());
    // A refused call must leave the flag alone, because it belongs to the operation that set it.
    EXPECT_TRUE(link.LinkBusy);
    link.LinkBusy = false;

    port.Close();
    link.AFlashExecute();
    EXPECT_EQ(host.History.last(), QStringLiteral("COM-порт занят другой программой или не работает"));
    EXPECT_FALSE(QFile::exists(FlashImagePath()));
    EXPECT_FALSE(link.LinkBusy);
}

// Flash.bin is never opened when it is not a regular file (a FIFO would block the window for ever)
// nor written through a link; a full disk keeps the old image. The box names the file and why.
TEST_F(FlashImportTest, ImageThatCannotBeWrittenKeepsWhatWasThere)
{
    recorder.GenerateProcesses(1, 3, 50, 5);
    const QString path = FlashImagePath();
    // mkfifo, symlink, lstat and unlink take the name in the file system's encoding and not as a
    // QString.
    const QByteArray native = QFile::encodeName(path);
    const QString outside = home.filePath(QStringLiteral("outside/victim.bin"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(outside).path()));
    const QByteArray outsideBytes(4000, 'v');
    // Only 1600 bytes long, so it cannot be taken for a new image, whole or partial.
    const QByteArray oldImage = recorder.Flash().Bytes().left(1600);
    enum Kind { Folder, Fifo, Link, FullDisk };
    // The first three kinds put something other than a regular file in the image's place; the last
    // has a regular file there but lets the writing fail part of the way.
    for (Kind kind : {Folder, Fifo, Link, FullDisk}) {
        SCOPED_TRACE(int(kind));
        WriteFileBytes(outside, outsideBytes);
        if (kind == Folder)
            ASSERT_TRUE(QDir().mkpath(path));
        else if (kind == Fifo)
            ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
        else if (kind == Link)
            ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), native.constData()), 0);
        else
            WriteFileBytes(path, oldImage);
        port.ClearWireLog();
        link.NextCommandTick = clock.TickCount();
        const QString reason = kind == FullDisk ? QString::fromLocal8Bit(std::strerror(ENOSPC)) : NotRegularFileReason();
        ui.ExpectMessage(QStringLiteral("Не удается создать файл \"") + path + QStringLiteral("\". ") + reason, MsgButton::Ok);
        {
            // Half the image fits.
            ScopedSafeFileFault full({kind == FullDisk ? 73728 : -1});
            ::alarm(60);
            // An open that blocks on the FIFO would not be ended by the virtual clock, so a real
            // alarm of 60 seconds stands around the call; its signal ends the test program instead
            // of letting it hang.
            link.AFlashExecute();
            ::alarm(0);
        }
        ui.VerifyAndClear();
        EXPECT_FALSE(link.LinkBusy);
        EXPECT_FALSE(host.ProgressVisible);
        EXPECT_FALSE(port.HostBytes().contains(RecorderProtocol::DumpEndFrame()));
        EXPECT_TRUE(DataFiles().isEmpty());
        EXPECT_EQ(ReadFileBytes(outside), outsideBytes);
        struct stat st;
        // lstat looks at the link itself, where stat would follow it and report the file outside.
        ASSERT_EQ(::lstat(native.constData(), &st), 0);
        if (kind == FullDisk) {
            // 73728 / 256 = 288 blocks were written before the disk was full.
            EXPECT_EQ(host.ProgressPosition, 73728 / 256);
            EXPECT_EQ(ReadFileBytes(path), oldImage);
        } else {
            // Nothing asked of the recorder.
            EXPECT_TRUE(port.HostBytes().isEmpty());
            EXPECT_TRUE(kind == Folder ? S_ISDIR(st.st_mode) : kind == Fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
        }
        // No temporary file may remain in any of the four cases.
        EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{"Flash.bin", "outside"}));
        // Frees the path, because the next kind has to create its own entry under the same name.
        if (kind == Folder)
            ASSERT_TRUE(QDir().rmdir(path));
        else
            ASSERT_EQ(::unlink(native.constData()), 0);
    }
}

// The ring: a process that runs over the end goes on at 832. The record that did not fit at the
// end left an erased tail; complete records before it stay even when every byte of them is FF.
TEST_F(FlashImportTest, ProcessOverTheEndOfTheRingIsReadOnFromItsStart)
{
    // 21000 records of 6 bytes fill 832 to 126832, which leaves 4240 bytes up to the end of the
    // ring: 706 whole records of the next process and 4 bytes too few for another.
    recorder.AddProcess(RecorderEmulator::DefaultClock() - 10, 1, 3, Records(21000, 3));
    QByteArray records = Records(1000, 3, 7);
    // Records 700 to 705 are the last before the end (4 bytes of tail stay erased).
    records.replace(700 * 6, 6 * 6, QByteArray(36, '\xFF'));
    // Of its 1000 records 706 fit before the end, and the other 294 go on at 832, over the start
    // of the first process.
    recorder.AddProcess(RecorderEmulator::DefaultClock() - 5, 1, 3, records);
    ASSERT_EQ(recorder.ProcessCount(), 1); // the first was overwritten
    const ProcessHeader h = recorder.Process(0);
    ASSERT_EQ(h.FlashAddress(), 832u + 21000u * 6u);
    // Makes sure the emulator itself gives the samples back in order, so that a mismatch below
    // points to the import.
    ASSERT_EQ(recorder.ProcessSamples(0), records);

    ExpectImportQuestions(1);
    link.AFlashExecute();
    EXPECT_EQ(ReadFileBytes(ProcessFilePath(ProcessFileName(h))), h.ToBytes() + records);

    // Five channels: 10-byte records leave no tail at the end of the ring; FFFF words there stay.
    recorder.ClearArchive();
    recorder.AddProcess(RecorderEmulator::DefaultClock() - 10, 1, 5, Records(13000, 5));
    QByteArray five = Records(100, 5, 3);
    // The ring has 130240 bytes, and 13000 records of 10 take 130000. The 240 left hold exactly 24
    // records, so record 23 ends where the ring ends and is the one filled with FF. Dropping FF
    // bytes there as an erased tail would lose real data.
    const int atEnd = (FlashImage::kRingSize - 13000 * 10) / 10; // records before the end
    five.replace((atEnd - 1) * 10, 10, QByteArray(10, '\xFF'));
    recorder.AddProcess(RecorderEmulator::DefaultClock() - 5, 1, 5, five);
    ASSERT_EQ(recorder.ProcessSamples(0), five);
    QDir(DataFolder()).removeRecursively();
    link.NextCommandTick = 0;
    ExpectImportQuestions(1);
    link.AFlashExecute();
    EXPECT_EQ(ReadFileBytes(ProcessFilePath(ProcessFileName(recorder.Process(0)))), recorder.Process(0).ToBytes() + five);
}

TEST_F(FlashImportTest, ImageSensorCodeDecidesTheBit)
{
    FlashImage image;
    // One header without the sensor bit and one with it, to show that code 0x21 sets the bit in
    // both while 0x15 clears it in neither.
    image.SetSlot(0, Header(5, 9, 10, 3, 832, false).ToBytes());
    image.SetSlot(1, Header(6, 9, 10, 3, 1000, true).ToBytes());
    for (int i = 0; i < 2; ++i) {
        const quint8 code = i == 0 ? 0x21 : 0x15;
        SCOPED_TRACE(int(code));
        QDir(DataFolder()).removeRecursively();
        image.SetSensorCode(code);
        ui.ExpectOpenFile(ImageFile(image.Bytes()));
        ExpectImportQuestions(2);
        link.AFlashFileRdExecute();
        ui.VerifyAndClear();
        const QByteArray first = ReadFileBytes(DataFolder() + QStringLiteral("170505_0905.bin"));
        const QByteArray second = ReadFileBytes(DataFolder() + QStringLiteral("170506_0905.bin"));
        // A header of 16 bytes, then 10 records of 3 words: 10 × 3 × 2 = 60.
        ASSERT_EQ(first.size(), 16 + 60);
        ASSERT_EQ(second.size(), 16 + 60);
        EXPECT_EQ(ProcessHeader::FromBytes(first).IsSht21(), code == 0x21);
        EXPECT_TRUE(ProcessHeader::FromBytes(second).IsSht21());
        EXPECT_EQ(first.mid(16), image.Read(832, 60));
        EXPECT_EQ(host.History.last(),
                  QStringLiteral("Считано 2 процесса из файла - копии Flash прибора \"copy.bin\""));
    }
    // An import from a file ends by resetting the table and refilling the list, in this order; the
    // dump from the recorder does not refill it.
    EXPECT_EQ(host.Calls.mid(host.Calls.size() - 3),
              (QStringList{QStringLiteral("InitDataTable"), QStringLiteral("RefreshProcessList"),
                           QStringLiteral("FormResize")}));
    // The dialog's proposal.
    const ScriptedUi::Prompt &open = ui.Prompts()[0];
    EXPECT_EQ(open.file.fileName, QStringLiteral("Flash.bin"));
    EXPECT_EQ(open.file.filter, QStringLiteral("Файлы *.bin|*.bin|Все файлы (*.*)|*.*"));
}

TEST_F(FlashImportTest, CensusOfTheArchive)
{
    struct Case {
        int sht15, sht21, census;
    };
    // An archive of one kind gives 21 or 33, which are 0x15 and 0x21 in decimal. A mixed one gives
    // 1 when SHT15 files are more, and 2 when SHT21 files are more or as many; an empty one gives
    // 0.
    const Case cases[] = {{0, 0, 0}, {2, 0, 21}, {0, 2, 33}, {2, 1, 1}, {1, 1, 2}, {1, 2, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sht15 << " + " << c.sht21);
        ArchiveOnly(c.sht15, c.sht21);
        // Not archive names: not counted.
        ArchiveFile(QStringLiteral("note.bin"), true);
        // Both extra files carry the SHT21 bit, so counting them would show: 2 + 0 would no longer
        // give 21.
        ArchiveFile(QStringLiteral("170101_0000.b"), true);
        EXPECT_EQ(SensorTypeCensus(), c.census);
    }
}

TEST_F(FlashImportTest, UnknownImageSensorAsksTheArchiveThenTheUser)
{
    FlashImage image; // byte 4 erased: unknown
    // The header's own bit is clear, so a set bit in the written file can only come from the
    // archive or the user.
    image.SetSlot(0, Header(5, 9, 10, 3, 832, false).ToBytes());
    struct Case {
        int sht15, sht21;
        int answer; // what the dialog returns; NotShown when it does not come
        bool sht21Written;
    };
    // Must differ from every result the dialog can give here: 21, 33, -1 and Rejected, which is 0.
    constexpr int NotShown = 99;
    // An archive of one kind settles the type without a question. For a mixed one the user's
    // choice wins over the majority, as 2 + 1 answered SHT21 shows, and the majority counts only
    // when the user does not know.
    const Case cases[] = {
        {0, 3, NotShown, true},                // census 33
        {3, 0, NotShown, false},               // census 21
        {2, 1, TGetSHT::ResultUnknown, false}, // census 1: SHT15
        {1, 1, TGetSHT::ResultUnknown, true},  // census 2: SHT21
        {0, 0, QDialog::Rejected, true},       // no archive, dialog closed
        {2, 1, TGetSHT::ResultSht21, true},
        {1, 2, TGetSHT::ResultSht15, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sht15 << " + " << c.sht21 << " answer " << c.answer);
        // Also removes the file imported by the previous case, which would otherwise enter this
        // census.
        ArchiveOnly(c.sht15, c.sht21);
        ui.ExpectOpenFile(ImageFile(image.Bytes()));
        if (c.answer != NotShown) {
            const int answer = c.answer;
            ui.ExpectModal([answer](QDialog &d) {
                EXPECT_EQ(d.windowTitle(), QStringLiteral("Тип датчика влажности"));
                const char *button = answer == TGetSHT::ResultSht15   ? "RadioButtonSHT15"
                                     : answer == TGetSHT::ResultSht21 ? "RadioButtonSHT21"
                                     : answer == TGetSHT::ResultUnknown ? "RadioButtonUnknown"
                                                                        : nullptr;
                // No button stands for closing the dialog without a choice.
                if (!button)
                    return int(QDialog::Rejected);
                d.findChild<QRadioButton *>(QString::fromLatin1(button))->click();
                return d.result();
            });
        }
        ExpectImportQuestions(1);
        link.AFlashFileRdExecute();
        ui.VerifyAndClear();
        const QByteArray file = ReadFileBytes(DataFolder() + QStringLiteral("170505_0905.bin"));
        ASSERT_EQ(file.size(), 16 + 60);
        EXPECT_EQ(ProcessHeader::FromBytes(file).IsSht21(), c.sht21Written);
    }
}

TEST_F(FlashImportTest, QuestionPerSlotAndItsAnswers)
{
    FlashImage image;
    image.SetSensorCode(0x15);
    image.SetSlot(0, Header(5, 9, 200, 3, 832, false).ToBytes());
    ProcessHeader bad = Header(6, 9, 10, 3, 832, false);
    // Month 13 makes the header invalid. Its slot raises no question, but the scan goes on to the
    // next one, so three filled slots give two questions.
    bad.SetMonth(13);
    image.SetSlot(1, bad.ToBytes());
    image.SetSlot(2, Header(7, 9, 10, 3, 832, false).ToBytes());
    const QString path = ImageFile(image.Bytes());

    ui.ExpectOpenFile(path);
    ui.ExpectMessage(QString(), MsgButton::Yes);
    ui.ExpectMessage(QString(), MsgButton::No);
    link.AFlashFileRdExecute();
    ui.VerifyAndClear();
    EXPECT_EQ(DataFiles(), QStringList{QStringLiteral("170505_0905.bin")});
    EXPECT_EQ(host.History.last(), QStringLiteral("Считан 1 процесс из файла - копии Flash прибора \"copy.bin\""));
    const ScriptedUi::Prompt &q = ui.Prompts()[1];
    // The duration counts the intervals between samples: 200 samples have 199, and 199 × 10 min =
    // 1990 min = 33:10.
    EXPECT_EQ(q.text, QStringLiteral("Найден процесс...\n\nДата и время старта: 5 мая 2017, 9:05\n"
                                     "Длительность 33:10 (200 отсчетов по 10 мин)\n\nПроцесс еще не считан. Считать?"));
    EXPECT_EQ(q.buttons, MsgButton::Yes | MsgButton::No);
    EXPECT_EQ(q.defaultButton, MsgButton::Yes);
    EXPECT_EQ(q.icon, MsgIcon::Question);
    EXPECT_TRUE(q.taskModal);

    // Read before: the other question. No to all: nothing found.
    ui.ClearPrompts();
    ui.ExpectOpenFile(path);
    // The first process was written by the run above, so it is offered for a second reading. The
    // other was declined then and still counts as new.
    ui.ExpectMessage(QStringLiteral("Процесс уже был считан ранее. Считать еще раз?"), MsgButton::No);
    ui.ExpectMessage(QStringLiteral("Процесс еще не считан. Считать?"), MsgButton::No);
    link.AFlashFileRdExecute();
    ui.VerifyAndClear();
    EXPECT_EQ(host.History.last(), QStringLiteral("Процессов регистрации в файле не найдено"));

    LanguageIndex = 1;
    ui.ClearPrompts();
    ui.ExpectOpenFile(path);
    ui.ExpectMessage(QString(), MsgButton::Yes);
    ui.ExpectMessage(QString(), MsgButton::Yes);
    link.AFlashFileRdExecute();
    ui.VerifyAndClear();
    // A process read before is written again and counted again, so both slots make up the 2.
    EXPECT_EQ(host.History.last(), QStringLiteral("Read 2 processes from the file read from the Flash device \"copy.bin\""));
    EXPECT_TRUE(ui.Prompts()[1].text.startsWith(QStringLiteral("Found the process...Date and time of launch: 5 May 2017, 9:05\n")))
        << ui.Prompts()[1].text.toStdString();
}

TEST_F(FlashImportTest, ArchiveFileThatCannotBeCreated)
{
    FlashImage image;
    image.SetSensorCode(0x15);
    image.SetSlot(0, Header(5, 9, 10, 3, 832, false).ToBytes());
    image.SetSlot(1, Header(6, 9, 10, 3, 832, false).ToBytes());
    const QString path = ImageFile(image.Bytes());
    // A folder under the temporary name makes creating the first process's file fail, while the
    // second process is not affected.
    ASSERT_TRUE(QDir().mkpath(DataFolder() + QStringLiteral("170505_0905.b"))); // the temporary name is taken

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ExpectImportQuestions(1);
    ui.ExpectMessage(QStringLiteral("Не удается создать файл архива \"") + DataFolder() + QStringLiteral("170505_0905.bin\""),
                     MsgButton::Ignore);
    ExpectImportQuestions(1);
    // Ignore gives up the one process and goes on to the next slot, so one of two is counted. The
    // import is called directly here because the returned count is what matters.
    EXPECT_EQ(ImportFlashImage(file, path, SensorCodeSht15, host), 1);
    ui.VerifyAndClear();
    EXPECT_EQ(ui.Prompts()[1].buttons, MsgButton::Abort | MsgButton::Retry | MsgButton::Ignore);
    EXPECT_EQ(ui.Prompts()[1].defaultButton, MsgButton::Retry);

    // Removed so that the list at the end shows only what the second call wrote.
    QFile::remove(DataFolder() + QStringLiteral("170506_0905.bin"));
    ExpectImportQuestions(1);
    ui.ExpectMessage(QStringLiteral("Не удается создать файл архива"), MsgButton::Retry);
    ui.ExpectMessage(QStringLiteral("Не удается создать файл архива"), MsgButton::Abort);
    // Retry makes one more attempt, which fails again. Abort then ends the whole import, so the
    // second slot raises no question. The file is still open from the first call, so the import
    // must not depend on the position left there.
    EXPECT_EQ(ImportFlashImage(file, path, SensorCodeSht15, host), 0);
    ui.VerifyAndClear();
    EXPECT_EQ(DataFiles(), QStringList{});
}

TEST_F(FlashImportTest, OversizeAndTruncatedImages)
{
    FlashImage image;
    image.SetSensorCode(0x15);
    image.SetSlot(0, Header(5, 9, 100, 3, 832, false).ToBytes());  // 832 .. 1432
    image.SetSlot(1, Header(6, 9, 100, 3, 5000, false).ToBytes()); // 5000 .. 5600
    // 0x1FF00 is 130816, which leaves 256 bytes before the end: 42 records of 6 bytes and 4 bytes
    // of tail. The other 58 records start at 832.
    image.SetSlot(2, Header(7, 9, 100, 3, 0x1FF00, false).ToBytes()); // over the end of the ring
    // 16280 × 4 × 2 = 130240 bytes, exactly the size of the ring.
    image.SetSlot(3, Header(8, 9, 16280, 4, 832, false).ToBytes()); // the whole ring: too big

    // The whole image: the fourth is skipped.
    ui.ExpectOpenFile(ImageFile(image.Bytes()));
    // The size is judged only after the question, so the process that is too big is asked about as
    // well.
    ExpectImportQuestions(4);
    link.AFlashFileRdExecute();
    ui.VerifyAndClear();
    EXPECT_EQ(DataFiles(), (QStringList{QStringLiteral("170505_0905.bin"), QStringLiteral("170506_0905.bin"),
                                        QStringLiteral("170507_0905.bin")}));
    EXPECT_EQ(host.History.last(), QStringLiteral("Считано 3 процесса из файла - копии Flash прибора \"copy.bin\""));
    QDir(DataFolder()).removeRecursively();

    // A single byte more than an image has is enough to refuse the file, before any slot is looked
    // at.
    const QString over = ImageFile(image.Bytes() + QByteArray(1, '\0'));
    ui.ExpectOpenFile(over);
    ui.ExpectMessage(QStringLiteral("Файл \"") + over + QStringLiteral("\" не является копией архива прибора!"),
                     MsgButton::Ok);
    link.AFlashFileRdExecute();
    ui.VerifyAndClear();
    EXPECT_EQ(ui.Prompts().last().icon, MsgIcon::Question);
    EXPECT_EQ(host.History.last(), QStringLiteral("Процессов регистрации в файле не найдено"));
    EXPECT_TRUE(DataFiles().isEmpty());

    // Cut at 5300: the second process runs past the end, the third starts beyond it.
    ui.ExpectOpenFile(ImageFile(image.Bytes().left(5300)));
    // All four headers lie before the cut, so all four questions come, but only the process at 832
    // to 1432 has its data whole. A process that is cut leaves no partial file.
    ExpectImportQuestions(4);
    link.AFlashFileRdExecute();
    ui.VerifyAndClear();
    EXPECT_EQ(DataFiles(), QStringList{QStringLiteral("170505_0905.bin")});
    EXPECT_EQ(ReadFileBytes(DataFolder() + QStringLiteral("170505_0905.bin")).mid(16), image.Read(832, 600));

    // Cut inside the slots: the scan stops there.
    ui.ExpectOpenFile(ImageFile(image.Bytes().left(40)));
    // 40 bytes hold one whole header, which gives one question. Its samples would start at 832,
    // far beyond the end, so nothing is written.
    ExpectImportQuestions(1);
    link.AFlashFileRdExecute();
    ui.VerifyAndClear();
    EXPECT_EQ(host.History.last(), QStringLiteral("Процессов регистрации в файле не найдено"));

    // A file that cannot be opened; a cancelled dialog does nothing.
    ui.ExpectOpenFile(home.filePath(QStringLiteral("missing.bin")));
    ui.ExpectMessage(QStringLiteral("Не могу открыть файл \"") + home.filePath(QStringLiteral("missing.bin")) + u'"',
                     MsgButton::Ok);
    link.AFlashFileRdExecute();
    ui.ExpectOpenFile(std::nullopt);
    // The count taken before the cancelled dialog shows that the host is not called at all,
    // neither for a history line nor for a refresh.
    const qsizetype calls = host.Calls.size();
    link.AFlashFileRdExecute();
    ui.VerifyAndClear();
    EXPECT_EQ(host.Calls.size(), calls);
}

TEST(FlashImportText, CountPhrase)
{
    struct Case {
        int language, n;
        const char *text;
    };
    // Russian picks the form by the last digit: 1 takes the singular, 2 to 4 the second form, the
    // rest the third. Numbers from 11 to 19 take the third whatever their last digit, so 11 and 21
    // differ. The other languages use one form.
    const Case cases[] = {
        {0, 1, "Считан 1 процесс"},     {0, 3, "Считано 3 процесса"},   {0, 4, "Считано 4 процесса"},
        {0, 5, "Считано 5 процессов"},  {0, 11, "Считано 11 процессов"}, {0, 12, "Считано 12 процессов"},
        {0, 19, "Считано 19 процессов"}, {0, 21, "Считан 21 процесс"},   {0, 22, "Считано 22 процесса"},
        {0, 30, "Считано 30 процессов"}, {1, 1, "Read 1 processes"},     {2, 21, "Lesen Sie 21 Prozesse"},
        {3, 3, "Lire 3 processus"},
    };
    for (const Case &c : cases) {
        LanguageIndex = c.language;
        EXPECT_EQ(ImportedCountText(c.n), QString::fromUtf8(c.text));
    }
    // These tests run without the fixture, so the language has to be put back by hand.
    LanguageIndex = 0;
}

TEST(FlashImportText, SensorDialog)
{
    LanguageIndex = 1;
    // The texts are chosen while the dialog is built; switching the language back right after does
    // not change them.
    TGetSHT english;
    LanguageIndex = 0;
    EXPECT_EQ(english.windowTitle(), QStringLiteral("Humidity sensor type"));
    EXPECT_EQ(english.RadioButtonUnknown->text(), QStringLiteral("Unknown type"));
    EXPECT_EQ(english.Memo1->toPlainText().split(u'\n').size(), 5);
    EXPECT_EQ(english.Memo1->toPlainText().split(u'\n').last(), QStringLiteral("will differ from the actual."));

    // Pointers to members let the table name a button before the dialog that owns it exists.
    const std::pair<QRadioButton *TGetSHT::*, int> buttons[] = {{&TGetSHT::RadioButtonSHT15, 21},
                                                                {&TGetSHT::RadioButtonSHT21, 33},
                                                                {&TGetSHT::RadioButtonUnknown, -1}};
    for (const auto &[button, result] : buttons) {
        // A fresh dialog for each button, so that the result of an earlier click cannot pass for
        // this one.
        TGetSHT dialog;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Тип датчика влажности"));
        EXPECT_EQ(dialog.RadioButtonSHT15->text(), QStringLiteral("SHT15"));
        (dialog.*button)->click();
        // Unknown gives -1 and not 0, which keeps it apart from a dialog that was closed.
        EXPECT_EQ(dialog.result(), result);
    }
}

} // namespace
