#include "archive/ArchiveFiles.h"
#include "archive/Language.h"
#include "link/DeviceImage.h"
#include "link/RecorderLink.h"
#include "link/tests/LinkTestKit.h"
#include "platform/rtl/AppPaths.h"
#include "platform/rtl/Clock.h"
#include "platform/testmain/TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A temporary folder with the emulator's pseudo-terminal link and the program folder, and the real
// port component and the link over it, with COM7 mapped to the link.
class ReadProcessesPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(app));
    }

    // The read ended complete, and Data holds the processes the emulator exported, byte for byte.
    void ExpectReadAsExported(const QStringList &expected)
    {
        EXPECT_EQ(host.History.last(), QStringLiteral("Чтение завершено")) << host.History.join('\n').toStdString();
        EXPECT_EQ(QDir(DataFolder()).entryList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name), expected);
        for (const QString &name : expected)
            EXPECT_EQ(ReadFileBytes(ProcessFilePath(name)), ReadFileBytes(QDir(exported).filePath(name)))
                << name.toStdString();
    }

    QTemporaryDir dir;
    const QString device = dir.filePath(QStringLiteral("recorder"));
    const QString exported = dir.filePath(QStringLiteral("export"));
    const QString app = dir.filePath(QStringLiteral("app"));
    const ScopedLinkState state{0, app};
    PtyLink pty{dir.path(), 7, device};
    FakeLinkHost &host = pty.host;
    RecorderLink &link = pty.link;
};

} // namespace

// Real time: the emulator program with three processes on a pseudo-terminal, answering at the
// line speed of 38400 baud, the real port component, and the whole read. Every file must equal
// what the emulator exports for it (compared by cmp).
TEST_F(ReadProcessesPty, ThreeProcessesEqualTheEmulatorsExport)
{
    QProcess emulator;
    ASSERT_TRUE(StartEmulatorProgram(emulator, device,
                                     {QStringLiteral("--generate"), QStringLiteral("3"), QStringLiteral("--channels"),
                                      QStringLiteral("4"), QStringLiteral("--samples"), QStringLiteral("300"),
                                      QStringLiteral("--export-processes"), exported, QStringLiteral("--pace"),
                                      QStringLiteral("--quiet")}));
    const QStringList expected = QDir(exported).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(expected.size(), 3);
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

// Real time: header replies broken on the line by the emulator program's fault switches, read
// through the real port component. A reply that begins with FF but is not a lone FF is asked again,
// and every process comes in.
TEST_F(ReadProcessesPty, BrokenHeaderRepliesAreAskedAgain)
{
    struct Case {
        const char *name;
        QStringList arguments;
    };
    const QString image = dir.filePath(QStringLiteral("recorder.bin"));
    const Case cases[] = {
        // The newer process's header begins 00 FF (it starts at flash address 0xFF00) and loses
        // its first byte.
        {"first byte lost", {QStringLiteral("--image"), image, QStringLiteral("--fault"),
                             QStringLiteral("drop-first-byte 06")}},
        {"noise byte, then a stall",
         {QStringLiteral("--generate"), QStringLiteral("3"), QStringLiteral("--samples"), QStringLiteral("50"),
          QStringLiteral("--fault"), QStringLiteral("noise-before 06 FF"), QStringLiteral("--fault"),
          QStringLiteral("split 06 9 2500")}},
    };
    // The image of the first case: 8056 samples of four words from the ring's start, then a process
    // of three words right after them.
    for (const QStringList &process : {QStringList{QStringLiteral("4"), QStringLiteral("8056"), QStringLiteral("1")},
                                       QStringList{QStringLiteral("3"), QStringLiteral("100"), QStringLiteral("10")}}) {
        QProcess make;
        make.start(QStringLiteral(KILNAR_BIN_DIR "/kilnar-recorder-emulator"),
                   {QStringLiteral("--quiet"), QStringLiteral("--image"), image, QStringLiteral("--generate"),
                    QStringLiteral("1"), QStringLiteral("--channels"), process[0], QStringLiteral("--samples"),
                    process[1], QStringLiteral("--period"), process[2]});
        ASSERT_TRUE(make.waitForFinished(30000));
        ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(DataFolder()).removeRecursively();
        QDir(exported).removeRecursively();
        QProcess emulator;
        ASSERT_TRUE(StartEmulatorProgram(emulator, device,
                                         c.arguments + QStringList{QStringLiteral("--export-processes"), exported,
                                                                   QStringLiteral("--quiet")}));
        const QStringList expected = QDir(exported).entryList(QDir::Files, QDir::Name);
        ASSERT_GE(expected.size(), 2);
        ASSERT_TRUE(pty.Open());
        host.History.clear();
        link.NextCommandTick = 0;

        link.ADataReadExecute();

        ExpectReadAsExported(expected);
        EXPECT_TRUE(host.History.filter(QStringLiteral("не выдал")).isEmpty());

        link.CloseComPort();
        emulator.terminate();
        emulator.waitForFinished(3000);
    }
}

// Real time: the emulator program stopped after a read and started again on the same path with one
// process more, as a recorder whose cable is pulled and plugged in again. The port closes itself
// when the device hangs up; the next read opens the same device again, says so, and takes the new
// process.
TEST_F(ReadProcessesPty, RecorderStartedAgainOnTheSamePathIsReadAgain)
{
    const QString image = dir.filePath(QStringLiteral("recorder.bin"));
    auto start = [&](QProcess &emulator, const QString &period) {
        return StartEmulatorProgram(emulator, device,
                                    {QStringLiteral("--image"), image, QStringLiteral("--generate"),
                                     QStringLiteral("1"), QStringLiteral("--samples"), QStringLiteral("100"),
                                     QStringLiteral("--period"), period, QStringLiteral("--export-processes"),
                                     exported, QStringLiteral("--quiet")});
    };
    QProcess first;
    ASSERT_TRUE(start(first, QStringLiteral("10")));
    ASSERT_TRUE(pty.Open());
    link.ADataReadExecute();
    ASSERT_EQ(host.History.last(), QStringLiteral("Чтение завершено")) << host.History.join('\n').toStdString();
    ASSERT_EQ(QDir(DataFolder()).entryList({QStringLiteral("*.bin")}, QDir::Files).size(), 1);

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(5000));
    // The hang-up reaches the port through the event loop, which the window runs between commands.
    QElapsedTimer t;
    t.start();
    while (pty.comm.Enabled() && t.elapsed() < 5000)
        AppClock().Pump();
    EXPECT_FALSE(pty.comm.Enabled());

    QProcess second;
    ASSERT_TRUE(start(second, QStringLiteral("5")));
    const QStringList expected = QDir(exported).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(expected.size(), 2);
    host.History.clear();
    link.NextCommandTick = 0;
    // A read that cannot reach the recorder goes on resending: a minute ends it.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [this] { link.btnLinkCancelClick(); });
    guard.start(60000);
    link.ADataReadExecute();
    guard.stop();

    const qsizetype lost =
        host.History.indexOf(QStringLiteral("COM7 (") + device + QStringLiteral("): связь с портом потеряна, порт закрыт"));
    const qsizetype back = host.History.indexOf(QStringLiteral("COM7 (") + device + QStringLiteral(") открыт снова"));
    EXPECT_GE(lost, 0) << host.History.join('\n').toStdString();
    EXPECT_GT(back, lost);
    ExpectReadAsExported(expected);

    link.CloseComPort();
    second.terminate();
    second.waitForFinished(3000);
}
