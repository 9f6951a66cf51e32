/*
 * Runs RecorderLink against an emulated recorder behind a fake port on a virtual clock, so that
 * silence limits, pacing and resends can be checked to the millisecond. A test sets faults on the
 * recorder before the request they apply to, runs an exchange, a wait or a LinkOperation, and then
 * reads the port's wire log and the host's lamp, panel and history. Callbacks set with CallAt run
 * while virtual time passes, inside the link's own waits, which is how a click or a timer tick
 * lands in the middle of a read.
 */
#include "archive/Language.h"
#include "link/FakeSerialPort.h"
#include "link/LinkChecksum.h"
#include "link/RecorderLink.h"
#include "link/RecorderProtocol.h"
#include "link/tests/LinkTestKit.h"
#include "tools/recorder-emulator/RecorderEmulator.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The helpers read the port's wire log after the fact, so a test that counts sends twice has to
// clear the log in between.
class RecorderLinkTest : public EmulatedLinkTest<> {
protected:
    // Ticks at which a frame starting with these two bytes began to go out.
    QList<qint64> FrameStarts(const QByteArray &frame) const
    {
        QList<qint64> ticks;
        const QList<FakeSerialPort::WireRecord> &log = port.WireLog();
        // The link writes one byte per record, so a frame start is a host record holding the first
        // byte whose next host record holds the second. Device records in between are skipped,
        // because a late reply may fall between the two writes.
        for (qsizetype i = 0; i + 1 < log.size(); ++i) {
            if (!log[i].FromHost || log[i].Bytes != frame.left(1))
                continue;
            for (qsizetype j = i + 1; j < log.size(); ++j)
                if (log[j].FromHost) {
                    if (log[j].Bytes == frame.mid(1, 1))
                        ticks.append(log[i].Tick);
                    break;
                }
        }
        return ticks;
    }
    // One tick per device record, not per reply: a reply split in two gives two entries.
    QList<qint64> DeviceTicks() const
    {
        QList<qint64> ticks;
        for (const FakeSerialPort::WireRecord &r : port.WireLog())
            if (!r.FromHost)
                ticks.append(r.Tick);
        return ticks;
    }
    // Takes no LinkOperation itself, so a test can call it bare or inside an operation it holds.
    bool ReadVersion(QByteArray *reply = nullptr)
    {
        return link.Exchange(RecorderProtocol::VersionFrame(), RecorderProtocol::VersionReply,
                             RecorderLink::ChecksumReply(), reply);
    }
};

TEST_F(RecorderLinkTest, ReplyInTwoPartsWithinTheSilenceLimitIsAccepted)
{
    // The 12-byte reply comes as 5 bytes and, 1500 ms later, the other 7. That is past the
    // one-second lamp limit but inside the two-second silence limit, so the frame must go out just
    // once.
    recorder.Faults().Splits[RequestKey(1)] = {5, 1500, FaultCount(1)};
    QByteArray reply;
    ASSERT_TRUE(ReadVersion(&reply));
    EXPECT_EQ(reply.left(10), QByteArray("27.03.2012"));
    EXPECT_EQ(FrameStarts(RecorderProtocol::VersionFrame()).size(), 1);
    const QList<qint64> parts = DeviceTicks();
    ASSERT_EQ(parts.size(), 2);
    // The version frame is two bytes, written one per record, so record 1 is the end of the
    // request.
    const qint64 requestEnd = port.WireLog()[1].Tick;
    EXPECT_EQ(parts[1] - requestEnd, 1500);

    // The lamp: lime while the frame goes and the first part comes, red after a silent second,
    // idle once the reply is complete.
    QList<LinkLamp> colours;
    for (const auto &change : host.LampChanges)
        colours.append(change.second);
    EXPECT_EQ(colours, (QList<LinkLamp>{LinkLamp::Active, LinkLamp::Error, LinkLamp::Idle}));
    // The lamp turns when the silence exceeds 1000 ms, hence 1001, counted from the last bytes
    // received and not from the request.
    EXPECT_EQ(host.LampChanges[1].first - parts[0], 1001);
}

