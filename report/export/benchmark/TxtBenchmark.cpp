// The text export of the largest list the recorder can hold (21,706 rows of seven cells, 53 rows a
// page: 410 pages) into a file with the stored settings, without dialog or progress window.
// Median of five runs and the file's size; the pages are built once, untimed.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "report/export/TxtExport.h"
#include "report/export/tests/support/MatrixScenes.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 21706;
    const auto scene = MakeListScene(rows, 53);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.txt"));
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        TfrxTXTExport txt;
        txt.ShowDialog = false;
        txt.ShowProgress = false;
        txt.FileName = path;
        QElapsedTimer t;
        t.start();
        scene->Export(txt);
        times.push_back(t.nsecsElapsed() / 1e6);
        std::printf("run %d: %.1f ms\n", run + 1, times.back());
    }
    std::sort(times.begin(), times.end());
    std::printf("Text export of %zu pages (%d rows): median %.1f ms, %lld bytes\n", scene->Pages.size(), rows,
                times[2], static_cast<long long>(QFileInfo(path).size()));
    return 0;
}
