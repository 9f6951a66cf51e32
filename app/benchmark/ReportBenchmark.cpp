// Time from the largest process a recorder holds (21,706 samples of three channels), shown in the
// main window, to its report as a closed PDF file: report 1 prepared through the window's handlers,
// then exported by the window's PDF filter with its stored settings (no dialog, the file name
// set). Median of five runs. In the same run LibreOffice headless, in a profile folder of its own
// and after one warm-up start, converts a CSV of the same rows (the data table's texts) to PDF:
// median of three. Prints both, the pages and the file sizes, and the ratio. The window's other
// export filters (text, OpenDocument, Excel 97, HTML, RTF) then export the same prepared report
// with their stored settings: the time of each (median) and the file's size. LibreOffice also
// converts the CSV to HTML and to ODS (median of three each), printed beside our HTML and
// OpenDocument exports with the ratios. Each export's peak resident memory is printed too: the
// largest over its runs of the process's peak from the export's start to its end (the prepared
// report it exports included), and at the end the peak of the whole benchmark.
//
// usage: report_benchmark [RUNS] [KEEP_FOLDER]
// REPORT_BENCHMARK_PREFETCH_THREADS=n in the environment gives every walk n page rebuilding
// workers (0: the walk's thread alone) in place of the number the machine's processors give.
// With KEEP_FOLDER, the PDF, the prepared report, every page as the store rebuilds it (all
// stored values, one document a page) and the other filters' files are copied there, so that two
// builds can be compared.

#include "app/FormMain.h"
#include "app/benchmark/LongProcess.h"
#include "app/benchmark/OfficeRun.h"
#include "app/benchmark/PeakMemory.h"
#include "archive/ArchiveFiles.h"
#include "archive/ProcessFileWriter.h"
#include "archive/ProcessHeader.h"
#include "platform/gui/StringGrid.h"
#include "platform/rtl/AppPaths.h"
#include "report/core/CoreUnit.h"
#include "report/core/Engine.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/excel/XlsExport.h"
#include "report/export/HTMLExport.h"
#include "report/export/ODFExport.h"
#include "report/export/PDFExport.h"
#include "report/export/RtfExport.h"
#include "report/export/TxtExport.h"
#include "report/preview/PagePrefetch.h"
#include "report/preview/PreviewPages.h"
#include "platform/rtl/Streams.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <numeric>
#include <vector>

