#pragma once

#include <QByteArray>
#include <QtGlobal>

// The recorder's command set: the frames the computer sends and the lengths of the answers. The
// computer starts every exchange; the recorder only answers. A request is the command byte and
// its ones' complement, a confirmation the command byte twice; a payload the computer sends ends
// in LinkChecksum over everything before it, low byte first. Numbers on the wire are little-endian.
class RecorderProtocol {
public:
    enum Command : quint8 {
        CmdSkip = 0x00,
        CmdVersion = 0x01,
        CmdSetClock = 0x02,
        CmdReadJob = 0x03,
        CmdWriteJob = 0x04,
        CmdDirectory = 0x05,
        CmdHeader = 0x06,
        CmdDelete = 0x07,
        CmdClear = 0x08,
        CmdReadCalibration = 0x09,
        CmdWriteCalibration = 0x0A,
        CmdSelfTest = 0x0B,
        CmdDump = 0x0C,
        CmdStart = 0x0D,
        CmdStop = 0x0E,
        CmdDeviceType = 0x11,
    };

    // Answer lengths, checksum included where the answer has one.
    static constexpr int VersionReply = 12;       // "dd.mm.yyyy", ck
    static constexpr int DeviceTypeReply = 5;     // 3 type bytes, ck
    static constexpr int EchoReply = 1;           // the command byte
    static constexpr int DirectoryReply = 12;     // 4 battery words, count, spare, ck
    static constexpr int TableEntry = 16;         // one process-table entry after 05 05
    static constexpr int TableChecksum = 2;       // after the last entry
    static constexpr int HeaderReply = 18;        // process header, ck (or one FF: declined)
    static constexpr int JobReply = 7;            // delay, count, period, ck
    static constexpr int DeleteReply = 2;         // ck of 07 F8 n
    static constexpr int CalibrationReply = 10;   // A1, A0 as f32, ck
    static constexpr int SelfTestParts[4] = {6, 4, 16, 22};
    static constexpr int DumpAddressReply = 2;    // ck of the 3 address bytes
    static constexpr int DumpBlockReply = 258;    // 256 flash bytes, ck of them
    static constexpr int StartStopReply = 2;

    // cmd, ~cmd.
    static QByteArray Request(quint8 cmd);
    // cmd, ~cmd, param (06 F9 n, 07 F8 n).
    static QByteArray Request(quint8 cmd, quint8 param);
    // cmd, cmd: go on with, or carry out, the request just answered.
    static QByteArray Confirm(quint8 cmd);
    // frame followed by its LinkChecksum, low byte first.
    static QByteArray WithChecksum(const QByteArray &frame);

    static QByteArray SkipFrame() { return QByteArray(2, '\0'); } // 00 00: the announced process is not wanted
    static QByteArray VersionFrame() { return Request(CmdVersion); }
    static QByteArray DeviceTypeFrame() { return Request(CmdDeviceType); }
    // 02 FD s m h D M Y ck; year is the full year (sent less 2000).
    static QByteArray ClockFrame(int second, int minute, int hour, int day, int month, int year);
    static QByteArray ReadJobFrame() { return Request(CmdReadJob); }
    // 04 FB d0 d1 c0 c1 p ck.
    static QByteArray WriteJobFrame(qint16 startDelay, quint16 sampleCount, quint8 period);
    static QByteArray DirectoryFrame() { return Request(CmdDirectory); }
    static QByteArray HeaderFrame(quint8 slot) { return Request(CmdHeader, slot); }
    static QByteArray DeleteFrame(quint8 slot) { return Request(CmdDelete, slot); }
    // 08 F7 1B F9.
    static QByteArray ClearFrame() { return WithChecksum(Request(CmdClear)); }
    static QByteArray ReadCalibrationFrame() { return Request(CmdReadCalibration); }
    // 0A F5 A1 A0 ck, the coefficients as little-endian f32.
    static QByteArray WriteCalibrationFrame(float a1, float a0);
    static QByteArray SelfTestFrame() { return Request(CmdSelfTest); }
    static QByteArray DumpFrame() { return Request(CmdDump); }
    // a0 a1 a2: the 24-bit flash address of one dump block.
    static QByteArray DumpAddressFrame(quint32 address);
    static QByteArray DumpEndFrame() { return QByteArray(3, '\xFF'); }
    // 0D F2 3F 5A and 0E F1 C0 A5.
    static QByteArray StartFrame();
    static QByteArray StopFrame();

    // True when reply ends in LinkChecksum over `covered` followed by the reply's data bytes (the
    // rule of answers with data: covered is the request as sent). Leaves the process-wide register
    // at the computed value, so a check that goes on from this answer can continue it.
    static bool ReplyChecksumValid(const QByteArray &covered, const QByteArray &reply);
    // The answer is the one byte cmd.
    static bool EchoValid(const QByteArray &reply, quint8 cmd);
};
