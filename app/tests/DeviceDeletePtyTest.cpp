#include "AppTestKit.h"

#include "app/ProcessList.h"
#include "link/DeviceImage.h"
#include "link/tests/LinkTestKit.h"
#include "platform/testmain/TestFiles.h"

#include <QAction>
#include <QProcess>
#include <QTimer>

// Real time: the program's window over the emulator program on a pseudo-terminal. The Device,
// Delete menu action reaches the recorder (an action without a handler would send nothing); the
// combined delete started while a read holds the link deletes nothing anywhere and says why.
TEST_F(AppFixture, DeviceDeleteMenuAndCombinedDeleteAgainstTheEmulatorProgram)
{
    const QString device = home.filePath(QStringLiteral("recorder"));
    const QString wire = home.filePath(QStringLiteral("wire.log"));
    QProcess emulator;
    ASSERT_TRUE(StartEmulatorProgram(emulator, device,
                                     {QStringLiteral("--generate"), QStringLiteral("3"), QStringLiteral("--log"), wire}));
    Ini().WriteString("Config", "LangId", "Rus");
    Ini().WriteString("Ports", "COM1", device);
    TestForm &f = NewForm();
    f.FormCreate();
    f.ReleaseStartupTimer();
    auto deletesOnTheWire = [&wire] { return int(ReadFileBytes(wire).count("  delete\n")); };

    f.TForm1::ADataReadExecute();
    ASSERT_EQ(ArchiveProcessFiles().size(), 3);
    ASSERT_EQ(DeviceImage.ProcessCount, 3);

    f.StringGridProcessList->SetRow(2);
    ui.ExpectMessage(QStringLiteral("\"выбранный процесс\" из архива прибора?"), MsgButton::Yes);
    f.ADeleteGaugeProcess->trigger();
    ui.VerifyAndClear();
    EXPECT_EQ(f.StatusPanelText(0), QStringLiteral("Процесс удален"));
    EXPECT_EQ(deletesOnTheWire(), 1);
    EXPECT_EQ(ArchiveProcessFiles().size(), 3); // the recorder's delete leaves the computer's files

    // The combined delete fires while the next read waits for its command spacing.
    f.StringGridProcessList->SetRow(1);
    QString said;
    QTimer::singleShot(100, &f, [&] {
        f.ADeleteProcessTotal->trigger();
        said = f.StatusPanelText(0);
    });
    ui.ExpectMessage(QStringLiteral("ПОЛНОСТЬЮ УДАЛИТЬ"), MsgButton::Yes);
    f.TForm1::ADataReadExecute();
    ui.VerifyAndClear();
    EXPECT_EQ(said, QStringLiteral("Прибор занят другой операцией, ничего не удалено"));
    EXPECT_EQ(deletesOnTheWire(), 1);
    EXPECT_EQ(ArchiveProcessFiles().size(), 3);
    EXPECT_EQ(DeviceImage.ProcessCount, 2); // as the read found the recorder

    f.Link().CloseComPort();
    emulator.terminate();
    emulator.waitForFinished(5000);
}
