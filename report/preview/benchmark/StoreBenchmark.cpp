// Prepares the list fixture over 21,706 rows (the largest process the recorder holds) into the
// prepared pages, then rebuilds every page once; in memory, and again with the swap file after each
// megabyte of page text. Prints pages, milliseconds (best of three) for preparing and for
// rebuilding (wall clock and the rebuilding thread's processor time), then the walk every export
// makes over the pages (the export walker with a filter that does nothing: the pages rebuilt with
// their workers, the objects handed over), wall clock and the processor time of all threads, the
// swap file's size and peak resident memory. Not run by ctest.
//
// usage: StoreBenchmark [RUNS]   (runs of each measurement, 3 by default)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "platform/rtl/Clock.h"
#include "report/core/CoreUnit.h"
#include "report/core/DataSets.h"
#include "report/core/Engine.h"
#include "report/core/ExportFilter.h"
#include "report/core/Report.h"
#include "report/core/tests/support/FixtureRows.h"
#include "report/preview/PreviewPages.h"

namespace {

double CpuMs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Takes every object the walker hands over and does nothing with it.
class NullFilter : public TfrxCustomExportFilter
{
public:
    NullFilter()
    {
        ShowDialog = false;
        ShowProgress = false;
    }
    void ExportObject(TfrxComponent *object) override { objects += object != nullptr; }
    long objects = 0;
};

// Best wall clock and best processor time of the runs.
struct Best
{
    double wall = 1e300;
    double cpu = 1e300;
    void Add(double w, double c)
    {
        wall = std::min(wall, w);
        cpu = std::min(cpu, c);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    constexpr int kRows = 21706;
    frxReportCoreStart();
    frxInstallEngine();
    frxInstallPreviewPages();
    TfrxUserDataSet rows(nullptr);
    rows.SetUserName(QStringLiteral("Rows"));
    rows.RangeEnd = reCount;
    rows.RangeEndCount = kRows;
    QTemporaryDir swapFolder;

    for (const bool swap : {false, true}) {
        double prepare = 1e300;
        Best rebuild, walk;
        int pages = 0;
        long objects = 0;
        qint64 swapSize = 0;
        for (int run = 0; run < runs; ++run) {
            auto report = std::make_unique<TfrxReport>(nullptr);
            if (!report->LoadFromFile(QStringLiteral(KILNAR_SOURCE_DIR "/report/core/tests/fixtures/list.xml"))) {
                std::fprintf(stderr, "cannot load the list fixture\n");
                return 1;
            }
            report->EngineOptions()->NewSilentMode = simSilent;
            report->EngineOptions()->UseFileCache = swap;
            report->EngineOptions()->MaxMemSize = 1;
            report->EngineOptions()->TempDir = swapFolder.path();
            report->ShowProgress = false;
            report->OnGetValue = [&rows](const QString &name, Variant &value) {
                const Variant v = support::ListRowValue(rows.RecNo, name);
                if (!VarIsClear(v))
                    value = v;
            };
            QElapsedTimer timer;
            timer.start();
            if (!report->PrepareReport()) {
                std::fprintf(stderr, "PrepareReport failed: %s\n", qPrintable(report->Errors()->Text()));
                return 1;
            }
            prepare = std::min(prepare, double(timer.nsecsElapsed()) / 1e6);
            auto *store = static_cast<TfrxPreviewPages *>(report->PreviewPages());
            pages = store->GetCount();
            timer.restart();
            double cpu = CpuMs(CLOCK_THREAD_CPUTIME_ID);
            for (int i = 0; i < pages; ++i)
                store->GetPage(i);
            rebuild.Add(double(timer.nsecsElapsed()) / 1e6, CpuMs(CLOCK_THREAD_CPUTIME_ID) - cpu);
            const QString swapFile = store->Document()->SwapFileName();
            swapSize = swapFile.isEmpty() ? 0 : QFileInfo(swapFile).size();

            NullFilter filter;
            store->ClearPageCache();
            timer.restart();
            cpu = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
            if (!store->Export(&filter)) {
                std::fprintf(stderr, "the walk failed: %s\n", qPrintable(report->Errors()->Text()));
                return 1;
            }
            walk.Add(double(timer.nsecsElapsed()) / 1e6, CpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpu);
            objects = filter.objects;
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%s: rows %d, pages %d, prepare %.1f ms; rebuild all pages %.1f ms (processor %.1f ms); "
                    "export walk %.1f ms (processor, all threads, %.1f ms; %ld objects) (best of %d); swap file "
                    "%lld bytes, peak RSS %ld MB\n",
                    swap ? "swap file" : "in memory", kRows, pages, prepare, rebuild.wall, rebuild.cpu, walk.wall,
                    walk.cpu, objects, runs, static_cast<long long>(swapSize), usage.ru_maxrss / 1024);
    }
    return 0;
}
