#pragma once

#include "link/SerialPort.h"
#include "platform/rtl/Exceptions.h"

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Failure texts of the port; "%d" stands for the error code.
extern const char *const kCommErrPortAssigned;   // "Port already assigned (open) (Error: %d)"
extern const char *const kCommErrBuffers;        // "Error initializing Read/Write Buffers (Error: %d)"
extern const char *const kCommErrDataControl;    // "Error updating DataControlBlock (Error: %d)"
extern const char *const kCommErrEscape;         // "EscapeCommFunction failure (Error: %d)"
extern const char *const kCommErrNotOpen;        // "Port not open (Error: %d)"
extern const char *const kCommErrTimeouts;       // "Error updating CommTimeouts (Error: %d)"

// A failed port step: a plain Exception whose message is the step's text with the code (errno or
// -1) put in; the code is kept for callers that look closer.
class ECommError : public Exception {
public:
    ECommError(const char *text, int code);
    int ErrorCode() const { return code_; }

private:
    int code_;
};

// Functions of EscapeComm.
enum : int {
    SETXOFF = 1,
    SETXON = 2,
    SETRTS = 3,
    CLRRTS = 4,
    SETDTR = 5,
    CLRDTR = 6,
    SETBREAK = 8,
    CLRBREAK = 9,
};

class TThreadComm;
class TCommEventThread;

using TCommNotifyEvent = std::function<void(QObject *Sender)>;
using TCommErrorEvent = std::function<void(QObject *Sender, int Errors)>;
using TCommRxCharEvent = std::function<void(QObject *Sender, uint32_t Count)>;
using TCommStatEvent = std::function<void(QObject *Sender, uint32_t Status, const COMSTAT &ComStat)>;

// The flow-control and special characters of a port; a change reaches an open port at once.
class TCommEventChars {
public:
    explicit TCommEventChars(TThreadComm *owner = nullptr) : owner_(owner) {}

    char XOnChar() const { return xOn_; }
    char XOffChar() const { return xOff_; }
    char ErrorChar() const { return error_; }
    char EofChar() const { return eof_; }
    char EvtChar() const { return evt_; }
    void SetXOnChar(char value) { Set(xOn_, value); }
    void SetXOffChar(char value) { Set(xOff_, value); }
    void SetErrorChar(char value) { Set(error_, value); }
    void SetEofChar(char value) { Set(eof_, value); }
    void SetEvtChar(char value) { Set(evt_, value); }

    void Assign(const TCommEventChars &source);

private:
    void Set(char &field, char value);

    TThreadComm *owner_;
    char xOn_ = 17;
    char xOff_ = 19;
    char error_ = 0;
    char eof_ = 0;
    char evt_ = 0;
};

// One serial port of the computer over termios. Reads and writes run under the component's lock;
// an event thread watches the port and hands each event to the thread the component lives in,
// where the assigned handlers run.
class TThreadComm : public QObject, public SerialPort {
    Q_OBJECT

public:
    explicit TThreadComm(QObject *Owner = nullptr);
    ~TThreadComm() override;

    // Properties. Device name, buffer sizes, SuspendTime and MonitorEvents change only while closed;
    // line settings reach an open port at once; ReadTimeout at the next Open.
    QString DeviceName() const override { return deviceName_; }
    void SetDeviceName(const QString &value) override;
    int ReadTimeout() const { return readTimeout_; }
    void SetReadTimeout(int value) { readTimeout_ = value; }
    int WriteTimeout() const { return writeTimeout_; }
    void SetWriteTimeout(int value) { writeTimeout_ = value; }
    uint16_t ReadBufSize() const { return readBufSize_; }
    void SetReadBufSize(uint16_t value);
    uint16_t WriteBufSize() const { return writeBufSize_; }
    void SetWriteBufSize(uint16_t value);
    uint32_t SuspendTime() const { return suspendTime_; }
    void SetSuspendTime(uint32_t value);
    TCommEventTypes MonitorEvents() const { return monitorEvents_; }
    void SetMonitorEvents(TCommEventTypes value);
    TBaudRate BaudRate() const override { return baudRate_; }
    void SetBaudRate(TBaudRate value) override;
    TParity Parity() const { return parity_; }
    void SetParity(TParity value);
    TStopBits StopBits() const { return stopBits_; }
    void SetStopBits(TStopBits value);
    TDataBits DataBits() const { return dataBits_; }
    void SetDataBits(TDataBits value);
    TCommEventChars &EventChars() { return *eventChars_; }
    void SetEventChars(const TCommEventChars &value) { eventChars_->Assign(value); }
    TCommOptions Options() const { return options_; }
    void SetOptions(TCommOptions value);
    TFlowControl FlowControl() const { return flowControl_; }
    void SetFlowControl(TFlowControl value);

    // Events; they run on the component's thread, never after Close has returned.
    TCommNotifyEvent OnBreak, OnCts, OnDsr, OnRing, OnRlsd, OnRxFlag, OnTxEmpty;
    TCommErrorEvent OnError;
    TCommRxCharEvent OnRxChar;
    TCommStatEvent OnComStatEvent;

