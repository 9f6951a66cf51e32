// The port component over a pseudo-terminal pair: the test holds the master side, the component
// opens the slave as its device.
#include "link/Comm.h"
#include "link/RecorderComm.h"
#include "link/SerialRate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <thread>
#include <unistd.h>

namespace {

class PtyPair {
public:
    PtyPair()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
            slave_ = QString::fromLocal8Bit(ptsname(master_));
    }
    ~PtyPair() { CloseMaster(); }
    void CloseMaster()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }
    bool Ok() const { return !slave_.isEmpty(); }
    int Master() const { return master_; }
    const QString &Slave() const { return slave_; }

    void Send(const QByteArray &bytes) const
    {
        ASSERT_EQ(::write(master_, bytes.constData(), size_t(bytes.size())), bytes.size());
    }
    // What the device side has sent so far, waiting for `want` bytes (at most half a minute, a
    // bound that only a fault reaches, however loaded the machine).
    QByteArray Receive(int want) const
    {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (got.size() < want && t.elapsed() < 30000) {
            char buf[256];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0)
                got.append(buf, int(n));
            else
                QThread::msleep(1);
        }
        return got;
    }

private:
    int master_ = -1;
    QString slave_;
};

// Runs the event loop until pred holds; false after half a minute, which only a fault reaches.
template <typename Pred>
bool WaitUntil(Pred pred, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Runs the event loop for a while, so that queued deliveries get their chance.
void Pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

QStringList SttySettings(const QString &device)
{
    QProcess stty;
    stty.start(QStringLiteral("stty"), {QStringLiteral("-F"), device, QStringLiteral("-a")});
    if (!stty.waitForFinished(30 * 60 * 1000) || stty.exitCode() != 0)
        return {QStringLiteral("stty failed: ") + QString::fromLocal8Bit(stty.readAllStandardError())};
    const QString out = QString::fromLocal8Bit(stty.readAllStandardOutput());
    // "speed 38400 baud; ..." and "min = 1;" become single items.
    QStringList items;
    for (QString part : out.split(QRegularExpression(QStringLiteral("[;\\n]")), Qt::SkipEmptyParts)) {
        part = part.trimmed();
        if (part.contains(QLatin1Char('=')) || part.startsWith(QLatin1String("speed")))
            items << part;
        else
            items << part.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    return items;
}

// The link's configuration of the port, on the given device.
void ConfigureAsLink(TComm &comm, const QString &device)
{
    SetUpRecorderComm(comm);
    comm.SetDeviceName(device);
}

class CommTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty.Ok()) << "no pseudo-terminal available"; }
    PtyPair pty;
};

} // namespace

TEST_F(CommTest, OpenPutsTheLineIntoRawModeWithTheLinkSettings)
{
    TComm comm;
    ConfigureAsLink(comm, pty.Slave());
    comm.Open();
    ASSERT_TRUE(comm.Enabled());
    const QStringList s = SttySettings(pty.Slave());
    for (const char *want : {"speed 38400 baud", "cs8", "-parenb", "-cstopb", "-crtscts", "-ixon", "-ixoff",
                             "-icanon", "-echo", "-isig", "-iexten", "-opost", "-icrnl", "-inlcr", "-igncr",
                             "-istrip", "-brkint", "min = 1", "time = 0", "clocal", "cread"})
        EXPECT_TRUE(s.contains(QLatin1String(want))) << want << " missing from " << s.join(' ').toStdString();
}

TEST_F(CommTest, LineSettingsReachAnOpenPortAtOnce)
{
    struct Case {
        TDataBits data;
        TParity parity;
        TStopBits stop;
        TFlowControl flow;
        std::vector<const char *> want;
    };
    // A pseudo-terminal forces cs8 and -parenb whatever is asked; the other bits show what was set.
    const Case cases[] = {
        {da7, paEven, sb20, fcCTS, {"-parodd", "-cmspar", "cstopb", "crtscts", "-ixon"}},
        {da8, paOdd, sb10, fcNone, {"parodd", "-cmspar", "-cstopb", "-crtscts", "-ixon"}},
        {da5, paMark, sb15, fcSoftware, {"parodd", "cmspar", "cstopb", "-crtscts", "ixon", "ixoff"}},
        {da6, paSpace, sb10, fcNone, {"-parodd", "cmspar", "-cstopb", "-ixon", "-ixoff"}},
    };
    TComm comm;
    ConfigureAsLink(comm, pty.Slave());
    comm.Open();
    ASSERT_TRUE(comm.Enabled());
    for (const Case &c : cases) {
        comm.SetDataBits(c.data);
        comm.SetParity(c.parity);
        comm.SetStopBits(c.stop);
        comm.SetFlowControl(c.flow);
        const QStringList s = SttySettings(pty.Slave());
        for (const char *want : c.want)
            EXPECT_TRUE(s.contains(QLatin1String(want))) << want << " missing from " << s.join(' ').toStdString();
    }

    // The flow-control characters too.
    comm.EventChars().SetXOnChar(0x01);
    comm.EventChars().SetXOffChar(0x02);
    const QStringList s = SttySettings(pty.Slave());
    EXPECT_TRUE(s.contains(QLatin1String("start = ^A"))) << s.join(' ').toStdString();
    EXPECT_TRUE(s.contains(QLatin1String("stop = ^B"))) << s.join(' ').toStdString();
}

