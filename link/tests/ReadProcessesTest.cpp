#include "archive/ArchiveFiles.h"
#include "archive/Language.h"
#include "archive/Notes.h"
#include "archive/ProcessHeader.h"
#include "link/DeviceImage.h"
#include "link/FakeSerialPort.h"
#include "link/LinkChecksum.h"
#include "link/RecorderLink.h"
#include "link/RecorderProtocol.h"
#include "link/tests/LinkTestKit.h"
#include "platform/rtl/AppPaths.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/SafeFiles.h"
#include "platform/testmain/ScriptedUi.h"
#include "platform/testmain/TestFiles.h"
#include "tools/recorder-emulator/RecorderEmulator.h"
#include "tools/recorder-emulator/RecorderFaults.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The window as the read sees it: the archive check is the completeness rule on the Data folder,
// and every progress position is kept.
class ReadHost : public FakeLinkHost {
public:
    using FakeLinkHost::FakeLinkHost;

    QList<int> Positions;
    std::function<void(int)> OnPosition;

    bool IsProcessArchived(const ProcessHeader &header) override
    {
        FakeLinkHost::IsProcessArchived(header);
        return IsProcessFileComplete(FileSizeOf(ProcessFilePath(ProcessFileName(header))), header);
    }
    void SetProgressBarPosition(int position) override
    {
        FakeLinkHost::SetProgressBarPosition(position);
        Positions.append(position);
        if (OnPosition)
            OnPosition(position);
    }
};

QByteArray HeaderRequest(int slot)
{
    return RecorderProtocol::HeaderFrame(quint8(slot));
}

class ReadTest : public EmulatedLinkTest<ReadHost> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetAppDirForTesting(dir.path());
        savedLanguage = LanguageIndex;
        LanguageIndex = 0;
        DeviceImage = TDeviceImage();
        TotalSampleCount = 0;
        link.CurrentTime = [this] { return WallTime(clock.TickCount()); };
    }
    void TearDown() override
    {
        SetAppDirForTesting(QString());
        LanguageIndex = savedLanguage;
    }

    // The computer's clock: 12 June 2017, 14:30:00 at tick 0.
    static TDateTime WallTime(qint64 tick)
    {
        return EncodeDate(2017, 6, 12) + EncodeTime(14, 30, 0, 0) + double(tick) / 86400000.0;
    }
    // What the emulator exports for its process k (oldest first).
    QByteArray Export(int k) const { return recorder.Process(k).ToBytes() + recorder.ProcessSamples(k); }
    QString Name(int k) const { return ProcessFileName(recorder.Process(k)); }
    static void WriteFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(DataFolder());
        WriteFileBytes(path, bytes);
    }
    static QStringList DataFiles() { return QDir(DataFolder()).entryList(QDir::Files, QDir::Name); }
    int SampleSum() const
    {
        int sum = 0;
        for (int k = 0; k < recorder.ProcessCount(); ++k)
            sum += recorder.Process(k).Count();
        return sum;
    }
    // Runs the read and checks that it let go of the link. A read that goes on retrying for five
    // virtual minutes is cancelled and fails the test.
    void Read()
    {
        const int id = ++reads;
        clock.CallAfter(300000, [this, id] {
            if (id == reads && link.LinkBusy) {
                ADD_FAILURE() << "the read did not end:\n" << Wire().right(2000).toStdString();
                link.btnLinkCancelClick();
            }
        });
        link.ADataReadExecute();
        EXPECT_FALSE(link.LinkBusy);
        EXPECT_FALSE(host.CancelVisible);
        EXPECT_FALSE(host.ProgressVisible);
        EXPECT_FALSE(link.LinkCancelled);
    }
    QString Wire() const { return port.WireLogText(); }

    QTemporaryDir dir;
    int savedLanguage = 0;
    int reads = 0;
};