namespace {

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Processor time of this thread in milliseconds: steadier than the clock on a busy machine for the
// parts that run on one thread (the preparation, the page rebuild).
double ThreadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Processor time of every thread of this process in milliseconds (its workers included).
double ProcessMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int PdfPages(const QString &file)
{
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {file});
    info.waitForFinished(60000);
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(info.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (const char *threads = std::getenv("REPORT_BENCHMARK_PREFETCH_THREADS"))
        frxSetPrefetchThreads(std::atoi(threads));
    const QString keep = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    frxReportCoreStart();
    frxInstallEngine();
    frxInstallPreviewPages();

    QTemporaryDir home;
    SetAppDirForTesting(home.path());
    SetExecutableDirForTesting(QStringLiteral(KILNAR_BIN_DIR));
    QDir(home.path()).mkpath(QStringLiteral("Data"));
    WriteProcessFile(ProcessFilePath(QStringLiteral("170305_1430.bin")), LongProcess(3));

    int status = 0;
    {
        TForm1 form;
        form.resize(1000, 700);
        form.RefreshProcessList();
        form.SelectLastProcess();
        const int rows = form.StringGridData->RowCount() - 1;
        if (rows != MaxSampleCount(3) || form.StringGridData->ColCount() != 5
            || !form.ReportTemplateFailure(form.frxReport1.get()).isEmpty()) {
            std::fprintf(stderr, "the process or report 1's template is missing (staged in %s?)\n", KILNAR_BIN_DIR);
            return 1;
        }
        TfrxReport *report = form.frxReport1.get();
        TfrxPDFExport *pdf = form.frxPDFExport1;
        pdf->ShowDialog = false;
        pdf->FileName = home.filePath(QStringLiteral("report.pdf"));

        std::vector<double> prepare, exporting, total, prepareCpu, exportCpu, exportProcessCpu;
        // The peak of the whole run: the high-water mark is read before every reset.
        double pdfPeakMb = 0, wholePeakMb = 0;
        const auto resetPeak = [&wholePeakMb] {
            wholePeakMb = std::max(wholePeakMb, PeakResidentMb());
            ResetPeakMemory();
        };
        int pages = 0;
        for (int run = 0; run < runs; ++run) {
            QFile::remove(pdf->FileName);
            QElapsedTimer t;
            t.start();
            const double cpu0 = ThreadMs();
            if (!report->PrepareReport(true)) {
                std::fprintf(stderr, "preparation failed: %s\n", qPrintable(report->Errors()->Text()));
                return 1;
            }
            const double prepared = t.nsecsElapsed() / 1e6;
            prepareCpu.push_back(ThreadMs() - cpu0);
            const double exportCpu0 = ThreadMs();
            const double exportProcess0 = ProcessMs();
            resetPeak();
            if (!report->Export(pdf) || !QFileInfo::exists(pdf->FileName)) {
                std::fprintf(stderr, "the export failed\n");
                return 1;
            }
            pdfPeakMb = std::max(pdfPeakMb, PeakResidentMb());
            exportCpu.push_back(ThreadMs() - exportCpu0);
            exportProcessCpu.push_back(ProcessMs() - exportProcess0);
            const double done = t.nsecsElapsed() / 1e6;
            prepare.push_back(prepared);
            exporting.push_back(done - prepared);
            total.push_back(done);
            pages = report->PreviewPages()->GetCount();
        }
        const double ours = Median(total);
        std::printf("Report 1 of %d samples: preparation %.0f ms, PDF export %.0f ms, total %.0f ms (median of %d); "
                    "%d pages (pdfinfo: %d), %lld bytes\n",
                    rows, Median(prepare), Median(exporting), ours, runs, pages, PdfPages(pdf->FileName),
                    static_cast<long long>(QFileInfo(pdf->FileName).size()));
        std::printf("  preparation on its thread's processor time: %.0f ms (median)\n", Median(prepareCpu));
        std::printf("  PDF export processor time: %.0f ms on the exporting thread, %.0f ms all threads (median); "
                    "peak resident %.0f MB\n",
                    Median(exportCpu), Median(exportProcessCpu), pdfPeakMb);
        // Of the export, the part the store spends making each page's objects again from its
        // records (the page cache holds far fewer pages than the report has), in a walk as the
        // exports make it.
        if (auto *store = dynamic_cast<TfrxPreviewPages *>(report->PreviewPages())) {
            std::vector<double> wall, cpu;
            std::vector<int> plan(static_cast<size_t>(pages));
            std::iota(plan.begin(), plan.end(), 0);
            for (int pass = 0; pass < 3; ++pass) {
                QElapsedTimer t;
                t.start();
                const double cpu0 = ThreadMs();
                store->BeginPrefetch(plan);
                for (int i = 0; i < pages; ++i)
                    store->GetPage(i);
                store->EndPrefetch();
                cpu.push_back(ThreadMs() - cpu0);
                wall.push_back(t.nsecsElapsed() / 1e6);
            }
            std::printf("  of which the store's page rebuild alone: %.0f ms, %.0f ms processor time (one pass over "
                        "the pages in a walk, median of 3)\n",
                        Median(wall), Median(cpu));
        }
        if (!keep.isEmpty()) {
            QDir().mkpath(keep);
            QFile::remove(keep + QStringLiteral("/report.pdf"));
            QFile::copy(pdf->FileName, keep + QStringLiteral("/report.pdf"));
            report->PreviewPages()->SaveToFile(keep + QStringLiteral("/prepared.fp3"));
            QFile pagesFile(keep + QStringLiteral("/pages.xml"));
            if (pagesFile.open(QIODevice::WriteOnly)) {
                for (int i = 0; i < pages; ++i) {
                    TMemoryStream stream;
                    report->PreviewPages()->GetPage(i)->SaveToStream(&stream, true, true);
                    pagesFile.write(stream.Bytes());
                    pagesFile.write("\n");
                }
            }
        }

        // The window's other filters on the same prepared report, each with its stored settings.
        const std::pair<TfrxCustomExportFilter *, const char *> others[] = {
            {form.frxTXTExport1, "text (dot-matrix)"}, {form.frxODSExport1, "OpenDocument spreadsheet"},
            {form.frxODTExport1, "OpenDocument text"}, {form.frxBIFFExport1, "Excel 97"},
            {form.frxHTMLExport1, "HTML"},           {form.frxRTFExport1, "RTF"}};
        // Our median export time of each filter, for the comparisons with LibreOffice below.
        double htmlMs = 0, odsMs = 0, odtMs = 0;
        for (const auto &[filter, name] : others) {
            filter->ShowDialog = false;
            filter->FileName = home.filePath(QStringLiteral("report") + filter->DefaultExt);
            std::vector<double> times, cpu;
            double peakMb = 0;
            for (int run = 0; run < runs; ++run) {
                QFile::remove(filter->FileName);
                QElapsedTimer t;
                t.start();
                const double cpu0 = ProcessMs();
                resetPeak();
                if (!report->Export(filter) || !QFileInfo::exists(filter->FileName)) {
                    std::fprintf(stderr, "the %s export failed\n", name);
                    return 1;
                }
                times.push_back(t.nsecsElapsed() / 1e6);
                cpu.push_back(ProcessMs() - cpu0);
                peakMb = std::max(peakMb, PeakResidentMb());
            }
            if (!keep.isEmpty()) {
                const QString kept = keep + QStringLiteral("/report") + filter->DefaultExt;
                QFile::remove(kept);
                QFile::copy(filter->FileName, kept);
            }
            if (filter == form.frxHTMLExport1)
                htmlMs = Median(times);
            else if (filter == form.frxODSExport1)
                odsMs = Median(times);
            else if (filter == form.frxODTExport1)
                odtMs = Median(times);
            std::printf("  %s export: %.0f ms (median of %d; processor time of all threads %.0f ms), %lld bytes; "
                        "peak resident %.0f MB\n",
                        name, Median(times), runs, Median(cpu), static_cast<long long>(QFileInfo(filter->FileName).size()),
                        peakMb);
        }
        std::printf("Peak resident memory of the whole benchmark (LibreOffice's processes apart): %.0f MB\n",
                    std::max(wholePeakMb, PeakResidentMb()));

        const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        if (office.isEmpty()) {
            std::printf("LibreOffice: not installed (Debian package libreoffice-calc-nogui)\n");
        } else {
            // The data table's texts, a row a line.
            const QString csvPath = home.filePath(QStringLiteral("table.csv"));
            QFile csv(csvPath);
            if (!csv.open(QIODevice::WriteOnly))
                return 1;
            for (int r = 1; r <= rows; ++r) {
                QByteArray line;
                for (int c = 0; c < 5; ++c)
                    line += CsvField(form.StringGridData->Cell(c, r)) + (c < 4 ? "," : "\n");
                csv.write(line);
            }
            csv.close();
            const QString profile = home.filePath(QStringLiteral("office-profile"));
            const QString outDir = home.filePath(QStringLiteral("office"));
            const QString warmCsv = home.filePath(QStringLiteral("warm.csv"));
            QFile warm(warmCsv);
            if (warm.open(QIODevice::WriteOnly))
                warm.write("\"1\",\"2\"\n");
            warm.close();
            OfficeRun(office, profile, warmCsv, outDir);
            // Median of three conversions of the CSV to the format; negative when one failed.
            auto officeMedian = [&](const QString &format) {
                std::vector<double> times;
                for (int run = 0; run < 3; ++run) {
                    const double ms = OfficeRun(office, profile, csvPath, outDir, format);
                    if (ms < 0) {
                        std::printf("LibreOffice: the conversion to %s failed\n", qPrintable(format));
                        status = 1;
                        return -1.0;
                    }
                    times.push_back(ms);
                }
                return Median(times);
            };
            auto officeSize = [&](const char *ext) {
                return static_cast<long long>(QFileInfo(outDir + QStringLiteral("/table.") + QLatin1String(ext)).size());
            };
            const double theirs = officeMedian(QStringLiteral("pdf"));
            if (theirs >= 0) {
                const QString officePdf = outDir + QStringLiteral("/table.pdf");
                std::printf("LibreOffice CSV to PDF, %d rows: %.0f ms (median of 3, start included), %d pages, "
                            "%lld bytes\n",
                            rows, theirs, PdfPages(officePdf), officeSize("pdf"));
                std::printf("ratio LibreOffice / report: %.1f (aim: 10 or more)\n", theirs / ours);
            }
            const double officeHtml = officeMedian(QStringLiteral("html"));
            if (officeHtml >= 0) {
                std::printf("LibreOffice CSV to HTML: %.0f ms (median of 3, start included), %lld bytes; "
                            "our HTML export %.0f ms, ratio LibreOffice / ours %.1f\n",
                            officeHtml, officeSize("html"), htmlMs, officeHtml / htmlMs);
            }
            const double officeOds = officeMedian(QStringLiteral("ods"));
            if (officeOds >= 0) {
                std::printf("LibreOffice CSV to ODS: %.0f ms (median of 3, start included), %lld bytes; "
                            "our OpenDocument spreadsheet %.0f ms, ratio %.1f; OpenDocument text %.0f ms, "
                            "ratio %.1f\n",
                            officeOds, officeSize("ods"), odsMs, officeOds / odsMs, odtMs, officeOds / odtMs);
            }
        }
    }
    SetExecutableDirForTesting(QString());
    SetAppDirForTesting(QString());
    frxReportCoreStop();
    return status;
}