TEST_F(CommTest, EveryBaudRateReachesTheLineIncludingTheNonStandardOnes)
{
    TComm comm;
    ConfigureAsLink(comm, pty.Slave());
    comm.Open();
    ASSERT_TRUE(comm.Enabled());
    const int probe = ::open(pty.Slave().toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    for (int r = br110; r <= br256000; ++r) {
        comm.SetBaudRate(TBaudRate(r));
        EXPECT_EQ(PortBitRate(probe), BaudRateValue(TBaudRate(r)));
    }
    ::close(probe);
}

TEST_F(CommTest, SettingsTheLineCannotTakeRaiseTheDataControlBlockError)
{
    TComm comm;
    ConfigureAsLink(comm, pty.Slave());
    comm.Open();
    ASSERT_TRUE(comm.Enabled());
    try {
        comm.SetDataBits(da4);
        FAIL() << "4 data bits accepted";
    } catch (const ECommError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Error updating DataControlBlock (Error: 22)"));
        EXPECT_EQ(e.ErrorCode(), EINVAL);
    }
    EXPECT_TRUE(comm.Enabled());
    comm.Close();

    // A setting that fails during Open raises and leaves the port closed, not half open.
    EXPECT_THROW(comm.Open(), ECommError);
    EXPECT_FALSE(comm.Enabled());
    comm.SetDataBits(da8);
    comm.SetFlowControl(fcDTR);
    EXPECT_THROW(comm.Open(), ECommError);
    EXPECT_FALSE(comm.Enabled());
    comm.SetFlowControl(fcNone);
    comm.Open();
    EXPECT_TRUE(comm.Enabled());
}

TEST_F(CommTest, BytesTravelBothWays)
{
    TComm comm;
    ConfigureAsLink(comm, pty.Slave());
    comm.SetReadTimeout(50);
    comm.Open();
    ASSERT_TRUE(comm.Enabled());

    const QByteArray out("\x01\xfe\x00\x0a\x0d\x11\x13\xff", 8); // no byte is translated or swallowed
    EXPECT_EQ(comm.Write(out.constData(), out.size()), out.size());
    EXPECT_EQ(pty.Receive(out.size()), out);

    const QByteArray in("\x0d\x0a\x00\x03\x1a\x7f\xff\x11\x13", 9);
    pty.Send(in);
    ASSERT_TRUE(WaitUntil([&] { return comm.InQueCount() == in.size(); }));
    char buf[32] = {};
    EXPECT_EQ(comm.Read(buf, 4), 4);
    EXPECT_EQ(comm.InQueCount(), in.size() - 4);
    // Asking for more than is there returns what is queued once the read time-out has passed.
    EXPECT_EQ(comm.Read(buf + 4, 20), in.size() - 4);
    EXPECT_EQ(QByteArray(buf, in.size()), in);
    EXPECT_EQ(comm.Read(buf, 0), 0);
    EXPECT_EQ(comm.InQueCount(), 0);
}

TEST_F(CommTest, QueueCountsAndPurges)
{
    TComm comm;
    ConfigureAsLink(comm, pty.Slave());
    comm.Open();
    ASSERT_TRUE(comm.Enabled());
    EXPECT_EQ(comm.InQueCount(), 0);
    EXPECT_EQ(comm.OutQueCount(), 0);

    pty.Send(QByteArray(100, 'x'));
    ASSERT_TRUE(WaitUntil([&] { return comm.InQueCount() == 100; }));
    comm.PurgeOut(); // the output purge leaves the input alone
    EXPECT_EQ(comm.InQueCount(), 100);
    comm.PurgeIn();
    EXPECT_EQ(comm.InQueCount(), 0);
    pty.Send("ab");
    ASSERT_TRUE(WaitUntil([&] { return comm.InQueCount() == 2; }));
    char buf[2];
    EXPECT_EQ(comm.Read(buf, 2), 2);
    EXPECT_EQ(QByteArray(buf, 2), QByteArray("ab"));

    // Output held by XOFF: the write cannot go out and reports it.
    comm.SetXONState(false);
    EXPECT_TRUE(comm.GetComState(4));
    EXPECT_EQ(comm.Write("z", 1), 0);
    comm.SetXONState(true);
    EXPECT_FALSE(comm.GetComState(4));
    EXPECT_EQ(comm.Write("z", 1), 1);
    EXPECT_EQ(pty.Receive(1), QByteArray("z"));
    EXPECT_TRUE(WaitUntil([&] { return comm.OutQueCount() == 0; }));
}

TEST_F(CommTest, AClosedComponentAnswersMinusOneAndFalse)
{
    TComm comm;
    ConfigureAsLink(comm, pty.Slave());
    for (int round = 0; round < 2; ++round) { // never opened, then opened and closed
        char buf[4];
        EXPECT_FALSE(comm.Enabled());
        EXPECT_EQ(comm.Read(buf, 4), -1);
        EXPECT_EQ(comm.Write("abcd", 4), -1);
        EXPECT_EQ(comm.InQueCount(), -1);
        EXPECT_EQ(comm.OutQueCount(), -1);
        for (int line = 1; line <= 4; ++line)
            EXPECT_FALSE(comm.GetModemState(line));
        for (int which = 1; which <= 5; ++which)
            EXPECT_FALSE(comm.GetComState(which));
        EXPECT_FALSE(comm.CanReportModemLines());
        comm.PurgeIn();
        comm.PurgeOut();
        comm.Close();
        try {
            comm.SetRTSState(true);
            FAIL() << "no exception";
        } catch (const ECommError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Port not open (Error: -1)"));
        }
        comm.CheckOpen(); // nothing to complain about
        comm.Open();
        ASSERT_TRUE(comm.Enabled());
        comm.Close();
    }
}

TEST_F(CommTest, OpeningAnOpenComponentRaisesAndKeepsItOpen)
{
    TComm comm;
    ConfigureAsLink(comm, pty.Slave());
    comm.Open();
    ASSERT_TRUE(comm.Enabled());
    for (auto step : {&TThreadComm::Open, &TThreadComm::CheckOpen}) {
        try {
            (comm.*step)();
            FAIL() << "no exception";
        } catch (const ECommError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Port already assigned (open) (Error: -1)"));
            EXPECT_EQ(e.ErrorCode(), -1);
            EXPECT_EQ(e.ClassName(), QStringLiteral("Exception"));
        }
        EXPECT_TRUE(comm.Enabled());
    }
    EXPECT_EQ(comm.Write("k", 1), 1);
    EXPECT_EQ(pty.Receive(1), QByteArray("k"));
}

TEST_F(CommTest, DevicesThatCannotBeHadLeaveItClosedWithoutAnException)
{
    QTemporaryDir dir;
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    for (const QString &name : {QStringLiteral("/dev/kilnar-no-such-port"), QStringLiteral("Com2"), plain.fileName(),
                                dir.path(), QStringLiteral("/dev/null"), QString()}) {
        TComm comm;
        comm.SetDeviceName(name);
        EXPECT_NO_THROW(comm.Open()) << name.toStdString();
        EXPECT_FALSE(comm.Enabled()) << name.toStdString();
    }
    EXPECT_EQ(TComm().DeviceName(), QStringLiteral("Com2"));
}

TEST_F(CommTest, ASecondComponentOnTheSameDeviceStaysClosed)
{
    TComm first, second;
    ConfigureAsLink(first, pty.Slave());
    ConfigureAsLink(second, pty.Slave());
    first.Open();
    ASSERT_TRUE(first.Enabled());
    EXPECT_NO_THROW(second.Open());
    EXPECT_FALSE(second.Enabled());
    first.Close();
    second.Open();
    EXPECT_TRUE(second.Enabled());
}

TEST_F(CommTest, DeviceNameAndBufferSizesChangeOnlyWhileClosed)
{
    TComm comm;
    ConfigureAsLink(comm, pty.Slave());
    comm.SetReadTimeout(700);
    comm.Open();
    ASSERT_TRUE(comm.Enabled());
    comm.SetDeviceName(QStringLiteral("/dev/null"));
    comm.SetReadBufSize(1);
    comm.SetWriteBufSize(1);
    comm.SetSuspendTime(99);
    comm.SetMonitorEvents({});
    comm.SetReadTimeout(300); // takes at the next Open
    EXPECT_EQ(comm.DeviceName(), pty.Slave());
    EXPECT_EQ(comm.ReadBufSize(), 40960);
    EXPECT_EQ(comm.WriteBufSize(), 32);
    EXPECT_EQ(comm.SuspendTime(), 5u);
    EXPECT_EQ(comm.MonitorEvents(), TCommEventTypes({evRxChar, evTxEmpty}));
    EXPECT_EQ(comm.ReadTotalTimeoutConstant(), 700);
    comm.Close();
    comm.SetDeviceName(QStringLiteral("/dev/null"));
    EXPECT_EQ(comm.DeviceName(), QStringLiteral("/dev/null"));
    comm.SetDeviceName(pty.Slave());
    comm.Open();
    EXPECT_EQ(comm.ReadTotalTimeoutConstant(), 300);
}

TEST(CommTimeouts, TheWriteAllowanceFollowsTheBitRateForEveryMember)
{
    // Two 11-bit character times per byte, at least a millisecond.
    const std::pair<TBaudRate, int> cases[] = {{br110, 200}, {br300, 74}, {br9600, 3}, {br38400, 1}, {br256000, 1}};
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    for (auto [rate, ms] : cases) {
        TComm comm;
        comm.SetDeviceName(pty.Slave());
        comm.SetBaudRate(rate);
        comm.Open();
        ASSERT_TRUE(comm.Enabled());
        EXPECT_EQ(comm.WriteTotalTimeoutMultiplier(), ms) << BaudRateValue(rate);
    }
}

TEST_F(CommTest, APseudoTerminalSaysItHasNoModemLines)
{
    TComm comm;
    ConfigureAsLink(comm, pty.Slave());
    comm.Open();
    ASSERT_TRUE(comm.Enabled());
    EXPECT_FALSE(comm.CanReportModemLines());
    for (int line = 1; line <= 4; ++line)
        EXPECT_FALSE(comm.GetModemState(line));
    // Driving lines it does not have is no failure: the presence test runs on.
    EXPECT_NO_THROW(comm.SetRTSState(true));
    EXPECT_NO_THROW(comm.SetDTRState(false));
    EXPECT_NO_THROW(comm.SetRTSState(false));
    EXPECT_NO_THROW(comm.SetDTRState(true));
    // A function the port does not know fails with the system's code.
    try {
        comm.EscapeComm(7);
        FAIL() << "no exception";
    } catch (const ECommError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("EscapeCommFunction failure (Error: 22)"));
    }
    // A break purges both queues.
    pty.Send("abc");
    ASSERT_TRUE(WaitUntil([&] { return comm.InQueCount() == 3; }));
    comm.SetBREAKState(true);
    comm.SetBREAKState(false);
    EXPECT_EQ(comm.InQueCount(), 0);
}

