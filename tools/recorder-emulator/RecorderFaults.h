#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <map>
#include <set>

// How many more times a fault strikes: 0 never, -1 every time.
class FaultCount {
public:
    FaultCount() = default;
    FaultCount(int n) : left_(n) {}
    // True when the fault strikes now; counts it.
    bool Take()
    {
        if (left_ == 0)
            return false;
        if (left_ > 0)
            --left_;
        return true;
    }
    int Left() const { return left_; }

private:
    int left_ = 0;
};

// The frames a fault can be aimed at: a request by its command byte (0x01 for 01 FE), a continuation
// by 0x100 | command (0x105 for 05 05).
constexpr int RequestKey(int command) { return command; }
constexpr int ContinuationKey(int command) { return 0x100 | command; }

// Faults the emulated recorder commits on purpose, so that every branch of the program's side of the
// link can be driven. Counted faults wear off; the others hold until changed.
struct RecorderFaults {
    enum class Answer { Normal, Garbage, Already };
    struct Split {
        int At = 0;     // bytes before the gap
        int GapMs = 0;
        FaultCount Count;
    };

    std::map<int, FaultCount> Silence;  // frame key -> no answer at all, as if unheard
    std::map<int, FaultCount> Corrupt;  // frame key -> last byte of the answer changed (checksum, echo)
    std::map<int, Split> Splits;        // frame key -> answer split with a gap
    struct Noise {
        QByteArray Bytes;
        FaultCount Count;
    };
    std::map<int, FaultCount> DropFirstByte; // frame key -> the answer's first byte lost on the line
    std::map<int, Noise> NoiseBefore;   // frame key -> bytes on the line just before the answer
    std::set<int> DeclinedSlots;        // 06 F9 n answered with FF
    int StallAfterRecords = 0;          // 06 06 stops after this many records ...
    FaultCount Stall;                   // ... this many times
    FaultCount BadTableChecksum;
    int CutTableAfter = 0;              // the table ends after this many entries, without its check ...
    FaultCount CutTable;                // ... this many times
    int ProcessCountOverride = -1;      // the count byte of the parameters answer, when >= 0
    FaultCount DumpBadAddressChecksum;
    FaultCount DumpBadBlockChecksum;
    FaultCount DumpSilentBlock;         // 0C 0C unanswered ...
    int DumpSilentAddress = -1;         // ... for this block only (any block when negative)
    Answer StartAnswer = Answer::Normal;
    FaultCount StartAnswerCount;
    Answer StopAnswer = Answer::Normal;
    FaultCount StopAnswerCount;
    bool SensorDisconnected = false;    // sensor words 0x7FFF, 0xFFFF
    int ClockOffsetSeconds = 0;         // the recorder's clock runs this far from what was set
    int ShortDiagnosticsBytes = 48;     // the diagnostics answer ends after this many bytes ...
    FaultCount ShortDiagnostics;        // ... this many times
    QByteArray DeleteEchoExtra;         // bytes sent before the 07 echo
    FaultCount DeleteEchoSilent;        // the delete is done but not echoed

    void Clear() { *this = RecorderFaults(); }
};

class RecorderEmulator;

// One line of a scenario file (or a --fault option), applied to an emulator:
//   silence <frame> [count]            frame: 01 .. 11 for requests, 0505 0606 0707 0C0C for continuations;
//                                      0C aims at the dump's address frames (0C F3 itself gets no answer)
//   corrupt <frame> [count]
//   split <frame> <at> <gap-ms> [count]    at counts the bytes on the line, noise included
//   drop-first-byte <frame> [count]      the answer's first byte is lost on the line
//   noise-before <frame> <hex bytes> [count]   e.g. "noise-before 06 FF": line noise ahead of the answer
//   decline <slot>
//   stall-samples <records> [count]
//   bad-table-checksum [count]
//   cut-table <entries> [count]
//   process-count <n>
//   dump-bad-address-checksum [count]
//   dump-bad-block-checksum [count]
//   dump-silent-block [count] [address]
//   start-answer normal|garbage|running [count]
//   stop-answer normal|garbage|stopped [count]
//   firmware <dd.mm.yyyy>
//   device-type <c0> <c1> <c2>          characters, or hexadecimal bytes as 0x32
//   sensor-disconnected [on|off]
//   clock-offset <seconds>
//   short-diagnostics <bytes> [count]
//   delete-echo-extra <hex bytes>
//   delete-echo-silent [count]
//   pacing on|off
// Counts are decimal (1 when left out); "*" means every time. Blank lines and lines starting with "#"
// do nothing.
// Returns an error text, empty when the line was applied.
QString ApplyFaultLine(RecorderEmulator &emulator, const QString &line);
// Every line of a scenario; the errors, each prefixed with its line number.
QStringList ApplyScenario(RecorderEmulator &emulator, const QString &text);
