// Time from the largest process a recorder holds (21,706 samples of three channels) to its report
// as a workbook written by the spreadsheet server: report 1 prepared, then exported by the main
// window's frxXLSExport1 with its stored settings (fast fill, no dialog, the file name set). Prints
// the walker and matrix time, the server's start, the fill, the save and the total, and the number
// of requests that went to the bridge. In the same run LibreOffice converts a CSV of the same rows
// to .xls, for scale.
//
// usage: xls_benchmark

#include "app/FormMain.h"
#include "app/benchmark/LongProcess.h"
#include "app/benchmark/OfficeRun.h"
#include "archive/ArchiveFiles.h"
#include "archive/ProcessFileWriter.h"
#include "platform/calc/CalcBridge.h"
#include "platform/calc/CalcServer.h"
#include "platform/calc/CalcTransport.h"
#include "platform/gui/StringGrid.h"
#include "platform/rtl/AppPaths.h"
#include "report/core/CoreUnit.h"
#include "report/core/Engine.h"
#include "report/core/Report.h"
#include "report/export/XLSExport.h"
#include "report/preview/PreviewPages.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Zero is the start of report preparation: main starts the clock only once the window is set up,
// and every mark below is read from it.
QElapsedTimer clock_;
// Marks in milliseconds on clock_, taken in this order during one export: the factory in main sets
// the first two, TimingTransport the last two. -1 stands for a point not reached yet.
double startedAt = -1, readyAt = -1, storeAt = -1, storedAt = -1;

// Dividing nanoseconds by 1e6 keeps the fraction, so 1,500,000 ns gives 1.5 ms. The clock must be
// running before the first call.
double Elapsed()
{
    return clock_.nsecsElapsed() / 1e6;
}

// Times the requests of the real transport.
class TimingTransport : public TCalcTransport
{
public:
    explicit TimingTransport(std::unique_ptr<TCalcTransport> inner) : inner_(std::move(inner)) {}
    QJsonValue Request(const QJsonObject &request) override
    {
        // Only the request whose "op" is "store" is timed, and it splits filling from saving. Were
        // there several, the marks of the last would stand.
        const bool store = request.value(QStringLiteral("op")).toString() == QLatin1String("store");
        if (store)
            storeAt = Elapsed();
        QJsonValue answer = inner_->Request(request);
        if (store)
            storedAt = Elapsed();
        return answer;
    }
    void Shutdown() override { inner_->Shutdown(); }
    int RequestCount() const override { return inner_->RequestCount(); }
    // Static, because the transport is handed over to the calc application and main keeps no
    // pointer to it. The destructor copies the count out while inner_ still exists, so the figure
    // is there once the server has been let go.
    static inline int Requests = 0;
    ~TimingTransport() override { Requests = inner_->RequestCount(); }

private:
    std::unique_ptr<TCalcTransport> inner_;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    frxReportCoreStart();
    frxInstallEngine();
    frxInstallPreviewPages();

    QTemporaryDir home;
    SetAppDirForTesting(home.path());
    // Both the bridge program and the staged report templates are looked up from this folder.
    SetExecutableDirForTesting(QStringLiteral(KILNAR_BIN_DIR));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
    QDir(home.path()).mkpath(QStringLiteral("Data"));
    WriteProcessFile(ProcessFilePath(QStringLiteral("170305_1430.bin")), LongProcess(3));
    // The export reaches this factory when it asks for the automation object. Entry therefore ends
    // the walker and matrix time, and the return of StartCalcBridge ends the server's start.
    RegisterAutomationObject(QStringLiteral("Excel.Application"), [] {
        startedAt = Elapsed();
        auto transport = std::make_unique<TimingTransport>(StartCalcBridge());
        readyAt = Elapsed();
        return NewCalcApplication(std::move(transport));
    });

