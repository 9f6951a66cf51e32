/*
 * Runs the job, start, stop, delete and clear commands against an in-process recorder emulator on
 * a simulated clock. A test usually sets up the recorder, fills DeviceImage and the host's list
 * rows, queues faults, a cancel or prompt answers, and then calls one command that blocks until it
 * is done. It then compares the exact bytes sent, the recorder's state, DeviceImage and the host's
 * status texts, lamp and cancel button. DeviceImage and LanguageIndex are globals shared by the
 * tests, so the fixture resets them.
 */
#include "archive/Language.h"
#include "archive/ProcessHeader.h"
#include "link/DeviceImage.h"
#include "link/FakeSerialPort.h"
#include "link/RecorderLink.h"
#include "link/RecorderProtocol.h"
#include "link/tests/LinkTestKit.h"
#include "platform/rtl/SysUtils.h"
#include "platform/testmain/ScriptedUi.h"
#include "tools/recorder-emulator/RecorderEmulator.h"

#include <gtest/gtest.h>

namespace {

// The cells a process-list row shows for a process.
QStringList ListRow(const ProcessHeader &h)
{
    // Date, time, duration, period and count are the five cells used to recognise a process. The
    // two empty cells after them take no part in the match.
    return {FormatProcessTime(0, h.StartDword(), h.StartWord()), FormatProcessTime(1, h.StartDword(), h.StartWord()),
            FormatProcessDuration(h), IntToStr(h.Period()), IntToStr(h.Count()), QString(), QString()};
}

// A header without its slot byte, to compare processes across tables.
ProcessHeader WithoutSlot(ProcessHeader h)
{
    // The parameter is a copy, so the caller's header keeps its slot. Slots follow the position in
    // the table, so a process that moves up after a delete would otherwise compare as different.
    h.SetSlot(0);
    return h;
}

// Adds to the emulated link the helpers that copy the recorder's table into DeviceImage, compare
// the two, and schedule a cancel.
class RecorderCommandsTest : public EmulatedLinkTest<> {
protected:
    RecorderCommandsTest() : EmulatedLinkTest(100000) {}

    void SetUp() override
    {
        // Expected texts are mostly Russian, which is index 0; a test that switches language need
        // not restore it for the next one.
        LanguageIndex = 0;
        DeviceImage = TDeviceImage{};
    }
    void TearDown() override { DeviceImage = TDeviceImage{}; }

    // The process table as a read of the directory leaves it: the recorder's entries, then one
    // zeroed entry.
    void ReadTable()
    {
        // Copies straight from the emulator, so nothing goes on the wire and tests can compare
        // HostBytes with the tested command alone. Entries past the zeroed one keep their old
        // contents: reading five processes and then two rewrites entries 0 to 2 and leaves 3 and 4
        // as they were.
        const int count = recorder.ProcessCount();
        for (int i = 0; i < count; ++i)
            DeviceImage.ProcessTable[i] = recorder.Process(i);
        DeviceImage.ProcessTable[count] = ProcessHeader{};
        DeviceImage.ProcessCount = count;
    }
    QList<ProcessHeader> RecorderTable() const
    {
        // The casts are needed because this helper is const while the emulator's accessors are
        // not.
        QList<ProcessHeader> table;
        for (int i = 0; i < const_cast<RecorderEmulator &>(recorder).ProcessCount(); ++i)
            table.append(WithoutSlot(const_cast<RecorderEmulator &>(recorder).Process(i)));
        return table;
    }
    void ExpectSameImage(const TDeviceImage &image) const
    {
        EXPECT_EQ(DeviceImage.HeaderBuffer, image.HeaderBuffer);
        // Compares the whole table, including entries past ProcessCount, so a stray shift or
        // zeroing beyond the live processes is caught too.
        for (int i = 0; i < TDeviceImage::TableSize; ++i)
            EXPECT_EQ(DeviceImage.ProcessTable[i], image.ProcessTable[i]) << i;
        EXPECT_EQ(DeviceImage.ProcessCount, image.ProcessCount);
        EXPECT_EQ(DeviceImage.JobStartDelay, image.JobStartDelay);
        EXPECT_EQ(DeviceImage.JobSampleCount, image.JobSampleCount);
        EXPECT_EQ(DeviceImage.JobPeriod, image.JobPeriod);
    }
    void CancelAfter(qint64 ms)
    {
        // Must be called before the command it is to cancel: the command blocks, and the click
        // arrives while it waits on the simulated clock.
        clock.CallAfter(ms, [this] { link.btnLinkCancelClick(); });
    }