TEST_F(RecorderLinkTest, LampTurnsRedAfterASilentSecondAndLimeOnBytes)
{
    // Without a peer, the injected bytes are the only input: 3 at 1500 and 4 at 1700 make up the 7
    // awaited. The wait has to add up both parts and end on the tick of the second.
    port.SetPeer(nullptr);
    clock.CallAt(1500, [&] { port.Inject(QByteArray("abc")); });
    clock.CallAt(1700, [&] { port.Inject(QByteArray("defg")); });
    EXPECT_EQ(link.WaitForBytes(7), WaitReady);
    EXPECT_EQ(clock.TickCount(), 1700);
    EXPECT_EQ(host.LampChanges, (QList<std::pair<qint64, LinkLamp>>{{1001, LinkLamp::Error}, {1500, LinkLamp::Active}}));
}

TEST_F(RecorderLinkTest, GapOverTwoSecondsTimesOutAndTheFrameGoesAgainAfter50Ms)
{
    // A gap of 2100 ms is just over the silence limit, so the first 5 bytes must be dropped and
    // not joined to a later reply.
    recorder.Faults().Splits[RequestKey(1)] = {5, 2100, FaultCount(1)};
    QByteArray reply;
    ASSERT_TRUE(ReadVersion(&reply));
    EXPECT_TRUE(RecorderProtocol::ReplyChecksumValid(RecorderProtocol::VersionFrame(), reply));

    const QList<qint64> sends = FrameStarts(RecorderProtocol::VersionFrame());
    // At least two sends, not exactly two: the rest of the first reply is due about 43 ms after
    // the resend (2100 against 2057), so the count leaves room for a further attempt.
    ASSERT_GE(sends.size(), 2);
    const qint64 firstPart = DeviceTicks().first();
    // The wait gives up in the first millisecond past 2000 ms of silence; the frame follows 50 ms
    // later, once one drain pass (6 ms) has thrown the partial reply away.
    EXPECT_EQ(sends[1] - firstPart, 2001 + 50 + 6) << port.WireLogText().toStdString();
}

TEST_F(RecorderLinkTest, WrongChecksumOrEchoIsSentAgainAtOnce)
{
    recorder.Faults().Corrupt[RequestKey(1)] = FaultCount(1);
    ASSERT_TRUE(ReadVersion());
    QList<qint64> sends = FrameStarts(RecorderProtocol::VersionFrame());
    ASSERT_EQ(sends.size(), 2);
    // No pause: the reply is read and the frame goes out (after the emptied input) at once.
    EXPECT_LT(sends[1] - sends[0], 20);

    // Starts the count afresh for the echo case: two corrupted echoes and one good one make three
    // sends.
    port.ClearWireLog();
    recorder.Faults().Corrupt[RequestKey(2)] = FaultCount(2);
    const QByteArray frame = RecorderProtocol::ClockFrame(0, 0, 12, 1, 6, 2017);
    ASSERT_TRUE(link.Exchange(frame, 1, RecorderLink::EchoReply(RecorderProtocol::CmdSetClock)));
    EXPECT_EQ(FrameStarts(frame).size(), 3);
}

// The first argument of the frame is the current second. A frame built once would still carry the
// second of the first attempt when the third goes out over four seconds later, so the builder must
// be called again for each send.
TEST_F(RecorderLinkTest, FrameBuilderRunsForEveryAttempt)
{
    recorder.Faults().Silence[RequestKey(2)] = FaultCount(2);
    QList<qint64> builtAt;
    const bool done = link.Exchange(
        [&] {
            builtAt.append(clock.TickCount());
            return RecorderProtocol::ClockFrame(int(clock.TickCount() / 1000 % 60), 0, 12, 1, 6, 2017);
        },
        1, RecorderLink::EchoReply(RecorderProtocol::CmdSetClock));
    EXPECT_TRUE(done);
    ASSERT_EQ(builtAt.size(), 3);
    EXPECT_GT(builtAt[1] - builtAt[0], 2000);
}

TEST_F(RecorderLinkTest, CancelEndsTheWaitAtOnce)
{
    // A count of -1 keeps the recorder silent for the whole test, so nothing but the cancel can
    // end the exchange.
    recorder.Faults().Silence[RequestKey(1)] = FaultCount(-1);
    qint64 clicked = 0;
    // The first attempt gives up just after 2000 ms and the second would do so after 4000, so a
    // click at 3456 falls well inside the second wait.
    clock.CallAt(3456, [&] {
        clicked = clock.TickCount();
        link.btnLinkCancelClick();
    });
    EXPECT_FALSE(ReadVersion());
    EXPECT_EQ(clicked, 3456);
    EXPECT_LE(clock.TickCount() - clicked, 1);
    // The exchange leaves the flag set, so its caller can still tell a cancel from other failures.
    // The next LinkOperation clears it.
    EXPECT_TRUE(link.LinkCancelled);
    // The first attempt timed out and was sent again before the click.
    EXPECT_EQ(FrameStarts(RecorderProtocol::VersionFrame()).size(), 2);
}

