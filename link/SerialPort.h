#pragma once

#include "platform/rtl/Sets.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

// Line settings of a serial port. The order of the members is the order callers store and compare.
enum TBaudRate {
    br110, br300, br600, br1200, br2400, br4800, br9600, br14400, br19200, br38400, br56000, br57600,
    br115200, br128000, br256000
};
enum TParity { paNone, paOdd, paEven, paMark, paSpace };
enum TStopBits { sb10, sb15, sb20 };
enum TDataBits { da4, da5, da6, da7, da8 };
enum TCommEventType { evBreak, evCts, evDsr, evError, evRing, evRlsd, evRxChar, evRxFlag, evTxEmpty };
enum TCommOption { coParityCheck, coDsrSensitivity, coIgnoreXOff, coErrorChar, coNullStrip };
enum TFlowControl { fcNone, fcCTS, fcDTR, fcSoftware, fcDefault };

using TCommEventTypes = TSet<TCommEventType>;
using TCommOptions = TSet<TCommOption>;

// Bits per second of each TBaudRate member.
int BaudRateValue(TBaudRate rate);

// Port event bits, as the event mask of a port reports them.
enum : uint32_t {
    EV_RXCHAR = 0x0001,
    EV_RXFLAG = 0x0002,
    EV_TXEMPTY = 0x0004,
    EV_CTS = 0x0008,
    EV_DSR = 0x0010,
    EV_RLSD = 0x0020,
    EV_BREAK = 0x0040,
    EV_ERR = 0x0080,
    EV_RING = 0x0100,
};
uint32_t CommEventValue(TCommEventType event);

// Error bits of a port error clear.
enum : uint32_t {
    CE_RXOVER = 0x0001,   // input buffer overflow
    CE_OVERRUN = 0x0002,  // character-buffer overrun in the UART
    CE_RXPARITY = 0x0004, // parity error
    CE_FRAME = 0x0008,    // framing error
    CE_BREAK = 0x0010,    // break condition
};

// The port status that accompanies an error clear.
struct COMSTAT {
    bool fCtsHold = false;  // output waits for CTS
    bool fDsrHold = false;  // output waits for DSR
    bool fRlsdHold = false; // output waits for RLSD
    bool fXoffHold = false; // output stopped as if XOFF had been received
    bool fXoffSent = false; // output stopped because XOFF was sent
    bool fEof = false;
    bool fTxim = false;
    uint32_t cbInQue = 0;   // bytes received, not yet read
    uint32_t cbOutQue = 0;  // bytes written, not yet sent
};

// Modem lines by number, as GetModemState takes them.
enum TModemLine { mlCts = 1, mlDsr = 2, mlRing = 3, mlRlsd = 4 };

// What the recorder link needs of a serial port. The real port (TThreadComm) and the test double
// (FakeSerialPort) both implement it.
class SerialPort {
public:
    virtual ~SerialPort() = default;

    virtual QString DeviceName() const = 0;
    virtual void SetDeviceName(const QString &value) = 0; // takes effect only while closed
    virtual TBaudRate BaudRate() const = 0;
    virtual void SetBaudRate(TBaudRate value) = 0;

    // Opens the device. A device that cannot be had leaves the port closed without an exception;
    // a failed setting raises.
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual bool Enabled() const = 0;
    // True once the device failed under the port since it was opened: a write or read error, or a
    // hang-up (the adapter pulled out, the far end of a pseudo-terminal gone). Such a port may have
    // closed itself already, so that the device can come back under its name. Open and Close
    // clear it.
    virtual bool Failed() const = 0;

    // Bytes moved, or -1 when closed.
    virtual int Read(void *buffer, int count) = 0;
    virtual int Write(const void *buffer, int count) = 0;
    // Bytes waiting in the input or output queue, or -1 when closed.
    virtual int InQueCount() = 0;
    virtual int OutQueCount() = 0;
    virtual void PurgeIn() = 0;
    virtual void PurgeOut() = 0;

    // Line 1 CTS, 2 DSR, 3 RING, 4 RLSD; false when closed or unknown.
    virtual bool GetModemState(int line) = 0;
    // False when the open device has no modem lines to report (a pseudo-terminal, for one): the
    // answers of GetModemState then mean nothing.
    virtual bool CanReportModemLines() const = 0;
    virtual void SetRTSState(bool on) = 0;
    virtual void SetDTRState(bool on) = 0;
};
