// Prepares the list fixture over 21,706 rows (the largest process the recorder holds) into the
// prepared pages, then rebuilds every page once; in memory, and again with the swap file after each
// megabyte of page text. Prints pages, milliseconds (best of three) for preparing and for
// rebuilding, the swap file's size and peak resident memory. Not run by ctest.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/rtl/Clock.h"
#include "report/core/CoreUnit.h"
#include "report/core/DataSets.h"
#include "report/core/Engine.h"
#include "report/core/Report.h"
#include "report/core/tests/support/FixtureRows.h"
#include "report/preview/PreviewPages.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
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
        double prepare = 1e300, rebuild = 1e300;
        int pages = 0;
        qint64 swapSize = 0;
        for (int run = 0; run < 3; ++run) {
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
            for (int i = 0; i < pages; ++i)
                store->GetPage(i);
            rebuild = std::min(rebuild, double(timer.nsecsElapsed()) / 1e6);
            const QString swapFile = store->Document()->SwapFileName();
            swapSize = swapFile.isEmpty() ? 0 : QFileInfo(swapFile).size();
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%s: rows %d, pages %d, prepare %.1f ms, rebuild all pages %.1f ms (best of 3), swap file %lld "
                    "bytes, peak RSS %ld MB\n",
                    swap ? "swap file" : "in memory", kRows, pages, prepare, rebuild,
                    static_cast<long long>(swapSize), usage.ru_maxrss / 1024);
    }
    return 0;
}
