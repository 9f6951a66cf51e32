#pragma once

#include "archive/ProcessFileWriter.h"
#include "link/ComPortDiscovery.h"
#include "link/LinkHost.h"
#include "link/SerialPort.h"
#include "platform/rtl/SysUtils.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class LinkOperation;

// How an operation waits for the command spacing: not at all, appending dots to the status text
// (the read), or showing the wait text.
enum class CommandSpacing { None, Dotted, WaitText };

// Results of WaitForBytes.
enum : int { WaitReady = 0, WaitSilence = 1, WaitCancelled = 2 };

// The link to the recorder: the port, the link state and the primitives every recorder operation
// is built from. Everything runs on the user-interface thread; waits sleep and pump through
// AppClock(), so the window stays live and tests run in virtual time. The main window owns one and
// forwards its link members (NewCOM_Port, ACOM1Execute, btnLinkCancelClick, Timer1Timer) to it.
struct ProcessHeader;

class RecorderLink {
public:
    static constexpr int ComActionCount = 20;
    static constexpr qint64 CommandSpacingMs = 2000; // between the starts of two operations
    static constexpr qint64 SilenceTimeoutMs = 2000; // a reply gap longer than this is a timeout
    static constexpr qint64 LampErrorAfterMs = 1000; // the lamp turns red after a silent second
    static constexpr int ResendPauseMs = 50;         // before a frame is sent again after silence
    static constexpr int StartupSecondTickMs = 5000;

    RecorderLink(LinkHost &host, SerialPort &comm);

    LinkHost &Host() { return host_; }
    SerialPort &Comm1() { return comm_; }

    // The link state.
    bool LinkBusy = false;            // an operation holds the link
    bool LinkCancelled = false;       // stop request for the running operation
    qint64 NextCommandTick = 0;       // earliest start of the next spaced operation (AppClock ticks)
    bool FirstContactPending = true;  // no version reply yet since the program started
    bool RawThermocoupleDisplay = false;
    qint64 LastByteTick = 0;          // last change of the input count seen by WaitForBytes
    // The diagnostics poll: one runs now; the planned tick of the next (kept across openings).
    bool SelfTestBusy = false;
    qint64 SelfTestDeadline = 0;

    // Writes a frame byte by byte after emptying the input.
    void SendFrame(const quint8 *bytes, int n);
    void SendFrame(const QByteArray &frame);
    // WaitReady once n bytes are queued, WaitSilence after more than 2000 ms without a new byte,
    // WaitCancelled when LinkCancelled is set.
    int WaitForBytes(int n);
    // WaitForBytes with the lamp: idle once the bytes are there; red after silence, followed by
    // the pause before the frame is sent again.
    int WaitForReply(int n);
    void DrainInput();
    // Reads up to n queued bytes (all n after WaitForBytes(n) answered WaitReady).
    QByteArray ReadReply(int n);

    // Paint the lamp, then pump once.
    void LampError();
    void LampActive();
    void LampIdle();
    // The colour last painted.
    LinkLamp LampColour() const { return lamp_; }

    // Waits until NextCommandTick, then moves it to now + 2000 (None: neither).
    void WaitCommandSpacing(CommandSpacing spacing);

    // The request-reply exchange: send, wait for replyLength bytes; on silence lamp red, 50 ms
    // pause and send again (frame() is called for every attempt, so a frame can carry the current
    // time); on a reply that `accept` refuses send again at once. Repeats until accepted (true,
    // the reply in *reply) or cancelled (false).
    using ReplyCheck = std::function<bool(const QByteArray &sent, const QByteArray &reply)>;
    bool Exchange(const std::function<QByteArray()> &frame, int replyLength, const ReplyCheck &accept,
                  QByteArray *reply = nullptr);
    bool Exchange(const QByteArray &frame, int replyLength, const ReplyCheck &accept, QByteArray *reply = nullptr);
    // Stock checks: the answer's checksum covers the request as sent and the answer's data; the
    // answer is one echo byte.
    static ReplyCheck ChecksumReply();
    static ReplyCheck EchoReply(quint8 cmd);