// A closed port does not cut the wait short: it runs the full silence limit, 2001 ms, and gives
// the same result as a mute recorder.
TEST_F(RecorderLinkTest, WaitOnAClosedPortIsASilence)
{
    port.Close();
    const qint64 start = clock.TickCount();
    EXPECT_EQ(link.WaitForBytes(1), WaitSilence);
    EXPECT_EQ(clock.TickCount() - start, 2001);
    // Sending into a closed port reports each byte.
    link.SendFrame(RecorderProtocol::VersionFrame());
    EXPECT_EQ(host.History.count(QStringLiteral("Ошибка записи команды в COM-порт")), 2);
}

// Stale input has to go before the first byte is written, or it would be taken for the start of
// the reply.
TEST_F(RecorderLinkTest, SendFrameEmptiesTheInputAndPacesTheBytes)
{
    port.Inject(QByteArray("stale"));
    const qint64 start = clock.TickCount();
    link.SendFrame(RecorderProtocol::SkipFrame());
    EXPECT_EQ(port.InQueCount(), 0);
    QList<qint64> writes;
    for (const FakeSerialPort::WireRecord &r : port.WireLog())
        if (r.FromHost)
            writes.append(r.Tick);
    ASSERT_EQ(writes.size(), 2); // one write per byte
    EXPECT_EQ(writes[1] - writes[0], 2);
    // After the last byte come its own 2 ms of pacing and 5 ms more before SendFrame returns.
    EXPECT_EQ(clock.TickCount() - writes[1], 2 + 5);
    EXPECT_GE(writes[0] - start, 6); // one drain pass

    port.SetWriteAccepts(false);
    // The language is a global that outlives the test. It goes back to 0 below because other tests
    // compare Russian texts.
    LanguageIndex = 1;
    link.SendFrame(RecorderProtocol::StartFrame());
    LanguageIndex = 0;
    // A refused byte does not stop the frame: the four bytes of the start frame are each tried and
    // each reported.
    EXPECT_EQ(host.History.count(QStringLiteral("Error writing command to COM port")), 4);
}

// Spacing counts from the start of an operation, not from its end. The first starts at 0, so the
// second, asked for at 500, waits until 2000 and moves the next slot to 4000.
TEST_F(RecorderLinkTest, SecondOperationWithinTwoSecondsWaitsWithTheWaitText)
{
    {
        LinkOperation first(link);
        ASSERT_TRUE(first.Held());
        ASSERT_TRUE(ReadVersion());
    }
    const qint64 firstStart = 0;
    clock.Advance(500 - clock.TickCount());
    QStringList shown;
    // The wait runs inside the constructor of the second operation, so its text can be seen only
    // from the pump hook. The hook is removed right after, as it holds references to locals.
    clock.SetPumpHook([&] {
        if (shown.isEmpty() || shown.last() != host.Panels[0])
            shown.append(host.Panels[0]);
    });
    LinkOperation second(link);
    clock.SetPumpHook(nullptr);
    ASSERT_TRUE(second.Held());
    EXPECT_EQ(clock.TickCount(), firstStart + 2000);
    EXPECT_TRUE(shown.contains(QStringLiteral("Подождите...")));
    EXPECT_EQ(link.NextCommandTick, 4000);
    EXPECT_TRUE(host.Panels[0].isEmpty()); // ClearStatus after the wait
}

// The wait goes in whole 300 ms steps, so it ends at 1200 and not at 1000, and the next slot is
// 1200 + 2000 = 3200. The four dots are added to the three already in the text, while the history
// gets the text once, without them.
TEST_F(RecorderLinkTest, DottedSpacingAppendsADotEvery300Ms)
{
    link.NextCommandTick = 1000;
    QString longest;
    clock.SetPumpHook([&] {
        if (host.Panels[0].size() > longest.size())
            longest = host.Panels[0];
    });
    LinkOperation op(link, {CommandSpacing::Dotted, QStringLiteral("Чтение данных из прибора...")});
    clock.SetPumpHook(nullptr);
    ASSERT_TRUE(op.Held());
    EXPECT_EQ(longest, QStringLiteral("Чтение данных из прибора......."));
    EXPECT_EQ(clock.TickCount(), 1200); // dots at 0, 300, 600 and 900
    EXPECT_EQ(host.History, QStringList{QStringLiteral("Чтение данных из прибора...")});
    EXPECT_TRUE(host.Panels[0].isEmpty());
    EXPECT_EQ(link.NextCommandTick, 3200);
}