TEST_F(ReadTest, NewProcessesAreReadNewestFirstAndAnArchivedOneIsSkipped)
{
    recorder.GenerateProcesses(4, 3, 40, 10);
    ASSERT_EQ(recorder.ProcessCount(), 4);
    // Process 2 (slot 3) is in the archive already.
    WriteFile(ProcessFilePath(Name(2)), Export(2));

    Read();

    QStringList expected;
    for (int k = 0; k < 4; ++k)
        expected << Name(k);
    for (int k = 0; k < 4; ++k)
        expected << NoteFileName(Name(k));
    expected.removeAll(NoteFileName(Name(2)));
    expected.sort();
    EXPECT_EQ(DataFiles(), expected);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(ReadFileBytes(ProcessFilePath(Name(k))), Export(k)) << k;

    // Newest first; the archived one costs its header request and the skip only.
    const QByteArray sent = port.HostBytes();
    const QByteArray confirm = RecorderProtocol::Confirm(RecorderProtocol::CmdHeader);
    const QByteArray skip = RecorderProtocol::SkipFrame();
    qsizetype at = sent.indexOf(RecorderProtocol::Confirm(RecorderProtocol::CmdDirectory));
    ASSERT_GT(at, 0);
    for (int slot = 4; slot >= 1; --slot) {
        const QByteArray next = HeaderRequest(slot) + (slot == 3 ? skip : confirm);
        const qsizetype found = sent.indexOf(next, at);
        EXPECT_GT(found, at) << slot;
        at = found;
        EXPECT_EQ(sent.count(HeaderRequest(slot)), 1) << slot;
    }

    // Note 1 of each new process: the time of its reading, stored in Windows-1251.
    const QRegularExpression readAt(QStringLiteral("^Считан \\d\\d\\.\\d\\d\\.\\d\\d, \\d\\d:\\d\\d:\\d\\d$"));
    for (int k : {0, 1, 3}) {
        const QString note = ReadNote1(Name(k));
        EXPECT_TRUE(readAt.match(note).hasMatch()) << note.toStdString();
        EXPECT_TRUE(note.startsWith(QStringLiteral("Считан 12.06.17, 14:30:"))) << note.toStdString();
        const QByteArray raw = ReadFileBytes(ProcessFilePath(NoteFileName(Name(k))));
        EXPECT_TRUE(raw.contains("Note1=" + QByteArray("\xD1\xF7\xE8\xF2\xE0\xED ") + note.mid(7).toLatin1()))
            << raw.toHex(' ').toStdString();
    }

    // What the window heard.
    QStringList calls;
    for (int k = 3; k >= 0; --k) {
        calls << QStringLiteral("IsProcessArchived");
        if (k != 2)
            calls << QStringLiteral("InitDataTable") << QStringLiteral("RefreshProcessList")
                  << QStringLiteral("FormResize") << QStringLiteral("SelectProcessByName ") + Name(k);
    }
    calls << QStringLiteral("RefreshProcessList") << QStringLiteral("SelectLastProcess");
    EXPECT_EQ(host.Calls, calls);
    EXPECT_TRUE(host.History.contains(QStringLiteral("Версия программы прибора 27.03.2012")));
    EXPECT_TRUE(host.History.contains(QStringLiteral("Считан процесс: ") + Name(3)));
    EXPECT_EQ(host.History.last(), QStringLiteral("Чтение завершено"));
    EXPECT_EQ(host.History[host.History.size() - 2], QString());
    EXPECT_FALSE(link.FirstContactPending);
    EXPECT_EQ(host.ProgressMax, SampleSum());
    EXPECT_EQ(host.Positions.last(), SampleSum());
    EXPECT_EQ(host.Lamp, LinkLamp::Idle);

    // The recorder's state as the computer now knows it.
    EXPECT_EQ(DeviceImage.ProcessCount, 4);
    EXPECT_EQ(TotalSampleCount, SampleSum());
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(DeviceImage.ProcessTable[k], recorder.Process(k));
    EXPECT_EQ(DeviceImage.ProcessTable[4], ProcessHeader());
    EXPECT_EQ(DeviceImage.BatteryMinVoltage, recorder.State().Battery[0]);
    EXPECT_EQ(DeviceImage.BatteryAvgVoltage, recorder.State().Battery[1]);
    EXPECT_EQ(DeviceImage.DrawdownMax, recorder.State().Battery[2]);
    EXPECT_EQ(DeviceImage.DrawdownAvg, recorder.State().Battery[3]);
    EXPECT_EQ(DeviceImage.HeaderBuffer, recorder.Process(0));
    const QByteArray lastRecord = Export(0).right(6);
    for (int w = 0; w < 3; ++w)
        EXPECT_EQ(DeviceImage.SampleBuffer[w], quint16(quint8(lastRecord[2 * w]) | quint8(lastRecord[2 * w + 1]) << 8));
    // The recorder's clock was set to the computer's.
    EXPECT_NEAR(recorder.ClockAt(clock.TickCount()), WallTime(clock.TickCount()), 2.0 / 86400);
}

TEST_F(ReadTest, ShortFileIsReadAgainAndADeclinedProcessIsPassedOver)
{
    recorder.GenerateProcesses(3, 4, 30, 5);
    const QByteArray old = Export(1).chopped(1);
    WriteFile(ProcessFilePath(Name(1)), old);
    recorder.Faults().DeclinedSlots.insert(3); // the newest

    Read();

    EXPECT_EQ(ReadFileBytes(ProcessFilePath(Name(1))), Export(1));
    EXPECT_EQ(ReadFileBytes(ProcessFilePath(Name(0))), Export(0));
    EXPECT_FALSE(QFile::exists(ProcessFilePath(Name(2))));
    // The declined process got neither a skip nor a confirmation: its header request went once.
    const QByteArray sent = port.HostBytes();
    EXPECT_EQ(sent.count(HeaderRequest(3)), 1);
    EXPECT_TRUE(sent.contains(HeaderRequest(3) + HeaderRequest(2)));
    EXPECT_EQ(sent.count(RecorderProtocol::SkipFrame()), 0);
    EXPECT_EQ(host.Positions.last(), SampleSum());
    // The process left on the recorder is named.
    EXPECT_TRUE(host.History.contains(QStringLiteral("Прибор не выдал процесс ") + Name(2)
                                      + QStringLiteral(" (ячейка 3), процесс не считан")))
        << host.History.join('\n').toStdString();
    EXPECT_EQ(host.History.last(), QStringLiteral("Чтение завершено"));
}

