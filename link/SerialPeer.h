#pragma once

#include <QByteArray>
#include <QtGlobal>

// The far end of a FakeSerialPort: a device stand-in that runs on the test's clock.
class SerialPeer {
public:
    virtual ~SerialPeer() = default;
    // Bytes the host put on the line at `tick`.
    virtual void Receive(const QByteArray &fromHost, qint64 tick) = 0;
    // Bytes the device has put on the line by `tick` and not handed over before. Called whenever the
    // host looks at its input.
    virtual QByteArray Transmit(qint64 tick) = 0;
    // The host changed RTS or DTR.
    virtual void ControlLines(bool rts, bool dtr, qint64 tick)
    {
        Q_UNUSED(rts);
        Q_UNUSED(dtr);
        Q_UNUSED(tick);
    }
};
