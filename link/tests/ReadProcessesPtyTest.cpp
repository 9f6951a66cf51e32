#include "archive/ArchiveFiles.h"
#include "archive/Language.h"
#include "link/DeviceImage.h"
#include "link/RecorderLink.h"
#include "link/tests/LinkTestKit.h"
#include "platform/rtl/AppPaths.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Real time: the emulator program with three processes on a pseudo-terminal, answering at the
// line speed of 38400 baud, the real port component, and the whole read. Every file must equal
// what the emulator exports for it (compared by cmp).
TEST(ReadProcessesPty, ThreeProcessesEqualTheEmulatorsExport)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString device = dir.filePath(QStringLiteral("recorder"));
    const QString exported = dir.filePath(QStringLiteral("export"));
    QProcess emulator;
    ASSERT_TRUE(StartEmulatorProgram(emulator, device,
                                     {QStringLiteral("--generate"), QStringLiteral("3"), QStringLiteral("--channels"),
                                      QStringLiteral("4"), QStringLiteral("--samples"), QStringLiteral("300"),
                                      QStringLiteral("--export-processes"), exported, QStringLiteral("--pace"),
                                      QStringLiteral("--quiet")}));
    const QStringList expected = QDir(exported).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(expected.size(), 3);

    const QString app = dir.filePath(QStringLiteral("app"));
    QDir().mkpath(app);
    const ScopedLinkState state(0, app);

    PtyLink pty(dir.path(), 7, device);
    FakeLinkHost &host = pty.host;
    RecorderLink &link = pty.link;
    ASSERT_TRUE(pty.Open());

    link.ADataReadExecute();

    EXPECT_EQ(host.History.last(), QStringLiteral("Чтение завершено")) << host.History.join('\n').toStdString();
    EXPECT_EQ(DeviceImage.ProcessCount, 3);
    QStringList read = QDir(DataFolder()).entryList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name);
    EXPECT_EQ(read, expected);
    for (const QString &name : expected) {
        QProcess cmp;
        cmp.start(QStringLiteral("cmp"), {QDir(exported).filePath(name), ProcessFilePath(name)});
        ASSERT_TRUE(cmp.waitForFinished(30 * 60 * 1000));
        EXPECT_EQ(cmp.exitCode(), 0) << name.toStdString() << ": " << cmp.readAllStandardOutput().toStdString();
    }

    link.CloseComPort();
    emulator.terminate();
    emulator.waitForFinished(3000);
}