// A header reply that starts with FF but is not a lone FF is a reply broken on the line, not a
// decline: it is asked for again and every process comes in.
TEST_F(ReadTest, BrokenHeaderReplyStartingWithFFIsAskedAgain)
{
    struct Case {
        const char *name;
        std::function<void()> setUp;
        int slot; // the slot whose first header reply is broken
    };
    const Case cases[] = {
        // The second process starts at flash address 0xFF00, so its header reply begins 00 FF;
        // without its first byte 17 bytes come, the first of them FF.
        {"first byte lost",
         [&] {
             recorder.GenerateProcesses(1, 4, 8056, 1);
             recorder.GenerateProcesses(1, 3, 100, 10);
             ASSERT_EQ(recorder.Process(1).FlashAddress(), 0xFF00u);
             ASSERT_EQ(ApplyFaultLine(recorder, QStringLiteral("drop-first-byte 06")), QString());
         },
         2},
        // A noise byte FF, eight bytes of the reply, then a stall of 2.5 s before the rest.
        {"noise byte, then a stall",
         [&] {
             recorder.GenerateProcesses(8, 3, 40, 10);
             ASSERT_EQ(ApplyScenario(recorder, QStringLiteral("noise-before 06 FF\nsplit 06 9 2500\n")),
                       QStringList());
         },
         8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(DataFolder()).removeRecursively();
        recorder.ClearArchive();
        recorder.Faults().Clear();
        c.setUp();
        host.History.clear();
        port.ClearWireLog();
        clock.Advance(2000);

        Read();

        for (int k = 0; k < recorder.ProcessCount(); ++k)
            EXPECT_EQ(ReadFileBytes(ProcessFilePath(Name(k))), Export(k)) << k;
        // Asked again (after a stall, the rest of the broken reply may spoil one more).
        EXPECT_GE(port.HostBytes().count(HeaderRequest(c.slot)), 2) << Wire().right(3000).toStdString();
        EXPECT_TRUE(host.History.filter(QStringLiteral("не выдал")).isEmpty()) << host.History.join('\n').toStdString();
        EXPECT_EQ(host.Positions.last(), SampleSum());
        EXPECT_EQ(host.History.last(), QStringLiteral("Чтение завершено"));
    }
}

// Channel bytes that are not 4 or 5 mean three words per sample.
TEST_F(ReadTest, OddChannelCountsReadAsThree)
{
    for (int channels : {0, 1, 2, 6}) {
        SCOPED_TRACE(channels);
        QDir(DataFolder()).removeRecursively();
        recorder.ClearArchive();
        recorder.GenerateProcesses(1, 3, 25, 10);
        const QByteArray expected = Export(0);
        ProcessHeader odd = recorder.Process(0);
        odd.SetChannels(channels);
        recorder.Flash().SetSlot(0, odd.ToBytes());

        Read();

        EXPECT_EQ(ReadFileBytes(ProcessFilePath(Name(0))), expected);
        EXPECT_EQ(DeviceImage.HeaderBuffer.Channels(), 3);
        EXPECT_EQ(host.History.last(), QStringLiteral("Чтение завершено"));
    }
}

TEST_F(ReadTest, StalledSamplesRestartTheProcessAndTakeTheirProgressBack)
{
    recorder.GenerateProcesses(2, 3, 60, 10);
    recorder.Faults().StallAfterRecords = 10;
    recorder.Faults().Stall = FaultCount(1);

    Read();

    EXPECT_EQ(ReadFileBytes(ProcessFilePath(Name(1))), Export(1));
    EXPECT_EQ(ReadFileBytes(ProcessFilePath(Name(0))), Export(0));
    EXPECT_EQ(port.HostBytes().count(HeaderRequest(2)), 2);
    EXPECT_EQ(DataFiles().filter(QStringLiteral(".b")).filter(QRegularExpression(QStringLiteral("\\.b$"))),
              QStringList());
    // Ten records came and the eleventh was waited for; those eleven go back off the bar.
    const QList<int> &p = host.Positions;
    const qsizetype drop = std::adjacent_find(p.begin(), p.end(), [](int a, int b) { return b < a; }) - p.begin();
    ASSERT_LT(drop + 1, p.size());
    EXPECT_EQ(p[drop], 11);
    EXPECT_EQ(p[drop + 1], 0);
    EXPECT_EQ(p.last(), SampleSum());
    EXPECT_EQ(*std::max_element(p.begin(), p.end()), SampleSum());
}

TEST_F(ReadTest, CancelDuringSamplesDropsTheTemporaryFileAndKeepsTheEarlierOnes)
{
    recorder.GenerateProcesses(3, 3, 50, 10);
    const int newest = recorder.Process(2).Count();
    bool temporarySeen = false;
    host.OnPosition = [&](int position) {
        if (position == newest + 20) {
            temporarySeen = QFile::exists(TemporaryProcessPath(ProcessFilePath(Name(1))));
            link.btnLinkCancelClick();
        }
    };

    Read();

    EXPECT_TRUE(temporarySeen);
    EXPECT_EQ(DataFiles(), (QStringList{Name(2), NoteFileName(Name(2))}));
    EXPECT_EQ(ReadFileBytes(ProcessFilePath(Name(2))), Export(2));
    EXPECT_EQ(host.History.last(), QStringLiteral("Чтение отменено"));
    EXPECT_FALSE(host.Calls.contains(QStringLiteral("SelectLastProcess")));
    EXPECT_EQ(port.HostBytes().count(HeaderRequest(1)), 0);
}

// The recorder pulled out in the middle of a process: the loss is said once, nothing is sent while
// it is away, and the user is asked to bring it back (Retry) or to give up (Cancel). Retry opens the
// port again only when the recorder answers the presence test, and the read goes on to the end.
TEST_F(ReadTest, RecorderLostMidReadIsOneStateWithRetryOrCancel)
{
    struct Answer {
        std::function<void()> before; // done while the box is up
        MsgButton button;
    };
    struct Case {
        const char *name;
        QList<Answer> answers;
        bool completes;
    };
    const auto plug = [this](bool recorder) {
        return [this, recorder] {
            port.SetCtsFollowsRts(recorder);
            port.Plug();
        };
    };
    const Case cases[] = {
        {"back after a Retry in vain", {{[] {}, MsgButton::Retry}, {plug(true), MsgButton::Retry}}, true},
        // Another device under the same name fails the presence test and is not written to.
        {"another device first",
         {{plug(false), MsgButton::Retry}, {[this] { port.SetCtsFollowsRts(true); }, MsgButton::Retry}},
         true},
        {"cancelled", {{[] {}, MsgButton::Cancel}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(DataFolder()).removeRecursively();
        recorder.ClearArchive();
        recorder.GenerateProcesses(3, 3, 50, 10);
        // At the line's speed, so that the recorder goes in the middle of a process.
        recorder.SetPacing(true);
        plug(true)();
        ASSERT_TRUE(link.RequirePort());
        host.History.clear();
        port.ClearWireLog();
        clock.Advance(2000);
        const int newest = recorder.Process(2).Count();
        bool pulled = false;
        QByteArray sentBefore;
        host.OnPosition = [&](int position) {
            if (position != newest + 20 || pulled)
                return;
            pulled = true;
            port.Unplug();
            sentBefore = port.HostBytes();
        };
        ScriptedUi ui;
        for (const Answer &a : c.answers)
            ui.ExpectMessage(
                [&](const ScriptedUi::Prompt &p) {
                    EXPECT_TRUE(p.text.startsWith(QStringLiteral("Связь с прибором потеряна: COM")));
                    EXPECT_TRUE(p.text.endsWith(QStringLiteral(".\nПодключите прибор и повторите.")));
                    EXPECT_EQ(p.buttons, MsgButton::Retry | MsgButton::Cancel);
                    EXPECT_EQ(p.defaultButton, MsgButton::Retry);
                    EXPECT_FALSE(port.Enabled());
                    EXPECT_EQ(port.HostBytes(), sentBefore);
                    a.before();
                    return true;
                },
                a.button);

        Read();
        ui.VerifyAndClear();
        host.OnPosition = nullptr;

        ASSERT_TRUE(pulled);
        const QString history = host.History.join('\n');
        EXPECT_EQ(host.History.filter(QStringLiteral(": связь с портом потеряна, порт закрыт")).size(), 1)
            << history.toStdString();
        EXPECT_TRUE(host.History.filter(QStringLiteral("Ошибка записи")).isEmpty()) << history.toStdString();
        EXPECT_EQ(ReadFileBytes(ProcessFilePath(Name(2))), Export(2));
        if (c.completes) {
            EXPECT_EQ(host.History.filter(QStringLiteral(" открыт снова")).size(), 1) << history.toStdString();
            EXPECT_EQ(host.History.last(), QStringLiteral("Чтение завершено")) << history.toStdString();
            for (int k = 0; k < 2; ++k)
                EXPECT_EQ(ReadFileBytes(ProcessFilePath(Name(k))), Export(k)) << k;
        } else {
            EXPECT_EQ(host.History.last(), QStringLiteral("Чтение отменено"));
            EXPECT_EQ(DataFiles(), (QStringList{Name(2), NoteFileName(Name(2))}));
        }
    }
}

// Closing the program never returns to the read: the temporary file must be gone when the exit
// path has run, not only when the read's loop notices the cancel.
TEST_F(ReadTest, ExitDuringSamplesRemovesTheTemporaryFileAtOnce)
{
    recorder.GenerateProcesses(3, 3, 50, 10);
    const int newest = recorder.Process(2).Count();
    const QString temporary = TemporaryProcessPath(ProcessFilePath(Name(1)));
    bool temporarySeen = false, goneAtExit = false;
    host.OnPosition = [&](int position) {
        if (position == newest + 20) {
            temporarySeen = QFile::exists(temporary);
            link.EndForExit();
            goneAtExit = !QFile::exists(temporary);
        }
    };

    Read();

    EXPECT_TRUE(temporarySeen);
    EXPECT_TRUE(goneAtExit);
    EXPECT_EQ(DataFiles(), (QStringList{Name(2), NoteFileName(Name(2))}));
    EXPECT_EQ(ReadFileBytes(ProcessFilePath(Name(2))), Export(2));
    EXPECT_EQ(host.History.last(), QStringLiteral("Чтение отменено"));
}

TEST_F(ReadTest, EmptyOrCorruptDirectoryEndsTheReadWithItsOwnText)
{
    struct Case {
        int override; // count byte of the parameters answer, -1 as the recorder holds it
        const char *text;
    };
    for (const Case &c : {Case{-1, "Процессов нет"}, Case{50, "Испорчены параметры прибора. Очистите архив."}}) {
        SCOPED_TRACE(c.text);
        recorder.Faults().ProcessCountOverride = c.override;
        host.History.clear();
        port.ClearWireLog();
        clock.Advance(2000);

        Read();

        EXPECT_EQ(host.History.last(), QString::fromUtf8(c.text));
        EXPECT_FALSE(host.History.contains(QStringLiteral("Чтение завершено")));
        EXPECT_EQ(DeviceImage.ProcessCount, 0);
        EXPECT_FALSE(port.HostBytes().contains(RecorderProtocol::Confirm(RecorderProtocol::CmdDirectory)));
        EXPECT_EQ(DataFiles(), QStringList());
    }
}

TEST_F(ReadTest, FailedTableIsAskedForAgainOnceTheLineIsSilent)
{
    struct Case {
        const char *name;
        std::function<void(RecorderFaults &)> fault;
        bool fromRequest; // the gap counts from the first request, else from the recorder's last byte
        int silentMs;     // the silence the read waits out before asking again
    };
    const Case cases[] = {
        // The check arrives at once and is wrong: two silent seconds.
        {"bad table checksum", [](RecorderFaults &f) { f.BadTableChecksum = FaultCount(1); }, false, 2000},
        // The missing entry is waited for two seconds, then the silence two more.
        {"table cut short",
         [](RecorderFaults &f) {
             f.CutTableAfter = 1;
             f.CutTable = FaultCount(1);
         },
         false, 4000},
        // Two waits of two seconds each, then the pause before the frame goes again.
        {"parameters unanswered", [](RecorderFaults &f) { f.Silence[RequestKey(5)] = FaultCount(1); }, true, 4050},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(DataFolder()).removeRecursively();
        recorder.ClearArchive();
        recorder.GenerateProcesses(2, 3, 20, 10);
        recorder.Faults().Clear();
        c.fault(recorder.Faults());
        port.ClearWireLog();
        clock.Advance(2000);

        Read();

        const QByteArray request = RecorderProtocol::DirectoryFrame();
        QList<qint64> starts;
        qint64 lastDevice = -1, deviceBeforeSecond = -1;
        const QList<FakeSerialPort::WireRecord> &log = port.WireLog();
        for (qsizetype i = 0; i + 1 < log.size(); ++i) {
            if (!log[i].FromHost) {
                lastDevice = log[i].Tick;
                continue;
            }
            if (log[i].Bytes == request.left(1) && log[i + 1].FromHost && log[i + 1].Bytes == request.mid(1, 1)) {
                if (starts.size() == 1)
                    deviceBeforeSecond = lastDevice;
                starts.append(log[i].Tick);
            }
        }
        ASSERT_EQ(starts.size(), 2) << Wire().toStdString();
        const qint64 gap = starts[1] - (c.fromRequest ? starts[0] : deviceBeforeSecond);
        EXPECT_GT(gap, c.silentMs);
        EXPECT_LT(gap, c.silentMs + 100);
        EXPECT_EQ(ReadFileBytes(ProcessFilePath(Name(0))), Export(0));
        EXPECT_EQ(ReadFileBytes(ProcessFilePath(Name(1))), Export(1));
        EXPECT_EQ(host.History.last(), QStringLiteral("Чтение завершено"));
    }
}

// Start, stop and the alarm are offered from the firmware of 27.03.2012 on; the type "2?1" takes
// them away again, and the type is asked for only when they were offered.
TEST_F(ReadTest, FirmwareDateAndTypeGateTheRecorderCommands)
{
    struct Case {
        const char *firmware;
        const char *type;
        bool typeAsked;
        bool enabled;
    };
    const Case cases[] = {
        {"26.03.2012", "301", false, false}, {"27.03.2012", "301", true, true}, {"01.01.2013", "301", true, true},
        {"31.12.2011", "301", false, false}, {"01.01.2013", "201", true, false}, {"01.01.2013", "2x1", true, false},
        {"01.01.2013", "211", true, false},  {"01.01.2013", "221", true, false}, {"01.01.2013", "202", true, true},
        {"x1.04.2012", "301", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.firmware) + " " + c.type);
        recorder.State().FirmwareDate = c.firmware;
        recorder.State().DeviceType = c.type;
        for (bool &on : host.ActionsEnabled)
            on = !c.enabled;
        port.ClearWireLog();
        clock.Advance(2000);

        Read();

        EXPECT_EQ(port.HostBytes().contains(RecorderProtocol::DeviceTypeFrame()), c.typeAsked);
        for (bool on : host.ActionsEnabled)
            EXPECT_EQ(on, c.enabled);
        EXPECT_TRUE(host.History.contains(QStringLiteral("Версия программы прибора ") + QLatin1String(c.firmware)));
    }
}

TEST_F(ReadTest, ClockFrameCarriesTheTimeOfEachAttempt)
{
    recorder.Faults().Silence[RequestKey(2)] = FaultCount(2);
    QList<qint64> built;
    link.CurrentTime = [&] {
        built.append(clock.TickCount());
        return WallTime(clock.TickCount());
    };
    ASSERT_EQ(link.SetDeviceClock(), 0);

    ASSERT_EQ(built.size(), 3);
    QList<QByteArray> frames;
    const QByteArray sent = port.HostBytes();
    for (qsizetype at = sent.indexOf("\x02\xFD"); at >= 0; at = sent.indexOf("\x02\xFD", at + 1))
        frames.append(sent.mid(at, 10));
    ASSERT_EQ(frames.size(), 3);
    for (int i = 0; i < 3; ++i) {
        int y, mo, d, h, mi, s, ms;
        DecodeDate(WallTime(built[i]), y, mo, d);
        DecodeTime(WallTime(built[i]), h, mi, s, ms);
        EXPECT_EQ(frames[i], RecorderProtocol::ClockFrame(s, mi, h, d, mo, y)) << i;
    }
    EXPECT_NE(frames[0], frames[1]);
    EXPECT_NE(frames[1], frames[2]);
    EXPECT_EQ(host.History, QStringList{QStringLiteral("Установка часов прибора...")});

    // A cancel while the recorder stays silent.
    recorder.Faults().Silence[RequestKey(2)] = FaultCount(-1);
    clock.CallAfter(3000, [&] { link.btnLinkCancelClick(); });
    EXPECT_EQ(link.SetDeviceClock(), 1);
}

// A header with a valid check but impossible contents is passed over with a word about its slot.
TEST_F(ReadTest, AbsurdHeaderIsSkipped)
{
    recorder.GenerateProcesses(3, 3, 20, 10);
    ProcessHeader huge = recorder.Process(1);
    huge.SetCount(65535);
    recorder.Flash().SetSlot(1, huge.ToBytes());
    ProcessHeader month13 = recorder.Process(0);
    month13.SetMonth(13);
    recorder.Flash().SetSlot(0, month13.ToBytes());

    Read();

    EXPECT_EQ(DataFiles(), (QStringList{Name(2), NoteFileName(Name(2))}));
    EXPECT_TRUE(port.HostBytes().contains(HeaderRequest(2) + RecorderProtocol::SkipFrame() + HeaderRequest(1)));
    EXPECT_TRUE(port.HostBytes().endsWith(HeaderRequest(1) + RecorderProtocol::SkipFrame()));
    EXPECT_TRUE(host.History.contains(QStringLiteral("Заголовок процесса в ячейке 2 испорчен, процесс пропущен")));
    EXPECT_TRUE(host.History.contains(QStringLiteral("Заголовок процесса в ячейке 1 испорчен, процесс пропущен")));
    EXPECT_EQ(host.History.last(), QStringLiteral("Чтение завершено"));
    EXPECT_LT(clock.TickCount(), 5000);
}

// A process file that cannot be created: Ignore passes the process over, Retry tries again, Abort
// ends the read as cancelled.
TEST_F(ReadTest, ProcessFileThatCannotBeCreatedAsksAbortRetryIgnore)
{
    for (MsgButton answer : {MsgButton::Ignore, MsgButton::Retry, MsgButton::Abort}) {
        SCOPED_TRACE(MsgButtonName(answer).toStdString());
        QDir(DataFolder()).removeRecursively();
        recorder.ClearArchive();
        recorder.GenerateProcesses(2, 3, 20, 10);
        host.History.clear();
        port.ClearWireLog();
        clock.Advance(2000);
        // A folder where the newest process's temporary file would go.
        const QString finalPath = ProcessFilePath(Name(1));
        ASSERT_TRUE(QDir().mkpath(TemporaryProcessPath(finalPath)));

        ScriptedUi ui;
        ui.ExpectMessage(
            [&](const ScriptedUi::Prompt &p) {
                // With the system's reason.
                EXPECT_EQ(p.text, QStringLiteral("Не удается создать файл архива прибора \"") + finalPath
                                      + QStringLiteral("\". ") + QString::fromLocal8Bit(std::strerror(EEXIST)));
                EXPECT_EQ(p.caption, QString());
                EXPECT_EQ(p.buttons, MsgButton::Abort | MsgButton::Retry | MsgButton::Ignore);
                EXPECT_EQ(p.icon, MsgIcon::Question);
                EXPECT_EQ(p.defaultButton, MsgButton::Retry);
                EXPECT_TRUE(p.taskModal);
                if (answer == MsgButton::Retry)
                    QDir(TemporaryProcessPath(finalPath)).removeRecursively();
                return true;
            },
            answer);

        Read();
        ui.VerifyAndClear();

        EXPECT_EQ(QFile::exists(finalPath), answer == MsgButton::Retry);
        EXPECT_EQ(QFile::exists(ProcessFilePath(Name(0))), answer != MsgButton::Abort);
        EXPECT_EQ(port.HostBytes().contains(HeaderRequest(2) + RecorderProtocol::Confirm(6)
                                            + RecorderProtocol::SkipFrame()),
                  answer == MsgButton::Ignore);
        EXPECT_EQ(host.History.last(), answer == MsgButton::Abort ? QStringLiteral("Чтение отменено")
                                                                  : QStringLiteral("Чтение завершено"));
        QDir(TemporaryProcessPath(finalPath)).removeRecursively();
    }
}

// Something that is not a regular file under the temporary name (a FIFO, a link to a file outside
// Data, a folder) is not written through, not followed and not removed: the read shows its box, and
// Ignore goes on with the next process. A FIFO once made the read block for ever in write(), so an
// alarm ends the test program instead of letting it hang.
TEST_F(ReadTest, TemporaryNameHoldingSomethingElseIsLeftAlone)
{
    QTemporaryDir outside;
    const QString victim = QDir(outside.path()).filePath(QStringLiteral("victim.txt"));
    const QByteArray victimBytes("not process data");
    enum Kind { Fifo, Link, Folder };
    for (Kind kind : {Fifo, Link, Folder}) {
        SCOPED_TRACE(int(kind));
        QDir(DataFolder()).removeRecursively();
        QDir().mkpath(DataFolder());
        WriteFileBytes(victim, victimBytes);
        recorder.ClearArchive();
        // The newest process is larger than a pipe holds.
        recorder.GenerateProcesses(1, 3, 20, 10);
        recorder.GenerateProcesses(1, 5, 8000, 1);
        host.History.clear();
        port.ClearWireLog();
        clock.Advance(2000);
        const QString finalPath = ProcessFilePath(Name(1));
        const QString temporary = TemporaryProcessPath(finalPath);
        const QByteArray native = QFile::encodeName(temporary);
        if (kind == Fifo)
            ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
        else if (kind == Link)
            ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), native.constData()), 0);
        else
            ASSERT_TRUE(QDir().mkpath(temporary));

        ScriptedUi ui;
        ui.ExpectMessage(
            [&](const ScriptedUi::Prompt &p) {
                const QString box = QStringLiteral("Не удается создать файл архива прибора \"") + finalPath + QStringLiteral("\". ");
                EXPECT_TRUE(p.text.startsWith(box) && p.text.size() > box.size()) << p.text.toStdString();
                EXPECT_EQ(p.buttons, MsgButton::Abort | MsgButton::Retry | MsgButton::Ignore);
                return true;
            },
            MsgButton::Ignore);
        ::alarm(120);
        Read();
        ::alarm(0);
        ui.VerifyAndClear();

        struct stat st;
        ASSERT_EQ(::lstat(native.constData(), &st), 0);
        EXPECT_TRUE(kind == Fifo ? S_ISFIFO(st.st_mode) : kind == Link ? S_ISLNK(st.st_mode) : S_ISDIR(st.st_mode));
        EXPECT_EQ(ReadFileBytes(victim), victimBytes);
        EXPECT_FALSE(QFileInfo::exists(finalPath));
        EXPECT_FALSE(QFileInfo(finalPath).isSymLink());
        // Ignored: the next (older) process is read as usual.
        EXPECT_TRUE(port.HostBytes().contains(HeaderRequest(2) + RecorderProtocol::Confirm(6)
                                              + RecorderProtocol::SkipFrame()));
        EXPECT_EQ(ReadFileBytes(ProcessFilePath(Name(0))), Export(0));
        EXPECT_EQ(host.History.last(), QStringLiteral("Чтение завершено"));
        ::unlink(native.constData());
        QDir(temporary).removeRecursively();
    }
}

