#include "link/Comm.h"
#include "link/LinkChecksum.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>


namespace {

// Waits for `n` queued bytes at most `ms` (a bound that only a fault reaches, however loaded the
// machine), then reads what there is.
QByteArray ReadReply(TComm &comm, int n, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (comm.InQueCount() < n && t.elapsed() < ms)
        QThread::msleep(1);
    QByteArray got(std::max(0, comm.InQueCount()), '\0');
    got.resize(comm.Read(got.data(), int(got.size())));
    return got;
}

// A byte at a time, 2 ms apart, as the link sends.
void SendFrame(TComm &comm, const QByteArray &frame)
{
    comm.PurgeIn();
    for (char c : frame) {
        ASSERT_EQ(comm.Write(&c, 1), 1);
        QThread::msleep(2);
    }
}

} // namespace

// The port component on the program's pseudo-terminal, in real time: the directory exchange with the
// table check that goes on from the parameters answer.
TEST(RecorderEmulatorProgram, ServesThePortComponentOnAPseudoTerminal)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("recorder"));
    QProcess emulator;
    emulator.start(QStringLiteral(KILNAR_BIN_DIR "/kilnar-recorder-emulator"),
                   {QStringLiteral("--link"), link, QStringLiteral("--generate"), QStringLiteral("2"),
                    QStringLiteral("--samples"), QStringLiteral("50"), QStringLiteral("--quiet")});
    QElapsedTimer t;
    t.start();
    while (!QFileInfo(link).isSymLink() && t.elapsed() < 5000)
        QThread::msleep(5);
    ASSERT_TRUE(QFileInfo(link).isSymLink());

    TComm comm;
    comm.SetDeviceName(link);
    comm.SetReadBufSize(40960);
    comm.SetWriteBufSize(32);
    comm.SetMonitorEvents({evRxChar, evTxEmpty});
    comm.SetBaudRate(br38400);
    comm.SetFlowControl(fcNone);
    comm.Open();
    ASSERT_TRUE(comm.Enabled());

    const QByteArray version = QByteArray::fromHex("01FE");
    SendFrame(comm, version);
    QByteArray got = ReadReply(comm, 12);
    ASSERT_EQ(got.size(), 12);
    EXPECT_EQ(got.mid(10), LinkChecksumBytes(LinkChecksumOf(version + got.left(10))));

    const QByteArray params = QByteArray::fromHex("05FA");
    SendFrame(comm, params);
    got = ReadReply(comm, 12);
    ASSERT_EQ(got.size(), 12);
    ASSERT_EQ(quint8(got[8]), 2);
    const quint16 reg = LinkChecksumOf(params + got.left(10));
    SendFrame(comm, QByteArray::fromHex("0505"));
    got = ReadReply(comm, 34);
    ASSERT_EQ(got.size(), 34);
    EXPECT_EQ(got.mid(32), LinkChecksumBytes(LinkChecksumOf(got.left(32), reg)));

    SendFrame(comm, QByteArray::fromHex("06F902"));
    ASSERT_EQ(ReadReply(comm, 18).size(), 18);
    SendFrame(comm, QByteArray::fromHex("0606"));
    EXPECT_EQ(ReadReply(comm, 300).size(), 300);

    comm.Close();
    emulator.terminate(); // SIGTERM
    ASSERT_TRUE(emulator.waitForFinished(30 * 60 * 1000));
    EXPECT_EQ(emulator.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(emulator.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(link) || QFileInfo(link).isSymLink());
}