TEST_F(CommTest, EventsRunOnTheComponentsThread)
{
    TComm comm;
    comm.SetDeviceName(pty.Slave());
    comm.SetBaudRate(br38400);
    comm.SetFlowControl(fcNone);
    std::vector<std::string> seen;
    uint32_t rxCount = 0;
    QThread *const mine = QThread::currentThread();
    bool elsewhere = false;
    comm.OnRxChar = [&](QObject *sender, uint32_t count) {
        EXPECT_EQ(sender, &comm);
        elsewhere |= QThread::currentThread() != mine;
        rxCount = count;
        seen.push_back("rx");
    };
    comm.OnTxEmpty = [&](QObject *) {
        elsewhere |= QThread::currentThread() != mine;
        seen.push_back("tx");
    };
    uint32_t lastStatus = 0;
    COMSTAT lastStat;
    comm.OnComStatEvent = [&](QObject *, uint32_t status, const COMSTAT &stat) {
        lastStatus |= status;
        lastStat = stat;
    };
    comm.Open();
    ASSERT_TRUE(comm.Enabled());

    pty.Send("hello");
    ASSERT_TRUE(WaitUntil([&] { return rxCount == 5; }));
    EXPECT_TRUE(lastStatus & EV_RXCHAR);
    EXPECT_EQ(lastStat.cbInQue, 5u);
    // More bytes on top of unread ones are reported again.
    pty.Send("!!");
    ASSERT_TRUE(WaitUntil([&] { return rxCount == 7; }));

    seen.clear();
    EXPECT_EQ(comm.Write("x", 1), 1);
    ASSERT_TRUE(WaitUntil([&] { return std::find(seen.begin(), seen.end(), "tx") != seen.end(); }));
    EXPECT_TRUE(lastStatus & EV_TXEMPTY);
    EXPECT_FALSE(elsewhere);

    // Unmonitored events are not reported.
    comm.Close();
    comm.SetMonitorEvents({evTxEmpty});
    comm.Open();
    rxCount = 0;
    pty.Send("quiet");
    Pump(100);
    EXPECT_EQ(rxCount, 0u);
}