    void Open() override;
    void Close() override;
    bool Enabled() const override { return fd_.load(std::memory_order_acquire) >= 0; }
    // A hang-up closes the port as soon as the component's thread hears of it; the handlers are
    // not told.
    bool Failed() const override;

    int Write(const void *Buffer, int Count) override;
    int Read(void *Buffer, int Count) override;
    int InQueCount() override;
    int OutQueCount() override;
    void PurgeIn() override;
    void PurgeOut() override;

    bool GetModemState(int Line) override;
    bool CanReportModemLines() const override { return Enabled() && modemLines_; }
    // 1 CTS hold, 2 DSR hold, 3 RLSD hold, 4 XOFF hold, 5 XOFF sent; any other value: CTS hold.
    bool GetComState(int Which);

    void EscapeComm(int Function);
    void SetDTRState(bool On) override;
    void SetRTSState(bool On) override;
    void SetXONState(bool On);
    void SetBREAKState(bool On);
    void CheckOpen();

    void Lock() { lock_.lock(); }
    void Unlock() { lock_.unlock(); }

    void UpdateDataControlBlock();
    void UpdateDataControlBlockLock();
    void UpdateCommTimeouts();

    // The time-outs that the last Open applied.
    int ReadTotalTimeoutConstant() const { return readTotalTimeoutConstant_; }
    int WriteTotalTimeoutMultiplier() const { return writeTotalTimeoutMultiplier_; }

    // Runs the assigned events for an event mask from the event thread.
    void HandleCommEvent(TCommEventThread *Sender, uint32_t EventMask);

protected:
    virtual void CreateHandle();
    void DestroyHandle();

private:
    // A changed line setting reaches an open port at once.
    template <class T>
    void SetLineSetting(T &field, T value);
    void ClearCommError(uint32_t *errors, COMSTAT *stat);
    void PostCommEvent(uint32_t mask);
    void DeliverCommEvent();
    // Stops the event thread and closes the device, leaving failed_ as it is.
    void CloseHandle();
    // Notes a failure of the device from an error of a system call on it.
    void NoteFailure(int error);

    QString deviceName_ = QStringLiteral("Com2");
    int readTimeout_ = 1000;
    int writeTimeout_ = 1000;
    uint16_t readBufSize_ = 4096;
    uint16_t writeBufSize_ = 2048;
    uint32_t suspendTime_ = 5;
    TCommEventTypes monitorEvents_{evBreak, evCts, evDsr, evError, evRing, evRlsd, evRxChar, evRxFlag, evTxEmpty};
    TBaudRate baudRate_ = br9600;
    TParity parity_ = paNone;
    TStopBits stopBits_ = sb10;
    TDataBits dataBits_ = da8;
    std::unique_ptr<TCommEventChars> eventChars_;
    TCommOptions options_;
    TFlowControl flowControl_ = fcDefault;

    std::atomic<int> fd_{-1};
    std::atomic<bool> failed_{false};
    bool modemLines_ = false;
    bool outputSuspended_ = false; // SETXOFF in force
    int readTotalTimeoutConstant_ = 1000;
    int writeTotalTimeoutMultiplier_ = 1;
    std::recursive_mutex lock_;

    // Error counters at the last error clear, to report what happened since.
    std::mutex errorLock_;
    struct Counters {
        int frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
    } errorCounters_;
    bool haveCounters_ = false;

    std::unique_ptr<TCommEventThread> thread_;
    // Events travel to the component's thread as bits in pendingEvents_ plus a count on an
    // eventfd that a socket notifier of that thread watches: nothing is allocated or queued across
    // threads, and Close can take back what is not delivered yet.
    std::atomic<uint32_t> pendingEvents_{0};
    int notifyFd_ = -1;
    QSocketNotifier *notifier_ = nullptr;
    // Counts Close calls, so that a handler that closes the port ends the delivery in progress.
    std::atomic<uint64_t> generation_{0};
};

// The published form of the port component.
class TComm : public TThreadComm {
    Q_OBJECT

public:
    using TThreadComm::TThreadComm;
};

// Waits on the port and on a wake-up eventfd; reports each port event through its handler.
class TCommEventThread {
public:
    using Handler = std::function<void(uint32_t eventMask)>;

    TCommEventThread(int fd, uint32_t suspendTime, TCommEventTypes events, bool modemLines);
    ~TCommEventThread();

    // False when the thread could not be started.
    bool Start(Handler handler);
    // Wakes the thread, waits for its end. No handler call happens after this returns.
    void Stop();
    // A write went out: report EV_TXEMPTY once the output queue has drained.
    void NoteWrite();

    // Reported once, beside the port's own events, when the device hangs up.
    static constexpr uint32_t HangUpEvent = 0x80000000u;

    uint32_t EventMask() const { return eventMask_; }
    uint32_t SuspendTime() const { return suspendTime_; }

private:
    void Execute();
    void Wake();

    int fd_;
    int wakeFd_ = -1;
    int initialIn_ = 0;
    uint32_t suspendTime_;
    uint32_t eventMask_;
    bool modemLines_;
    Handler handler_;
    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> txArmed_{false};
};
