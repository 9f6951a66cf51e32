#pragma once

// What the report benchmarks share: the largest process a recorder holds (21,706 samples of three
// channels) as a process file's bytes, and LibreOffice converting a CSV of the same table for
// scale.

#include <QElapsedTimer>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <cmath>
#include <vector>

#include "archive/ArchiveFiles.h"
#include "archive/ProcessHeader.h"

namespace benchmarkprocess {

// The process of that many channels (3 by default), the recorder's largest for them.
inline QByteArray LongProcess(int channels = 3)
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

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One LibreOffice run converting the CSV (to PDF by default) in outDir; its time in milliseconds (negative
// when it failed).
inline double OfficeRun(const QString &office, const QString &profile, const QString &csv, const QString &outDir,
                        const QString &format = QStringLiteral("pdf"))
{
    QElapsedTimer t;
    t.start();
    QProcess run;
    run.start(office, {QStringLiteral("--headless"), QStringLiteral("-env:UserInstallation=file://") + profile,
                       QStringLiteral("--infilter=CSV:44,34,76,1"), QStringLiteral("--convert-to"),
                       format, QStringLiteral("--outdir"), outDir, csv});
    if (!run.waitForFinished(600000) || run.exitCode() != 0)
        return -1;
    return t.nsecsElapsed() / 1e6;
}

inline QByteArray CsvField(const QString &text)
{
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return "\"" + quoted.toUtf8() + "\"";
}

} // namespace benchmarkprocess