    // One attempt without resend (start, stop).
    enum class SingleResult { Reply, Silence, Cancelled };
    SingleResult ExchangeOnce(const QByteArray &frame, int replyLength, QByteArray *reply = nullptr);

    // The closed-port status text; false when Comm1 is closed (after RecoverPort).
    bool RequirePort();
    // A port whose device failed under it (a write or read error, a hang-up) is closed and, from
    // then on, opened again on the same device here, at every command and resend, until that
    // succeeds (the recorder passing the presence test) or another port is chosen; the status line
    // says both. True when the port is open.
    bool RecoverPort();

    // The flash dump into AppDir()/Flash.bin, then the import of its processes; the import from an
    // image file the user picks (FlashImport.cpp).
    void AFlashExecute();
    void AFlashFileRdExecute();
    // The diagnostics dialog (TfrmTest.cpp): observes the command spacing but not LinkBusy.
    void ASelfcheckExecute();

    // Ports. FoundComPorts and FoundComPortCount are written by EnumerateComPorts.
    int FoundComPorts[ComActionCount] = {};
    int FoundComPortCount = 0;
    ComActionState ComActions[ComActionCount];
    // Fills numbers (room for 20) with the COM numbers found, ascending; answers their count.
    int EnumerateComPorts(int *numbers);
    // The device of a COM number found by the last EnumerateComPorts, or empty.
    QString ComPortDevice(int number) const;
    // Refreshes the COM menu and opens port n with the presence test; silent shows no box.
    void OpenComPort(int n, bool silent);
    void CloseComPort();

    // The main window's link members.
    void NewCOM_Port(int n, bool silent);
    // The COM menu entry `index` (1 ... 20) fired.
    void ACOM1Execute(int index);
    void btnLinkCancelClick();
    void Timer1Timer();
    // The program is closing (window closed, SIGTERM) while an operation may be running: it ends
    // as a cancel would, and a process file under way is removed at once, since the exit path does
    // not return to the operation.
    void EndForExit();

    // Recorder commands (RecorderCommands.cpp). Each runs inside an operation frame and does
    // nothing while another operation holds the link.
    // The job of the next registration into or out of DeviceImage. Without a frame they take the
    // link themselves, without command spacing (the caller decides when they run); with one they
    // run inside the caller's held frame. False when cancelled or refused.
    bool ReadJob();
    bool ReadJob(const LinkOperation &frame);
    bool WriteJob();
    bool WriteJob(const LinkOperation &frame);
    // Start and stop a registration: one try, the answer in the status or the link-error box.
    void AProcStartExecute();
    void AProcStopExecute();
    // The table index (0 ... 49) of DeviceImage's process table whose start date, start time,
    // duration, period and sample count read as the cells of that process-list row; 255 for none.
    int StringGridProcessListRowToNumProcess(int row);
    // Deletes the processes of the selected list rows in the recorder. hasSender false is the
    // combined delete (recorder and computer): no question, no closing status. False when the link
    // was busy, the user declined or the command was cancelled; true otherwise (also when there
    // was nothing to delete).
    bool ADeleteGaugeProcessExecute(bool hasSender = true);
    // Clears the recorder's whole archive after a question. True when the recorder confirmed.
    bool AClearGaugeArchExecute();
    // The job dialog (TfrmJob.cpp): sets the clock, reads the job, shows it and writes a changed
    // job, all in one frame, so no other operation runs between the read and the write.
    void AJobFormExecute();
    // The thermocouple calibration dialog (TfrmCalibrTC.cpp); afterwards the display shows the
    // thermocouple channel unscaled until the next read.
    void ACalibrExecute();

