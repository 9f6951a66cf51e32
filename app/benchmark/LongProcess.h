#pragma once

// The longest process a recorder holds for a channel count (21,706 samples of three channels), as
// a process file's bytes: curves that rise, fall and wobble a little, one sample a minute.

#include "archive/ArchiveFiles.h"
#include "archive/ProcessHeader.h"

#include <QByteArray>

#include <cmath>

inline QByteArray LongProcess(int channels)
{
    const int count = MaxSampleCount(channels);
    ProcessHeader h;
    h.SetStart(2017, 3, 5, 14, 30, 0);
    h.SetSlot(1);
    h.SetCount(count);
    h.SetPeriod(1);
    h.SetChannels(channels);
    QByteArray bytes = h.ToBytes();
    for (int k = 0; k < count; ++k) {
        const double f = double(k) / count;
        const quint16 words[5] = {quint16(6000 + 4000 * f), quint16(1800 - 900 * f + 40 * std::sin(k * 0.3)),
                                  quint16(20000 - 7500 * f), quint16(0x1900 + 0x2800 * f), 0x1E00};
        for (int i = 0; i < channels; ++i) {
            bytes.append(char(words[i] & 0xFF));
            bytes.append(char(words[i] >> 8));
        }
    }
    return bytes;
}