    // Answers message boxes from expectations queued in advance and records the prompts shown.
    ScriptedUi ui;
};

// ---- job

TEST_F(RecorderCommandsTest, WriteJobPutsTheJobOnTheWireAndTheRecorderTakesIt)
{
    DeviceImage.JobStartDelay = 90;
    DeviceImage.JobSampleCount = 1441;
    DeviceImage.JobPeriod = 1;
    // The recorder starts out with 1441, the very value being written, so it is changed first to
    // make the check below prove that the write arrived.
    recorder.State().JobSampleCount = 100;
    ASSERT_TRUE(link.WriteJob());
    // A frame opens with the command byte and its complement, 04 and FB. Then come 90 as 5A00 and
    // 1441 as A105, low byte first, and the period 01; two more bytes close the frame.
    EXPECT_EQ(port.HostBytes(), Hex("04FB5A00A105010802"));
    EXPECT_EQ(recorder.State().JobStartDelay, 90);
    EXPECT_EQ(recorder.State().JobSampleCount, 1441);
    EXPECT_EQ(recorder.State().JobPeriod, 1);
    EXPECT_EQ(host.History,
              (QStringList{"Запись задания...", "Задание на процесс регистрации изменено"}));
    EXPECT_FALSE(link.LinkBusy);
    EXPECT_FALSE(host.CancelVisible);
}

TEST_F(RecorderCommandsTest, ReadJobRetriesABadChecksumAndSilenceThenFillsTheJob)
{
    // A negative delay checks that the sign survives the trip over the wire.
    recorder.State().JobStartDelay = -5;
    recorder.State().JobSampleCount = 21706;
    recorder.State().JobPeriod = 240;
    recorder.Faults().Corrupt[RequestKey(3)] = FaultCount(1);
    recorder.Faults().Silence[RequestKey(3)] = FaultCount(1);
    ASSERT_TRUE(link.ReadJob());
    // One corrupted answer, one silence and one good answer make three requests.
    EXPECT_EQ(FramesSent(Hex("03FC")), 3);
    EXPECT_EQ(DeviceImage.JobStartDelay, -5);
    EXPECT_EQ(DeviceImage.JobSampleCount, 21706);
    EXPECT_EQ(DeviceImage.JobPeriod, 240);
    // The closing text of a read goes to a status panel, so the history holds just the opening
    // line. A write puts both in the history.
    EXPECT_EQ(host.Panels[1], "Задание считано");
    EXPECT_EQ(host.History, QStringList{"Чтение задания..."});
}

TEST_F(RecorderCommandsTest, JobCommandsRunInsideTheCallersFrameAndAreRefusedByAnother)
{
    LinkOperation::Options options;
    options.Spacing = CommandSpacing::None;
    {
        LinkOperation frame(link, options);
        ASSERT_TRUE(frame.Held());
        // Another operation holds the link: the frameless forms send nothing.
        EXPECT_FALSE(link.ReadJob());
        EXPECT_FALSE(link.WriteJob());
        EXPECT_TRUE(port.HostBytes().isEmpty());
        // Inside the frame that holds it they run.
        EXPECT_TRUE(link.ReadJob(frame));
        // The command borrowed the caller's frame and must not release it. The link becomes free
        // when the frame leaves its scope.
        EXPECT_TRUE(link.LinkBusy);
    }
    EXPECT_FALSE(link.LinkBusy);
}

TEST_F(RecorderCommandsTest, CancelledJobCommandsReportAndKeepTheJob)
{
    // A fault count of -1 does not run out, so the commands keep retrying until the cancel.
    recorder.Faults().Silence[RequestKey(3)] = FaultCount(-1);
    recorder.Faults().Silence[RequestKey(4)] = FaultCount(-1);
    DeviceImage.JobSampleCount = 77;
    CancelAfter(5000);
    EXPECT_FALSE(link.ReadJob());
    // A cancelled read must leave the job in DeviceImage untouched; 77 was put there as a marker.
    EXPECT_EQ(DeviceImage.JobSampleCount, 77);
    EXPECT_EQ(host.History.last(), "Чтение отменено");
    CancelAfter(5000);
    EXPECT_FALSE(link.WriteJob());
    EXPECT_EQ(host.History.last(), "Запись отменена");
    // Still the recorder's initial value: the 77 in DeviceImage did not reach it.
    EXPECT_EQ(recorder.State().JobSampleCount, 1441);
    EXPECT_FALSE(link.LinkBusy);
    EXPECT_EQ(host.Lamp, LinkLamp::Idle);
}

// ---- start and stop

TEST_F(RecorderCommandsTest, StartAndStopAnswers)
{
    using A = RecorderFaults::Answer;
    // Each row gives the command, whether the recorder is already running, the answer fault and
    // the expected closing status.
    struct Case {
        bool start;
        bool running;
        A fault;
        const char *status; // nullptr: the link-error box
    } cases[] = {
        {true, false, A::Normal, "Процесс запущен"},
        {true, true, A::Normal, "Процесс уже был запущен ранее"},
        {true, false, A::Garbage, nullptr},
        {false, true, A::Normal, "Процесс остановлен"},
        {false, false, A::Normal, "Процесс уже был остановлен ранее"},
        {false, true, A::Garbage, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.start ? "start" : "stop") + (c.running ? " running " : " stopped ")
                     + (c.status ? c.status : "box"));
        // A fresh recorder for each case, started at the clock's current tick, so no running state
        // or fault carries over from the previous case.
        RecorderEmulator device{RecorderEmulator::DefaultClock(), clock.TickCount()};
        port.SetPeer(&device);
        if (c.running) {
            // The start frame is handed to the recorder directly, bypassing the link, so it does
            // not show up in the bytes checked for this case. Transmit then moves the recorder
            // 1000 ms on to deal with the answer.
            device.Receive(RecorderProtocol::StartFrame(), clock.TickCount());
            device.Transmit(clock.TickCount() + 1000);
            ASSERT_TRUE(device.State().Running);
        }
        (c.start ? device.Faults().StartAnswer : device.Faults().StopAnswer) = c.fault;
        (c.start ? device.Faults().StartAnswerCount : device.Faults().StopAnswerCount) = FaultCount(-1);
        host.History.clear();
        port.ClearWireLog();
        if (!c.status)
            ui.ExpectMessage("Ошибка связи с прибором", MsgButton::Ok);
        c.start ? link.AProcStartExecute() : link.AProcStopExecute();
        ui.VerifyAndClear();
        // The same four bytes are expected for garbage answers as for good ones, so a bad answer
        // is not retried. The last two bytes of the stop frame are the complements of those in the
        // start frame.
        EXPECT_EQ(port.HostBytes(), c.start ? Hex("0DF23F5A") : Hex("0EF1C0A5"));
        if (c.status) {
            EXPECT_EQ(host.History.value(host.History.size() - 1), QString::fromUtf8(c.status));
        }
        EXPECT_FALSE(link.LinkBusy);
        EXPECT_FALSE(host.CancelVisible);
        // The lamp returns to idle even after a garbage answer; silence, tested next, leaves it at
        // error.
        EXPECT_EQ(host.Lamp, LinkLamp::Idle);
    }
    // The last case's recorder ended with its loop pass, so the port goes back to the fixture's
    // own.
    port.SetPeer(&recorder);
}

