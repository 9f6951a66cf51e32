// A prepared report of 400 pages (the list fixture fed rows until it fills them) saved to a file
// and loaded into a new report, then every page rebuilt once. Prints the file size, the save and
// load times (best of three) and the median and largest rebuild time; then the same with the
// file cache on and MaxMemSize 1, so that pages live in the swap file while they are prepared and
// rebuilt. Not run by ctest.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/rtl/Clock.h"
#include "report/core/Report.h"
#include "report/preview/PreviewPages.h"
#include "report/preview/benchmark/ListReportKit.h"

namespace {

constexpr int kPages = 400;

double Milliseconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

bool Measure(bool fileCache, int rows)
{
    bench::ListRun run;
    const int pages = run.Prepare(rows, fileCache);
    auto *store = static_cast<TfrxPreviewPages *>(run.report->PreviewPages());
    int unloaded = 0;
    for (int p = 0; p < store->GetCount(); ++p)
        unloaded += store->PagesElement()->GetItems(p)->Loaded ? 0 : 1;

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("list.fp3"));
    double save = 1e300;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        store->SaveToFile(path);
        save = std::min(save, Milliseconds(timer));
    }

    double load = 1e300;
    std::unique_ptr<TfrxReport> loaded;
    for (int i = 0; i < 3; ++i) {
        loaded = std::make_unique<TfrxReport>(nullptr);
        loaded->EngineOptions()->UseFileCache = fileCache;
        loaded->EngineOptions()->MaxMemSize = 1;
        QElapsedTimer timer;
        timer.start();
        loaded->PreviewPages()->LoadFromFile(path);
        load = std::min(load, Milliseconds(timer));
    }

    std::vector<double> rebuild;
    TfrxCustomPreviewPages *again = loaded->PreviewPages();
    for (int p = 0; p < again->GetCount(); ++p) {
        QElapsedTimer timer;
        timer.start();
        again->GetPage(p);
        rebuild.push_back(Milliseconds(timer));
    }
    std::sort(rebuild.begin(), rebuild.end());
    std::printf("%s: rows %d, pages %d (%d in the swap file), file %lld bytes\n",
                fileCache ? "file cache, MaxMemSize 1" : "in memory", rows, pages, unloaded,
                static_cast<long long>(QFileInfo(path).size()));
    std::printf("  SaveToFile %.1f ms, LoadFromFile %.1f ms (best of 3)\n", save, load);
    std::printf("  rebuilding each of %d pages once: median %.2f ms, largest %.2f ms\n", again->GetCount(),
                rebuild[rebuild.size() / 2], rebuild.back());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = bench::StartWithRowsForPages(kPages);
    if (rows == 0)
        return 1;
    return Measure(false, rows) && Measure(true, rows) ? 0 : 1;
}