// A regular file under the temporary name is a leftover of an earlier attempt: it is replaced.
TEST_F(ReadTest, RegularLeftoverUnderTheTemporaryNameIsReplaced)
{
    recorder.GenerateProcesses(1, 4, 30, 10);
    clock.Advance(2000);
    const QString finalPath = ProcessFilePath(Name(0));
    WriteFile(TemporaryProcessPath(finalPath), QByteArray(5000, 'x'));
    Read();
    EXPECT_EQ(ReadFileBytes(finalPath), Export(0));
    EXPECT_FALSE(QFile::exists(TemporaryProcessPath(finalPath)));
}

// All samples came but the file cannot be put in place: no success is reported for it. Retry reads
// the process again, Ignore leaves it out; no temporary file stays behind.
TEST_F(ReadTest, FinishedFileThatCannotBePutInPlaceIsNotReportedAsRead)
{
    for (MsgButton answer : {MsgButton::Ignore, MsgButton::Retry}) {
        SCOPED_TRACE(MsgButtonName(answer).toStdString());
        QDir(DataFolder()).removeRecursively();
        recorder.ClearArchive();
        recorder.GenerateProcesses(1, 5, 30, 10);
        host.History.clear();
        port.ClearWireLog();
        clock.Advance(2000);
        // The finished file does not reach the disk (a folder under the final name is refused
        // earlier, before the samples are asked for).
        const QString finalPath = ProcessFilePath(Name(0));
        SafeFileFault fault;
        fault.failCommit = true;
        SetSafeFileFault(&fault);

        ScriptedUi ui;
        ui.ExpectMessage(
            [&](const ScriptedUi::Prompt &p) {
                EXPECT_EQ(p.text, QStringLiteral("Не удается создать файл архива прибора \"") + finalPath
                                      + QStringLiteral("\". ") + QString::fromLocal8Bit(std::strerror(ENOSPC)));
                if (answer == MsgButton::Retry)
                    SetSafeFileFault(nullptr);
                return true;
            },
            answer);

        Read();
        SetSafeFileFault(nullptr);
        ui.VerifyAndClear();

        EXPECT_FALSE(QFile::exists(TemporaryProcessPath(finalPath)));
        EXPECT_EQ(port.HostBytes().count(HeaderRequest(1)), answer == MsgButton::Retry ? 2 : 1);
        if (answer == MsgButton::Retry) {
            EXPECT_EQ(ReadFileBytes(finalPath), Export(0));
            EXPECT_TRUE(host.History.contains(QStringLiteral("Считан процесс: ") + Name(0)));
        } else {
            EXPECT_FALSE(host.History.contains(QStringLiteral("Считан процесс: ") + Name(0)));
            EXPECT_EQ(ReadNote1(Name(0)), QString());
        }
        EXPECT_EQ(host.Positions.last(), 30);
        EXPECT_EQ(host.History.last(), QStringLiteral("Чтение завершено"));
    }
}