TEST_F(RecorderCommandsTest, StartAgainstASilentRecorderTriesOnceAndLeavesTheLampRed)
{
    recorder.Faults().Silence[RequestKey(0x0D)] = FaultCount(-1);
    ui.ExpectMessage("Ошибка связи с прибором", MsgButton::Ok);
    link.AProcStartExecute();
    // One frame only, although the silence has no end: start gives up after a single try, where
    // the job, delete and clear commands repeat until cancelled.
    EXPECT_EQ(port.HostBytes(), Hex("0DF23F5A"));
    EXPECT_EQ(host.Lamp, LinkLamp::Error);
    EXPECT_FALSE(host.CancelVisible);
    EXPECT_FALSE(link.LinkBusy);
    EXPECT_EQ(ui.Prompts().value(0).buttons, MsgButtons(MsgButton::Ok));
}

TEST_F(RecorderCommandsTest, StartAndStopNeedTheOpenPortAndAFreeLink)
{
    // A busy link refuses the command before any status text is written.
    link.LinkBusy = true;
    link.AProcStartExecute();
    EXPECT_TRUE(host.History.isEmpty());
    link.LinkBusy = false;

    port.Close();
    // English is chosen to check that the port message follows the language as well.
    LanguageIndex = 1;
    link.AProcStopExecute();
    EXPECT_EQ(host.History, QStringList{"COM-port is occupied by another program or not working"});
    EXPECT_TRUE(port.HostBytes().isEmpty());
    EXPECT_FALSE(link.LinkBusy);
}

