/*
 * Runs a simulated serial port on a virtual clock, so that bytes, time-outs and modem lines can be
 * checked to the tick without real waiting. A small peer takes what the port writes and queues its
 * answers under the tick at which they fall due. The tests move the clock by hand between a write
 * and the count of arrived bytes, so the order of these steps decides the expected numbers.
 * Further cases cover a closed or refusing port and scripted modem lines.
 */
#include "link/Comm.h"
#include "link/FakeSerialPort.h"
#include "platform/rtl/Clock.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Answers each byte it receives with its complement, split in two halves sent `delay` ms and
// 2 × `delay` ms later; remembers what it saw.
class ComplementPeer : public SerialPeer {
public:
    explicit ComplementPeer(qint64 delay) : delay_(delay) {}

    void Receive(const QByteArray &fromHost, qint64 tick) override
    {
        received += fromHost;
        for (char c : fromHost) {
            // A new key starts with an empty array, so answers due at the same tick join in the
            // order received: 01 02 taken at 1000 with a delay of 5 gives FE FD under 1005 and 01
            // 02 under 1010.
            pending_[tick + delay_] += char(~c);
            pending_[tick + 2 * delay_] += char(c);
        }
    }
    QByteArray Transmit(qint64 tick) override
    {
        QByteArray out;
        // The map is sorted by tick, so the loop hands out the oldest answers first and stops at
        // the first one still in the future. Erasing gives each answer out once.
        while (!pending_.empty() && pending_.begin()->first <= tick) {
            out += pending_.begin()->second;
            pending_.erase(pending_.begin());
        }
        return out;
    }
    void ControlLines(bool rts, bool dtr, qint64 tick) override
    {
        lines.push_back({tick, rts, dtr});
    }

    struct Lines {
        qint64 tick;
        bool rts, dtr;
    };
    QByteArray received;
    std::vector<Lines> lines;

private:
    qint64 delay_;
    std::map<qint64, QByteArray> pending_;
};

} // namespace

TEST(FakeSerialPort, BytesTravelInVirtualTimeAndAreLogged)
{
    VirtualClock clock(1000);
    ScopedAppClock inForce(clock);
    ComplementPeer peer(5);
    FakeSerialPort port(&peer);
    port.Open();
    ASSERT_TRUE(port.Enabled());

    EXPECT_EQ(port.Write("\x01\x02", 2), 2);
    EXPECT_EQ(peer.received, QByteArray("\x01\x02", 2));
    EXPECT_EQ(port.InQueCount(), 0);
    clock.Advance(5);
    EXPECT_EQ(port.InQueCount(), 2);
    clock.Advance(5);
    EXPECT_EQ(port.InQueCount(), 4);
    char buf[8];
    EXPECT_EQ(port.Read(buf, 4), 4);
    EXPECT_EQ(QByteArray(buf, 4), QByteArray("\xfe\xfd\x01\x02", 4));
    EXPECT_EQ(port.OutQueCount(), 0);

    // A short read waits the read time-out on the clock, then gives what came.
    port.SetReadTimeout(100);
    port.Write("\x10", 1);
    const qint64 before = clock.TickCount();
    // Eight bytes are asked for but only two come, at 1015 and 1020, so the read uses up its whole
    // time-out, from 1010 to 1110.
    EXPECT_EQ(port.Read(buf, 8), 2);
    EXPECT_EQ(clock.TickCount() - before, 100);

    EXPECT_EQ(port.WireLogText(), QStringLiteral("1000 > 01 02\n"
                                                 "1005 < FE FD\n"
                                                 "1010 < 01 02\n"
                                                 "1010 > 10\n"
                                                 "1015 < EF\n"
                                                 "1020 < 10\n"));
    EXPECT_EQ(port.HostBytes(), QByteArray("\x01\x02\x10"));
    EXPECT_EQ(port.DeviceBytes(), QByteArray("\xfe\xfd\x01\x02\xef\x10"));

    // A purge drops what has arrived, not what is still on its way.
    port.Write("\x20", 1);
    clock.Advance(5);
    port.PurgeIn();
    EXPECT_EQ(port.InQueCount(), 0);
    clock.Advance(5);
    // The byte went out at 1110: its complement DF, due at 1115, was purged, and the byte itself
    // arrives at 1120.
    EXPECT_EQ(port.InQueCount(), 1);
}

TEST(FakeSerialPort, BehavesAsTheRealPortWhenClosedOrRefused)
{
    VirtualClock clock;
    FakeSerialPort port(nullptr, &clock);
    char buf[2];
    EXPECT_EQ(port.Read(buf, 2), -1);
    EXPECT_EQ(port.Write("ab", 2), -1);
    EXPECT_EQ(port.InQueCount(), -1);
    EXPECT_EQ(port.OutQueCount(), -1);
    EXPECT_FALSE(port.GetModemState(mlCts));
    EXPECT_THROW(port.SetRTSState(true), ECommError);

    port.SetOpenable(false);
    EXPECT_NO_THROW(port.Open());
    EXPECT_FALSE(port.Enabled());
    port.SetOpenable(true);
    port.Open();
    try {
        port.Open();
        FAIL() << "no exception";
    } catch (const ECommError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Port already assigned (open) (Error: -1)"));
    }
    // The port is open at this point, and a new name does not change what DeviceName gives.
    port.SetDeviceName(QStringLiteral("/dev/ttyS9"));
    EXPECT_EQ(port.DeviceName(), QStringLiteral("Com2"));

    port.SetWriteAccepts(false);
    // Accepting nothing gives 0, unlike the -1 of a closed port, and refused bytes leave no trace
    // in the wire log.
    EXPECT_EQ(port.Write("ab", 2), 0);
    EXPECT_TRUE(port.WireLog().isEmpty());
}

TEST(FakeSerialPort, ModemLinesAreScripted)
{
    VirtualClock clock(7);
    ComplementPeer peer(1);
    FakeSerialPort port(&peer, &clock);
    port.SetModemLine(mlDsr, true);
    port.SetModemLine(mlRing, true);
    port.Open();
    EXPECT_TRUE(port.CanReportModemLines());
    EXPECT_FALSE(port.GetModemState(mlCts));
    EXPECT_TRUE(port.GetModemState(mlDsr));
    EXPECT_TRUE(port.GetModemState(mlRing));
    EXPECT_FALSE(port.GetModemState(mlRlsd));

    // A loop-back cable: CTS follows RTS; the peer sees every change.
    port.SetCtsFollowsRts(true);
    port.SetRTSState(false);
    EXPECT_FALSE(port.GetModemState(mlCts));
    clock.Advance(200);
    port.SetRTSState(true);
    port.SetDTRState(false);
    EXPECT_TRUE(port.GetModemState(mlCts));
    // A fatal check, because the lines below index up to entry 3.
    ASSERT_EQ(peer.lines.size(), 4u); // open, RTS off, RTS on, DTR off
    EXPECT_EQ(peer.lines[0].tick, 7);
    EXPECT_TRUE(peer.lines[0].rts && peer.lines[0].dtr);
    EXPECT_EQ(peer.lines[2].tick, 207);
    EXPECT_TRUE(peer.lines[3].rts);
    EXPECT_FALSE(peer.lines[3].dtr);

    // DSR was switched on above, yet it reads as off once the port no longer reports its lines.
    port.SetModemLinesReported(false);
    EXPECT_FALSE(port.CanReportModemLines());
    EXPECT_FALSE(port.GetModemState(mlDsr));
}
