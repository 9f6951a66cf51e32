#include "link/Comm.h"
#include "link/RecorderComm.h"
#include "link/RecorderLink.h"
#include "link/RecorderProtocol.h"
#include "link/tests/LinkTestKit.h"
#include "platform/rtl/IniFile.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

// Real time, the real port component and the emulator program on a pseudo-terminal named in
// [Ports]: the port opens (the presence test cannot look at modem lines there, and says so), a
// version exchange resends after a silence the emulator was told to keep, and a cancel ends the
// next wait.
TEST(RecorderLinkPty, OpensThroughTheSettingsAndExchangesInRealTime)
{
    QTemporaryDir dir;
    const QString device = dir.filePath(QStringLiteral("recorder"));
    QProcess emulator;
    emulator.start(QStringLiteral(KILNAR_BIN_DIR "/kilnar-recorder-emulator"),
                   {QStringLiteral("--link"), device, QStringLiteral("--fault"), QStringLiteral("silence 01 1"),
                    QStringLiteral("--quiet")});
    QElapsedTimer t;
    t.start();
    while (!QFileInfo(device).isSymLink() && t.elapsed() < 5000)
        QThread::msleep(5);
    ASSERT_TRUE(QFileInfo(device).isSymLink()) << emulator.readAllStandardError().toStdString();

    const QString ini = dir.filePath(QStringLiteral("Kilnar.ini"));
    IniFile(ini).WriteString(QStringLiteral("Ports"), QStringLiteral("COM9"), device);

    VirtualClock unused; // the host's timer is not used here
    FakeLinkHost host(unused);
    TComm comm;
    SetUpRecorderComm(comm);
    RecorderLink link(host, comm);
    link.Discovery().SettingsFile = ini;
    link.Discovery().DeviceDir = dir.filePath(QStringLiteral("no-dev"));

    link.NewCOM_Port(9, false);
    ASSERT_TRUE(comm.Enabled());
    EXPECT_EQ(comm.DeviceName(), device);
    EXPECT_EQ(host.ComActions[0].Caption, QStringLiteral("COM9"));
    EXPECT_TRUE(host.History.last().contains(device)) << host.History.join('\n').toStdString();
    EXPECT_EQ(IniFile(ini).ReadInteger(QStringLiteral("Config"), QStringLiteral("COMPortNumber"), 0), 9);

    t.restart();
    QByteArray reply;
    ASSERT_TRUE(link.Exchange(RecorderProtocol::VersionFrame(), RecorderProtocol::VersionReply,
                              RecorderLink::ChecksumReply(), &reply));
    // One silent attempt: more than two seconds went by before the answer.
    EXPECT_GT(t.elapsed(), 2000);
    EXPECT_EQ(reply.size(), 12);

    // A cancel during a wait ends it at once.
    link.LinkCancelled = true;
    t.restart();
    EXPECT_EQ(link.WaitForBytes(5), WaitCancelled);
    EXPECT_LT(t.elapsed(), 100);

    link.CloseComPort();
    EXPECT_FALSE(comm.Enabled());
    emulator.terminate();
    emulator.waitForFinished(3000);
}