TEST_F(RecorderCommandsTest, StopRightAfterStartWaitsForTheCommandSpacing)
{
    link.AProcStartExecute();
    // Tick of the first wire entry, taken before the log is cleared so that the stop's first entry
    // can be measured against it.
    const qint64 started = port.WireLog().first().Tick;
    port.ClearWireLog();
    link.AProcStopExecute();
    EXPECT_GE(port.WireLog().first().Tick - started, RecorderLink::CommandSpacingMs);
    EXPECT_EQ(host.History.last(), "Процесс остановлен");
}

// ---- mapping list rows to the recorder's table

TEST_F(RecorderCommandsTest, RowMapsToTheEntryWhoseFiveTextsAllMatch)
{
    recorder.GenerateProcesses(4, 3, 30, 2);
    ReadTable();
    for (int i = 0; i < 4; ++i)
        host.ListRows.append(ListRow(DeviceImage.ProcessTable[i]));
    host.ListRows.append(QStringList{}); // an empty row
    // Rows count from 1 and table entries from 0, so row 1 gives entry 0. 255 means that no entry
    // matches.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(link.StringGridProcessListRowToNumProcess(i + 1), i);
    EXPECT_EQ(link.StringGridProcessListRowToNumProcess(5), 255);

    // Any one cell different: no entry.
    for (int column = 0; column < 5; ++column) {
        SCOPED_TRACE(column);
        // Rebuilt for each column, so that one cell at a time differs. Index 2 in ListRows is row
        // 3, showing entry 2.
        QStringList row = ListRow(DeviceImage.ProcessTable[2]);
        row[column] += QLatin1Char('0');
        host.ListRows[2] = row;
        EXPECT_EQ(link.StringGridProcessListRowToNumProcess(3), 255);
    }
}

