// One of the main window's export filters on report 1 of the largest process (21,706 samples of
// three channels), prepared once: the filter exports it RUNS times with its stored settings (no
// dialog) and the median wall time, processor time of the exporting thread and of all threads are
// printed, with the file's size and its MD5 (two builds writing the same bytes print the same sum)
// and the peak resident memory of the runs.
// For comparing two builds of one filter and for profiling it alone, without the other filters
// and LibreOffice that report_benchmark runs.
//
// usage: filter_benchmark pdf|text [RUNS]
// REPORT_BENCHMARK_PREFETCH_THREADS=n as for report_benchmark.

#include "app/FormMain.h"
#include "app/benchmark/LongProcessHome.h"
#include "app/benchmark/PeakMemory.h"
#include "report/core/Report.h"
#include "report/export/PDFExport.h"
#include "report/export/TxtExport.h"
#include "report/preview/PagePrefetch.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ClockMs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("pdf");
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (const char *threads = std::getenv("REPORT_BENCHMARK_PREFETCH_THREADS"))
        frxSetPrefetchThreads(std::atoi(threads));
    LongProcessHome home(KILNAR_BIN_DIR);
    QTemporaryDir out;

    TForm1 form;
    LongProcessHome::ShowIn(form);
    TfrxReport *report = form.frxReport1.get();
    TfrxCustomExportFilter *filter = nullptr;
    if (which == QLatin1String("pdf")) {
        TfrxPDFExport *pdf = form.frxPDFExport1;
        // The document's identifier and dates fixed: the same pages give the same bytes.
        pdf->NewGuidText = [] { return QStringLiteral("{0123ABCD-4567-89EF-0123-456789ABCDEF}"); };
        pdf->Now = [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); };
        filter = pdf;
    }
    else if (which == QLatin1String("text"))
        filter = form.frxTXTExport1;
    if (!filter) {
        std::fprintf(stderr, "usage: filter_benchmark pdf|text [RUNS]\n");
        return 2;
    }
    if (!report->PrepareReport(true)) {
        std::fprintf(stderr, "preparation failed: %s\n", qPrintable(report->Errors()->Text()));
        return 1;
    }
    filter->ShowDialog = false;
    filter->FileName = out.filePath(QStringLiteral("report") + filter->DefaultExt);
    std::vector<double> wall, thread, process;
    ResetPeakMemory();
    for (int run = 0; run < runs; ++run) {
        QFile::remove(filter->FileName);
        QElapsedTimer t;
        t.start();
        const double thread0 = ClockMs(CLOCK_THREAD_CPUTIME_ID), process0 = ClockMs(CLOCK_PROCESS_CPUTIME_ID);
        if (!report->Export(filter)) {
            std::fprintf(stderr, "the export failed\n");
            return 1;
        }
        thread.push_back(ClockMs(CLOCK_THREAD_CPUTIME_ID) - thread0);
        process.push_back(ClockMs(CLOCK_PROCESS_CPUTIME_ID) - process0);
        wall.push_back(t.nsecsElapsed() / 1e6);
    }
    QFile file(filter->FileName);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray bytes = file.readAll();
    std::printf("%s export of %d pages: %.1f ms wall, %.1f ms exporting thread, %.1f ms all threads (median of %d); "
                "%lld bytes, md5 %s; peak resident %.0f MB\n",
                qPrintable(which), report->PreviewPages()->GetCount(), Median(wall), Median(thread), Median(process),
                runs, static_cast<long long>(bytes.size()),
                QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().constData(), PeakResidentMb());
    return 0;
}
