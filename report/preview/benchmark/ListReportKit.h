#pragma once

// The list fixture fed rows until it fills a given number of pages, shared by the benchmarks that
// need a long prepared report.

#include <QString>

#include <cstdio>
#include <memory>

#include "report/core/CoreUnit.h"
#include "report/core/DataSets.h"
#include "report/core/Engine.h"
#include "report/core/Report.h"
#include "report/core/tests/support/FixtureRows.h"
#include "report/preview/PNGImage.h"
#include "report/preview/PreviewPages.h"

namespace bench {

struct ListRun
{
    TfrxUserDataSet rows{nullptr};
    std::unique_ptr<TfrxReport> report;

    // The list fixture prepared over count rows; answers the page count (0 on failure).
    int Prepare(int count, bool fileCache)
    {
        rows.SetUserName(QStringLiteral("Rows"));
        rows.RangeEnd = reCount;
        rows.RangeEndCount = count;
        report = std::make_unique<TfrxReport>(nullptr);
        if (!report->LoadFromFile(QStringLiteral(KILNAR_CORE_TEST_DIR "/fixtures/list.xml")))
            return 0;
        report->EngineOptions()->NewSilentMode = simSilent;
        report->EngineOptions()->UseFileCache = fileCache;
        report->EngineOptions()->MaxMemSize = 1;
        report->ShowProgress = false;
        report->OnGetValue = [this](const QString &name, Variant &value) {
            const Variant v = support::ListRowValue(rows.RecNo, name);
            if (!VarIsClear(v))
                value = v;
        };
        if (!report->PrepareReport())
            return 0;
        return report->PreviewPages()->GetCount();
    }
};

// Rows that fill exactly the given number of pages: the count from a short run, then corrected;
// 0 on failure.
inline int RowsForPages(int wanted)
{
    ListRun run;
    const int probe = run.Prepare(5000, false);
    if (probe == 0)
        return 0;
    int rows = 5000 * wanted / probe;
    int pages = run.Prepare(rows, false);
    while (pages > wanted)
        pages = run.Prepare(rows -= 20, false);
    while (pages > 0 && pages < wanted)
        pages = run.Prepare(rows += 20, false);
    return pages == wanted ? rows : 0;
}

// The report library started with the engine and the prepared pages, then the rows for the pages
// as RowsForPages finds them; 0, said on stderr, on failure.
inline int StartWithRowsForPages(int wanted)
{
    frxReportCoreStart();
    RegisterPNGGraphic();
    frxInstallEngine();
    frxInstallPreviewPages();
    const int rows = RowsForPages(wanted);
    if (rows == 0)
        std::fprintf(stderr, "the list fixture did not prepare into %d pages\n", wanted);
    return rows;
}

} // namespace bench
