#include "link/Comm.h"
#include "link/RecorderLink.h"
#include "link/RecorderProtocol.h"
#include "link/tests/LinkTestKit.h"
#include "platform/rtl/IniFile.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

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
    ASSERT_TRUE(StartEmulatorProgram(
        emulator, device, {QStringLiteral("--fault"), QStringLiteral("silence 01 1"), QStringLiteral("--quiet")}));

    PtyLink pty(dir.path(), 9, device);
    const QString &ini = pty.Settings;
    FakeLinkHost &host = pty.host;
    TComm &comm = pty.comm;
    RecorderLink &link = pty.link;

    ASSERT_TRUE(pty.Open());
    EXPECT_EQ(comm.DeviceName(), device);
    EXPECT_EQ(host.ComActions[0].Caption, QStringLiteral("COM9"));
    EXPECT_TRUE(host.History.last().contains(device)) << host.History.join('\n').toStdString();
    EXPECT_EQ(IniFile(ini).ReadInteger(QStringLiteral("Config"), QStringLiteral("COMPortNumber"), 0), 9);

    QElapsedTimer t;
    t.start();
    QByteArray reply;
    ASSERT_TRUE(link.Exchange(RecorderProtocol::VersionFrame(), RecorderProtocol::VersionReply,
                              RecorderLink::ChecksumReply(), &reply));
    // One silent attempt: more than two seconds went by before the answer.
    EXPECT_GT(t.elapsed(), 2000);
    EXPECT_EQ(reply.size(), 12);

    // A cancel during a wait ends it at once: a wait that ran on would end in silence.
    link.LinkCancelled = true;
    EXPECT_EQ(link.WaitForBytes(5), WaitCancelled);

    link.CloseComPort();
    EXPECT_FALSE(comm.Enabled());
    emulator.terminate();
    emulator.waitForFinished(3000);
}