// The constructor clears what an earlier operation left behind, and the destructor must restore
// the idle state even when an exception leaves the scope.
TEST_F(RecorderLinkTest, OperationFrameOnEveryWayOut)
{
    link.LinkCancelled = true; // left over from an earlier cancel
    host.Panels[0] = QStringLiteral("old");
    try {
        LinkOperation op(link, {CommandSpacing::None, {}});
        ASSERT_TRUE(op.Held());
        EXPECT_TRUE(link.LinkBusy);
        EXPECT_FALSE(link.LinkCancelled);
        EXPECT_TRUE(host.CancelVisible);
        EXPECT_TRUE(host.Panels[0].isEmpty());
        host.ProgressVisible = true;
        link.LampError();
        throw std::runtime_error("port failure");
    } catch (const std::runtime_error &) {
    }
    EXPECT_FALSE(link.LinkBusy);
    EXPECT_FALSE(host.CancelVisible);
    EXPECT_FALSE(host.ProgressVisible);
    EXPECT_EQ(host.Lamp, LinkLamp::Idle);
    // An operation without spacing leaves the next one's spacing as it was.
    EXPECT_EQ(link.NextCommandTick, 0);
}

TEST_F(RecorderLinkTest, GuardedOperationFromATimerWhileAReadWaitsIsRefused)
{
    // One silent attempt keeps the read waiting for about two seconds, so the callback at 1000
    // runs inside that wait, on the same call stack.
    recorder.Faults().Silence[RequestKey(1)] = FaultCount(1);
    bool refused = false;
    int wireBefore = -1;
    int wireAfter = -1;
    clock.CallAt(1000, [&] {
        // A timer tick during the read's wait: another operation that would send a frame.
        wireBefore = int(port.WireLog().size());
        LinkOperation other(link);
        refused = !other.Held();
        if (other.Held())
            link.SendFrame(RecorderProtocol::StartFrame());
        wireAfter = int(port.WireLog().size());
    });
    LinkOperation read(link);
    ASSERT_TRUE(read.Held());
    ASSERT_TRUE(ReadVersion());
    EXPECT_TRUE(refused);
    EXPECT_EQ(wireBefore, wireAfter);
    EXPECT_FALSE(port.HostBytes().contains(RecorderProtocol::StartFrame()));
    // The running read keeps its frame.
    EXPECT_TRUE(link.LinkBusy);
    // The refused operation has been destroyed by now. Its destructor must not release a link it
    // never held, or the running read would lose its busy flag and cancel button.
    EXPECT_TRUE(host.CancelVisible);
}

// Ticks past the 32-bit range: the spacing and the silence limit still hold.
TEST(RecorderLinkTicks, NoWrapAfter49Days)
{
    // 700 ms before a 32-bit millisecond count would wrap. The second operation is asked for 200
    // ms before that point and must wait until 1300 ms after it, so its deadline crosses the
    // boundary.
    const qint64 start = (qint64(1) << 32) - 700;
    VirtualClock clock(start);
    ScopedAppClock inForce(clock);
    RecorderEmulator recorder(RecorderEmulator::DefaultClock(), start);
    FakeSerialPort port(&recorder);
    port.Open();
    FakeLinkHost host(clock);
    RecorderLink link(host, port);
    {
        LinkOperation first(link);
        ASSERT_TRUE(first.Held());
    }
    clock.Advance(500);
    LinkOperation second(link);
    ASSERT_TRUE(second.Held());
    EXPECT_EQ(clock.TickCount(), start + 2000);
    recorder.Faults().Silence[RequestKey(1)] = FaultCount(1);
    const qint64 sent = clock.TickCount();
    ASSERT_TRUE(link.Exchange(RecorderProtocol::VersionFrame(), RecorderProtocol::VersionReply,
                              RecorderLink::ChecksumReply()));
    EXPECT_GT(clock.TickCount() - sent, 2000);
    // One silence of just over 2000 ms, the 50 ms pause and the resend fit below 2100. A second
    // timeout would not.
    EXPECT_LT(clock.TickCount() - sent, 2100);
}

