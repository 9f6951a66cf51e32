// Time to show the longest process a recorder holds (21,706 samples of three channels): reading
// the file, filling the data table and the chart, then drawing both once.
#include "app/FormMain.h"
#include "archive/ArchiveFiles.h"
#include "archive/ProcessFileWriter.h"
#include "archive/ProcessHeader.h"
#include "platform/rtl/AppPaths.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cmath>

namespace {

QByteArray LongProcess(int channels)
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

void ShowLongProcess(benchmark::State &state)
{
    const int channels = int(state.range(0));
    QTemporaryDir home;
    SetAppDirForTesting(home.path());
    QDir(home.path()).mkpath(QStringLiteral("Data"));
    const QByteArray bytes = LongProcess(channels);
    WriteProcessFile(ProcessFilePath(QStringLiteral("170305_1430.bin")), bytes);

    TForm1 form;
    form.resize(1000, 700);
    form.show();
    form.RefreshProcessList();
    form.SelectLastProcess();
    if (form.Series1->Count() != MaxSampleCount(channels) || form.StringGridData->RowCount() != form.Series1->Count() + 1) {
        state.SkipWithError("the process was not shown");
        return;
    }
    for (auto _ : state) {
        form.ShowSelectedProcess();
        benchmark::DoNotOptimize(form.Chart1->ToImage(QSize(1000, 520)));
        benchmark::DoNotOptimize(form.StringGridData->grab());
    }
    state.counters["samples"] = form.Series1->Count();
    SetAppDirForTesting(QString());
}

} // namespace

BENCHMARK(ShowLongProcess)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();
