#pragma once

#include "archive/ProcessHeader.h"

#include <QtGlobal>

// The computer's copy of the recorder's state: the header in hand, the recorder's process table,
// the job of the next registration, the sample in hand and the battery figures of the last
// registration. The read fills most of it; the process list, the display and the device dialogs
// use the header and sample buffers too.
struct TDeviceImage {
    static constexpr int TableSize = 50;
    static constexpr int MaxProcesses = 49;

    // The last header received by the read, or the one the list, the display or the diagnostics
    // handled last.
    ProcessHeader HeaderBuffer;
    // Entries 0 .. ProcessCount - 1 as the recorder sent them; the slot number in each entry's flags
    // is what the read and the delete send to the recorder.
    ProcessHeader ProcessTable[TableSize];
    qint16 JobStartDelay = 0;   // minutes
    quint16 JobSampleCount = 0;
    quint8 JobPeriod = 0;       // minutes
    quint16 SampleBuffer[5] = {}; // one sample record, up to five words
    quint8 SelfTestScratch[16] = {};
    quint16 BatteryMinVoltage = 0; // mV, during the last registration
    quint16 BatteryAvgVoltage = 0;
    quint16 DrawdownMax = 0;       // mV, voltage drop under load
    quint16 DrawdownAvg = 0;
    qint32 ProcessCount = 0;       // 0 .. 49
    qint32 DirectorySpare = 0;     // the spare byte of the parameters answer, not interpreted
};

// One per program, zero at start.
extern TDeviceImage DeviceImage;
// The sample counts of the table entries read, added up: the progress bar's maximum during a read.
extern qint32 TotalSampleCount;