TEST_F(RecorderCommandsTest, EntriesLeftOverPastTheEndOfTheTableMatchNoRow)
{
    // An earlier read saw five processes; the recorder now holds two.
    recorder.GenerateProcesses(5, 3, 30, 2);
    ReadTable();
    const ProcessHeader gone = DeviceImage.ProcessTable[4];
    // Removed from the highest number down, so the numbers of those still to be removed do not
    // shift.
    recorder.DeleteProcess(4);
    recorder.DeleteProcess(3);
    recorder.DeleteProcess(2);
    ReadTable();
    // Proves the trap is set: the second read zeroed entry 2 and left entry 4, whose texts equal
    // the row's. The lookup must still not return it, or the command would ask the recorder to
    // delete a slot that it no longer has.
    ASSERT_EQ(DeviceImage.ProcessTable[4], gone);
    host.ListRows = {ListRow(gone)};
    host.SelectionTop = host.SelectionBottom = 1;
    EXPECT_EQ(link.StringGridProcessListRowToNumProcess(1), 255);
    // Finding nothing to delete counts as success, so the result is true with no frame sent and no
    // question asked.
    EXPECT_TRUE(link.ADeleteGaugeProcessExecute());
    EXPECT_EQ(host.History.last(), "Этих данных в приборе нет");
    EXPECT_TRUE(port.HostBytes().isEmpty());
}

// ---- delete

