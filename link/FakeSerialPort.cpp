/*
 * Simulates a serial port in memory, with a peer object standing in for the device on the line.
 * Written bytes go straight to the peer; its answers are fetched only when a read, a queue query
 * or an input purge calls Pull, so nothing arrives in between unless Inject adds it. Both
 * directions are logged with their tick, and changes of RTS and DTR are passed to the peer through
 * LinesChanged.
 */
#include "link/FakeSerialPort.h"

#include "link/Comm.h"
#include "platform/rtl/Clock.h"

#include <cstring>

FakeSerialPort::FakeSerialPort(SerialPeer *peer, Clock *clock) : peer_(peer), clock_(clock)
{
}

Clock &FakeSerialPort::TheClock() const
{
    return clock_ ? *clock_ : AppClock();
}

void FakeSerialPort::SetDeviceName(const QString &value)
{
    if (!open_)
        deviceName_ = value;
}

void FakeSerialPort::SetModemLine(int line, bool on)
{
    if (line >= mlCts && line <= mlRlsd)
        lines_[line] = on;
}

void FakeSerialPort::SetCtsFollowsRts(bool on)
{
    // Switching this off leaves CTS at its last level until SetModemLine changes it.
    ctsFollowsRts_ = on;
    if (on)
        lines_[mlCts] = open_ && rts_;
}

void FakeSerialPort::Unplug()
{
    unplugged_ = true;
    // Only an open port can fail. Close clears the failure but not the unplugged state, so a later
    // Open still leaves the port closed.
    failed_ = open_;
}

void FakeSerialPort::Open()
{
    if (open_)
        throw ECommError(kCommErrPortAssigned, -1);
    // The port stays closed without an exception here; only a second Open throws.
    if (!openable_ || unplugged_)
        return;
    open_ = true;
    failed_ = false;
    input_.clear();
    // Opening a tty raises DTR and RTS.
    rts_ = dtr_ = true;
    LinesChanged();
}

void FakeSerialPort::Close()
{
    failed_ = false;
    if (!open_)
        return;
    open_ = false;
    input_.clear();
    rts_ = dtr_ = false;
    LinesChanged();
}

void FakeSerialPort::LinesChanged()
{
    if (ctsFollowsRts_)
        lines_[mlCts] = rts_;
    if (peer_)
        peer_->ControlLines(rts_, dtr_, TheClock().TickCount());
}

void FakeSerialPort::Pull()
{
    if (!peer_ || failed_)
        return;
    // One tick serves both the peer and the log entry, so they agree on the time.
    const qint64 tick = TheClock().TickCount();
    const QByteArray bytes = peer_->Transmit(tick);
    if (bytes.isEmpty())
        return;
    // Bytes sent while the port is closed are logged but never reach the input queue.
    wireLog_.append({tick, false, bytes});
    if (open_)
        input_.append(bytes);
}

void FakeSerialPort::Inject(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    wireLog_.append({TheClock().TickCount(), false, bytes});
    if (open_)
        input_.append(bytes);
}

int FakeSerialPort::Read(void *buffer, int count)
{
    if (!open_)
        return -1;
    if (count <= 0)
        return 0;
    // As the real port: what is queued, waiting at most the read time-out for the rest.
    Clock &clock = TheClock();
    const qint64 deadline = clock.TickCount() + readTimeout_;
    // Pull runs before the deadline test, so a time-out of 0 still collects what the peer has
    // ready. If 10 bytes are wanted and 4 have come by the deadline, those 4 are returned.
    for (;;) {
        Pull();
        if (input_.size() >= count || clock.TickCount() >= deadline || !open_)
            break;
        clock.Sleep(1);
    }
    const int n = int(std::min<qsizetype>(count, input_.size()));
    std::memcpy(buffer, input_.constData(), size_t(n));
    input_.remove(0, n);
    return n;
}

int FakeSerialPort::Write(const void *buffer, int count)
{
    if (!open_)
        return -1;
    if (count <= 0 || !writeAccepts_ || failed_)
        return 0;
    const QByteArray bytes(static_cast<const char *>(buffer), count);
    const qint64 tick = TheClock().TickCount();
    // Logged before the peer sees the bytes, so an answer injected from within Receive follows its
    // request in the log.
    wireLog_.append({tick, true, bytes});
    if (peer_)
        peer_->Receive(bytes, tick);
    return count;
}

int FakeSerialPort::InQueCount()
{
    if (!open_)
        return -1;
    Pull();
    return int(input_.size());
}

int FakeSerialPort::OutQueCount()
{
    // Written bytes reach the peer at once.
    return open_ ? 0 : -1;
}

void FakeSerialPort::PurgeIn()
{
    if (!open_)
        return;
    // Fetches what the peer has ready first; otherwise those bytes would survive the purge and
    // turn up in the next read.
    Pull();
    input_.clear();
}

void FakeSerialPort::PurgeOut()
{
}

bool FakeSerialPort::GetModemState(int line)
{
    if (!open_ || !linesReported_ || line < mlCts || line > mlRlsd)
        return false;
    return lines_[line];
}

void FakeSerialPort::SetRTSState(bool on)
{
    if (!open_)
        throw ECommError(kCommErrNotOpen, -1);
    rts_ = on;
    LinesChanged();
}

void FakeSerialPort::SetDTRState(bool on)
{
    if (!open_)
        throw ECommError(kCommErrNotOpen, -1);
    dtr_ = on;
    LinesChanged();
}

QByteArray FakeSerialPort::HostBytes() const
{
    QByteArray all;
    for (const WireRecord &r : wireLog_)
        if (r.FromHost)
            all += r.Bytes;
    return all;
}

QByteArray FakeSerialPort::DeviceBytes() const
{
    QByteArray all;
    for (const WireRecord &r : wireLog_)
        if (!r.FromHost)
            all += r.Bytes;
    return all;
}

QString FakeSerialPort::WireLogText() const
{
    QString text;
    // Bytes 01 0A written at tick 120 give the line "120 > 01 0A"; "<" marks bytes from the
    // device.
    for (const WireRecord &r : wireLog_) {
        text += QString::number(r.Tick);
        text += r.FromHost ? QLatin1String(" > ") : QLatin1String(" < ");
        text += QString::fromLatin1(r.Bytes.toHex(' ').toUpper());
        text += QLatin1Char('\n');
    }
    return text;
}
