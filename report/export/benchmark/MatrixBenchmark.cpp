// Feeding and preparing the export matrix for the largest list the recorder can hold (21,706
// rows of seven cells), under the Excel-like settings. The list fixture is prepared once by the
// engine into the store of prepared pages, untimed; then the store's export walker feeds the
// matrix filter (rebuilding each page as it goes), best of five.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <fstream>
#include <string>

#include "report/core/CoreUnit.h"
#include "report/core/DataSets.h"
#include "report/core/Engine.h"
#include "report/core/Report.h"
#include "report/core/tests/support/FixtureRows.h"
#include "report/export/ExportMatrix.h"
#include "report/export/tests/support/MatrixTestFilter.h"
#include "report/preview/PNGImage.h"
#include "report/preview/PreviewPages.h"

namespace {

// Reads the VmHWM line of /proc/self/status, the highest resident memory of the process so far, in
// kB. The label is six characters long, so substr(6) leaves padding, number and unit; stol skips
// the padding and stops before the unit. Answers -1 when the line is not found.
long PeakRssKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// The filter with Prepare timed apart from the feeding.
class TimedFilter : public TMatrixTestFilter
{
public:
    TimedFilter() : TMatrixTestFilter(mpXLS) {}
    void Finish() override
    {
        // Read before the base class's Finish runs, so the feeding time ends here and the work
        // done below counts only as PrepareMs.
        FeedMs = clock.nsecsElapsed() / 1e6;
        QElapsedTimer t;
        t.start();
        TMatrixTestFilter::Finish();
        PrepareMs = t.nsecsElapsed() / 1e6;
    }
    bool Start() override
    {
        // Started ahead of the base class's Start, so its set-up is counted in FeedMs along with
        // the page rebuilding and the feeding.
        clock.start();
        return TMatrixTestFilter::Start();
    }
    QElapsedTimer clock;
    double FeedMs = 0, PrepareMs = 0;
};

// The walker alone: pages rebuilt and walked, nothing kept.
class NullFilter : public TfrxCustomExportFilter
{
public:
    NullFilter() : TfrxCustomExportFilter(nullptr) {}
    // Empty on purpose: each object handed over is dropped, which leaves the cost of the walk
    // itself.
    void ExportObject(TfrxComponent *) override {}
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 21706;
    frxReportCoreStart();
    RegisterPNGGraphic();
    frxInstallEngine();
    frxInstallPreviewPages();
    TfrxUserDataSet data(nullptr);
    data.SetUserName(QStringLiteral("Rows"));
    // The data set holds no rows of its own: it counts through the given number of records, and
    // OnGetValue below makes the values from RecNo.
    data.RangeEnd = reCount;
    data.RangeEndCount = rows;
    TfrxReport report(nullptr);
    if (!report.LoadFromFile(QStringLiteral(KILNAR_CORE_TEST_DIR "/fixtures/list.xml"))) {
        std::fprintf(stderr, "the list fixture did not load\n");
        return 1;
    }
    report.EngineOptions()->NewSilentMode = simSilent;
    report.ShowProgress = false;
    report.OnGetValue = [&data](const QString &name, Variant &value) {
        const Variant v = support::ListRowValue(data.RecNo, name);
        // A name the fixture has no value for leaves value as it was passed in.
        if (!VarIsClear(v))
            value = v;
    };
    if (!report.PrepareReport()) {
        std::fprintf(stderr, "the list fixture did not prepare\n");
        return 1;
    }
    std::printf("%d rows prepared into %d pages\n", rows, report.PreviewPages()->GetCount());
    double best = 1e30;
    for (int run = 0; run < 5; ++run) {
        // A new filter for each run, so no matrix or timing carries over from the run before.
        TimedFilter filter;
        filter.ShowDialog = false;
        filter.ShowProgress = false;
        if (!report.PreviewPages()->Export(&filter)) {
            std::fprintf(stderr, "the export failed\n");
            return 1;
        }
        const TfrxIEMatrix &m = *filter.Matrix();
        const auto &t = m.LastPrepareTimes();
        const double total = filter.FeedMs + filter.PrepareMs;
        std::printf("run %d: feed %.1f ms, Prepare %.1f ms (sorting %.1f, OrderByCells %.1f, Render %.1f, Analyse %.1f); "
                    "%d placements, %d styles, %d rows, %d columns\n",
                    run + 1, filter.FeedMs, filter.PrepareMs, t.Sorting, t.OrderByCells, t.Render, t.Analyse,
                    m.GetObjectsCount(), m.GetStylesCount(), m.RowCount(), m.ColumnCount());
        // The smallest sum of one run, not the sum of the smallest parts: runs of 300 + 100 and
        // 280 + 130 ms give 400, not 380.
        best = std::min(best, total);
    }
    double walker = 1e30;
    for (int run = 0; run < 5; ++run) {
        NullFilter null;
        null.ShowDialog = false;
        null.ShowProgress = false;
        QElapsedTimer t;
        t.start();
        report.PreviewPages()->Export(&null);
        walker = std::min(walker, t.nsecsElapsed() / 1e6);
    }
    // The peak is read after both loops, so it covers the whole process, including the untimed
    // preparation of the report.
    std::printf("best feed + Prepare: %.1f ms over %d rows; peak memory %ld kB\n", best, rows, PeakRssKb());
    std::printf("of which the walker alone (pages rebuilt, nothing fed): best %.1f ms\n", walker);
    return 0;
}