TEST_F(RecorderCommandsTest, DeleteSkipsTheRowNotInTheRecorderAndCompactsBothTables)
{
    recorder.GenerateProcesses(5, 3, 30, 2);
    ReadTable();
    const QList<ProcessHeader> before = RecorderTable();
    // Process 2 with another day: just its date cell tells it apart from the real one. Days 1 and
    // 2 exist in every month, so the changed date stays valid.
    ProcessHeader stranger = before[2];
    stranger.SetDay(stranger.Day() == 1 ? 2 : 1);
    // Rows: P0, P1, a process only the computer has, P3, P4.
    host.ListRows = {ListRow(before[0]), ListRow(before[1]), ListRow(stranger), ListRow(before[3]), ListRow(before[4])};
    // Covers P1, the stranger and P3. The stranger must be passed over without ending the run.
    host.SelectionTop = 2;
    host.SelectionBottom = 4;
    recorder.Faults().DeleteEchoExtra = Hex("55AA"); // bytes before the echo
    ui.ExpectMessage(
        [](const ScriptedUi::Prompt &p) {
            return p.text
                       == "Вы действительно хотите удалить \"выбранные процессы\" из архива прибора?\n"
                          "Восстановление данных будет невозможно."
                   && p.buttons == (MsgButton::Yes | MsgButton::No) && p.defaultButton == MsgButton::No
                   && p.icon == MsgIcon::Question && p.taskModal;
        },
        MsgButton::Yes);

    EXPECT_TRUE(link.ADeleteGaugeProcessExecute());

    // P1 is slot 2; once it is gone P3 sits in position 2, slot 3.
    EXPECT_EQ(port.HostBytes(), Hex("07F802") + Hex("0707") + Hex("07F803") + Hex("0707"));
    // P2 survives, although the stranger's row resembles it.
    EXPECT_EQ(RecorderTable(), (QList<ProcessHeader>{before[0], before[2], before[4]}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(WithoutSlot(DeviceImage.ProcessTable[i]), RecorderTable()[i]);
        // After the shift each image entry carries the slot of its new position, so the next
        // lookup addresses the right process.
        EXPECT_EQ(DeviceImage.ProcessTable[i].Slot(), i + 1);
    }
    EXPECT_EQ(DeviceImage.ProcessCount, 5); // as the last read left it
    EXPECT_EQ(host.History, (QStringList{"Удаление процесса в приборе", "Команда удаления процесса", "Процесс удален"}));
    EXPECT_FALSE(host.CancelVisible);
    EXPECT_FALSE(link.LinkBusy);
    EXPECT_EQ(host.Lamp, LinkLamp::Idle);
}

TEST_F(RecorderCommandsTest, DeleteRetriesAWrongAnswerAndTakesASilentConfirmationAsDone)
{
    recorder.GenerateProcesses(2, 3, 30, 2);
    ReadTable();
    const QList<ProcessHeader> before = RecorderTable();
    host.ListRows = {ListRow(before[0]), ListRow(before[1])};
    host.SelectionTop = host.SelectionBottom = 1;
    recorder.Faults().Corrupt[RequestKey(7)] = FaultCount(1);
    recorder.Faults().DeleteEchoSilent = FaultCount(1);
    ui.ExpectMessage("\"выбранный процесс\"", MsgButton::Yes);
    EXPECT_TRUE(link.ADeleteGaugeProcessExecute());
    // The spoiled answer makes the request go out twice, while the confirmation 0707 goes out once
    // and is not repeated when its echo is missing. Two requests and one confirmation remove a
    // single process.
    EXPECT_EQ(port.HostBytes(), Hex("07F801") + Hex("07F801") + Hex("0707"));
    EXPECT_EQ(RecorderTable(), QList<ProcessHeader>{before[1]});
    EXPECT_EQ(WithoutSlot(DeviceImage.ProcessTable[0]), before[1]);
    EXPECT_EQ(host.History.last(), "Процесс удален");
}

TEST_F(RecorderCommandsTest, DeletingTheLastEntryZeroesEntry49AndKeepsEachPositionsSlot)
{
    recorder.GenerateProcesses(3, 3, 30, 2);
    ReadTable();
    // Entries past the zeroed one are left from earlier reads.
    for (int i = 4; i < TDeviceImage::TableSize; ++i) {
        // Fills the tail with copies of entries 0 to 2, each given the slot of its position. Entry
        // 49 becomes a copy of entry 1 with slot 50, as 49 % 3 is 1.
        DeviceImage.ProcessTable[i] = DeviceImage.ProcessTable[i % 3];
        DeviceImage.ProcessTable[i].SetSlot(i + 1);
    }
    const ProcessHeader lastBefore = DeviceImage.ProcessTable[49];
    host.ListRows = {ListRow(DeviceImage.ProcessTable[2])};
    host.SelectionTop = host.SelectionBottom = 1;
    ui.ExpectMessage("", MsgButton::Yes);
    EXPECT_TRUE(link.ADeleteGaugeProcessExecute());
    EXPECT_EQ(port.HostBytes(), Hex("07F803") + Hex("0707"));
    EXPECT_EQ(recorder.ProcessCount(), 2);
    // The shift has nothing to bring into entry 49, so it is zeroed.
    EXPECT_EQ(DeviceImage.ProcessTable[49], ProcessHeader{});
    ProcessHeader moved = lastBefore;
    // Entry 48 takes what was in entry 49 but keeps its own slot: 49, not 50.
    moved.SetSlot(49);
    EXPECT_EQ(DeviceImage.ProcessTable[48], moved);
    // The zeroed end moved into position 2 with that position's slot.
    ProcessHeader end;
    // Entry 2 took the zeroed entry 3. It is therefore zero except for slot 3, and does not equal
    // a plain empty header.
    end.SetSlot(3);
    EXPECT_EQ(DeviceImage.ProcessTable[2], end);
}

TEST_F(RecorderCommandsTest, DeleteWithNothingToDoSendsNothing)
{
    recorder.GenerateProcesses(2, 3, 30, 2);
    ReadTable();
    ProcessHeader stranger = DeviceImage.ProcessTable[0];
    // One sample more than the recorder's process makes the count cell differ, which is enough for
    // no match.
    stranger.SetCount(stranger.Count() + 1);

    // Empty list, no selection, a row the recorder lacks. No question in any of them.
    struct Case {
        QList<QStringList> rows;
        // Used for both ends of the selection; 0 means that no row is selected.
        int top;
        const char *status;
    } cases[] = {
        {{}, 1, "Нет выбраных данных"},
        {{ListRow(DeviceImage.ProcessTable[0])}, 0, "Нет выбраных данных"},
        {{ListRow(stranger)}, 1, "Этих данных в приборе нет"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        host.ListRows = c.rows;
        host.SelectionTop = host.SelectionBottom = c.top;
        host.History.clear();
        // Lets the command spacing run out, so one case's timing does not affect the next.
        clock.Advance(RecorderLink::CommandSpacingMs);
        EXPECT_TRUE(link.ADeleteGaugeProcessExecute());
        EXPECT_EQ(host.History.last(), QString::fromUtf8(c.status));
        EXPECT_TRUE(port.HostBytes().isEmpty());
        EXPECT_FALSE(link.LinkBusy);
    }
    EXPECT_TRUE(ui.Prompts().isEmpty());
}

TEST_F(RecorderCommandsTest, DeleteDeclinedRefusedOrWithoutSender)
{
    recorder.GenerateProcesses(2, 3, 30, 2);
    ReadTable();
    host.ListRows = {ListRow(DeviceImage.ProcessTable[0]), ListRow(DeviceImage.ProcessTable[1])};
    host.SelectionTop = 1;
    host.SelectionBottom = 2;

    ui.ExpectMessage("\"выбранные процессы\"", MsgButton::No);
    EXPECT_FALSE(link.ADeleteGaugeProcessExecute());
    EXPECT_TRUE(port.HostBytes().isEmpty());
    // The opening status is written before the question, and declining adds no text after it.
    EXPECT_EQ(host.History.last(), "Удаление процесса в приборе");

    // Another operation holds the link: no question, nothing sent.
    link.LinkBusy = true;
    // The link is checked before the question: no second answer is queued here, and the prompt
    // count at the end stays at 1.
    EXPECT_FALSE(link.ADeleteGaugeProcessExecute());
    link.LinkBusy = false;
    EXPECT_TRUE(port.HostBytes().isEmpty());

    // The combined delete: no question and no closing status.
    host.History.clear();
    // Passing false leaves out both the question and the closing status, for a caller that goes on
    // with further work. Both selected processes go, yet the command status appears once.
    EXPECT_TRUE(link.ADeleteGaugeProcessExecute(false));
    EXPECT_EQ(recorder.ProcessCount(), 0);
    EXPECT_EQ(host.History, (QStringList{"Удаление процесса в приборе", "Команда удаления процесса"}));
    EXPECT_EQ(ui.Prompts().size(), 1);
}

TEST_F(RecorderCommandsTest, CancelledDeleteReportsAndKeepsTheRestOfTheTable)
{
    recorder.GenerateProcesses(3, 3, 30, 2);
    ReadTable();
    for (int i = 0; i < 3; ++i)
        host.ListRows.append(ListRow(DeviceImage.ProcessTable[i]));
    host.SelectionTop = 1;
    host.SelectionBottom = 3;
    // Once the first process is gone the recorder falls silent until the user cancels.
    clock.SetPumpHook([this] {
        // The silence cannot be set beforehand, since the first delete has to succeed. The hook
        // runs while the command waits and acts as soon as the count drops from 3 to 2.
        if (recorder.ProcessCount() == 2)
            recorder.Faults().Silence[RequestKey(7)] = FaultCount(-1);
    });
    ui.ExpectMessage("", MsgButton::Yes);
    CancelAfter(8000);
    EXPECT_FALSE(link.ADeleteGaugeProcessExecute());
    // The hook is removed so that it does not keep changing the recorder's faults after the
    // command.
    clock.SetPumpHook(nullptr);
    EXPECT_EQ(host.History.last(), "Команда отменена");
    EXPECT_EQ(recorder.ProcessCount(), 2);
    // One delete through; then the second row's process, now in position 1, until the cancel.
    const QByteArray sent = port.HostBytes();
    EXPECT_TRUE(sent.startsWith(Hex("07F8010707")));
    // Skips the first delete: three bytes of request and two of confirmation.
    const QByteArray rest = sent.mid(5);
    EXPECT_GE(rest.size(), 6);
    // Also fails if the length is not a multiple of three, so neither a partial frame nor a 0707
    // can hide in the rest.
    EXPECT_EQ(rest, Hex("07F801").repeated(rest.size() / 3));
    // The image was shifted right after the first delete and stays so despite the cancel: the
    // process in row 2 is now entry 0.
    EXPECT_EQ(link.StringGridProcessListRowToNumProcess(2), 0);
    EXPECT_FALSE(link.LinkBusy);
    EXPECT_FALSE(host.CancelVisible);
    EXPECT_EQ(host.Lamp, LinkLamp::Idle);
}

// ---- clear

TEST_F(RecorderCommandsTest, ClearAsksThenEmptiesTheRecorderButNotTheImage)
{
    recorder.GenerateProcesses(3, 3, 30, 2);
    ReadTable();
    // A full copy, as the command works on the global DeviceImage.
    const TDeviceImage image = DeviceImage;
    ui.ExpectMessage(
        [](const ScriptedUi::Prompt &p) {
            return p.text.startsWith("Вы действительно хотите ПОЛНОСТЬЮ ОЧИСТИТЬ архив прибора?\n")
                   && p.defaultButton == MsgButton::No && p.icon == MsgIcon::Question;
        },
        MsgButton::Yes);
    recorder.Faults().Corrupt[RequestKey(8)] = FaultCount(1);
    EXPECT_TRUE(link.AClearGaugeArchExecute());
    // The corrupted first answer causes one repeat of the whole frame.
    EXPECT_EQ(port.HostBytes(), Hex("08F71BF9") + Hex("08F71BF9"));
    EXPECT_EQ(recorder.ProcessCount(), 0);
    EXPECT_EQ(host.History, (QStringList{"Команда очистки архива...", "Архив очищен"}));
    // The image still lists three processes although the recorder is empty; a new directory read
    // is needed to bring them into step.
    ExpectSameImage(image);
    EXPECT_FALSE(host.CancelVisible);
}

TEST_F(RecorderCommandsTest, CancellingAClearAgainstASilentRecorderChangesNothing)
{
    recorder.GenerateProcesses(3, 3, 30, 2);
    ReadTable();
    const TDeviceImage image = DeviceImage;
    recorder.Faults().Silence[RequestKey(8)] = FaultCount(-1);
    ui.ExpectMessage("", MsgButton::Yes);
    CancelAfter(7000);
    EXPECT_FALSE(link.AClearGaugeArchExecute());
    EXPECT_EQ(host.History.last(), "Команда отменена");
    // At least two frames show that the clear kept retrying until the cancel. The exact number
    // depends on the timeouts.
    EXPECT_GE(FramesSent(Hex("08F71BF9")), 2);
    EXPECT_EQ(recorder.ProcessCount(), 3);
    ExpectSameImage(image);
    EXPECT_FALSE(link.LinkBusy);
    EXPECT_EQ(host.Lamp, LinkLamp::Idle);
}

TEST_F(RecorderCommandsTest, ClearDeclinedOrRefusedSendsNothing)
{
    ui.ExpectMessage("", MsgButton::No);
    EXPECT_FALSE(link.AClearGaugeArchExecute());
    link.LinkBusy = true;
    // The one queued answer was used up by the call above.
    EXPECT_FALSE(link.AClearGaugeArchExecute()); // no question either
    link.LinkBusy = false;
    EXPECT_TRUE(port.HostBytes().isEmpty());
    // Unlike delete, clear writes no status before its question, so declining leaves the history
    // empty.
    EXPECT_TRUE(host.History.isEmpty());
}

TEST_F(RecorderCommandsTest, TextsFollowTheLanguage)
{
    recorder.GenerateProcesses(1, 3, 30, 2);
    const char *done[] = {"Архив очищен", "Archive cleared", "Archiv geloscht", "Archive efface"};
    const char *question[] = {"ПОЛНОСТЬЮ", "COMPLETELY", "komplett", "EFFACER"};
    // The first pass empties the recorder and the later ones clear an empty archive, which must
    // succeed in the same way. Each question is matched by one word in the current language.
    for (int language = 0; language < 4; ++language) {
        LanguageIndex = language;
        ui.ExpectMessage(question[language], MsgButton::Yes);
        EXPECT_TRUE(link.AClearGaugeArchExecute());
        EXPECT_EQ(host.History.last(), QString::fromUtf8(done[language]));
    }
    LanguageIndex = 0;
}

} // namespace