TEST_F(CommTest, NoHandlerRunsAfterCloseReturns)
{
    // Bytes keep arriving while the component opens and closes again and again; once Close has
    // returned, no handler may run, whatever was queued before.
    TComm comm;
    ConfigureAsLink(comm, pty.Slave());
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        while (!stop.load()) {
            [[maybe_unused]] ssize_t n = ::write(pty.Master(), "0123456789", 10);
            char sink[256];
            while (::read(pty.Master(), sink, sizeof sink) > 0) {
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    bool closed = false;
    int afterClose = 0;
    int events = 0;
    comm.OnRxChar = [&](QObject *, uint32_t) {
        ++events;
        afterClose += closed;
    };
    comm.OnTxEmpty = [&](QObject *) {
        ++events;
        afterClose += closed;
    };
    comm.OnComStatEvent = [&](QObject *, uint32_t, const COMSTAT &) { afterClose += closed; };
    for (int cycle = 0; cycle < 40; ++cycle) {
        closed = false;
        comm.Open();
        ASSERT_TRUE(comm.Enabled());
        comm.Write("w", 1);
        // The first cycle waits for a delivery, so that handlers are seen to run at all however
        // the threads are scheduled.
        if (cycle == 0) {
            ASSERT_TRUE(WaitUntil([&] { return events > 0; }));
        }
        Pump(cycle % 4 == 0 ? 20 : 2);
        comm.PurgeIn();
        QThread::msleep(3); // let the event thread queue deliveries that Close must drop
        comm.Close();
        closed = true;
        Pump(5);
    }
    stop.store(true);
    feeder.join();
    Pump(50);
    EXPECT_GT(events, 0);
    EXPECT_EQ(afterClose, 0);
}

TEST_F(CommTest, AHandlerThatClosesThePortEndsTheDelivery)
{
    TComm comm;
    ConfigureAsLink(comm, pty.Slave());
    int rx = 0, stat = 0;
    comm.OnRxChar = [&](QObject *, uint32_t) {
        ++rx;
        comm.Close();
    };
    comm.OnComStatEvent = [&](QObject *, uint32_t, const COMSTAT &) { ++stat; };
    comm.Open();
    pty.Send("x");
    ASSERT_TRUE(WaitUntil([&] { return rx == 1; }));
    Pump(50);
    EXPECT_FALSE(comm.Enabled());
    EXPECT_EQ(rx, 1);
    EXPECT_EQ(stat, 0);
}

TEST_F(CommTest, DestroyingAnOpenComponentClosesIt)
{
    int rx = 0;
    {
        TComm comm;
        ConfigureAsLink(comm, pty.Slave());
        comm.OnRxChar = [&](QObject *, uint32_t) { ++rx; };
        comm.Open();
        ASSERT_TRUE(comm.Enabled());
        pty.Send("abc");
        QThread::msleep(20);
    }
    Pump(30);
    EXPECT_EQ(rx, 0);
    TComm again;
    ConfigureAsLink(again, pty.Slave());
    again.Open();
    EXPECT_TRUE(again.Enabled()); // the lock went with the first one
}

// The far end gone (an adapter pulled out): the port says it failed at once and moves nothing; as
// soon as the event loop runs it lets go of the device, so that the device can come back under its
// name, and it stays failed until it is closed or opened again. No handler hears of it.
TEST_F(CommTest, ALineThatHangsUpFailsAndClosesItself)
{
    TComm comm;
    ConfigureAsLink(comm, pty.Slave());
    comm.SetReadTimeout(20);
    int events = 0;
    comm.OnRxChar = [&](QObject *, uint32_t) { ++events; };
    comm.Open();
    ASSERT_TRUE(comm.Enabled());
    EXPECT_FALSE(comm.Failed());
    pty.CloseMaster();
    EXPECT_TRUE(comm.Failed());
    char buf[4];
    EXPECT_EQ(comm.Write("ab", 2), 0);
    EXPECT_EQ(comm.Read(buf, 4), 0);
    EXPECT_EQ(comm.InQueCount(), 0);
    EXPECT_TRUE(WaitUntil([&] { return !comm.Enabled(); }));
    EXPECT_TRUE(comm.Failed());
    EXPECT_EQ(events, 0);
    comm.Close();
    EXPECT_FALSE(comm.Failed());
}