// The start-up read: a recorder that never answers the version request is given up at the timer's
// second tick, six seconds after start; one that answered is read to the end though that tick
// comes during the read.
TEST_F(ReadTest, StartupTimerStopsOnlyAReadThatNeverMadeContact)
{
    for (bool answers : {false, true}) {
        SCOPED_TRACE(answers);
        VirtualClock startClock{0};
        ScopedAppClock startInForce{startClock};
        RecorderEmulator startRecorder{RecorderEmulator::DefaultClock(), 0};
        FakeSerialPort startPort{&startRecorder};
        ReadHost startHost{startClock};
        RecorderLink startLink{startHost, startPort};
        startPort.Open();
        QDir(DataFolder()).removeRecursively();
        if (answers) {
            // Long enough at the line's speed to outlast the second tick.
            startRecorder.GenerateProcesses(1, 5, 3000, 1);
            startRecorder.SetPacing(true);
        } else {
            startRecorder.Faults().Silence[RequestKey(1)] = FaultCount(-1);
        }
        qint64 ended = -1;
        startHost.StartupRead = [&] {
            startLink.ADataReadExecute();
            ended = startClock.TickCount();
        };
        startHost.OnTimer = [&] { startLink.Timer1Timer(); };
        startHost.SetStartupTimerEnabled(true);
        startClock.Advance(20000);

        ASSERT_GE(ended, 0);
        EXPECT_TRUE(startHost.TimerReleased);
        EXPECT_FALSE(startLink.LinkBusy);
        if (answers) {
            EXPECT_GT(ended, 6000);
            EXPECT_EQ(startHost.History.last(), QStringLiteral("Чтение завершено"));
            EXPECT_EQ(ReadFileBytes(ProcessFilePath(ProcessFileName(startRecorder.Process(0)))),
                      startRecorder.Process(0).ToBytes() + startRecorder.ProcessSamples(0));
        } else {
            EXPECT_GE(ended, 6000);
            EXPECT_LE(ended, 6001);
            EXPECT_EQ(startHost.History.last(), QStringLiteral("Чтение отменено"));
            EXPECT_TRUE(startLink.FirstContactPending);
        }
    }
}