    int status = 0;
    {
        // The inner block destroys the window, with its report and export filter, before the
        // registration and the folders are undone below.
        TForm1 form;
        form.resize(1000, 700);
        form.RefreshProcessList();
        form.SelectLastProcess();
        // Row 0 holds the headings, so 21,707 grid rows mean 21,706 samples.
        const int rows = form.StringGridData->RowCount() - 1;
        // Without the full process or the template the times would describe a smaller job, so the
        // run stops here.
        if (rows != MaxSampleCount(3) || !form.ReportTemplateFailure(form.frxReport1.get()).isEmpty()) {
            std::fprintf(stderr, "the process or report 1's template is missing (staged in %s?)\n", KILNAR_BIN_DIR);
            return 1;
        }
        TfrxReport *report = form.frxReport1.get();
        TfrxXLSExport *xls = form.frxXLSExport1;
        xls->ShowDialog = false;
        xls->ShowProgress = false;
        xls->FileName = home.filePath(QStringLiteral("report.xls"));

        clock_.start();
        if (!report->PrepareReport(true)) {
            std::fprintf(stderr, "preparation failed: %s\n", qPrintable(report->Errors()->Text()));
            return 1;
        }
        const double prepared = Elapsed();
        // The file is checked as well as the result, so that no times are printed for a workbook
        // that was never written.
        if (!report->Export(xls) || !QFileInfo::exists(xls->FileName)) {
            std::fprintf(stderr, "the export failed: %s\n", qPrintable(report->Errors()->Text()));
            return 1;
        }
        const double done = Elapsed();
        std::printf("Report 1 of %d samples, %d pages, to a workbook of %lld bytes:\n", rows,
                    report->PreviewPages()->GetCount(), static_cast<long long>(QFileInfo(xls->FileName).size()));
        std::printf("  preparation        %8.0f ms\n", prepared);
        // From here each line is the gap between neighbouring marks, so these five add up to the
        // export total. With prepared at 2000 and startedAt at 2600, this one shows 600 ms.
        std::printf("  walker and matrix  %8.0f ms\n", startedAt - prepared);
        std::printf("  server start       %8.0f ms\n", readyAt - startedAt);
        std::printf("  fill               %8.0f ms\n", storeAt - readyAt);
        std::printf("  save               %8.0f ms\n", storedAt - storeAt);
        std::printf("  end of the server  %8.0f ms\n", done - storedAt);
        std::printf("  export total       %8.0f ms (aim: under 30 s)\n", done - prepared);
        std::printf("  bridge requests    %8d (aim: a few thousand at most)\n", TimingTransport::Requests);

        const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        // Without soffice on the path the comparison is left out and the exit status stays 0.
        if (!office.isEmpty()) {
            const QString csvPath = home.filePath(QStringLiteral("table.csv"));
            QFile csv(csvPath);
            if (!csv.open(QIODevice::WriteOnly))
                return 1;
            const int cols = form.StringGridData->ColCount();
            for (int r = 1; r <= rows; ++r) {
                QByteArray line;
                // A comma follows each cell but the last, which gets the line end: of four
                // columns, 0 to 2 take commas and 3 the newline.
                for (int c = 0; c < cols; ++c)
                    line += CsvField(form.StringGridData->Cell(c, r)) + (c < cols - 1 ? "," : "\n");
                csv.write(line);
            }
            // Closing flushes the buffered rows, which another process is about to read.
            csv.close();
            const double ms = OfficeRun(office, home.filePath(QStringLiteral("office-profile")), csvPath,
                                        home.filePath(QStringLiteral("office")), QStringLiteral("xls"));
            if (ms < 0) {
                std::printf("LibreOffice: the conversion failed\n");
                // The failure is only noted, so that the cleanup below still runs before main
                // returns 1.
                status = 1;
            } else {
                std::printf("LibreOffice CSV to .xls, %d rows: %.0f ms (one run, start included)\n", rows, ms);
            }
        }
    }
    UnRegisterAutomationObject(QStringLiteral("Excel.Application"));
    SetExecutableDirForTesting(QString());
    SetAppDirForTesting(QString());
    frxReportCoreStop();
    return status;
}
