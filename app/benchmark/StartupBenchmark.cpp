// Time from a new main window to its first showing (FormCreate and show) with a [Ports] section of
// 1,000 to 20,000 keys in Kilnar.ini, and with a Kilnar.ini of 1 and 10 MB. COM1 is a
// pseudo-terminal, so the port opens without a box; the other keys name devices that do not exist
// and are passed over.
#include "app/FormMain.h"
#include "app/Settings.h"
#include "platform/rtl/AppPaths.h"
#include "platform/rtl/CodePages.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <pty.h>
#include <unistd.h>

namespace {

// Starts the main window again and again on a Kilnar.ini of the given bytes after its first
// lines, whose [Ports] section names a pseudo-terminal as COM1.
void StartOn(benchmark::State &state, const QByteArray &rest)
{
    int master = -1, slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    QTemporaryDir home;
    SetAppDirForTesting(home.path());
    const QByteArray ini = "[Config]\r\nLangId=Eng\r\nCOMPortNumber=1\r\n\r\n[Ports]\r\nCOM1=" + QByteArray(name) + "\r\n" + rest;
    QFile file(home.filePath(QStringLiteral("Kilnar.ini")));
    if (!file.open(QIODevice::WriteOnly) || file.write(ini) != ini.size()) {
        state.SkipWithError("cannot write Kilnar.ini");
        return;
    }
    file.close();
    for (auto _ : state) {
        TForm1 form;
        form.SetHaltHandler([](int) {});
        form.FormCreate();
        QApplication::processEvents();
        benchmark::DoNotOptimize(form.isVisible());
        form.Link().CloseComPort();
        CloseSettings();
    }
    SetAppDirForTesting(QString());
    ::close(slave);
    ::close(master);
}

void StartWithManyPorts(benchmark::State &state)
{
    const int keys = int(state.range(0));
    QByteArray rest;
    for (int k = 2; k <= keys; ++k)
        rest += "COM" + QByteArray::number(k) + "=/dev/kilnar-missing-" + QByteArray::number(k) + "\r\n";
    StartOn(state, rest);
    state.counters["keys"] = keys;
}

// A settings file grown large by sections the program does not read (another program's, or years
// of notes): the window's start reads it whole at most a few times.
void StartWithLargeSettingsFile(benchmark::State &state)
{
    const qsizetype bytes = state.range(0) << 20;
    QByteArray rest = "\r\n[History]\r\n";
    for (int k = 0; rest.size() < bytes; ++k)
        rest += "Entry" + QByteArray::number(k) + "=a line of text that is kept for its own sake, " + QByteArray::number(k) + "\r\n";
    StartOn(state, rest);
    state.counters["MB"] = double(state.range(0));
}

} // namespace

BENCHMARK(StartWithManyPorts)->Arg(1000)->Arg(6000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StartWithLargeSettingsFile)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