TEST_F(ReadTest, ClosedPortOrBusyLinkReadsNothing)
{
    recorder.GenerateProcesses(1, 3, 20, 10);
    link.LinkBusy = true;
    link.ADataReadExecute();
    EXPECT_TRUE(link.LinkBusy);
    EXPECT_TRUE(host.History.isEmpty());
    link.LinkBusy = false;

    port.Close();
    Read();
    EXPECT_EQ(host.History.last(), QStringLiteral("COM-порт занят другой программой или не работает"));
    EXPECT_TRUE(port.HostBytes().isEmpty());
    EXPECT_EQ(DataFiles(), QStringList());
}

// The read waits for the command spacing, adding a dot to the status each 300 ms, and every text
// follows the language.
TEST_F(ReadTest, SpacingDotsAndTextsInEnglish)
{
    LanguageIndex = 1;
    recorder.GenerateProcesses(1, 3, 20, 10);
    link.NextCommandTick = 1000;
    QStringList panels;
    clock.SetPumpHook([&] {
        if (panels.isEmpty() || panels.last() != host.Panels[0])
            panels.append(host.Panels[0]);
    });

    Read();

    // Ticks 0, 300, 600 and 900 are before the spacing ends.
    EXPECT_EQ(panels.mid(0, 5), (QStringList{QStringLiteral("Reading Data from the Device...."),
                                              QStringLiteral("Reading Data from the Device....."),
                                              QStringLiteral("Reading Data from the Device......"),
                                              QStringLiteral("Reading Data from the Device......."),
                                              QStringLiteral("Reading version...")}));
    EXPECT_EQ(host.History, (QStringList{QStringLiteral("Reading Data from the Device..."),
                                          QStringLiteral("Reading version..."),
                                          QStringLiteral("Version of the device 27.03.2012"), QString(),
                                          QStringLiteral("Device type reading..."),
                                          QStringLiteral("Setting the device clock..."),
                                          QStringLiteral("Reading parameters..."),
                                          QStringLiteral("The process is read: ") + Name(0), QString(),
                                          QStringLiteral("Reading complete")}));
    EXPECT_EQ(ReadNote1(Name(0)).left(11), QStringLiteral("Was readed "));
}

} // namespace
