// The HTML export of the largest list the recorder can hold (21,706 rows of seven cells) as one
// document with the settings the program stores (fixed width, empty lines, PNG pictures, no
// dialog, no progress): median of five runs, with the document's size. Beside it, when
// LibreOffice is installed, its time to convert the same rows as CSV to HTML.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "report/export/HTMLExport.h"
#include "report/export/tests/support/MatrixScenes.h"

namespace {

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 21706;
    const auto scene = MakeListScene(rows, 52);
    QTemporaryDir dir;
    std::vector<double> times;
    qint64 size = 0;
    for (int run = 0; run < 5; ++run) {
        TfrxHTMLExport html(nullptr);
        html.ShowProgress = false;
        html.ShowDialog = false;
        html.FileName = dir.filePath(QStringLiteral("list.html"));
        QElapsedTimer t;
        t.start();
        scene->Export(html);
        times.push_back(t.nsecsElapsed() / 1e6);
        size = QFileInfo(html.FileName).size();
    }
    std::printf("HTML export, %d rows, %zu pages: median %.1f ms of 5, document %lld bytes\n", rows,
                scene->Pages.size(), Median(times), static_cast<long long>(size));

    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (office.isEmpty()) {
        std::printf("LibreOffice: not installed\n");
        return 0;
    }
    QFile csv(dir.filePath(QStringLiteral("list.csv")));
    if (!csv.open(QIODevice::WriteOnly))
        return 1;
    for (int r = 0; r < rows; ++r) {
        QByteArray line;
        for (int c = 0; c < 7; ++c)
            line += QByteArray::number(r * 7 + c) + (c < 6 ? "," : "\n");
        csv.write(line);
    }
    csv.close();
    QElapsedTimer t;
    t.start();
    QProcess office_run;
    office_run.start(office, {QStringLiteral("--headless"), QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
                              QStringLiteral("--convert-to"), QStringLiteral("html"), QStringLiteral("--outdir"),
                              dir.filePath(QStringLiteral("office")), csv.fileName()});
    office_run.waitForFinished(600000);
    const double ms = t.nsecsElapsed() / 1e6;
    std::printf("LibreOffice CSV to HTML, %d rows: %.1f ms (one run, start-up included), document %lld bytes\n", rows, ms,
                static_cast<long long>(QFileInfo(dir.filePath(QStringLiteral("office/list.html"))).size()));
    return 0;
}