    // Where ports are looked for; its SettingsFile also receives COMPortNumber.
    ComPortDiscovery &Discovery() { return discovery_; }
    // The settings file (Kilnar.ini): the discovery's, or AppDir()/Kilnar.ini when that is empty.
    QString SettingsFile() const;

    // Reading processes from the recorder. ADataReadExecute is the whole read: version (which
    // decides the start, stop and alarm actions), device type, clock, parameters and process table,
    // then every process the archive lacks, newest first. The others answer 0 when done, 1 when
    // cancelled.
    void ADataReadExecute();
    int ReadDeviceVersion();
    int ReadDeviceType();
    // Sets the recorder's clock to CurrentTime(), taken anew for every attempt.
    int SetDeviceClock();
    // Parameters and process table into DeviceImage, TotalSampleCount summed. Also 0 when the
    // recorder holds no process or its parameters are corrupt; then the link is already released.
    int ReadDeviceDirectory();
    // The computer's local time; tests put their own clock here.
    std::function<TDateTime()> CurrentTime = [] { return Now(); };

private:
    enum class ProcessRead { Next, Finish };
    // Reads the process of one table entry (ReadProcesses.cpp).
    ProcessRead ReadProcess(const ProcessHeader &entry);
    // The progress bar of the read, in samples; shown clamped to its range.
    void SetReadProgress(qint64 samples);
    qint64 readProgress_ = 0;
    // The process file the read is writing, while it writes one.
    std::unique_ptr<ProcessFileWriter> processWriter_;

    bool RunReadJob();
    bool RunWriteJob();
    void StartStop(bool start);
    void LinkErrorBox();
    enum class DeleteEnd { Done, Cancelled };
    DeleteEnd DeleteRow(int row);
    void RemoveTableEntry(int index);

    void PaintLamp(LinkLamp lamp);
    // The first half of RecoverPort: closes a port that failed and says so.
    void CloseFailedPort();
    // The port's device went away under an operation: asks Retry (open it again, asking anew while
    // it stays away) or Cancel (the operation is cancelled). True when the port is open again.
    bool AwaitLostDevice();
    // The presence test on the open port: true when the recorder answers on the lines.
    bool RecorderPresent(int n);
    bool AskAbortRetryIgnore(const QString &text, bool &retry);

    LinkHost &host_;
    SerialPort &comm_;
    ComPortDiscovery discovery_;
    QList<ComPortEntry> foundPorts_;
    int timerTicks_ = 0;
    LinkLamp lamp_ = LinkLamp::Idle;
    bool startupReadRunning_ = false;
    int portNumber_ = 0;      // the COM number of the port last opened from the menu
    bool reopenPort_ = false; // the port failed: open its device again
};

// The frame of one recorder operation. Taking the link: refused (Held() false) while another
// operation holds it; otherwise LinkBusy is set, the optional start text shown, the command spacing
// observed, LinkCancelled and the status cleared and the Cancel button shown. On every way out
// (the frame's end, an exception) the Cancel button and the progress bar are hidden, the lamp
// painted idle and LinkBusy cleared.
class LinkOperation {
public:
    struct Options {
        CommandSpacing Spacing = CommandSpacing::WaitText;
        QString StartText; // status shown once the link is taken, before the spacing wait
        bool ShowCancel = true;     // false: the operation shows the Cancel button itself, or never
        bool IdleLampOnExit = true; // false: a red lamp stays red after the operation
    };

    LinkOperation(RecorderLink &link, const Options &options);
    explicit LinkOperation(RecorderLink &link) : LinkOperation(link, Options{}) {}
    ~LinkOperation();
    LinkOperation(const LinkOperation &) = delete;
    LinkOperation &operator=(const LinkOperation &) = delete;

    bool Held() const { return held_; }
    // True while this frame holds that link.
    bool Holds(const RecorderLink &link) const { return held_ && &link_ == &link; }
    // Ends the frame early (what the destructor does).
    void Release();

private:
    RecorderLink &link_;
    bool held_ = false;
    bool idleLampOnExit_ = true;
};
