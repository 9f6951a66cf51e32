// The Excel 97 export of the largest process the recorder can hold (21,706 rows of seven values),
// in three modes, each in a process of its own: per page, single sheet, per page on four worker
// threads. The list report is prepared into the store of prepared pages, as the program prepares
// it, and the store's walker feeds the filter. Per mode: the export time and the processor time it
// took (medians of 5; the processor time shows the work when the machine is busy), the file's size
// and sheets, the peak memory and the prepared report's share of it, and the processor time of the
// walker alone (rebuilding the pages from the store, with a filter that does nothing). Then LibreOffice (headless,
// own profile, one warm-up) converts a CSV of the same rows to .xls (median of 3), and the ratio
// is printed. Not run by ctest.
//
// usage: XlsExportBenchmark [rows] [--keep DIR]            all modes and the LibreOffice comparison
//        XlsExportBenchmark --mode M [rows] [--keep DIR]   one mode (pages, single, parallel)
// With --keep, each mode's workbook is copied to DIR as MODE.xls, so that the files of two builds
// can be compared; they differ only in the two times of the summary information (8 bytes).

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <ctime>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/rtl/Variant.h"
#include "report/core/CoreUnit.h"
#include "report/core/DataSets.h"
#include "report/core/Engine.h"
#include "report/core/Report.h"
#include "report/core/tests/support/FixtureRows.h"
#include "report/excel/XlsExport.h"
#include "report/preview/PreviewPages.h"

namespace {

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long PeakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Takes every object the walker hands out and does nothing with it: what the walker costs alone,
// rebuilding each page from the store.
class TWalkOnly : public TfrxCustomExportFilter
{
public:
    TWalkOnly() : TfrxCustomExportFilter(nullptr) { ShowDialog = false; }
    void ExportObject(TfrxComponent *) override { ++Objects; }
    qint64 Objects = 0;
};

double CpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int RunMode(const QString &mode, int rows, const QString &keep)
{
    frxReportCoreStart();
    frxInstallEngine();
    frxInstallPreviewPages();
    TfrxUserDataSet data(nullptr);
    data.SetUserName(QStringLiteral("Rows"));
    data.RangeEnd = reCount;
    data.RangeEndCount = rows;
    TfrxReport report(nullptr);
    if (!report.LoadFromFile(QStringLiteral(KILNAR_SOURCE_DIR "/report/core/tests/fixtures/list.xml"))) {
        std::fprintf(stderr, "cannot load the list report\n");
        return 1;
    }
    report.EngineOptions()->NewSilentMode = simSilent;
    report.ShowProgress = false;
    report.OnGetValue = [&data](const QString &name, Variant &value) {
        const Variant v = support::ListRowValue(data.RecNo, name);
        if (!VarIsClear(v))
            value = v;
    };
    if (!report.PrepareReport()) {
        std::fprintf(stderr, "the list report was not prepared: %s\n", qPrintable(report.Errors()->Text()));
        return 1;
    }
    // The prepared report's part of the peak.
    const long preparedKb = PeakRssKb();
    std::vector<double> walk;
    for (int run = 0; run < 5; ++run) {
        TWalkOnly f;
        const double cpuStart = CpuMs();
        report.Export(&f);
        walk.push_back(CpuMs() - cpuStart);
    }
    QTemporaryDir dir;
    std::vector<double> times, cpu;
    QString file;
    for (int run = 0; run < 5; ++run) {
        TfrxBIFFExport f(nullptr);
        f.Report = &report;
        f.ShowProgress = false;
        f.ShowDialog = false;
        f.UseFileCache = true;
        f.SingleSheet = mode == QLatin1String("single");
        if (mode == QLatin1String("parallel"))
            f.SetParallelPages(4);
        file = dir.filePath(mode + QStringLiteral(".xls"));
        f.FileName = file;
        QElapsedTimer t;
        t.start();
        const double cpuStart = CpuMs();
        if (!report.Export(&f)) {
            std::fprintf(stderr, "the export failed: %s\n", qPrintable(report.Errors()->Text()));
            return 1;
        }
        times.push_back(t.nsecsElapsed() / 1e6);
        cpu.push_back(CpuMs() - cpuStart);
    }
    if (!keep.isEmpty()) {
        const QString kept = QDir(keep).filePath(mode + QStringLiteral(".xls"));
        QFile::remove(kept);
        QFile::copy(file, kept);
    }
    // Sheets: the BOUNDSHEET records (id 0x0085) of the workbook stream.
    QProcess count;
    count.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"), QStringLiteral("import sys, xlrd; print(xlrd.open_workbook(sys.argv[1], on_demand=True).nsheets)"),
                 file});
    count.waitForFinished(120000);
    std::printf("%-9s export %9.1f ms, processor %9.1f ms (medians of 5)  file %10lld bytes  sheets %s  "
                "peak memory %ld MB (prepared report alone %ld MB); the walker alone %.1f ms of processor time\n",
                qPrintable(mode), Median(times), Median(cpu), QFileInfo(file).size(),
                count.readAllStandardOutput().trimmed().constData(), PeakRssKb() / 1024, preparedKb / 1024,
                Median(walk));
    std::fflush(stdout);
    return 0;
}

double OfficeCsvToXls(int rows)
{
    QTemporaryDir dir;
    QFile csv(dir.filePath(QStringLiteral("rows.csv")));
    csv.open(QIODevice::WriteOnly);
    for (int r = 0; r < rows; ++r) {
        QByteArray line;
        for (int c = 0; c < 7; ++c)
            line += QByteArray::number(r * 7 + c) + (c < 6 ? "," : "\n");
        csv.write(line);
    }
    csv.close();
    auto convert = [&] {
        QProcess p;
        QElapsedTimer t;
        t.start();
        p.start(QStringLiteral("soffice"),
                {QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
                 QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                 QStringLiteral("xls"), QStringLiteral("--outdir"), dir.filePath(QStringLiteral("out")), csv.fileName()});
        p.waitForFinished(600000);
        return t.nsecsElapsed() / 1e6;
    };
    convert();  // warm-up: the profile is made
    std::vector<double> times;
    for (int i = 0; i < 3; ++i)
        times.push_back(convert());
    return Median(times);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    QString keep;
    if (const int at = int(args.indexOf(QStringLiteral("--keep"))); at > 0 && at + 1 < args.size()) {
        keep = args[at + 1];
        args.remove(at, 2);
        QDir().mkpath(keep);
    }
    if (args.size() > 2 && args[1] == QLatin1String("--mode"))
        return RunMode(args[2], args.size() > 3 ? args[3].toInt() : 21706, keep);
    const int rows = args.size() > 1 ? args[1].toInt() : 21706;
    double perPageMs = 0;
    for (const char *mode : {"pages", "single", "parallel"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList childArgs{QStringLiteral("--mode"), QString::fromLatin1(mode), QString::number(rows)};
        if (!keep.isEmpty())
            childArgs << QStringLiteral("--keep") << keep;
        child.start(app.applicationFilePath(), childArgs);
        child.waitForFinished(-1);
        const QByteArray out = child.readAllStandardOutput();
        std::fputs(out.constData(), stdout);
        if (QByteArray(mode) == "pages")
            perPageMs = out.mid(out.indexOf("export") + 6).trimmed().split(' ').first().toDouble();
    }
    const double officeMs = OfficeCsvToXls(rows);
    std::printf("LibreOffice CSV to .xls %9.1f ms (median of 3)  ratio to the per-page export %.2f\n", officeMs,
                perPageMs > 0 ? officeMs / perPageMs : 0.0);
    return 0;
}
