// Time to show the longest process a recorder holds (21,706 samples of three channels): reading
// the file, filling the data table and the chart, then drawing both once; and the main window's
// layout on a resize, as while its border is dragged.
#include "app/FormMain.h"
#include "app/benchmark/LongProcess.h"
#include "archive/ArchiveFiles.h"
#include "archive/ProcessFileWriter.h"
#include "archive/ProcessHeader.h"
#include "platform/rtl/AppPaths.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>


namespace {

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

// The window a few pixels wider or narrower each time: panels, grids and their columns laid out.
void ResizeMainWindow(benchmark::State &state)
{
    QTemporaryDir home;
    SetAppDirForTesting(home.path());
    QDir(home.path()).mkpath(QStringLiteral("Data"));
    WriteProcessFile(ProcessFilePath(QStringLiteral("170305_1430.bin")), LongProcess(5));
    TForm1 form;
    form.resize(1000, 700);
    form.show();
    form.RefreshProcessList();
    form.SelectLastProcess();
    int step = 0;
    for (auto _ : state) {
        form.resize(1000 + (step++ % 20) * 3, 700);
        form.FormResize();
    }
    SetAppDirForTesting(QString());
}

} // namespace

BENCHMARK(ResizeMainWindow)->Unit(benchmark::kMicrosecond);
BENCHMARK(ShowLongProcess)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();