// A read as the start-up timer runs it: the version request until it is answered or cancelled,
// then (when answered) a long wait on the recorder.
class StartupTimerTest : public RecorderLinkTest {
protected:
    void SetUp() override
    {
        RecorderLinkTest::SetUp();
        host.OnTimer = [this] { link.Timer1Timer(); };
        host.StartupRead = [this] { Read(); };
        host.SetStartupTimerInterval(1000);
        host.SetStartupTimerEnabled(true);
    }
    // When the link is not held or the port is closed, this returns early: FirstContactPending
    // stays as it was and endedAt stays -1.
    void Read()
    {
        LinkOperation op(link, {CommandSpacing::Dotted, QStringLiteral("Чтение данных из прибора...")});
        if (!op.Held() || !link.RequirePort())
            return;
        bool done = ReadVersion();
        if (done) {
            // Has to be cleared before the directory request: the second timer tick cancels a read
            // whose first contact is still pending, and this exchange may still be waiting then.
            link.FirstContactPending = false;
            done = link.Exchange(RecorderProtocol::DirectoryFrame(), RecorderProtocol::DirectoryReply,
                                 RecorderLink::ChecksumReply());
        }
        op.Release();
        host.SetStatusBarGeneral(done ? QStringLiteral("Чтение завершено") : QStringLiteral("Чтение отменено"));
        endedAt = clock.TickCount();
        // A cancel must not outlast the read it ended, since a wait that finds the flag set ends
        // as cancelled.
        link.LinkCancelled = false;
    }
    qint64 endedAt = -1;
};

TEST_F(StartupTimerTest, SilentRecorderEndsTheReadAboutSixSecondsAfterStart)
{
    recorder.Faults().Silence[RequestKey(1)] = FaultCount(-1);
    clock.Advance(20000);
    EXPECT_EQ(host.History.last(), QStringLiteral("Чтение отменено"));
    // The first tick comes at 1000 and the second 5000 ms later. That one cancels the read, which
    // ends within about a millisecond.
    EXPECT_GE(endedAt, 6000);
    EXPECT_LE(endedAt, 6002);
    // The frame goes out on the tick itself: no earlier operation imposes spacing, and an empty
    // input needs no drain pass.
    EXPECT_EQ(FrameStarts(RecorderProtocol::VersionFrame()).first(), 1000);
    EXPECT_TRUE(host.TimerReleased);
    EXPECT_FALSE(host.TimerEnabled);
    EXPECT_FALSE(link.LinkBusy);
    EXPECT_TRUE(link.FirstContactPending);
}

TEST_F(StartupTimerTest, AnsweredRecorderIsReadToTheEnd)
{
    // The version answers; the parameters stay silent until well after the second tick.
    recorder.Faults().Silence[RequestKey(5)] = FaultCount(3);
    clock.Advance(20000);
    EXPECT_EQ(host.History.last(), QStringLiteral("Чтение завершено"));
    EXPECT_GT(endedAt, 7000);
    EXPECT_FALSE(link.FirstContactPending);
    EXPECT_TRUE(host.TimerReleased);
}

TEST_F(StartupTimerTest, SecondTickLeavesALaterOperationAlone)
{
    // The start-up read ends at once (closed port); the user starts another operation later that
    // is still waiting when the second tick comes.
    port.Close();
    bool laterDone = false;
    // Two silent attempts stretch this operation from 3000 to beyond 7000, across the second tick.
    // The start-up read returned before the line that clears FirstContactPending, yet the tick
    // must not cancel an operation that is not that read.
    clock.CallAt(3000, [&] {
        port.Open();
        recorder.Faults().Silence[RequestKey(3)] = FaultCount(2);
        LinkOperation op(link);
        laterDone = link.Exchange(RecorderProtocol::ReadJobFrame(), RecorderProtocol::JobReply,
                                  RecorderLink::ChecksumReply());
    });
    clock.Advance(20000);
    EXPECT_TRUE(host.History.contains(QStringLiteral("COM-порт занят другой программой или не работает")));
    EXPECT_TRUE(laterDone);
    EXPECT_TRUE(host.TimerReleased);
}

} // namespace
