#include "archive/ArchiveFiles.h"
#include "archive/Language.h"
#include "link/Comm.h"
#include "link/DeviceImage.h"
#include "link/RecorderComm.h"
#include "link/RecorderLink.h"
#include "link/tests/LinkTestKit.h"
#include "platform/rtl/AppPaths.h"
#include "platform/rtl/IniFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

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
    emulator.start(QStringLiteral(KILNAR_BIN_DIR "/kilnar-recorder-emulator"),
                   {QStringLiteral("--link"), device, QStringLiteral("--generate"), QStringLiteral("3"),
                    QStringLiteral("--channels"), QStringLiteral("4"), QStringLiteral("--samples"),
                    QStringLiteral("300"), QStringLiteral("--export-processes"), exported, QStringLiteral("--pace"),
                    QStringLiteral("--quiet")});
    QElapsedTimer t;
    t.start();
    while (!QFileInfo(device).isSymLink() && t.elapsed() < 5000)
        QThread::msleep(5);
    ASSERT_TRUE(QFileInfo(device).isSymLink()) << emulator.readAllStandardError().toStdString();
    const QStringList expected = QDir(exported).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(expected.size(), 3);

    const QString app = dir.filePath(QStringLiteral("app"));
    QDir().mkpath(app);
    SetAppDirForTesting(app);
    const int savedLanguage = LanguageIndex;
    LanguageIndex = 0;
    DeviceImage = TDeviceImage();
    const QString ini = dir.filePath(QStringLiteral("Kilnar.ini"));
    IniFile(ini).WriteString(QStringLiteral("Ports"), QStringLiteral("COM7"), device);

    VirtualClock unused; // the host's start-up timer is not used here
    FakeLinkHost host(unused);
    TComm comm;
    SetUpRecorderComm(comm);
    RecorderLink link(host, comm);
    link.Discovery().SettingsFile = ini;
    link.Discovery().DeviceDir = dir.filePath(QStringLiteral("no-dev"));
    link.NewCOM_Port(7, false);
    ASSERT_TRUE(comm.Enabled());

    t.restart();
    link.ADataReadExecute();
    const qint64 took = t.elapsed();

    EXPECT_EQ(host.History.last(), QStringLiteral("Чтение завершено")) << host.History.join('\n').toStdString();
    EXPECT_EQ(DeviceImage.ProcessCount, 3);
    QStringList read = QDir(DataFolder()).entryList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name);
    EXPECT_EQ(read, expected);
    for (const QString &name : expected) {
        QProcess cmp;
        cmp.start(QStringLiteral("cmp"), {QDir(exported).filePath(name), ProcessFilePath(name)});
        ASSERT_TRUE(cmp.waitForFinished(10000));
        EXPECT_EQ(cmp.exitCode(), 0) << name.toStdString() << ": " << cmp.readAllStandardOutput().toStdString();
    }
    EXPECT_LT(took, 30000);

    link.CloseComPort();
    emulator.terminate();
    emulator.waitForFinished(3000);
    SetAppDirForTesting(QString());
    LanguageIndex = savedLanguage;
}
