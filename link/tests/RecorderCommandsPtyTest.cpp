/*
 * Drives the link's commands in one long sequence against a recorder running as a separate
 * process, so each block starts from what the block before it left behind. Results are checked
 * from both ends: DeviceImage, return values and status texts while the port is open, then the
 * recorder's saved state once its process has ended. Each prompt's answer is queued before the
 * command that asks for it, because the commands run to completion inside the call.
 */
#include "archive/Language.h"
#include "link/DeviceImage.h"
#include "link/RecorderLink.h"
#include "link/tests/LinkTestKit.h"
#include "platform/rtl/SysUtils.h"
#include "platform/testmain/ScriptedUi.h"
#include "tools/recorder-emulator/RecorderEmulator.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Real time, the real port component and the emulator program on a pseudo-terminal: delete one
// process, write and read back the job, start and stop a registration, clear the archive; the
// recorder's state file written when the program ends shows what it took.
TEST(RecorderCommandsPty, EveryCommandAgainstTheEmulatorProgram)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString device = dir.filePath(QStringLiteral("recorder"));
    const QString image = dir.filePath(QStringLiteral("flash.bin"));
    QProcess emulator;
    ASSERT_TRUE(StartEmulatorProgram(emulator, device,
                                     {QStringLiteral("--generate"), QStringLiteral("3"), QStringLiteral("--image"),
                                      image, QStringLiteral("--pace"), QStringLiteral("--quiet")}));

    const ScopedLinkState state(0);
    PtyLink pty(dir.path(), 5, device);
    FakeLinkHost &host = pty.host;
    RecorderLink &link = pty.link;
    ASSERT_TRUE(pty.Open());
    ScriptedUi ui;
    // The frame ends when the lambda returns. The commands below take the link themselves and
    // would be refused while a frame still held it.
    const auto readTable = [&link] {
        LinkOperation frame(link, {CommandSpacing::None, QString()});
        return link.ReadDeviceDirectory();
    };

    ASSERT_EQ(readTable(), 0);
    ASSERT_EQ(DeviceImage.ProcessCount, 3);
    // Copies, since the next directory read overwrites the table they come from.
    const ProcessHeader middle = DeviceImage.ProcessTable[1];
    const ProcessHeader last = DeviceImage.ProcessTable[2];
    host.ListRows = {{FormatProcessTime(0, middle.StartDword(), middle.StartWord()),
                      FormatProcessTime(1, middle.StartDword(), middle.StartWord()), FormatProcessDuration(middle),
                      IntToStr(middle.Period()), IntToStr(middle.Count())}};
    // Selection rows count from 1: this picks the single listed row, which shows table entry 1.
    // The command has to find the process by the row's texts, not by its row number.
    host.SelectionTop = host.SelectionBottom = 1;
    ui.ExpectMessage(QStringLiteral("\"выбранный процесс\""), MsgButton::Yes);
    EXPECT_TRUE(link.ADeleteGaugeProcessExecute());
    EXPECT_EQ(host.History.last(), QStringLiteral("Процесс удален"));
    ASSERT_EQ(readTable(), 0);
    EXPECT_EQ(DeviceImage.ProcessCount, 2);
    // With entry 1 of three deleted, the former entry 2 must now be at index 1.
    EXPECT_EQ(DeviceImage.ProcessTable[1].Count(), last.Count());
    EXPECT_EQ(DeviceImage.ProcessTable[1].StartDword(), last.StartDword());

    DeviceImage.JobStartDelay = 90;
    DeviceImage.JobSampleCount = 1441;
    DeviceImage.JobPeriod = 1;
    EXPECT_TRUE(link.WriteJob());
    // Cleared so that the values checked after ReadJob must have come from the recorder.
    DeviceImage.JobStartDelay = 0;
    DeviceImage.JobSampleCount = 0;
    DeviceImage.JobPeriod = 0;
    EXPECT_TRUE(link.ReadJob());
    EXPECT_EQ(DeviceImage.JobStartDelay, 90);
    EXPECT_EQ(DeviceImage.JobSampleCount, 1441);
    EXPECT_EQ(DeviceImage.JobPeriod, 1);

    link.AProcStartExecute();
    EXPECT_EQ(host.History.last(), QStringLiteral("Процесс запущен"));
    link.AProcStartExecute();
    EXPECT_EQ(host.History.last(), QStringLiteral("Процесс уже был запущен ранее"));
    link.AProcStopExecute();
    EXPECT_EQ(host.History.last(), QStringLiteral("Процесс остановлен"));

    ui.ExpectMessage(QStringLiteral("ПОЛНОСТЬЮ ОЧИСТИТЬ"), MsgButton::Yes);
    EXPECT_TRUE(link.AClearGaugeArchExecute());
    EXPECT_EQ(host.History.last(), QStringLiteral("Архив очищен"));

    link.CloseComPort();
    emulator.terminate();
    // Half an hour in milliseconds. The wait has to precede LoadState, as the files are complete
    // only after the program has ended.
    ASSERT_TRUE(emulator.waitForFinished(30 * 60 * 1000));
    RecorderEmulator saved;
    ASSERT_TRUE(saved.LoadState(image, image + QStringLiteral(".ini"), 0));
    // The clear removed the processes but left the job written earlier in place.
    EXPECT_EQ(saved.ProcessCount(), 0);
    EXPECT_FALSE(saved.State().Running);
    EXPECT_EQ(saved.State().JobStartDelay, 90);
    EXPECT_EQ(saved.State().JobSampleCount, 1441);
}
