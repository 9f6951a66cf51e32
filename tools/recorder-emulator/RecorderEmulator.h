#pragma once

#include "link/SerialPeer.h"
#include "platform/rtl/SysUtils.h"
#include "tools/recorder-emulator/FlashImage.h"
#include "tools/recorder-emulator/RecorderFaults.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <functional>

#include "archive/ProcessHeader.h"

// What the recorder keeps besides its flash.
struct RecorderState {
    QByteArray FirmwareDate = "27.03.2012";  // 10 characters, dd.mm.yyyy
    QByteArray DeviceType = "301";           // 3 bytes, meaning only to the recorder
    TDateTime ClockAtSet = 0;                // the clock as last set ...
    qint64 ClockSetTick = 0;                 // ... at this tick; it runs on from there
    qint16 JobStartDelay = 0;                // minutes
    quint16 JobSampleCount = 1441;
    quint8 JobPeriod = 1;                    // minutes
    QByteArray Calibration;                  // A1, A0 as two little-endian floats (8 raw bytes)
    quint16 Battery[4] = {3420, 3510, 160, 95}; // min, average, drawdown max, drawdown average (mV)
    quint8 DirectorySpare = 0;
    quint8 Alarm[4] = {0, 0, 0, 0};          // second, minute, hour, unused
    QByteArray SelfTestSpare;                // 16 bytes
    quint16 SensorWords[3] = {0, 0, 0};      // temperature, humidity, shrinkage words now
    int Channels = 3;                        // words per sample of new registrations

    // The registration under way.
    bool Running = false;
    TDateTime RunStart = 0;                  // start as the headers give it
    qint64 RunStartTick = 0;                 // tick of the first sample
    int RunRecords = 0;
    int RunTarget = 0;
    int RunPeriod = 1;
    int RunChannels = 3;
    quint32 RunAddress = FlashImage::kRingStart; // first sample
    quint32 RunNext = FlashImage::kRingStart;    // where the next record goes

    RecorderState();
};

// The recorder's side of the serial protocol: bytes in, bytes out, on the ticks of whoever drives it
// (a virtual clock in tests, the monotonic clock in the program). Requests are parsed a byte at a time
// and resynchronised by dropping bytes; answers are queued with the tick at which each byte is on the
// line (paced at 38400 baud, 10 bits a byte, when asked). A registration samples at the job's period,
// divided by the time scale.
class RecorderEmulator : public SerialPeer {
public:
    static constexpr int kSilenceResetMs = 1000;
    static constexpr int kMaxProcesses = 49;

    explicit RecorderEmulator(TDateTime clock = DefaultClock(), qint64 tick = 0);
    static TDateTime DefaultClock(); // 5 March 2017, 09:00:00

    // SerialPeer
    void Receive(const QByteArray &fromHost, qint64 tick) override;
    QByteArray Transmit(qint64 tick) override;

    // Runs the registration up to `tick`.
    void AdvanceTo(qint64 tick);
    // The next tick at which a byte is due or a sample is taken; -1 when nothing is planned.
    qint64 NextDueTick() const;

    RecorderState &State() { return state_; }
    FlashImage &Flash() { return flash_; }
    const FlashImage &Flash() const { return flash_; }
    RecorderFaults &Faults() { return faults_; }

    void SetPacing(bool on) { pacing_ = on; }
    // Registrations run this many times faster than their period says (demonstrations).
    void SetTimeScale(double scale) { timeScale_ = scale > 0 ? scale : 1.0; }

    bool Sht21() const { return flash_.SensorCode() == FlashImage::kSensorSht21; }
    void SetSensorSht21(bool on);
    void SetClock(TDateTime value, qint64 tick);
    // The recorder's clock at `tick`, including a clock-offset fault.
    TDateTime ClockAt(qint64 tick) const;

    // Processes held, oldest first (slots 0 .. count - 1).
    int ProcessCount() const;
    ProcessHeader Process(int index) const;
    QByteArray ProcessSamples(int index) const;
    // Adds a finished process with these records (oldest processes give way when the table is full
    // or when the ring overwrites them); returns its slot index, -1 when nothing was stored.
    int AddProcess(TDateTime start, int period, int channels, const QByteArray &records);
    // `count` processes ending before the recorder's clock, each of `samples` records of plausible
    // words, a few hours apart.
    void GenerateProcesses(int count, int channels, int samples, int period);
    void DeleteProcess(int index);
    void ClearArchive();

    // Every frame received and sent, as text ("> 01 FE version", "< 32 37 ...").
    void SetLog(std::function<void(qint64 tick, const QString &line)> log) { log_ = std::move(log); }

    // Whole state to and from files: the flash image as it stands and the rest as an INI file.
    void SaveState(const QString &imagePath, const QString &statePath) const;
    // False when the image cannot be read.
    bool LoadState(const QString &imagePath, const QString &statePath, qint64 tick);

private:
    enum class Parse { Need, Drop, Frame };
    Parse TryFrame(int &length);
    void HandleFrame(const QByteArray &frame, qint64 tick);
    void HandleRequest(quint8 cmd, const QByteArray &frame, qint64 tick);
    void HandleContinuation(quint8 cmd, qint64 tick);
    void HandleDump(const QByteArray &frame, qint64 tick);
    void Reply(int key, QByteArray bytes, qint64 tick, const QString &what = QString());
    void Log(qint64 tick, const QString &line) const;
    bool Silenced(int key);
    QByteArray Diagnostics(qint64 tick) const;
    ProcessHeader RegistrationHeader(qint64 tick) const;
    void StartRegistration(qint64 tick);
    void CloseRegistration();
    void TakeSample(qint64 tick);
    qint64 SampleTick(int index) const;
    void DropOverlapped(quint32 address, int length);
    void StoreHeader(int slot, ProcessHeader header);
    quint32 WritePointer() const;

    RecorderState state_;
    FlashImage flash_;
    RecorderFaults faults_;
    bool pacing_ = false;
    double timeScale_ = 1.0;
    std::function<void(qint64, const QString &)> log_;

    // Parser.
    QByteArray in_;
    qint64 lastActivity_ = 0;
    int pending_ = 0;              // command whose continuation is valid now, 0 none
    int pendingSlot_ = 0;          // n of 06 F9 n / 07 F8 n
    quint16 pendingRegister_ = 0;  // check register after the parameters answer
    bool dumpMode_ = false;
    quint32 pendingAddress_ = 0;
    bool addressPending_ = false;

    // Output: one entry per byte, with the tick it is on the line.
    struct OutByte {
        qint64 Tick;
        char Byte;
    };
    std::deque<OutByte> out_;
    double lineFreeUs_ = 0;
    qint64 now_ = 0;
};
