// Time from a new main window to its first showing (FormCreate and show) with a [Ports] section of
// 1,000 to 20,000 keys in Kilnar.ini. COM1 is a pseudo-terminal, so the port opens without a box;
// the other keys name devices that do not exist and are passed over.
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

void StartWithManyPorts(benchmark::State &state)
{
    const int keys = int(state.range(0));
    int master = -1, slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    QTemporaryDir home;
    SetAppDirForTesting(home.path());
    QByteArray ini = "[Config]\r\nLangId=Eng\r\nCOMPortNumber=1\r\n\r\n[Ports]\r\nCOM1=" + QByteArray(name) + "\r\n";
    for (int k = 2; k <= keys; ++k)
        ini += "COM" + QByteArray::number(k) + "=/dev/kilnar-missing-" + QByteArray::number(k) + "\r\n";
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
    state.counters["keys"] = keys;
    SetAppDirForTesting(QString());
    ::close(slave);
    ::close(master);
}

} // namespace

BENCHMARK(StartWithManyPorts)->Arg(1000)->Arg(6000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
