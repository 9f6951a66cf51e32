#pragma once

#include "link/SerialPeer.h"
#include "link/SerialPort.h"

#include <QList>
#include <QString>

class Clock;

// A serial port for tests: bytes go to and come from an in-process peer at the ticks of a clock
// (the clock in force unless one is given), modem lines are set by the test, and every byte on the
// line is logged with its tick.
class FakeSerialPort : public SerialPort {
public:
    struct WireRecord {
        qint64 Tick;
        bool FromHost; // host to device; false: device to host
        QByteArray Bytes;
    };

    explicit FakeSerialPort(SerialPeer *peer = nullptr, Clock *clock = nullptr);

    void SetPeer(SerialPeer *peer) { peer_ = peer; }
    SerialPeer *Peer() const { return peer_; }

    // Script.
    void SetOpenable(bool on) { openable_ = on; }          // false: Open leaves the port closed
    void SetModemLine(int line, bool on);                  // 1 CTS, 2 DSR, 3 RING, 4 RLSD
    void SetModemLinesReported(bool on) { linesReported_ = on; } // false: a port without modem lines
    void SetCtsFollowsRts(bool on);                        // a cable that loops RTS back to CTS
    void SetWriteAccepts(bool on) { writeAccepts_ = on; }  // false: writes take no byte
    // The device goes away as a pulled adapter does: an open port fails (writes take nothing,
    // nothing arrives) and no Open succeeds until Plug brings it back.
    void Unplug();
    void Plug() { unplugged_ = false; }
    void SetReadTimeout(int ms) { readTimeout_ = ms; }
    int ReadTimeout() const { return readTimeout_; }
    // Bytes that arrive from the device now, besides what the peer sends.
    void Inject(const QByteArray &bytes);
    bool Rts() const { return rts_; }
    bool Dtr() const { return dtr_; }

    // The line as it went: one record per write and per arrival.
    const QList<WireRecord> &WireLog() const { return wireLog_; }
    void ClearWireLog() { wireLog_.clear(); }
    // All bytes one way, in order.
    QByteArray HostBytes() const;
    QByteArray DeviceBytes() const;
    // "<tick> > 01 FE" for host to device, "<tick> < 30 31" for device to host, a line each.
    QString WireLogText() const;

    QString DeviceName() const override { return deviceName_; }
    void SetDeviceName(const QString &value) override;
    TBaudRate BaudRate() const override { return baudRate_; }
    void SetBaudRate(TBaudRate value) override { baudRate_ = value; }

    void Open() override;
    void Close() override;
    bool Enabled() const override { return open_; }
    bool Failed() const override { return failed_; }
    int Read(void *buffer, int count) override;
    int Write(const void *buffer, int count) override;
    int InQueCount() override;
    int OutQueCount() override;
    void PurgeIn() override;
    void PurgeOut() override;
    bool GetModemState(int line) override;
    bool CanReportModemLines() const override { return open_ && linesReported_; }
    void SetRTSState(bool on) override;
    void SetDTRState(bool on) override;

private:
    Clock &TheClock() const;
    void Pull();
    void LinesChanged();

    SerialPeer *peer_;
    Clock *clock_;
    QString deviceName_ = QStringLiteral("Com2");
    TBaudRate baudRate_ = br9600;
    bool open_ = false;
    bool openable_ = true;
    bool linesReported_ = true;
    bool ctsFollowsRts_ = false;
    bool writeAccepts_ = true;
    bool unplugged_ = false;
    bool failed_ = false;
    int readTimeout_ = 1000;
    bool lines_[5] = {};
    bool rts_ = false;
    bool dtr_ = false;
    QByteArray input_;
    QList<WireRecord> wireLog_;
};
