// Both OpenDocument exports of the largest list the recorder can hold (21,706 rows of seven cells,
// 53 rows a page) into memory, without dialog or progress window: median of five runs and the
// document's size. For scale, the time LibreOffice takes to turn a CSV of as many rows into a
// spreadsheet (one headless run with a private profile), when it is installed.

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/rtl/Streams.h"
#include "report/export/ODFExport.h"
#include "report/export/tests/support/MatrixScenes.h"

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv); // the thumbnail draws text
    const int rows = argc > 1 ? std::atoi(argv[1]) : 21706;
    const auto scene = MakeListScene(rows, 53);
    for (bool text : {false, true}) {
        std::vector<double> times, cpu;
        qint64 size = 0;
        for (int run = 0; run < 5; ++run) {
            std::unique_ptr<TfrxODFExport> odf;
            if (text)
                odf = std::make_unique<TfrxODTExport>(nullptr);
            else
                odf = std::make_unique<TfrxODSExport>(nullptr);
            odf->ShowDialog = false;
            odf->ShowProgress = false;
            TMemoryStream out;
            odf->Stream = &out;
            QElapsedTimer t;
            t.start();
            timespec c0{}, c1{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
            scene->Export(*odf);
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
            times.push_back(t.nsecsElapsed() / 1e6);
            cpu.push_back((c1.tv_sec - c0.tv_sec) * 1e3 + (c1.tv_nsec - c0.tv_nsec) / 1e6);
            size = out.Size();
        }
        std::sort(times.begin(), times.end());
        std::sort(cpu.begin(), cpu.end());
        std::printf("%s export of %zu pages (%d rows): median %.1f ms (processor time %.1f ms), %lld bytes\n",
                    text ? "ODT" : "ODS", scene->Pages.size(), rows, times[2], cpu[2], static_cast<long long>(size));
    }

    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        return 0;
    QTemporaryDir dir;
    QFile csv(dir.filePath(QStringLiteral("rows.csv")));
    if (!csv.open(QIODevice::WriteOnly))
        return 1;
    for (int r = 0; r < rows; ++r) {
        QByteArray line;
        for (int c = 0; c < 7; ++c)
            line += (c ? "," : "") + QByteArray::number(r * 7 + c) + ".5";
        csv.write(line + "\n");
    }
    csv.close();
    const QStringList args{QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
                           QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("ods"),
                           QStringLiteral("--outdir"), dir.path(), csv.fileName()};
    // The first run creates the profile; the second is timed.
    for (int run = 0; run < 2; ++run) {
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.start(soffice, args);
        p.waitForFinished(600000);
        if (run == 1)
            std::printf("LibreOffice CSV to ODS of %d rows: %.1f ms\n", rows, t.nsecsElapsed() / 1e6);
    }
    return 0;
}
